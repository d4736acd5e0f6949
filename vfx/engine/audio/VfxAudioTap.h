#pragma once

// The visuals' view of the master: the first master sink. The audio thread pushes the crossfaded
// sum into a single-producer ring of two channels; the visuals' analyser (one consumer thread) reads them.
// At each push it also counts the beats and bars of the sync master, so that a reader that looks
// rarely still sees every beat, and a bar never without its beat.

#include "audio/AudioEngine.h"
#include "core/realtime/SpscRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace vfx
{
class VfxAudioTap : public AudioEngine::MasterAudioSink
{
public:
    static constexpr int ringFrames = 32768;

    // Without an engine no beats are counted.
    explicit VfxAudioTap (AudioEngine* engine = nullptr);

    // The sync master's phases (below 0 without a grid) and the beats and bars they passed.
    struct BeatClock
    {
        double beatPhase = -1.0, barPhase = -1.0;
        std::int64_t beats = 0, bars = 0;
    };
    // Any thread: one consistent clock; retries while a push rewrites it, never waits on it.
    BeatClock getBeatClock() const noexcept;

    // A phase that falls by more than this has wrapped. A block moves a phase far less.
    static constexpr double wrapMargin = 0.3;

    // Audio thread: copies what fits, counts an overflow when not everything did. Never blocks.
    void push (const float* left, const float* right, int numSamples) override;

    // Consumer thread: takes up to maxFrames frames; returns how many were taken.
    int read (float* left, float* right, int maxFrames);

    std::int64_t getOverflowCount() const noexcept { return overflows.load (std::memory_order_relaxed); }

private:
    void countBeats() noexcept;

    AudioEngine* engine;
    kelvo::SpscAudioRing ring{ 2, ringFrames };
    std::atomic<std::int64_t> overflows{ 0 };

    // Audio thread only.
    double lastBeatPhase = 0.0, lastBarPhase = 0.0;
    std::int64_t beats = 0, bars = 0;

    // Odd while the audio thread writes the clock.
    std::atomic<std::uint32_t> clockSequence{ 0 };
    std::atomic<double> clockBeatPhase{ -1.0 }, clockBarPhase{ -1.0 };
    std::atomic<std::int64_t> clockBeats{ 0 }, clockBars{ 0 };
};

} // namespace vfx
