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

    // Kept alive here before the audio thread can see it.
    retainedStemBuffers.push_back (buffer);
    currentStemBuffer = buffer;
    pendingStemBuffer.store (buffer.get(), std::memory_order_seq_cst);
    stemsReady.store (true, std::memory_order_relaxed);
}

void Deck::clearStemBuffer()
{
    JUCE_ASSERT_MESSAGE_THREAD
    pendingStemBuffer.store (nullptr, std::memory_order_seq_cst);
    currentStemBuffer.reset();
    stemDropRequest.store (true, std::memory_order_seq_cst);
    stemsReady.store (false, std::memory_order_relaxed);
    stemControls.mixOn.store (false, std::memory_order_relaxed);
}

void Deck::withdrawPendingStems() noexcept
{
    // Stems that have not reached the audio thread yet belong to the track that is leaving.
    pendingStemBuffer.store (nullptr, std::memory_order_seq_cst);
    currentStemBuffer.reset();
    stemsReady.store (false, std::memory_order_relaxed);
}

void Deck::releaseUnusedStemBuffers()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Also with a single entry: after a clear or an eject that buffer (hundreds of megabytes for
    // a long track) is nobody's any more and would otherwise stay until the next stems arrive.
    // Read in the order in which the audio thread hands a buffer on: pending, adopting, in use.
    const auto* pending = pendingStemBuffer.load (std::memory_order_seq_cst);
    const auto* adopting = adoptingStemBuffer.load (std::memory_order_seq_cst);
    const auto* inUse = stemBufferInUse.load (std::memory_order_seq_cst);
    retainedStemBuffers.erase (std::remove_if (retainedStemBuffers.begin(), retainedStemBuffers.end(),
                                               [&] (const std::shared_ptr<juce::AudioBuffer<float>>& b) {
                                                   return b.get() != pending && b.get() != adopting &&
                                                          b.get() != inUse;
                                               }),
                               retainedStemBuffers.end());
}

//==============================================================================
// Audio thread

void Deck::takeStemBuffer() noexcept
{
    if (stemDropRequest.exchange (false, std::memory_order_seq_cst))
        dropStemBufferInUse();

    auto* buffer = pendingStemBuffer.load (std::memory_order_seq_cst);
    if (buffer == nullptr)
        return;

    // Claimed before the pending slot is emptied, so the clean-up always finds it in one of the
    // slots. The slot is emptied only if it still holds this buffer: a newer one set meanwhile
    // stays pending for the next block, and one withdrawn meanwhile is not played.
    adoptingStemBuffer.store (buffer, std::memory_order_seq_cst);
    const bool taken = pendingStemBuffer.compare_exchange_strong (buffer, nullptr, std::memory_order_seq_cst);
    if (taken)
        stemBufferInUse.store (buffer, std::memory_order_seq_cst);
    adoptingStemBuffer.store (nullptr, std::memory_order_seq_cst);
    if (!taken)
        return;

    stems = buffer;
    stemsReady.store (true, std::memory_order_relaxed);
}

void Deck::dropStemBufferInUse() noexcept
{
    stems = nullptr;
    stemBufferInUse.store (nullptr, std::memory_order_seq_cst);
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
