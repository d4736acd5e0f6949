#include "vfx/engine/io/VarReader.h"

#include <cmath>
#include <limits>

namespace vfx
{
namespace
{
template <typename Int>
bool fits (double d)
{
    // The bounds as doubles: min is exact, max + 1 is the first value past the range.
    return std::isfinite (d) && d > (double)std::numeric_limits<Int>::min() - 1.0 &&
           d < -(double)std::numeric_limits<Int>::min();
}
} // namespace

int VarReader::toInt (const juce::var& value)
{
    if (value.isInt() || value.isBool() || value.isString())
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
    return 0;
}

juce::int64 VarReader::toInt64 (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool() || value.isString())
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
    if (value.isObject() || value.isArray() || value.isVoid() || value.isUndefined() || value.isMethod() ||
        value.isBinaryData())
        return 0.0;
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

bool VarReader::withinCap (std::size_t count, std::size_t cap)
{
    if (count <= cap)
        return true;
    fail();
    return false;
}

bool hasValue (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return object.hasProperty (key) && !object.getProperty (key).isMethod();
}
} // namespace vfx
