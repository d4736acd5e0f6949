#pragma once

#include <cstdint>

// Catmull-Rom interpolation of a track channel at a fractional sample position (defined with
// the deck's playback). Reads the samples either side, held at the channel's ends.
float interpolateCubic (const float* samples, std::int64_t count, double position) noexcept;
