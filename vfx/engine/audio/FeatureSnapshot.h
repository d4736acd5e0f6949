#pragma once

// What the visuals know about the music at one moment. Copied by value between threads, so it
// holds no pointers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vfx
{
struct FeatureSnapshot
{
    static constexpr int spectrumBins = 512;
    static constexpr int waveformSamples = 1024;
    static constexpr int numBands = 6;

    float rmsLeft = 0.0f, rmsRight = 0.0f, rms = 0.0f;
    float peakLeft = 0.0f, peakRight = 0.0f, peak = 0.0f;
    // Contiguous and in band order, so bands() can index them.
    float subBass = 0.0f, bass = 0.0f, lowMid = 0.0f, mid = 0.0f, highMid = 0.0f, treble = 0.0f;
    float spectralCentroid = 0.0f, spectralFlux = 0.0f, spectralRolloff = 0.0f;
    float onset = 0.0f, transient = 0.0f;
    float stereoBalance = 0.5f, stereoWidth = 0.0f;
    float bpm = 0.0f, beatPhase = 0.0f, beatPulse = 0.0f, barPhase = 0.0f;
    std::int64_t beatCount = 0, barCount = 0;
    bool playing = false;
    float crossfader = 0.5f, masterVolume = 1.0f;
    std::array<float, spectrumBins> spectrumLeft{}, spectrumRight{};
    std::array<float, waveformSamples> waveformLeft{}, waveformRight{};
    std::int64_t frameIndex = 0;

    float* bands() noexcept { return &subBass; }
    const float* bands() const noexcept { return &subBass; }
};

static_assert (std::is_trivially_copyable_v<FeatureSnapshot>);
static_assert (offsetof (FeatureSnapshot, treble) - offsetof (FeatureSnapshot, subBass) ==
               5 * sizeof (float));
} // namespace vfx
