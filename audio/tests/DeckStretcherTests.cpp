#include "audio/AudioEngine.h"
#include "audio/Deck.h"
#include "audio/tests/AudioFixtures.h"
#include "audio/tests/ToneTrack.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr double toneHz = 1000.0;
constexpr int waitMs = 60000;

// A deck whose stretcher builds wait until the test runs them, each on a thread of its own.
struct BuiltLater
{
    Deck deck{ 0 };
    std::vector<std::function<void()>> builds;
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);

    BuiltLater()
    {
        deck.setStretcherBuilder ([this] (std::function<void()> job) { builds.push_back (std::move (job)); });
    }

    void runBuild (size_t index) { std::thread (builds.at (index)).join(); }

    // Renders the given time; the left channel.
    std::vector<float> renderFor (double seconds)
    {
        ThreadRole::mark (ThreadRole::audio);
        std::vector<float> out;
        for (int b = 0; b < (int)std::ceil (seconds * rate / block); ++b)
        {
            deck.render (left.data(), right.data(), block);
            out.insert (out.end(), left.begin(), left.end());
        }
        return out;
    }
};

double frequencyOfTail (const std::vector<float>& samples)
{
    constexpr int count = 8192;
    return kelvotest::dominantFrequency (samples.data() + samples.size() - count, count, rate);
}
} // namespace

// Opening the device only asks for the stretcher. Only the build of the newest device is handed
// over, and a device opened again at the rate and block size of the stretcher the deck holds, or
// of one built while it was closed, keeps that one without a new build.
TEST (DeckStretcherHandOver, OnlyTheNewestBuildIsTakenAndAFittingStretcherIsKept)
{
    BuiltLater s;
    s.deck.controls.keyLock = true;
    s.deck.setTempoRatio (1.06);
    s.deck.installTrack (kelvotest::makeToneTrack (20.0, toneHz, 0.5f));
    s.deck.togglePlay();

    s.deck.prepare (rate * 2.0, block); // a first device, replaced before its build ran
    s.deck.prepare (rate, block);
    ASSERT_EQ (s.builds.size(), 2u);
    EXPECT_FALSE (s.deck.isStretcherReady()) << "prepare built the stretcher itself";
    auto out = s.renderFor (0.3);
    EXPECT_FALSE (s.deck.isStretching());
    EXPECT_NEAR (frequencyOfTail (out), toneHz * 1.06, toneHz * 0.005) << "the plain tempo meanwhile";

    s.runBuild (0);
    EXPECT_FALSE (s.deck.isStretcherReady()) << "the first device's build was handed over";
    s.runBuild (1);
    EXPECT_TRUE (s.deck.isStretcherReady());
    out = s.renderFor (0.6);
    EXPECT_TRUE (s.deck.isStretching());
    EXPECT_NEAR (frequencyOfTail (out), toneHz, toneHz * 0.005) << "key lock once it arrived";

    // The same device again: no build, key lock at once.
    s.deck.prepare (rate, block);
    EXPECT_EQ (s.builds.size(), 2u);
    EXPECT_TRUE (s.deck.isStretcherReady());
    out = s.renderFor (0.6);
    EXPECT_NEAR (frequencyOfTail (out), toneHz, toneHz * 0.005);

    // Another device, closed while its build runs and opened again: the build is kept. The
    // stretcher given up goes with the build, on the builder's thread.
    s.deck.prepare (rate, 2 * block);
    ASSERT_EQ (s.builds.size(), 3u);
    EXPECT_FALSE (s.deck.isStretcherReady());
    s.runBuild (2);
    s.deck.prepare (rate, 2 * block);
    EXPECT_EQ (s.builds.size(), 3u);
    EXPECT_TRUE (s.deck.isStretcherReady());
    out = s.renderFor (0.6);
    EXPECT_TRUE (s.deck.isStretching());
    EXPECT_NEAR (frequencyOfTail (out), toneHz, toneHz * 0.005);

    // A build given up while it runs (the engine is going) hands nothing over; the next device
    // gets its own.
    s.deck.prepare (rate * 2.0, block);
    ASSERT_EQ (s.builds.size(), 4u);
    std::thread abandoned (s.builds[3]);
    s.deck.abandonStretcherBuild();
    abandoned.join();
    EXPECT_FALSE (s.deck.isStretcherReady());
    s.renderFor (0.6);
    EXPECT_FALSE (s.deck.isStretching());
    s.deck.prepare (rate, block);
    ASSERT_EQ (s.builds.size(), 5u);
    s.runBuild (4);
    out = s.renderFor (0.6);
    EXPECT_TRUE (s.deck.isStretching());
    EXPECT_NEAR (frequencyOfTail (out), toneHz, toneHz * 0.005);

    // A build that ends after its deck has gone frees what it made (the leak checker sees it).
    std::function<void()> late;
    {
        Deck gone{ 1 };
        gone.setStretcherBuilder ([&] (std::function<void()> job) { late = std::move (job); });
        gone.prepare (rate, block);
    }
    ASSERT_TRUE (late != nullptr);
    std::thread (late).join();
}

// The engine's own builder: a device closed, or replaced by another, while the stretchers are
// built; the decks play on through it all, key lock arrives for the newest device, and an engine
// destroyed during a build neither waits for the builds not started nor leaves anything behind.
TEST (DeckStretcherHandOver, DevicesChangingAndTheEngineGoingWhileStretchersAreBuiltAreSafe)
{
    auto engine = std::make_unique<AudioEngine> (nullptr);
    engine->getDeviceManager().closeAudioDevice(); // the test drives the devices itself
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine->getDeck (d);
        deck.installTrack (kelvotest::makeToneTrack (30.0, 220.0 * (d + 1), 0.2f));
        deck.controls.keyLock = true;
        deck.setTempoRatio (1.06);
        deck.togglePlay();
    }

    const auto open = [&] (kelvotest::TestAudioDevice& device)
    {
        device.open ({}, 3, 0.0, 0);
        device.start (engine.get());
    };
    // Every device buffer after the first few milliseconds carries the decks.
    const auto playsOn = [&] (kelvotest::TestAudioDevice& device, int buffers)
    {
        for (int b = 0; b < buffers; ++b)
        {
            device.process();
            if (b >= 2)
                ASSERT_GT (kelvotest::rms (device.getOutput (0), 256), 0.01f) << "buffer " << b;
        }
    };

    kelvotest::TestAudioDevice first ({ 2, 512, 48000.0 }), second ({ 2, 256, 44100.0 }),
        third ({ 2, 1024, 44100.0 });
    open (first);
    playsOn (first, 20);
    first.close(); // while its builds run
    open (second);
    playsOn (second, 20);
    ASSERT_TRUE (engine->waitForStretchers (waitMs));
    playsOn (second, 200);
    for (int d = 0; d < AudioEngine::numDecks; ++d)
        EXPECT_TRUE (engine->getDeck (d).isStretching()) << "deck " << d + 1;

    // Closed and opened again as it was: the stretchers are kept.
    second.close();
    open (second);
    EXPECT_TRUE (engine->areStretchersReady());
    playsOn (second, 20);

    // A new buffer size starts builds (the first at this size measures the latency, which takes
    // a good part of a second); the engine goes at once.
    second.close();
    open (third);
    third.process();
    third.close();
    engine.reset();
}
