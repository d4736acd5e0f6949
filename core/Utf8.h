#pragma once

// Strict UTF-8: only the well-formed byte sequences of the Unicode standard. The framework's own
// check lets overlong forms (such as C1 81 for "A"), surrogates and values past U+10FFFF
// through, and its string copy then sizes the buffer by the re-encoded characters but copies
// the original bytes, writing past the end. Text from outside is checked here first, and bytes
// from outside become text only through stringFromUtf8.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelvo
{
namespace utf8detail
{
// The length of the well-formed sequence that starts at p (1 to 4 bytes), or, negated, the
// length of its maximal subpart: the longest start of a well-formed sequence found there, at
// least one byte. The allowed range of the second byte depends on the first (no overlong
// forms, no surrogates, nothing above U+10FFFF); the later bytes are continuation bytes.
inline int sequenceAt (const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char c = *p;
    if (c < 0x80)
        return 1;
    unsigned char low = 0x80, high = 0xbf;
    int length = 0;
    if (c >= 0xc2 && c <= 0xdf)
        length = 2;
    else if (c >= 0xe0 && c <= 0xef)
    {
        length = 3;
        if (c == 0xe0)
            low = 0xa0;
        else if (c == 0xed)
            high = 0x9f;
    }
    else if (c >= 0xf0 && c <= 0xf4)
    {
        length = 4;
        if (c == 0xf0)
            low = 0x90;
        else if (c == 0xf4)
            high = 0x8f;
    }
    else
        return -1;

    for (int i = 1; i < length; ++i)
    {
        if (p + i >= end || p[i] < low || p[i] > high)
            return -i;
        low = 0x80;
        high = 0xbf;
    }
    return length;
}
} // namespace utf8detail

inline bool isWellFormedUtf8 (const char* text, std::size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* end = p + size;
    while (p < end)
    {
        const int length = utf8detail::sequenceAt (p, end);
        if (length < 0)
            return false;
        p += length;
    }
    return true;
}

// Bytes from outside the program (tags, process output, device names, environment values,
// network answers) as text. Well-formed UTF-8 is kept as it is; each malformed sequence becomes
// one U+FFFD per maximal subpart, the Unicode practice, so no broken byte ever reaches the
// framework's conversion. The text ends at the first zero byte, as a juce::String does.
inline juce::String stringFromUtf8 (const char* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0)
        return {};
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size)))
        size = (std::size_t) (zero - bytes);
    // The framework's copy of a terminated text is much faster than its copy of a byte range.
    if (isWellFormedUtf8 (bytes, size))
        return juce::String (juce::CharPointer_UTF8 (std::string (bytes, size).c_str()));

    std::string repaired;
    repaired.reserve (size + 16);
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + size;
    while (p < end)
    {
        const int length = utf8detail::sequenceAt (p, end);
        if (length > 0)
            repaired.append (reinterpret_cast<const char*> (p), (std::size_t)length);
        else
            repaired.append ("\xef\xbf\xbd");
        p += length > 0 ? length : -length;
    }
    return juce::String (juce::CharPointer_UTF8 (repaired.c_str()));
}

// The same for a zero-terminated text; a null pointer gives an empty text.
inline juce::String stringFromUtf8 (const char* text)
{
    return text == nullptr ? juce::String() : stringFromUtf8 (text, std::strlen (text));
}

// An environment variable's value, or the fallback when it is not set. The framework's own
// lookup converts the value unchecked.
inline juce::String environmentText (const juce::String& name, const juce::String& fallback = {})
{
    const char* value = std::getenv (name.toRawUTF8());
    return value != nullptr ? stringFromUtf8 (value) : fallback;
}
} // namespace kelvo
