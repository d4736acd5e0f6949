#include "audio/Deck.h"

namespace
{
constexpr float defaultStemGain = 1.0f;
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
        stemMixer.setBuffer (buffer);
        stemsReady.store (true, std::memory_order_relaxed);
    }
}

void Deck::dropStemBufferInUse() noexcept
{
    stemMixer.setBuffer (nullptr);
    stemBuffers.dropInUse();
    stemsReady.store (false, std::memory_order_relaxed);
}

void Deck::prepareStems()
{
    std::array<float, numStems> gains{};
    for (int i = 0; i < numStems; ++i)
        gains[(size_t)i] = stemControls.gains[(size_t)i].load (std::memory_order_relaxed);
    stemMixer.prepare (deviceSampleRate, gains);
}

bool Deck::beginStemBlock() noexcept
{
    DeckStemMixer::Settings settings;
    for (int i = 0; i < numStems; ++i)
    {
        settings.gains[(size_t)i] = stemControls.gains[(size_t)i].load (std::memory_order_relaxed);
        settings.balances[(size_t)i] = stemControls.balances[(size_t)i].load (std::memory_order_relaxed);
    }
    settings.filteredStem = (int)stemControls.filteredStem.load (std::memory_order_relaxed);
    return stemMixer.begin (stemControls.mixOn.load (std::memory_order_relaxed), settings);
}
