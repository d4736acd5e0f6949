#pragma once

#include <juce_dsp/juce_dsp.h>

// The master limiter, which rests while it hears silence. Once it has taken silence for ten
// release times its envelope has died out, so running it on more silence gives silence and
// leaves its state as it is: it is skipped until sound comes back, and that sound meets the
// state it would have met. A new threshold or release, or a prepare, wakes it until it has
// taken that much silence again, so their ramps run as before. Audio thread for process().
class MasterLimiter
{
public:
    static constexpr double restAfterReleaseTimes = 10.0;

    void prepare (double sampleRate, int blockSize);
    void setThreshold (float decibels);
    void setRelease (float milliseconds);
    void reset();

    // largestIn: the largest magnitude in the block, 0 for a silent one.
    void process (float* left, float* right, int n, float largestIn) noexcept;
    bool isResting() const noexcept { return silentSamples >= restAfterSamples; }

private:
    void wake() noexcept { silentSamples = 0; }
    void updateRestTime();

    juce::dsp::Limiter<float> limiter;
    double sampleRate = 44100.0;
    float releaseMs = 100.0f;
    juce::int64 silentSamples = 0, restAfterSamples = 0;
};
