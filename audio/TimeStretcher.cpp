/*
 * Feeds a stereo stream through the shifter and counts the samples since the last reset, from
 * which isSounding() tells whether the latency has been filled.
 */
#include "audio/TimeStretcher.h"

#include <algorithm>
#include <cmath>

void TimeStretcher::prepare (double sampleRate, int maxBlockSize)
{
    maxBlock = std::max (1, maxBlockSize);
    // At 48 kHz this gives a block of 3840 samples and an interval of 960.
    shifter.configure ((int)std::floor (blockSeconds * sampleRate),
                       (int)std::floor (intervalSeconds * sampleRate));
    tonalityLimit = tonalityLimitHz / sampleRate;
    shifter.setTransposeFactor (1.0, tonalityLimit);
    reset();
}

void TimeStretcher::reset() noexcept
{
    shifter.reset();
    sinceReset = 0;
    lastBlock = 0;
}

void TimeStretcher::setPitchFactor (double factor) noexcept
{
    // Zero, negative and NaN factors leave the last pitch in force.
    if (factor > 0.0)
        shifter.setTransposeFactor (factor, tonalityLimit);
}

void TimeStretcher::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                             int numSamples) noexcept
{
    if (!isPrepared() || numSamples <= 0)
        return;
    numSamples = std::min (numSamples, maxBlock);
    shifter.process (inLeft, inRight, outLeft, outRight, numSamples);
    sinceReset += numSamples;
    lastBlock = numSamples;
}
