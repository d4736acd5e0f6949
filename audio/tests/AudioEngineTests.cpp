/*
 * Checks how the audio engine splits and routes sound, picks decks and the sync master, measures
 * its load and stores its device setup. Tests that need rendered audio open a test device on the
 * engine's device manager and call its process method by hand, so the callback has finished by the
 * time outputs, peaks and counters are read. Tests of pure control logic open no device: they call
 * the engine directly or write the values a deck publishes. Two small sinks hook into the render
 * path through visualsSink, which holds a plain pointer to a local object and so is set back to
 * null after use.
 */
#include "audio/AudioEngine.h"
#include "audio/CallbackTimeSlice.h"
#include "audio/tests/ToneTrack.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace
{
using kelvotest::TestDeviceConfig;

// Records the length of every sub-block the engine hands to its first sink.
struct BlockSizeSink : AudioEngine::MasterAudioSink
{
    std::vector<int> sizes;
    void push (const float*, const float*, int n) override { sizes.push_back (n); }
};

// Spins (never sleeps) for a fixed time in the audio thread, standing in for an overloaded chain.
struct SlowSink : AudioEngine::MasterAudioSink
{
    // Spent on every push, so a callback split into several sub-blocks would spin that many times
    // as long.
    double secondsPerPush = 0.0;
    void push (const float*, const float*, int) override
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + secondsPerPush * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
        }
    }
};
} // namespace

// Runs one callback per case and compares the sub-block lengths the sink saw. The block size
// follows the device buffer but stays at 256 for a smaller one, and a callback may be longer or
// shorter than either. With 1000 samples and blocks of 256, three full blocks cover 768 samples
// and the last takes the remaining 232.
TEST (AudioEngine, DeviceBuffersAreRenderedInSubBlocksOfTheBlockSize)
{
    struct Case
    {
        int deviceBuffer;
        int callbackSamples;
        int expectedBlockSize;
        std::vector<int> expectedSubBlocks;
    };
    const Case cases[] = {
        { 256, 1000, 256, { 256, 256, 256, 232 } },
        { 128, 128, 256, { 128 } },
        { 512, 512, 512, { 512 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.deviceBuffer);
        AudioEngine engine (nullptr);
        auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, c.deviceBuffer });
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (engine.getBlockSize(), c.expectedBlockSize);

        BlockSizeSink sink;
        // The sink is declared after the engine and is destroyed first, so the pointer has to be
        // cleared before the loop body ends.
        engine.visualsSink.store (&sink);
        device->process (c.callbackSamples);
        engine.visualsSink.store (nullptr);
        EXPECT_EQ (sink.sizes, c.expectedSubBlocks);
    }
}

// Tells two conditions apart: whether the cue outputs count as available, which here follows the
// number of outputs, and whether sound reaches them. In the last case output 2 is missing, and
// output 3, the one read below, must then stay silent although the cue outputs are still reported
// as available.
TEST (AudioEngine, HeadphoneOutputsNeedFourUsableOutputs)
{
    struct Case
    {
        int outputs;
        int missing;
        bool cueAvailable;
        bool headphonesCarrySound;
    };
    const Case cases[] = {
        { 1, -1, false, false }, { 2, -1, false, false }, { 3, -1, false, false },
        { 4, -1, true, true },   { 4, 2, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.outputs) + " outputs, missing " + juce::String (c.missing));
        AudioEngine engine (nullptr);
        // With the limiter off, the output level can be compared directly with the level of the
        // track.
        engine.limiterOn = false;
        auto* device =
            kelvotest::openTestDevice (engine.getDeviceManager(), { c.outputs, 256, 44100.0, c.missing });
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (engine.areCueOutputsAvailable(), c.cueAvailable);

        engine.getDeck (0).installTrack (kelvotest::makeToneTrack (1.0, 0.0, 0.25f));
        engine.setCueEnabled (0, true);
        engine.getDeck (0).togglePlay();
        // Four blocks are rendered before the check, so the sample read below is number 1023 since
        // the start. The tolerance of 1e-5 leaves no room for a gain that is still moving.
        for (int i = 0; i < 4; ++i)
            device->process();

        // Output 3 exists only from four outputs on; the smaller cases end with the availability
        // check.
        if (c.outputs >= 4)
        {
            const float hp = device->getOutput (3)[255];
            EXPECT_NEAR (hp, c.headphonesCarrySound ? 0.25f : 0.0f, 1e-5f);
        }
    }
}

// Left and right get different levels of opposite sign, so the average, (0.6 - 0.2) / 2 = 0.2,
// differs from either side alone. The peaks must still show each side's absolute level, 0.6 and
// 0.2, which means they are not taken from the mono result.
TEST (AudioEngine, OneOutputDeviceGetsTheAverageOfLeftAndRight)
{
    AudioEngine engine (nullptr);
    engine.limiterOn = false;
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 1, 256 });
    ASSERT_NE (device, nullptr);

    auto track = kelvotest::makeToneTrack (1.0, 0.0, 0.0f);
    // The generated signal is replaced by a constant on each channel, so the sample index that is
    // checked does not matter.
    track->audio.clear();
    for (int i = 0; i < track->audio.getNumSamples(); ++i)
    {
        track->audio.setSample (0, i, 0.6f);
        track->audio.setSample (1, i, -0.2f);
    }
    engine.getDeck (0).installTrack (track);
    engine.getDeck (0).togglePlay();
    for (int i = 0; i < 4; ++i)
        device->process();

    EXPECT_NEAR (device->getOutput (0)[200], 0.2f, 1e-5f);
    EXPECT_NEAR (engine.peakLeft.load(), 0.6f, 1e-5f);
    EXPECT_NEAR (engine.peakRight.load(), 0.2f, 1e-5f);
}

// Two rules for an index out of range are pinned here. The getters fall back to deck or strip 0,
// even for 7, while the cue and sync master setters go to the nearest deck: 9 becomes 3 and -4
// becomes 0.
TEST (AudioEngine, IndexesAreClampedToTheFourDecks)
{
    AudioEngine engine (nullptr);
    EXPECT_EQ (&engine.getDeck (7), &engine.getDeck (0));
    EXPECT_EQ (&engine.getDeck (-1), &engine.getDeck (0));
    EXPECT_EQ (engine.getDeck (3).getIndex(), 3);
    EXPECT_EQ (&engine.getChannelStrip (4), &engine.getChannelStrip (0));

    engine.setCueEnabled (9, true);
    EXPECT_TRUE (engine.getCueEnabled (3));
    // Has to come before the call with -4, which switches on the cue of deck 0.
    EXPECT_FALSE (engine.getCueEnabled (0));
    engine.setCueEnabled (-4, true);
    EXPECT_TRUE (engine.getCueEnabled (0));

    const std::pair<int, int> masters[] = { { -2, 0 }, { 5, 3 }, { 2, 2 } };
    // Each deck holds a pointer to the master deck, so a change of master must reach all of them,
    // the master included.
    for (auto [requested, expected] : masters)
    {
        engine.setSyncMaster (requested);
        EXPECT_EQ (engine.getSyncMaster(), expected);
        for (int d = 0; d < AudioEngine::numDecks; ++d)
            EXPECT_EQ (engine.getDeck (d).controls.syncMaster.load(), &engine.getDeck (expected));
    }
}

// Hand-over needs a stopped master close to its end, sync switched on and another deck that plays.
// Each later case takes away one of the first three conditions and expects master 0 and an
// unchanged ratio. No device is open, so no callback overwrites the published values set by hand.
TEST (AudioEngine, StoppedSyncMasterAtItsEndHandsOverToAPlayingDeck)
{
    struct Case
    {
        const char* name;
        bool syncOn;
        Deck::State masterState;
        double masterPosition;
        int expectedMaster;
        double expectedRatio;
    };
    const Case cases[] = {
        { "hand-over", true, Deck::State::Paused, 99.95, 2, 1.05 },
        { "master still playing", true, Deck::State::Playing, 99.95, 0, 1.0 },
        { "no deck with sync", false, Deck::State::Paused, 99.95, 0, 1.0 },
        { "master far from its end", true, Deck::State::Paused, 50.0, 0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioEngine engine (nullptr);
        auto& master = engine.getDeck (0);
        master.controls.sync = c.syncOn;
        master.published.state.show ((std::int32_t)c.masterState);
        master.published.duration = 100.0;
        master.published.position.show (c.masterPosition);

        // Sits before the playing deck in index order, so choosing simply the next deck would fail
        // the test.
        auto& second = engine.getDeck (1); // paused: skipped
        second.published.state.show ((std::int32_t)Deck::State::Paused);
        second.published.bpm.show (128.0);

        auto& third = engine.getDeck (2);
        third.published.state.show ((std::int32_t)Deck::State::Playing);
        third.published.bpm.show (120.0);
        // The new master keeps the tempo it is heard at: 126 / 120 gives the expected ratio of
        // 1.05.
        third.published.effectiveBpm.show (126.0);

        engine.handOverSyncMaster();
        EXPECT_EQ (engine.getSyncMaster(), c.expectedMaster);
        EXPECT_NEAR (third.controls.tempoRatioInput.load(), c.expectedRatio, 1e-9);
    }
}

TEST (AudioEngine, OverlongCallbackRaisesPeakLoadAndCountsAnOverrun)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (engine.overrunCount.load(), 0);

    SlowSink slow;
    // Twice the length of a block: 512 / 44100 s is about 11.6 ms, against 5.8 ms available. The
    // load therefore exceeds 1 whatever the rest of the callback costs.
    slow.secondsPerPush = 2.0 * 256.0 / 44100.0;
    engine.visualsSink.store (&slow);
    device->process();
    engine.visualsSink.store (nullptr);

    const double peak = engine.peakLoad.load();
    EXPECT_GT (peak, 1.0);
    EXPECT_EQ (engine.overrunCount.load(), 1);

    // A callback without the slow sink must neither lower the held peak nor add to the overrun
    // count.
    device->process();
    EXPECT_GE (engine.peakLoad.load(), peak);
    EXPECT_EQ (engine.overrunCount.load(), 1);
}

// A device's thread runs under whatever policy its driver gave it (JACK hands out real-time
// priority when it may). The callback asks only for a slice of one block, and only where one exists.
TEST (AudioEngine, TheCallbackThreadAsksForASliceOfOneBlockAndKeepsItsPolicy)
{
    struct Case
    {
        const char* name;
        int policy;
        // The real-time priority for SCHED_FIFO, the nice value for the other policies.
        int niceOrPriority;
    };
    const Case cases[] = {
        { "normal", SCHED_OTHER, 0 },
        { "batch, lowered", SCHED_BATCH, 5 },
        { "real-time", SCHED_FIFO, 5 },
    };

    // Kernels before 6.12 report no slice and take no request.
    if (CallbackTimeSlice::currentSliceNanoseconds() == 0)
        GTEST_SKIP() << "this kernel reports no time slice";

    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    // The cast drops the fraction, giving 5804988 ns. The slice is compared for exact equality, so
    // rounding here has to match the engine's.
    const auto blockNanoseconds = (std::uint64_t) (1.0e9 * 256 / 44100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool policySet = false;
        // Start values that no case expects, so a result that was never written cannot pass.
        int policyAfter = -1, niceAfter = -100, priorityAfter = -1;
        std::uint64_t sliceBefore = 0, sliceAfterFirst = 0, sliceAfterSecond = 0;
        // A fresh thread each time, as a restarted device brings one.
        std::thread callbackThread (
            [&]
            {
                sched_param param{};
                // Linux accepts only priority 0 for the normal and batch policies.
                param.sched_priority = c.policy == SCHED_FIFO ? c.niceOrPriority : 0;
                policySet = pthread_setschedparam (pthread_self(), c.policy, &param) == 0;
                if (c.policy != SCHED_FIFO)
                    policySet = policySet && setpriority (PRIO_PROCESS, (id_t)::syscall (SYS_gettid),
                                                          c.niceOrPriority) == 0;
                // The thread only records what it finds; the checks run on the test's own thread
                // after the join.
                if (!policySet)
                    return;
                sliceBefore = CallbackTimeSlice::currentSliceNanoseconds();
                device->process();
                sliceAfterFirst = CallbackTimeSlice::currentSliceNanoseconds();
                device->process();
                sliceAfterSecond = CallbackTimeSlice::currentSliceNanoseconds();
                int policy = -1;
                sched_param now{};
                pthread_getschedparam (pthread_self(), &policy, &now);
                policyAfter = policy;
                priorityAfter = now.sched_priority;
                errno = 0;
                niceAfter = getpriority (PRIO_PROCESS, (id_t)::syscall (SYS_gettid));
            });
        callbackThread.join();
        if (!policySet)
        {
            // Real-time priority needs rights this run may not have.
            ASSERT_EQ (c.policy, SCHED_FIFO);
            continue;
        }

        EXPECT_EQ (policyAfter, c.policy);
        if (c.policy == SCHED_FIFO)
        {
            EXPECT_EQ (priorityAfter, c.niceOrPriority);
            EXPECT_EQ (sliceAfterFirst, 0u);
            continue;
        }
        EXPECT_EQ (niceAfter, c.niceOrPriority);
        // Shows that the slice was not already one block long, so the match after the first
        // callback is the callback's doing. The second callback must leave it there.
        EXPECT_NE (sliceBefore, blockNanoseconds);
        EXPECT_EQ (sliceAfterFirst, blockNanoseconds);
        EXPECT_EQ (sliceAfterSecond, blockNanoseconds);
    }
}

// Curve 0 is linear with both sides full in the middle: at 0.25, B is 2 * 0.25 = 0.5. Curve 1
// keeps equal power, 0.707 each at the centre. Curve 2 fades only near the ends: at 0.1, B is the
// sine of 4 * 0.1 = 0.4 of a quarter turn, about 0.588, and A mirrors it at 0.9. A position beyond
// 1 counts as 1, and an unknown curve number still reaches the full end values.
TEST (AudioEngine, CrossfaderCurves)
{
    struct Case
    {
        int curve;
        float x;
        float gainA;
        float gainB;
    };
    const float halfPi = 1.5707964f;
    const Case cases[] = {
        { 0, 0.0f, 1.0f, 0.0f },
        { 0, 0.25f, 1.0f, 0.5f },
        { 0, 0.5f, 1.0f, 1.0f },
        { 0, 1.0f, 0.0f, 1.0f },
        { 0, 1.2f, 0.0f, 1.0f },
        { 1, 0.0f, 1.0f, 0.0f },
        { 1, 0.5f, 0.70710677f, 0.70710677f },
        { 1, 1.0f, 0.0f, 1.0f },
        { 7, 1.0f, 0.0f, 1.0f },
        { 2, 0.1f, 1.0f, std::sin (0.4f * halfPi) },
        { 2, 0.5f, 1.0f, 1.0f },
        { 2, 0.9f, std::cos (0.6f * halfPi), 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto [a, b] = AudioEngine::crossfaderGains (c.curve, c.x);
        EXPECT_NEAR (a, c.gainA, 1e-6f) << "curve " << c.curve << " x " << c.x;
        EXPECT_NEAR (b, c.gainB, 1e-6f) << "curve " << c.curve << " x " << c.x;
    }
}

// Goes from an unusable stored state to a saved one under the same key. The engine lives in an
// inner scope, so the state is read back from the settings after the engine is gone.
TEST (AudioEngine, DeviceStateIsKeptInTheUserSettings)
{
    auto folder = kelvotest::freshFolder ("engine-settings");
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelvo Pro";
    options.filenameSuffix = "settings";
    options.folderName = folder.getFullPathName();
    juce::PropertiesFile settings (folder.getChildFile ("Kelvo Pro.settings"), options);

    {
        // Not a device manager state: the engine ignores it and still comes up.
        settings.setValue (AudioEngine::deviceStateKey, "<SOMETHING/>");
        AudioEngine engine (settings);
        EXPECT_EQ (engine.getSampleRate(), AudioEngine::defaultSampleRate);

        // The device type is switched with nothing open, and the type name chosen here is what the
        // saved XML must carry.
        engine.getDeviceManager().closeAudioDevice();
        engine.getDeviceManager().setCurrentAudioDeviceType ("Kelvo Test", false);
        kelvotest::openTestDevice (engine.getDeviceManager(), { 4, 256 });
        engine.saveDeviceState (settings);
    }

    auto saved = settings.getXmlValue (AudioEngine::deviceStateKey);
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (saved->getStringAttribute ("deviceType"), "Kelvo Test");
}
