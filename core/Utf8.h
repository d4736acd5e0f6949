#pragma once

// Strict UTF-8: only the well-formed byte sequences of the Unicode standard. The framework's own
// check lets overlong forms (such as C1 81 for "A"), surrogates and values past U+10FFFF
// through, and its string copy then sizes the buffer by the re-encoded characters but copies
// the original bytes, writing past the end. Text from outside is checked here first.

#include <cstddef>

namespace kelvo
{
inline bool isWellFormedUtf8 (const char* text, std::size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* end = p + size;
    const auto continuation = [] (unsigned char c) noexcept { return c >= 0x80 && c <= 0xbf; };
    while (p < end)
    {
        const unsigned char c = *p;
        if (c < 0x80)
        {
            ++p;
            continue;
        }
        // The allowed range of the second byte depends on the first (no overlong forms, no
        // surrogates, nothing above U+10FFFF).
        unsigned char low = 0x80, high = 0xbf;
        std::size_t length = 0;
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
            return false;

        if ((std::size_t) (end - p) < length || p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if (!continuation (p[i]))
                return false;
        p += length;
    }
    return true;
}
} // namespace kelvo
