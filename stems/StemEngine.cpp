#include "stems/StemEngine.h"

StemEngine::StemEngine()
{
    for (auto& flag : deckJobCancel)
        flag = std::make_shared<std::atomic<bool>> (false);
}

StemEngine::~StemEngine() = default;

void StemEngine::cancelBatch()
{
    batchCancel.store (true, std::memory_order_relaxed);
    const juce::ScopedLock sl (batchLock);
    batchQueue.clear();
}

StemEngine::BatchStatus StemEngine::getBatchStatus() const
{
    const juce::ScopedLock sl (batchLock);
    return batchStatus;
}

std::shared_ptr<std::atomic<bool>> StemEngine::getDeckJobCancelFlag (int deck) const
{
    return deckJobCancel[(size_t)juce::jlimit (0, numDecks - 1, deck)];
}
