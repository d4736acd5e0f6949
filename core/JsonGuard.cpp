#include "core/JsonGuard.h"

namespace kelvo
{
namespace
{
// The parser gathers a number's whole part in a 64-bit integer and its exponent in an int, so
// longer runs of digits there overflow them. Real documents never have more than a few.
constexpr int maxWholeDigits = 18;
constexpr int maxExponentDigits = 4;
} // namespace

bool unsafeForJsonParser (const char* text, int maxNesting)
{
    int depth = 0;
    enum NumberPart
    {
        wholePart,
        fractionPart,
        exponentPart
    };

    NumberPart part = wholePart;
    int wholeDigits = 0;
    int exponentDigits = 0; // leading zeros not counted: the parser skips them
    char quote = 0;
    bool escaped = false;

    for (auto* p = text; *p != 0; ++p)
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

            continue;
        }

        if (c >= '0' && c <= '9')
        {
            if (part == wholePart && ++wholeDigits > maxWholeDigits)
                return true;

            if (part == exponentPart && (c != '0' || exponentDigits > 0) &&
                ++exponentDigits > maxExponentDigits)
                return true;

            continue;
        }

        if (c == '.')
        {
            part = fractionPart;
            continue;
        }

        if (c == 'e' || c == 'E')
        {
            part = exponentPart;
            exponentDigits = 0;
            continue;
        }

        if (c == '-' && !(p[1] >= '0' && p[1] <= '9'))
            return true;

        if (c == '+' || c == '-')
            continue;

        part = wholePart;
        wholeDigits = 0;

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}
} // namespace kelvo
