/*
 * Splits shader text into coloured tokens for JUCE's code editor. readNextToken looks at the first
 * character after white space, consumes one whole token and returns its TokenType; words go on to
 * classifyIdentifier, which looks them up in the name tables. The returned number also selects the
 * colour, so the enum and getDefaultColourScheme must stay in the same order.
 */
#include "vfx/editors/VfxGlslTokeniser.h"

#include "settings/ThemeManager.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace vfx
{
namespace
{
// Names are compared whole and with case: TIME is a host name, while time is a plain identifier.
const char* const hostNames[] = { "RENDERSIZE", "TIME",          "TIMEDELTA",
                                  "PASSINDEX",  "FRAMEINDEX",    "isf_FragNormCoord",
                                  "IMG_PIXEL",  "IMG_NORM_PIXEL" };

const char* const keywords[] = {
    "attribute", "const",     "uniform",     "varying",  "buffer",   "shared", "coherent", "volatile",
    "restrict",  "readonly",  "writeonly",   "layout",   "centroid", "flat",   "smooth",   "noperspective",
    "patch",     "sample",    "break",       "continue", "do",       "for",    "while",    "switch",
    "case",      "default",   "if",          "else",     "in",       "out",    "inout",    "return",
    "discard",   "struct",    "void",        "bool",     "true",     "false",  "int",      "uint",
    "float",     "double",    "vec2",        "vec3",     "vec4",     "ivec2",  "ivec3",    "ivec4",
    "bvec2",     "bvec3",     "bvec4",       "uvec2",    "uvec3",    "uvec4",  "mat2",     "mat3",
    "mat4",      "sampler2D", "samplerCube", "precision"
};

const char* const builtins[] = {
    "radians",     "degrees",     "sin",       "cos",         "tan",        "asin",      "acos",    "atan",
    "sinh",        "cosh",        "tanh",      "pow",         "exp",        "log",       "exp2",    "log2",
    "sqrt",        "inversesqrt", "abs",       "sign",        "floor",      "ceil",      "round",   "trunc",
    "fract",       "mod",         "modf",      "min",         "max",        "clamp",     "mix",     "step",
    "smoothstep",  "length",      "distance",  "dot",         "cross",      "normalize", "reflect", "refract",
    "faceforward", "texture",     "texture2D", "textureCube", "textureLod", "dFdx",      "dFdy",    "fwidth"
};

// A forgotten comma would silently join two neighbouring literals into one name; the counts catch
// that at compile time. Adding a name means raising its count here.
static_assert (std::size (hostNames) == 8 && std::size (keywords) == 60 && std::size (builtins) == 48);

template <size_t N>
bool inTable (const char* const (&table)[N], const juce::String& name)
{
    for (const auto* entry : table)
        if (name == entry)
            return true;
    return false;
}

// The process locale is usually "C", which knows no letters beyond ASCII; classify by the
// Unicode tables of the C.UTF-8 locale instead.
locale_t unicodeLocale()
{
    // Created once on first use and kept for the life of the process. newlocale returns null when
    // the system lacks this locale, and the callers then fall back to the process locale.
    static const locale_t loc = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return loc;
}

bool isAlphanumeric (juce::juce_wchar c)
{
    if (auto loc = unicodeLocale())
        return iswalnum_l ((wint_t)c, loc) != 0;
    return std::iswalnum ((wint_t)c) != 0;
}

bool isWordCharacter (juce::juce_wchar c)
{
    return c == '_' || isAlphanumeric (c);
}

bool isLetterOrUnderscore (juce::juce_wchar c)
{
    if (c == '_')
        return true;
    if (auto loc = unicodeLocale())
        return iswalpha_l ((wint_t)c, loc) != 0;
    return std::iswalpha ((wint_t)c) != 0;
}

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// Stops in front of the line break without consuming it, so the next call skips it as white space.
void skipToEndOfLine (juce::CodeDocument::Iterator& source)
{
    while (!source.isEOF())
    {
        const auto c = source.peekNextChar();
        if (c == '\n' || c == '\r')
            break;
        source.skip();
    }
}
} // namespace

// Host names are tested first, and the DJ_ prefix alone is enough, so a new DJ_ uniform needs no
// table entry.
int VfxGlslTokeniser::classifyIdentifier (const juce::String& name)
{
    if (name.startsWith ("DJ_") || inTable (hostNames, name))
        return hostUniform;
    if (inTable (keywords, name))
        return keyword;
    if (inTable (builtins, name))
        return builtin;
    return identifier;
}

// Every path past the end-of-text check consumes at least one character; a path that did not would
// leave the editor asking for the same token forever.
int VfxGlslTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    source.skipWhitespace();
    if (source.isEOF())
        return error;

    const auto c = source.peekNextChar();

    if (c == '"')
    {
        source.skip();
        while (!source.isEOF())
        {
            const auto next = source.nextChar();
            if (next == '"')
                break;
            // The character after a backslash is skipped unseen, so an escaped quote does not
            // close the string.
            if (next == '\\' && !source.isEOF())
                source.skip();
        }
        return string;
    }

    if (c == '#')
    {
        skipToEndOfLine (source);
        return preprocessor;
    }

    if (c == '/')
    {
        source.skip();
        const auto next = source.peekNextChar();
        if (next == '/')
        {
            skipToEndOfLine (source);
            return comment;
        }
        if (next == '*')
        {
            source.skip();
            juce::juce_wchar last = 0;
            while (!source.isEOF())
            {
                const auto ch = source.nextChar();
                if (last == '*' && ch == '/')
                    break;
                last = ch;
            }
            return comment;
        }
        // A lone slash is the division sign, already consumed above.
        return punctuation;
    }

    // A point starts a number only before a digit: ".5" is a number, the point in "uv.x" is
    // punctuation.
    const auto startsNumber = [&]
    {
        if (isDigit (c))
            return true;
        if (c != '.')
            return false;
        auto ahead = source; // a copy looks one further without consuming
        ahead.skip();
        return isDigit (ahead.peekNextChar());
    };

    if (startsNumber())
    {
        source.skip();
        while (!source.isEOF())
        {
            const auto ch = source.peekNextChar();
            // Signs are accepted so that 1e-5 stays one token, and letters so that 0x1F and 2.0f
            // do.
            if (!(isAlphanumeric (ch) || ch == '+' || ch == '-' || ch == '.'))
                break; // x and X are letters already
            source.skip();
        }
        return number;
    }

    if (!isLetterOrUnderscore (c))
    {
        source.skip();
        return punctuation;
    }

    // Only the first characters decide the kind: no table name is longer, and a name of one or
    // more megabytes, built up a character at a time, would cost time in its square.
    constexpr int decidingChars = 32;
    // The extra element stays 0 and ends the text.
    juce::juce_wchar head[decidingChars + 1] = {};
    int length = 0;
    // The whole word is consumed even past the stored characters; otherwise its tail would come
    // back as a separate token.
    while (!source.isEOF() && isWordCharacter (source.peekNextChar()))
    {
        const auto ch = source.nextChar();
        if (length < decidingChars)
            head[length] = ch;
        ++length;
    }
    const auto name =
        juce::String (juce::CharPointer_UTF32 (head), (size_t)juce::jmin (length, decidingChars));
    // A word over 32 characters cannot equal a table name, so only the prefix still matters: DJ_
    // followed by 40 letters is a host uniform.
    if (length > decidingChars)
        return name.startsWith ("DJ_") ? hostUniform : identifier;
    return classifyIdentifier (name);
}

juce::CodeEditorComponent::ColourScheme VfxGlslTokeniser::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme scheme;
    // The editor uses the token type as an index into this list, and set appends each new name.
    // The calls must therefore follow TokenType: "Error" is entry 0, "Identifier" entry 9.
    scheme.set ("Error", theme::colour (theme::accentDanger));
    scheme.set ("Comment", theme::colour (theme::textSecondary));
    scheme.set ("Keyword", theme::colour (theme::accentPrimary));
    scheme.set ("Builtin", theme::colour (theme::accentWarning));
    scheme.set ("HostUniform", theme::colour (theme::statusReady));
    scheme.set ("Preprocessor", theme::colour (theme::deckD));
    scheme.set ("String", theme::colour (theme::waveformLow));
    scheme.set ("Number", theme::colour (theme::deckC));
    scheme.set ("Punctuation", theme::colour (theme::textPrimary));
    scheme.set ("Identifier", theme::colour (theme::textPrimary));
    return scheme;
}
} // namespace vfx
