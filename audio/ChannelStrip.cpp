#include "audio/ChannelStrip.h"

#include <juce_audio_basics/juce_audio_basics.h>

void ChannelStrip::prepare (double newSampleRate, int blockSize)
{
    juce::ignoreUnused (blockSize);
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
}

void ChannelStrip::process (float* left, float* right, int numSamples, float* cueLeft,
                            float* cueRight) noexcept
{
    if (cueLeft != nullptr && cueRight != nullptr)
    {
        juce::FloatVectorOperations::copy (cueLeft, left, numSamples);
        juce::FloatVectorOperations::copy (cueRight, right, numSamples);
    }

    const auto rangeL = juce::FloatVectorOperations::findMinAndMax (left, numSamples);
    const auto rangeR = juce::FloatVectorOperations::findMinAndMax (right, numSamples);
    const float p = std::max ({ std::abs (rangeL.getStart()), std::abs (rangeL.getEnd()),
                                std::abs (rangeR.getStart()), std::abs (rangeR.getEnd()) });
    peak.store (p, std::memory_order_relaxed);
}
