/*
 * Presses registry actions from several threads and checks that no press is lost, that a removed
 * listener is never called again, and that some actions are carried out later on the message
 * thread. The counting tests start their threads, join them and only then compare totals or flags.
 * The last test drives a real engine with a test device: input threads make the presses, while the
 * test thread pumps messages and processes audio until the deck shows the result.
 */
#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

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
        // Raised before removed is read and lowered last, so the test can see a call in any phase
        // after its start.
        inside.fetch_add (1);
        if (removed.load())
            callsAfterRemoval.fetch_add (1);
        calls.fetch_add (1);
        // Gives the removing thread a chance to run while this call is still inside.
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
    // Registered before the threads start, so the action list stays unchanged while they look it
    // up. Prefix and name join to "deck1.play".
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
        // Set only after removal has returned: a call that began earlier isn't counted, one that
        // begins later is.
        listener->removed = true;
        if (listener->inside.load() != 0)
            ++badRemovals;
        // Lets a pressing thread enter, if it still could, before the late calls are read.
        std::this_thread::yield();
        badRemovals += listener->callsAfterRemoval.load();
        listener.reset(); // destroying it now must be safe
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (badRemovals, 0);
    // 3 x 4000 = 12000. The increments are relaxed, but join() makes them visible here, so the
    // total is exact.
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
    // No listener is left for this press. If removal waited for the call it was made from, the
    // test would hang on the first press instead of failing.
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
    // 3 x 3333 = 9999 toggles, so an exact count ends on the opposite of the starting value.
    EXPECT_EQ (engine.getCueEnabled (1), !before);
}

TEST (MidiActionRegistryConcurrency, DeckTogglesFromThreeThreadsKeepAnExactCount)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioEngine engine (nullptr);
    MidiActionRegistry registry (makeMidiTargets (engine));
    // Ids count decks from 1 and the engine from 0, so deck2 is index 1 in the checks below.
    const char* toggles[] = { "deck2.sync", "deck2.eq.hi.kill", "deck2.fx.toggle", "deck2.jog.mode" };

    // An odd total of presses must leave every flag flipped; a lost press would not.
    constexpr int pressesPerThread = 1111;
    // Each id gets 3 x 1111 = 3333 presses. The namespace's 4000 per thread would give an even
    // total, which ends where it began.
    std::vector<std::thread> threads;
    for (int t = 0; t < executingThreads; ++t)
        threads.emplace_back (
            [&]
            {
                for (int i = 0; i < pressesPerThread; ++i)
                    for (const auto* id : toggles)
                        registry.executePress (id);
            });
    for (auto& t : threads)
        t.join();

    // Each check expects the opposite of the starting value: sync and the effect unit start off,
    // the high band and vinyl mode start on.
    EXPECT_TRUE (engine.getDeck (1).controls.sync.load());
    EXPECT_EQ (engine.getChannelStrip (1).highOn.load(), 0);
    EXPECT_EQ (engine.getFxUnit (1).on.load(), 1);
    EXPECT_FALSE (engine.getDeck (1).controls.vinylMode.load());
}

TEST (MidiActionRegistryConcurrency, EjectAndHotCueClearFromAnInputThreadRunOnTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    auto& deck = engine.getDeck (0);
    deck.installTrack (kelvotest::makeToneTrack (5.0, 0.0, 0.5f));
    deck.controls.quantize = false;
    device->process();

    // Held by pointer so the test can destroy it while a posted call is still waiting.
    auto registry = std::make_unique<MidiActionRegistry> (makeMidiTargets (engine));
    // This press sets the hot cue, which the state shows after the device has processed; without
    // it the clear below would have nothing to prove.
    registry->executePress ("deck1.hotcue2");
    registry->executeRelease ("deck1.hotcue2");
    device->process();
    ASSERT_TRUE (registry->getState ("deck1.hotcue2").value_or (false));

    // The test itself is the message thread and isn't pumping messages here, so the posted clear
    // can't have run when join() returns.
    std::thread input ([&] { registry->executePress ("deck1.hotcue2.clear"); });
    input.join();
    device->process();
    EXPECT_TRUE (registry->getState ("deck1.hotcue2").value_or (false)); // not yet run
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            device->process();
            // value_or (true) counts a missing reading as still set, so the wait can't succeed
            // just because the feedback is gone.
            return !registry->getState ("deck1.hotcue2").value_or (true);
        },
        2000));

    std::thread ejectInput ([&] { registry->executePress ("deck1.eject"); });
    ejectInput.join();
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            device->process();
            return deck.getState() == Deck::State::Empty;
        },
        2000));

    // A posted call that arrives after the registry is gone is dropped.
    deck.installTrack (kelvotest::makeToneTrack (5.0, 0.0, 0.5f));
    device->process();
    std::thread lateInput ([&] { registry->executePress ("deck1.eject"); });
    // Joined before the reset, so executePress() is finished with the registry and only the posted
    // call remains.
    lateInput.join();
    registry.reset();
    // The condition never holds, so the loop keeps running until its limit and the pending eject
    // gets its chance to arrive.
    kelvotest::runMessageLoopUntil ([] { return false; }, 100);
    device->process();
    EXPECT_NE (deck.getState(), Deck::State::Empty);
}
