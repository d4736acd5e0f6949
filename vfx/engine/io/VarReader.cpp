/*
 * Converts juce::var values to numbers by checking the range before each narrowing cast. Text
 * takes its own route: integers are gathered digit by digit in 64 unsigned bits, and for floating
 * point the exponent's length is checked before the framework parses it. A value that does not fit
 * clears one shared flag, which no later successful read sets again, so a caller can read a whole
 * document and ask once at the end.
 */
#include "vfx/engine/io/VarReader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vfx
{
namespace
{
// For int, 2147483647.9 fits because the cast cuts it to the maximum, while 2147483648.0 does not.
// Infinity and NaN are refused first.
template <typename Int>
bool fits (double d)
{
    // The bounds as doubles: min is exact, max + 1 is the first value past the range.
    return std::isfinite (d) && d > (double)std::numeric_limits<Int>::min() - 1.0 &&
           d < -(double)std::numeric_limits<Int>::min();
}
// Sign and magnitude are kept apart because the smallest signed value has a magnitude one above
// the largest positive one.
struct LeadingInteger
{
    bool overflow = false;
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// Whitespace, an optional minus and the digits after it, as the framework reads them.
LeadingInteger leadingInteger (const juce::String& text)
{
    LeadingInteger n;
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-')
    {
        n.negative = true;
        ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (std::uint64_t) (*p - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently and yield a
        // small, plausible number.
        if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        {
            n.overflow = true;
            return n;
        }
        n.magnitude = n.magnitude * 10 + digit;
    }
    return n;
}

// Text without leading digits gives 0 rather than nullopt: "abc" and "+5" read as 0, "12.7" as 12.
// Only a number out of range gives nullopt.
template <typename Int>
std::optional<Int> integerOf (const juce::String& text)
{
    const auto n = leadingInteger (text);
    const auto limit = (std::uint64_t)std::numeric_limits<Int>::max() + (n.negative ? 1u : 0u);
    if (n.overflow || n.magnitude > limit)
        return std::nullopt;
    if (!n.negative)
        return (Int)n.magnitude;
    // For int, "-2147483648" has the magnitude 2147483648, which no positive int can hold, so the
    // minimum is returned directly instead of being negated.
    return n.magnitude == limit ? std::numeric_limits<Int>::min() : (Int) - (Int)n.magnitude;
}

// The framework gathers a text number's exponent in an int: more digits than this would overflow.
constexpr int maxTextExponentDigits = 4;

bool textNumberIsSafe (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    while ((*p >= '0' && *p <= '9') || *p == '.')
        ++p;
    if (*p != 'e' && *p != 'E')
        return true;
    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    // Leading zeros add nothing to the exponent and do not count as digits: "1e00005" passes,
    // "1e10000" has five digits and is refused.
    while (*p == '0')
        ++p;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (++digits > maxTextExponentDigits)
            return false;
    return true;
}
} // namespace

int VarReader::toInt (const juce::var& value)
{
    if (value.isString())
    {
        if (const auto n = integerOf<int> (value.toString()))
            return *n;
        fail();
        return 0;
    }
    if (value.isInt() || value.isBool())
        return (int)value;
    if (value.isInt64())
    {
        const auto n = (juce::int64)value;
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return (int)n;
        fail();
        return 0;
    }
    if (value.isDouble())
    {
        const auto d = (double)value;
        if (fits<int> (d))
            return (int)d;
        fail();
        return 0;
    }
    // Null, arrays, objects and other kinds read as 0 without marking a failure.
    return 0;
}

juce::int64 VarReader::toInt64 (const juce::var& value)
{
    if (value.isString())
    {
        if (const auto n = integerOf<juce::int64> (value.toString()))
            return *n;
        fail();
        return 0;
    }
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64)value;
    if (value.isDouble())
    {
        const auto d = (double)value;
        if (fits<juce::int64> (d))
            return (juce::int64)d;
        fail();
        return 0;
    }
    return 0;
}

double VarReader::toDouble (const juce::var& value)
{
    // These kinds hold no number; they give 0 and leave the read successful, as in toInt.
    if (value.isObject() || value.isArray() || value.isVoid() || value.isUndefined() || value.isMethod() ||
        value.isBinaryData())
        return 0.0;
    if (value.isString() && !textNumberIsSafe (value.toString()))
    {
        fail();
        return 0.0;
    }
    const auto d = (double)value;
    if (std::isnan (d))
    {
        fail();
        return 0.0;
    }
    return d;
}

float VarReader::toFloat (const juce::var& value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    const auto d = toDouble (value);
    if (d > largest || d < -largest)
    {
        fail();
        return d > 0.0 ? (float)largest : (float)-largest;
    }
    return (float)d;
}

bool VarReader::toBool (const juce::var& value)
{
    if (!value.isString())
        return (bool)value;
    const auto text = value.toString();
    const auto n = leadingInteger (text);
    // An overflowing number is certainly not zero, so it counts as true and the read does not
    // fail. Text such as "0.5" is false, because only its leading integer 0 is looked at.
    return n.overflow || n.magnitude != 0 || text.trim().equalsIgnoreCase ("true") ||
           text.trim().equalsIgnoreCase ("yes");
}

bool VarReader::withinCap (std::size_t count, std::size_t cap)
{
    if (count <= cap)
        return true;
    fail();
    return false;
}

bool hasValue (const juce::DynamicObject& object, const juce::Identifier& key)
{
    // A property that is present but null still counts as a value; only a missing one or a method
    // does not.
    return object.hasProperty (key) && !object.getProperty (key).isMethod();
}
} // namespace vfx
