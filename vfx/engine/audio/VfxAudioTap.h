#pragma once

// The visuals' view of the master: the first master sink. The audio thread pushes the crossfaded
// sum into two single-producer rings; the visuals' analyser (one consumer thread) reads them.

#include "audio/AudioEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace vfx
{
class VfxAudioTap : public AudioEngine::MasterAudioSink
{
public:
    static constexpr int ringFrames = 32768;

    VfxAudioTap();

    // Audio thread: copies what fits, counts an overflow when not everything did. Never blocks.
    void push (const float* left, const float* right, int numSamples) override;

    // Consumer thread: takes up to maxFrames frames; returns how many were taken.
    int read (float* left, float* right, int maxFrames);

    std::int64_t getOverflowCount() const noexcept { return overflows.load (std::memory_order_relaxed); }

private:
    juce::AbstractFifo fifo{ ringFrames };
    juce::AudioBuffer<float> ring{ 2, ringFrames };
    std::atomic<std::int64_t> overflows{ 0 };
};

} // namespace vfx
