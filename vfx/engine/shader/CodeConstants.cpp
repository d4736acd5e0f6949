/*
 * Finds the number literals in shader code and formats values back into literal text. scan makes
 * one pass over the UTF-8 bytes, stepping over comments, preprocessor lines and identifiers, and
 * records each literal with its value, position and a snippet of its line. Offsets, lengths and
 * columns therefore count bytes, not characters. A sign is not part of a literal: -1.0 is reported
 * as 1.0.
 */
#include "vfx/engine/shader/CodeConstants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vfx::constscan
{
namespace
{
bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}
bool isHexDigit (char c)
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isLetter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The line is trimmed before it is measured; a shortened one is one character longer than
// snippetCharacters.
juce::String snippetOf (const char* bytes, size_t size, size_t start)
{
    size_t end = start;
    while (end < size && bytes[end] != '\n')
        ++end;
    auto line = juce::String::fromUTF8 (bytes + start, (int)(end - start)).trim();
    if (line.length() > snippetCharacters)
        line = line.substring (0, snippetCharacters) + juce::String::fromUTF8 ("\xe2\x80\xa6");
    return line;
}
} // namespace

juce::String lineSnippet (const juce::String& text, int lineStartOffset)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);
    // Clamping makes a negative offset mean the first line and one past the end give an empty
    // snippet.
    return snippetOf (bytes, size, (size_t)juce::jlimit (0, (int)size, lineStartOffset));
}

std::vector<CodeConstant> scan (const juce::String& code)
{
    std::vector<CodeConstant> out;
    const auto* b = code.toRawUTF8();
    const size_t n = std::strlen (b);
    int line = 1;
    size_t lineStart = 0;
    bool lineComment = false, blockComment = false;

    for (size_t i = 0; i < n;)
    {
        const char c = b[i];
        // Handled before the comment states so that lines inside block comments are counted too.
        // It ends a line comment but not a block comment.
        if (c == '\n')
        {
            ++line;
            lineStart = ++i;
            lineComment = false;
            continue;
        }
        if (lineComment)
        {
            ++i;
            continue;
        }
        if (blockComment)
        {
            if (c == '*' && i + 1 < n && b[i + 1] == '/')
            {
                blockComment = false;
                i += 2;
            }
            else
                ++i;
            continue;
        }
        if (c == '#')
        {
            // Stops at the newline and leaves it to the main loop, which counts it.
            while (i < n && b[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/')
        {
            if (i + 1 < n && b[i + 1] == '/')
                lineComment = true;
            else if (i + 1 < n && b[i + 1] == '*')
                blockComment = true;
            i += (lineComment || blockComment) ? 2 : 1;
            continue;
        }
        // Names are consumed whole, so the 3 in vec3 is not taken for a literal.
        if (isLetter (c))
        {
            while (i < n && (isLetter (b[i]) || isDigit (b[i])))
                ++i;
            continue;
        }
        if (!(isDigit (c) || (c == '.' && i + 1 < n && isDigit (b[i + 1]))))
        {
            ++i;
            continue;
        }

        const size_t start = i;
        CodeConstant k;
        if (c == '0' && i + 1 < n && (b[i + 1] == 'x' || b[i + 1] == 'X'))
        {
            i += 2;
            double v = 0.0;
            while (i < n && isHexDigit (b[i]))
            {
                const char h = b[i++];
                // Setting bit 0x20 turns capitals into small letters, so 0x1F gives 1 * 16 + 15 =
                // 31.
                v = v * 16.0 + (isDigit (h) ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            k.value = v;
            k.isInteger = true;
        }
        else
        {
            bool point = false, exponent = false, floatSuffix = false;
            while (i < n && isDigit (b[i]))
                ++i;
            if (i < n && b[i] == '.')
            {
                point = true;
                ++i;
                while (i < n && isDigit (b[i]))
                    ++i;
            }
            if (i < n && (b[i] == 'e' || b[i] == 'E'))
            {
                // Looks ahead and moves i only if a digit follows, so an e without an exponent
                // stays outside the literal.
                size_t e = i + 1;
                if (e < n && (b[e] == '+' || b[e] == '-'))
                    ++e;
                if (e < n && isDigit (b[e]))
                {
                    exponent = true;
                    i = e;
                    while (i < n && isDigit (b[i]))
                        ++i;
                }
            }
            // Marks the end before any suffix: for 1.5f the value is parsed from 1.5, while the
            // recorded text keeps the f.
            const size_t numberEnd = i;
            if (i < n && (b[i] == 'f' || b[i] == 'F'))
            {
                floatSuffix = true;
                ++i;
            }
            else if (i < n && (b[i] == 'u' || b[i] == 'U' || b[i] == 'l' || b[i] == 'L'))
                ++i;
            k.value = std::strtod (std::string (b + start, numberEnd - start).c_str(), nullptr);
            k.isInteger = !(point || exponent || floatSuffix);
        }

        // i is already past the literal, so further ones are read and dropped without stalling the
        // loop.
        if ((int)out.size() >= maxConstants)
            continue;
        k.offset = (int)start;
        k.length = (int)(i - start);
        k.text = juce::String::fromUTF8 (b + start, k.length);
        k.line = line;
        k.column = (int)(start - lineStart) + 1;
        k.lineText = snippetOf (b, n, lineStart);
        // The snippet is trimmed, so an indented const line is recognised as well.
        k.audioEligible = !k.isInteger && !k.lineText.startsWith ("const ");
        out.push_back (std::move (k));
    }
    return out;
}

juce::String formatValue (double value, bool isInteger)
{
    if (isInteger)
        return juce::String ((juce::int64)std::round (value));
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.6g", value);
    juce::String text (buffer);
    // Keeps a whole number a float literal: 2 becomes 2.0, while 0.5 and 1e+10 stay as they are.
    if (!text.containsAnyOf (".eE"))
        text << ".0";
    return text;
}
} // namespace vfx::constscan
