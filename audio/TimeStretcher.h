#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace RubberBand
{
class RubberBandStretcher;
}

// Shifts the pitch of a stereo stream in fixed blocks, n samples in, n samples out, behind a
// steady latency. The deck uses it for key lock and key shift; which library does the work is
// this class's business alone.
//
// Threads: prepare() allocates and runs before the audio thread starts; everything else runs
// on the audio thread and neither allocates nor locks.
class TimeStretcher
{
public:
    enum class Engine
    {
        faster, // light, phase-vocoder based; what the decks use
        finer   // higher quality, about twice the processor time
    };

    explicit TimeStretcher (Engine engine = Engine::faster);
    ~TimeStretcher();

    void prepare (double sampleRate, int maxBlockSize);
    bool isPrepared() const noexcept { return stretcher != nullptr; }

    // Audio thread.
    void reset() noexcept;
    void setPitchFactor (double factor) noexcept;
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int numSamples) noexcept;
    // Samples between a sample going in and the same sample coming out.
    int getLatency() const noexcept { return latency; }

private:
    void collectOutput() noexcept;

    const Engine engine;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    juce::AudioBuffer<float> ring;    // stretched samples waiting to be played
    juce::AudioBuffer<float> scratch; // one retrieve() at a time
    int ringRead = 0, ringCount = 0;
    int maxBlock = 0;
    int primeTarget = 0; // samples buffered before output starts after a reset
    bool primed = false;
    int primingSilence = 0;
    int startDelay = 0;
    int latency = 0;
    double pitchFactor = 1.0;
};
