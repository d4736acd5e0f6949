#pragma once

#include <cstdint>
#include <cstring>

namespace kelvo::audio
{
// Replaces infinities and NaNs (exponent bits all ones) by 0 and returns the largest absolute
// value left. Audio thread; branch-light so that it costs little on every block.
inline float replaceNonFinite (float* samples, int numSamples) noexcept
{
    constexpr std::uint32_t exponentMask = 0x7f800000u;
    float largest = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        if ((bits & exponentMask) == exponentMask)
            samples[i] = 0.0f;
        const float a = samples[i] < 0.0f ? -samples[i] : samples[i];
        largest = a > largest ? a : largest;
    }
    return largest;
}
} // namespace kelvo::audio
