#pragma once

// Numbers read from outside JSON: juce::var converts without checks, so a value that is not
// finite, or does not fit the type it is read as, takes the caller's fallback instead.

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace kelvo
{
inline double finiteNumber (const juce::var& v, double fallback)
{
    if (v.isVoid() || v.isUndefined())
        return fallback;
    const auto d = (double)v;
    return std::isfinite (d) ? d : fallback;
}

inline float floatNumber (const juce::var& v, float fallback)
{
    const auto d = finiteNumber (v, fallback);
    return std::abs (d) <= (double)std::numeric_limits<float>::max() ? (float)d : fallback;
}

inline int intNumber (const juce::var& v, int fallback)
{
    if (v.isVoid() || v.isUndefined())
        return fallback;
    if (v.isInt())
        return (int)v;
    const auto d = (double)v;
    if (!std::isfinite (d) || d >= (double)std::numeric_limits<int>::max() + 1.0 ||
        d <= (double)std::numeric_limits<int>::min() - 1.0)
        return fallback;
    return (int)d;
}

// A whole number clamped into [lo, hi]; huge values clamp rather than fall back.
inline int clampedInt (const juce::var& v, int lo, int hi, int fallback)
{
    const auto d = finiteNumber (v, (double)fallback);
    return (int)juce::jlimit ((double)lo, (double)hi, std::trunc (d));
}
} // namespace kelvo
