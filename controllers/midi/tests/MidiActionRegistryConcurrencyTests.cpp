#include "audio/AudioEngine.h"
#include "controllers/midi/MidiActionRegistry.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Counts calls in flight; after removal returns, nothing may be inside and nothing may enter.
struct GuardedListener : MidiActionRegistry::ExecutionListener
{
    std::atomic<int> inside{ 0 };
    std::atomic<int> calls{ 0 };
    std::atomic<bool> removed{ false };
    std::atomic<int> callsAfterRemoval{ 0 };

    void actionExecuted (const MidiActionRegistry::ExecutionEvent&) override
    {
        inside.fetch_add (1);
        if (removed.load())
            callsAfterRemoval.fetch_add (1);
        calls.fetch_add (1);
        std::this_thread::yield();
        inside.fetch_sub (1);
    }
};

constexpr int executingThreads = 3;
constexpr int pressesPerThread = 4000;
constexpr int listenerRounds = 300;
} // namespace

TEST (MidiActionRegistryConcurrency, ExecutionFromThreeThreadsWhileListenersComeAndGo)
{
    MidiActionRegistry registry{ MidiActionTargets{} };
    std::atomic<int> handled{ 0 };
    MidiActionRegistry::DeckRegistrar r{ registry, "deck1.", "Deck 1: " };
    r.addButtonAction ("play", "Play", [&] { handled.fetch_add (1, std::memory_order_relaxed); }, {}, {});

    std::vector<std::thread> threads;
    for (int t = 0; t < executingThreads; ++t)
        threads.emplace_back (
            [&]
            {
                for (int i = 0; i < pressesPerThread; ++i)
                    registry.executePress ("deck1.play");
            });

    int badRemovals = 0;
    for (int round = 0; round < listenerRounds; ++round)
    {
        auto listener = std::make_unique<GuardedListener>();
        registry.addExecutionListener (listener.get());
        std::this_thread::yield();
        registry.removeExecutionListener (listener.get());
        listener->removed = true;
        if (listener->inside.load() != 0)
            ++badRemovals;
        std::this_thread::yield();
        badRemovals += listener->callsAfterRemoval.load();
        listener.reset(); // destroying it now must be safe
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (badRemovals, 0);
    EXPECT_EQ (handled.load(), executingThreads * pressesPerThread);
}

TEST (MidiActionRegistryConcurrency, ListenerMayRemoveItselfFromItsCallback)
{
    MidiActionRegistry registry{ MidiActionTargets{} };
    MidiActionRegistry::DeckRegistrar r{ registry, "deck1.", "Deck 1: " };
    r.addButtonAction ("play", "Play", [] {}, {}, {});

    struct SelfRemover : MidiActionRegistry::ExecutionListener
    {
        MidiActionRegistry& reg;
        int calls = 0;
        explicit SelfRemover (MidiActionRegistry& rg) : reg (rg) {}
        void actionExecuted (const MidiActionRegistry::ExecutionEvent&) override
        {
            ++calls;
            reg.removeExecutionListener (this); // must not wait for itself
        }
    } self{ registry };

    registry.addExecutionListener (&self);
    registry.executePress ("deck1.play");
    registry.executePress ("deck1.play");
    EXPECT_EQ (self.calls, 1);
}

TEST (MidiActionRegistryConcurrency, HeadphoneCueTogglesFromThreeThreadsKeepAnExactCount)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioEngine engine (nullptr);
    const auto targets = makeMidiTargets (engine);
    ASSERT_TRUE (targets.toggleHeadphoneCue);
    const bool before = engine.getCueEnabled (1);

    // An odd total of toggles must leave the flag flipped; a lost press would not.
    constexpr int togglesPerThread = 3333;
    std::vector<std::thread> threads;
    for (int t = 0; t < executingThreads; ++t)
        threads.emplace_back (
            [&]
            {
                for (int i = 0; i < togglesPerThread; ++i)
                    targets.toggleHeadphoneCue (1);
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (engine.getCueEnabled (1), !before);
}
