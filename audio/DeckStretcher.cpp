#include "audio/Deck.h"

#include <algorithm>

Deck::StretchBuilds::~StretchBuilds()
{
    delete built.exchange (nullptr);
}

void Deck::setStretcherBuilder (BackgroundRunner runner)
{
    const std::lock_guard<std::mutex> guard (stretchBuilds->lock);
    stretchBuilds->runner = std::move (runner);
}

bool Deck::isStretcherReady() const noexcept
{
    return stretchBuilds->ready.load (std::memory_order_acquire);
}

void Deck::abandonStretcherBuild()
{
    const std::lock_guard<std::mutex> guard (stretchBuilds->lock);
    ++stretchBuilds->generation;
}

void Deck::prepareStretcher (int stretchBlock)
{
    // prepare() runs while no callback runs: the kit in use and one waiting for the audio thread
    // are both the message thread's here.
    auto& builds = *stretchBuilds;
    std::unique_ptr<StretchKit> waiting;
    BackgroundRunner runner;
    std::uint32_t generation = 0;
    {
        const std::lock_guard<std::mutex> guard (builds.lock);
        generation = ++builds.generation; // a build still under way is for an older device
        waiting.reset (builds.built.exchange (nullptr, std::memory_order_acq_rel));
        runner = builds.runner;
    }

    // A device opened again at the same rate and block size keeps its stretcher; the others go.
    auto retired = std::make_shared<std::vector<std::unique_ptr<StretchKit>>>();
    retired->push_back (keyLockStage.releaseKit());
    retired->push_back (std::move (waiting));
    std::unique_ptr<StretchKit> kept;
    for (auto& kit : *retired)
        if (kept == nullptr && kit != nullptr && kit->fits (deviceSampleRate, stretchBlock))
            kept = std::move (kit);
    retired->erase (std::remove (retired->begin(), retired->end(), nullptr), retired->end());

    if (kept != nullptr)
    {
        kept->stretcher.reset();
        kept->latencyRing.clear();
        keyLockStage.setKit (std::move (kept));
        builds.ready.store (true, std::memory_order_release);
        if (runner != nullptr && !retired->empty())
            runner ([retired] {}); // freed on the builder's thread
        return;
    }

    builds.ready.store (false, std::memory_order_release);
    if (runner == nullptr)
    {
        retired->clear();
        keyLockStage.setKit (std::make_unique<StretchKit> (deviceSampleRate, stretchBlock));
        builds.ready.store (true, std::memory_order_release);
        return;
    }

    // Planning the transforms and sizing the buffers is the builder's work, off the message
    // thread. Meanwhile the deck plays without key lock or key shift.
    runner (
        [owner = std::weak_ptr<StretchBuilds> (stretchBuilds), generation, rate = deviceSampleRate,
         stretchBlock, retired]
        {
            retired->clear();
            // The device changed again, or the deck or its engine is going: nobody waits for it.
            const auto abandoned = [&owner, generation]
            {
                auto live = owner.lock();
                if (live == nullptr)
                    return true;
                const std::lock_guard<std::mutex> guard (live->lock);
                return live->generation != generation;
            };
            if (abandoned())
                return;
            auto made = std::make_unique<StretchKit> (rate, stretchBlock);
            if (auto live = owner.lock(); live != nullptr && made->stretcher.isPrepared())
            {
                const std::lock_guard<std::mutex> guard (live->lock);
                if (live->generation == generation)
                {
                    live->built.store (made.release(), std::memory_order_release);
                    live->ready.store (true, std::memory_order_release);
                }
            }
        });
}

void Deck::takeStretcher() noexcept
{
    // Audio thread. A build is published only while no kit is in use (prepare() let the old one
    // go), so taking it frees nothing.
    if (keyLockStage.getKit() != nullptr || stretchBuilds->built.load (std::memory_order_acquire) == nullptr)
        return;
    keyLockStage.setKit (
        std::unique_ptr<StretchKit> (stretchBuilds->built.exchange (nullptr, std::memory_order_acq_rel)));
}
