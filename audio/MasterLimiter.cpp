/*
 * Counts the silent samples fed to a stereo JUCE limiter and skips the limiter once the count
 * reaches a limit derived from release time and sample rate; prepare(), reset() and both setters
 * restart the count.
 */
#include "audio/MasterLimiter.h"

#include <cmath>

void MasterLimiter::prepare (double rate, int blockSize)
{
    sampleRate = rate;
    limiter.prepare ({ rate, (juce::uint32)blockSize, 2 });
    updateRestTime();
    wake();
}

void MasterLimiter::setThreshold (float decibels)
{
    limiter.setThreshold (decibels);
    wake();
}

void MasterLimiter::setRelease (float milliseconds)
{
    releaseMs = milliseconds;
    limiter.setRelease (milliseconds);
    updateRestTime();
    wake();
}

void MasterLimiter::reset()
{
    limiter.reset();
    wake();
}

void MasterLimiter::updateRestTime()
{
    // 10 * 100 ms * 0.001 * 44100 Hz gives 44100 samples, one second.
    restAfterSamples = (juce::int64)std::ceil (restAfterReleaseTimes * releaseMs * 0.001 * sampleRate);
}

void MasterLimiter::process (float* left, float* right, int n, float largestIn) noexcept
{
    // The limit is tested before n is added, so the block that reaches it is still processed.
    if (largestIn != 0.0f)
        wake();
    else if (isResting())
        return; // silence in, silence out, state unchanged
    else
        silentSamples += n;

    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t)n);
    limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
