#pragma once

#include <algorithm>
#include <cstdint>

namespace beatgrid
{
// Sample p of the input x[0..n) with `half` samples reflected at both ends, as a padded copy
// would hold it: x[half - p] before the start, x[n - 2 - j] for the j-th sample past the end,
// both clamped into the input.
inline float reflectedAt (const float* x, std::int64_t n, std::int64_t half, std::int64_t p)
{
    if (p < half)
        return x[std::clamp<std::int64_t> (half - p, 0, n - 1)];
    if (p < half + n)
        return x[p - half];
    return x[std::clamp<std::int64_t> (n - 2 - (p - half - n), 0, n - 1)];
}

} // namespace beatgrid
