#include "audio/Deck.h"

Deck::StretcherBuilds::~StretcherBuilds()
{
    delete built.exchange (nullptr);
    delete inUse.exchange (nullptr);
}

void Deck::setStretcherBuilder (BackgroundRunner runner)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> guard (stretcherBuilds->lock);
    stretcherBuilds->runner = std::move (runner);
}

bool Deck::isStretcherReady() const noexcept
{
    return stretcherBuilds->built.load() != nullptr || stretcherBuilds->inUse.load() != nullptr;
}

void Deck::buildStretcher (double sampleRate, int stretchBlock)
{
    // prepare() runs while no callback runs, so what either pointer held may go here.
    auto& builds = *stretcherBuilds;
    BackgroundRunner runner;
    int generation = 0;
    {
        const std::lock_guard<std::mutex> guard (builds.lock);
        generation = ++builds.generation;
        delete builds.built.exchange (nullptr);
        delete builds.inUse.exchange (nullptr);
        runner = builds.runner;
    }
    stretcher = nullptr;
    stretching = false;

    auto build = [sampleRate, stretchBlock]
    {
        auto made = std::make_unique<TimeStretcher>();
        made->prepare (sampleRate, stretchBlock);
        return made;
    };
    if (runner == nullptr)
    {
        builds.built.store (build().release());
        return;
    }

    // Up to sixteen stretchers with their warm-up: far too long for the message thread.
    std::weak_ptr<StretcherBuilds> owner = stretcherBuilds;
    runner (
        [owner, generation, build]
        {
            auto made = build();
            if (auto live = owner.lock())
            {
                const std::lock_guard<std::mutex> guard (live->lock);
                if (live->generation == generation)
                    live->built.store (made.release());
            }
        });
}

void Deck::takeStretcher() noexcept
{
    // Audio thread. prepare() emptied the one in use, so nothing is let go of here.
    auto& builds = *stretcherBuilds;
    if (builds.built.load (std::memory_order_acquire) == nullptr)
        return;
    auto* taken = builds.built.exchange (nullptr, std::memory_order_acq_rel);
    jassert (builds.inUse.load() == nullptr);
    builds.inUse.store (taken, std::memory_order_release);
    stretcher = taken;
    stretching = false;
    stretchResetPending = true;
}
