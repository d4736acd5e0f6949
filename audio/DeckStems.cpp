#include "audio/Deck.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float defaultStemGain = 1.0f;
constexpr float maxStemGain = 4.0f;
constexpr double stemRampSeconds = 0.02;
constexpr double stemFilterCutoffHz = 600.0;
constexpr double stemFilterResonance = 0.9;
} // namespace

Deck::StemControls::StemControls()
{
    for (auto& g : gains)
        g.store (defaultStemGain, std::memory_order_relaxed);
    for (auto& b : balances)
        b.store (0.0f, std::memory_order_relaxed);
}

//==============================================================================
// Message thread

void Deck::setStemBuffer (std::shared_ptr<juce::AudioBuffer<float>> buffer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (buffer == nullptr || buffer->getNumChannels() < minStemChannels)
        return; // only the caller's reference is dropped

    currentStemBuffer = buffer;
    stemBuffers.publish (std::move (buffer)); // kept alive there before the audio thread can see it
    stemsReady.store (true, std::memory_order_relaxed);
}

void Deck::clearStemBuffer()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stemBuffers.clear();
    currentStemBuffer.reset();
    stemsReady.store (false, std::memory_order_relaxed);
    stemControls.mixOn.store (false, std::memory_order_relaxed);
}

void Deck::withdrawPendingStems() noexcept
{
    // Stems that have not reached the audio thread yet belong to the track that is leaving.
    stemBuffers.withdraw();
    currentStemBuffer.reset();
    stemsReady.store (false, std::memory_order_relaxed);
}

void Deck::releaseUnusedStemBuffers()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Also with a single entry: after a clear or an eject that buffer (hundreds of megabytes for
    // a long track) is nobody's any more and would otherwise stay until the next stems arrive.
    stemBuffers.releaseUnused();
}

//==============================================================================
// Audio thread

void Deck::takeStemBuffer() noexcept
{
    if (stemBuffers.takeClearRequest())
        dropStemBufferInUse();

    // A newer buffer set meanwhile is taken at the next block; one withdrawn is never played.
    if (auto* buffer = stemBuffers.adopt())
    {
        stems = buffer;
        stemsReady.store (true, std::memory_order_relaxed);
    }
}

void Deck::dropStemBufferInUse() noexcept
{
    stems = nullptr;
    stemBuffers.dropInUse();
    stemsReady.store (false, std::memory_order_relaxed);
}

void Deck::prepareStems()
{
    const int rampLength = (int)std::floor (stemRampSeconds * deviceSampleRate);
    for (int i = 0; i < numStems; ++i)
    {
        const float gain =
            juce::jlimit (0.0f, maxStemGain, stemControls.gains[(size_t)i].load (std::memory_order_relaxed));
        for (auto* ramp : { &stemLeftGains[(size_t)i], &stemRightGains[(size_t)i] })
        {
            ramp->length = rampLength;
            ramp->jumpTo (gain);
        }
    }

    stemFilters.fill ({});
    const double g = std::tan (juce::MathConstants<double>::pi * stemFilterCutoffHz / deviceSampleRate);
    const double r2 = 1.0 / stemFilterResonance;
    stemFilterG = (float)g;
    stemFilterR2 = (float)r2;
    stemFilterH = (float)(1.0 / (1.0 + r2 * g + g * g));
}

bool Deck::beginStemBlock() noexcept
{
    if (stems == nullptr || !stemControls.mixOn.load (std::memory_order_relaxed) ||
        stems->getNumChannels() < minStemChannels || stems->getNumSamples() < 1)
        return false;

    for (int i = 0; i < numStems; ++i)
    {
        const float g =
            juce::jlimit (0.0f, maxStemGain, stemControls.gains[(size_t)i].load (std::memory_order_relaxed));
        const float b =
            juce::jlimit (-1.0f, 1.0f, stemControls.balances[(size_t)i].load (std::memory_order_relaxed));
        stemLeftGains[(size_t)i].setTarget (g * (b <= 0.0f ? 1.0f : 1.0f - b));
        stemRightGains[(size_t)i].setTarget (g * (b >= 0.0f ? 1.0f : 1.0f + b));
    }
    filteredStemInBlock = (int)stemControls.filteredStem.load (std::memory_order_relaxed);
    // The gains last heard from the stems may be from long ago (a track mixed out to silence):
    // the stems come in at the gains they are asked for now, not ramping up from those.
    if (!stemsInLastBlock)
        for (int i = 0; i < numStems; ++i)
        {
            stemLeftGains[(size_t)i].snap();
            stemRightGains[(size_t)i].snap();
        }
    return true;
}

void Deck::renderStemSample (double position, StemFilterState& filter, bool stepGains, float& left,
                             float& right) noexcept
{
    // A stem buffer shorter than the track holds its last sample.
    const auto length = (std::int64_t)stems->getNumSamples();
    const double x = std::min ((double)(length - 1), position);

    auto lowPass = [this, &filter] (size_t channel, float in) noexcept
    {
        auto& s1 = filter.s1[channel];
        auto& s2 = filter.s2[channel];
        const float high = (in - (stemFilterR2 + stemFilterG) * s1 - s2) * stemFilterH;
        const float band = stemFilterG * high + s1;
        s1 = stemFilterG * high + band;
        const float low = stemFilterG * band + s2;
        s2 = stemFilterG * band + low;
        return low;
    };

    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int i = 0; i < numStems; ++i)
    {
        float l = interpolateCubic (stems->getReadPointer (2 * i), length, x);
        float r = interpolateCubic (stems->getReadPointer (2 * i + 1), length, x);
        if (i == filteredStemInBlock)
        {
            l = lowPass (0, l);
            r = lowPass (1, r);
        }
        auto& gainLeft = stemLeftGains[(size_t)i];
        auto& gainRight = stemRightGains[(size_t)i];
        sumLeft += (stepGains ? gainLeft.next() : gainLeft.current) * l;
        sumRight += (stepGains ? gainRight.next() : gainRight.current) * r;
    }
    left = sumLeft;
    right = sumRight;
}
