/*
 * Reads outside files in stages, each of which can refuse: bytes up to a limit, well-formed UTF-8,
 * then JSON whose nesting and number of values are bounded before the parser runs. Failures come
 * back as an empty optional or a void var, without a reason. The other functions prepare text for
 * writing and turn ids into file names that stay directly inside a given folder.
 */
#include "vfx/engine/io/VfxFiles.h"

#include "core/JsonGuard.h"
#include "core/RegularFile.h"
#include "core/Utf8.h"

#include <string>

namespace vfx::files
{
namespace
{
// "[1,2]" counts 1 for the start, 1 for the bracket and 1 for the comma: 3, the array and its two
// numbers. An empty "[]" gives 2, one too many, which an upper bound allows. Counting stops at
// limit + 1, enough for the caller to refuse.
int countJsonValues (const char* text, int limit)
{
    // Each element after the first is preceded by a comma and each container opens with a
    // bracket, so both together bound the number of values from above.
    int count = 1;
    // Holds the character that opened the current string, 0 outside one. Commas and brackets
    // within strings are not counted, and an escaped quote does not end the string.
    char quote = 0;
    bool escaped = false;
    for (auto* p = text; *p != 0 && count <= limit; ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == ',' || c == '[' || c == '{')
            ++count;
    }
    return count;
}
} // namespace

bool readBytes (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& destination)
{
    return kelvo::readRegularFile (file, maxBytes, destination) == kelvo::FileReadProblem::none;
}

std::optional<juce::String> readText (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock data;
    if (!readBytes (file, maxBytes, data))
        return std::nullopt;
    auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    // Skips a UTF-8 byte-order mark, which would otherwise stay as the first character of the
    // text. It still counts towards maxBytes.
    if (size >= 3 && (unsigned char)bytes[0] == 0xef && (unsigned char)bytes[1] == 0xbb &&
        (unsigned char)bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }
    if (!kelvo::isWellFormedUtf8 (bytes, size))
        return std::nullopt;
    return juce::String::fromUTF8 (bytes, (int)size);
}

juce::var parseJson (const juce::String& text, int maxValues)
{
    const auto* raw = text.toRawUTF8();
    // Both checks must come before the parse, as they limit how deep and how large a tree it can
    // build. The void result is also what the text "null" gives, so callers cannot tell the two
    // apart.
    if (kelvo::unsafeForJsonParser (raw, maxJsonNesting) || countJsonValues (raw, maxValues) > maxValues)
        return {};
    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};
    return result;
}

juce::var readJson (const juce::File& file, const JsonLimits& limits)
{
    const auto text = readText (file, limits.maxBytes);
    return text ? parseJson (*text, limits.maxValues) : juce::var();
}

juce::String unescapeNonAscii (const juce::String& json)
{
    std::u32string in, out;
    for (auto p = json.getCharPointer(); !p.isEmpty();)
        in.push_back ((char32_t)p.getAndAdvance());
    out.reserve (in.size());
    // Reading past the end gives 0, which is no hex digit, so a cut-off escape makes hexAt return
    // -1.
    auto at = [&in] (size_t i) { return i < in.size() ? in[i] : U'\0'; };
    auto hexAt = [&at] (size_t i) -> int
    {
        int value = 0;
        for (size_t k = 0; k < 4; ++k)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)at (i + k));
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] != U'\\' || at (i + 1) != U'u')
        {
            out.push_back (in[i]);
            if (in[i] == U'\\' && i + 1 < in.size())
                out.push_back (in[++i]); // an escape of its own, such as \\ or \"
            continue;
        }
        const int unit = hexAt (i + 2);
        char32_t c = (char32_t)unit;
        size_t length = 6;
        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            const int low = at (i + 6) == U'\\' && at (i + 7) == U'u' ? hexAt (i + 8) : -1;
            c = (char32_t)(0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
            length = low >= 0xdc00 && low <= 0xdfff ? 12 : 0;
        }
        else if (unit < 0x80 || (unit >= 0xdc00 && unit <= 0xdfff))
            length = 0;
        if (length == 0)
        {
            // Malformed, ASCII and unpaired surrogate escapes stay as written: the backslash goes
            // out here and the rest follows as ordinary characters.
            out.push_back (in[i]);
            continue;
        }
        out.push_back (c);
        i += length - 1;
    }
    out.push_back (U'\0');
    return juce::String (
        juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (out.data())));
}

juce::String withCrLf (const juce::String& text)
{
    // CR and LF are single bytes that never occur inside a UTF-8 sequence.
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    std::string out;
    out.reserve (size + size / 16 + 16);
    for (size_t i = 0; i < size; ++i)
    {
        // An existing CR LF pair stays as it is, so converting twice changes nothing more. The
        // test for i == 0 keeps the look back inside the buffer.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out.push_back ('\r');
        out.push_back (bytes[i]);
    }
    return juce::String::fromUTF8 (out.data(), (int)out.size());
}

bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name.length() > maxIdFileNameLength)
        return false;
    // Refuses "." and "..", which would name the folder itself or its parent, and longer runs of
    // dots as well.
    if (name.containsOnly ("."))
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    }
    return true;
}

std::optional<juce::File> fileForId (const juce::File& folder, const juce::String& id,
                                     const juce::String& suffix)
{
    if (!isPlainFileName (id))
        return std::nullopt;
    const auto file = folder.getChildFile (id + suffix);
    // Checks where the path really ended up: JUCE takes a leading "~" as an absolute path on POSIX
    // systems, although isPlainFileName lets that character pass.
    if (file.getParentDirectory() != folder || file.getFileName() != id + suffix)
        return std::nullopt;
    return file;
}

juce::String newId()
{
    // Hex digits and dashes only, so no character in it is one that isPlainFileName refuses.
    return juce::Uuid().toDashedString().toLowerCase();
}
} // namespace vfx::files
