#pragma once

// Stem separation: deck stem jobs and the library stem batch. The separators and their worker
// threads arrive with stem separation; what the engine and the panels use today is the batch
// status, its cancel switch and the per-deck job cancel flags.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

class StemEngine
{
public:
    static constexpr int numDecks = 4;

    struct BatchStatus
    {
        int total = 0;
        int done = 0;
        juce::String currentName;
    };

    StemEngine();
    ~StemEngine();

    // Sets the batch's cancel flag and empties its queue.
    void cancelBatch();
    BatchStatus getBatchStatus() const;
    bool isBatchCancelled() const noexcept { return batchCancel.load (std::memory_order_relaxed); }

    // The flag that deck d's current stem job polls (d is clamped to 0..3).
    std::shared_ptr<std::atomic<bool>> getDeckJobCancelFlag (int deck) const;

private:
    mutable juce::CriticalSection batchLock;
    BatchStatus batchStatus;
    juce::StringArray batchQueue; // files waiting for the batch, guarded by batchLock
    std::atomic<bool> batchCancel{ false };
    std::array<std::shared_ptr<std::atomic<bool>>, numDecks> deckJobCancel;

    JUCE_DECLARE_NON_COPYABLE (StemEngine)
};
