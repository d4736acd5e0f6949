#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace beatgrid
{
// Lets a stage start on a track that is still being decoded: waits until the first count
// samples of the stage's input exist, and answers false when they never will (decoding
// stopped early). Empty: the whole input is there from the start.
using InputReady = std::function<bool (std::int64_t count)>;

inline bool waitForInput (const InputReady& ready, std::int64_t count)
{
    return !ready || ready (count);
}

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

// How many input samples frames 0 .. lastFrame of a reflected input need.
inline std::int64_t reflectedNeed (std::int64_t n, std::int64_t half, std::int64_t lastPaddedIndex)
{
    return std::min (n, std::max (lastPaddedIndex - half + 1, half + 1));
}
} // namespace beatgrid
