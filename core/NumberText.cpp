/*
 * Finds by hand where a number ends and lets the C library convert only that slice, so the
 * accepted forms are settled here and the rounding there. White space, sign, the words nan and
 * inf, digits and exponent are tried in that order. The String overload passes its UTF-8 on to the
 * pointer one.
 */
#include "core/NumberText.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace kelvo
{
namespace
{
bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

// Case-insensitive match of a lower-case ASCII word at the start of s.
bool startsWithWord (const char* s, const char* word)
{
    for (; *word != 0; ++s, ++word)
        if (*s == 0 || (char)std::tolower ((unsigned char)*s) != *word)
            return false;
    return true;
}
} // namespace

double doubleFromText (const char* text)
{
    if (text == nullptr)
        return 0.0;

    auto p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const auto start = p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;

    if (startsWithWord (p, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsWithWord (p, "inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    bool digits = false;
    for (; isDigit (*p); ++p)
        digits = true;
    if (*p == '.')
        for (++p; isDigit (*p); ++p)
            digits = true;
    // A lone sign or "." ends here as 0, and so does an exponent without digits before it.
    if (!digits)
        return 0.0;

    // The end moves past the "e" only when a digit follows it: "1.5e3x" gives 1500, "2e+" gives 2.
    auto end = p;
    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (isDigit (*q))
        {
            while (isDigit (*q))
                ++q;
            end = q;
        }
    }

    // Only the number itself reaches the C library: no hexadecimal forms, no locale.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    const std::string number (start, end);
    return strtod_l (number.c_str(), nullptr, cLocale);
}

double doubleFromText (const juce::String& text)
{
    return doubleFromText (text.toRawUTF8());
}
} // namespace kelvo
