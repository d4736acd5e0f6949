#pragma once

// Small numeric helpers shared by AutoMix's analysis functions. Header only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace automix
{
// A score limited to 0..1; a non-finite value counts as 0.
inline double clamp01 (double x) noexcept
{
    if (!std::isfinite (x))
        return 0.0;
    return std::clamp (x, 0.0, 1.0);
}

// Rounds halves to the even neighbour, whatever the floating-point rounding mode is.
inline double roundHalfEven (double x) noexcept
{
    const double r = std::round (x);
    if (std::abs (x - std::trunc (x)) == 0.5)
        return 2.0 * std::round (x * 0.5);
    return r;
}

// A finite double to a bounded integer type: out-of-range values saturate and NaN gives 0, so
// that absurd tempos or durations never reach an undefined conversion.
template <typename Int>
Int saturatingCast (double x) noexcept
{
    if (std::isnan (x))
        return 0;
    constexpr auto lo = (double)std::numeric_limits<Int>::min();
    constexpr auto hi = (double)std::numeric_limits<Int>::max();
    if (x <= lo)
        return std::numeric_limits<Int>::min();
    if (x >= hi)
        return std::numeric_limits<Int>::max();
    return (Int)x;
}
} // namespace automix
