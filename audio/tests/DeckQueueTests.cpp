// Concurrent use of a deck: several producer threads post commands and write control values
// while one thread renders as the audio thread. CI also runs these under ThreadSanitizer.

#include "audio/AudioEngine.h"
#include "audio/DeckCommandQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Producer numbers run from 0 to 3. The tests also use them as array indices, as the base of a
// track id and as channel strip numbers.
constexpr int numProducers = 4;
constexpr int commandsPerProducer = 20000;
} // namespace

// Each command carries its producer and a rising counter, so the consumer can check order and
// content by itself, and the totals at the end show whether an accepted command went missing.
TEST (DeckCommandQueueConcurrency, ManyProducersOneConsumerLoseAndReorderNothing)
{
    DeckCommandQueue queue;
    std::atomic<int> producersDone{ 0 };
    std::array<std::atomic<long>, numProducers> accepted{};

    std::vector<std::thread> producers;
    for (int p = 0; p < numProducers; ++p)
        producers.emplace_back (
            [&, p]
            {
                for (int i = 0; i < commandsPerProducer; ++i)
                {
                    DeckCommand c;
                    c.type = DeckCommand::Type::Seek;
                    c.a = p;
                    c.b = i;
                    // The id repeats p and i in a single number, so a command mixed from two
                    // pushes gives itself away: producer 2 at i = 5 sends 40005.
                    c.trackId = (std::int64_t)p * commandsPerProducer + i;
                    // A push may be refused, and the producer does not retry. Only accepted
                    // commands count, and the counter i moves on either way.
                    if (queue.push (c))
                        accepted[(size_t)p].fetch_add (1);
                }
                // Counted after this producer's last push, so a count of four means that no more
                // commands can come.
                producersDone.fetch_add (1);
            });

    std::array<double, numProducers> lastSeen;
    // Starts below the first counter value, because c.b = 0 has to pass the strictly rising check.
    lastSeen.fill (-1.0);
    std::array<long, numProducers> received{};
    // Plain variables are enough here: the queue is drained on this thread only.
    bool consistent = true;
    auto consume = [&] (const DeckCommand& c)
    {
        const int p = (int)c.a;
        // The range check comes first because p indexes lastSeen. Gaps are allowed, as refused
        // commands leave them: after 7 from producer 1, a 9 with id 20009 passes, while a second 7
        // or a late 6 fails.
        if (p < 0 || p >= numProducers || c.b <= lastSeen[(size_t)p] ||
            c.trackId != (std::int64_t)p * commandsPerProducer + (std::int64_t)c.b)
            consistent = false;
        else
        {
            lastSeen[(size_t)p] = c.b;
            ++received[(size_t)p];
        }
    };

    while (producersDone.load() < numProducers)
        queue.drain (consume);
    // Producers may have pushed between the last drain in the loop and the moment their count
    // reached four, so one more drain collects the rest.
    queue.drain (consume);
    for (auto& t : producers)
        t.join();

    EXPECT_TRUE (consistent);
    // The order check lets gaps through, so a lost command shows up only in this comparison of
    // totals.
    for (int p = 0; p < numProducers; ++p)
        EXPECT_EQ (received[(size_t)p], accepted[(size_t)p].load()) << "producer " << p;
}

TEST (DeckConcurrency, DecksTakeCommandsFromManyThreadsWhileTheEngineRenders)
{
    AudioEngine engine (nullptr);

    // Drive the engine as a device of four outputs would, from a thread of its own.
    struct Device : juce::AudioIODevice
    {
        Device() : juce::AudioIODevice ("queue test", "queue test") {}
        juce::StringArray getOutputChannelNames() override { return { "1", "2", "3", "4" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
        int getDefaultBufferSize() override { return 256; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            return {};
        }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 256; }
        double getCurrentSampleRate() override { return 44100.0; }
        int getCurrentBitDepth() override { return 32; }
        // 15 is binary 1111: outputs 0 to 3 are active, matching the four channel names and the
        // four channel buffer rendered below.
        juce::BigInteger getActiveOutputChannels() const override { return 15; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
    } device;

    engine.getDeviceManager().removeAudioCallback (&engine); // this test is the only caller
    // Done before the render thread exists, so the engine knows the rate and the block size of 256
    // before its first callback.
    engine.audioDeviceAboutToStart (&device);

    auto track = std::make_shared<LoadedTrack>();
    // One second of silence, shared by all decks. The samples are never checked here, only the
    // decks' states.
    track->audio.setSize (2, 44100);
    track->audio.clear();
    track->sampleRate = 44100.0;
    track->numSamples = 44100;
    track->durationSeconds = 1.0;
    for (int d = 0; d < AudioEngine::numDecks; ++d)
        engine.getDeck (d).installTrack (track);

    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> out (4, 256);
            // Blocks are rendered back to back without waiting for real time, to overlap with as
            // many posts as possible.
            while (running.load())
            {
                engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 4, 256,
                                                         {});
                blocks.fetch_add (1);
            }
        });

    std::vector<std::thread> producers;
    // Exists only to make the producers read what the audio thread publishes. The sum is never
    // checked, so it does not matter that producers overwrite each other's additions.
    std::atomic<double> readBack{ 0.0 };
    for (int p = 0; p < numProducers; ++p)
        producers.emplace_back (
            [&, p]
            {
                for (int i = 0; i < 3000; ++i)
                {
                    // Each producer steps through all decks from a different starting deck, so
                    // every deck hears from several threads.
                    auto& deck = engine.getDeck ((p + i) % AudioEngine::numDecks);
                    DeckCommand c;
                    // Play, Seek and Pause take turns while c.a cycles through 0.0 to 0.9: i = 17
                    // gives a Pause with 0.7.
                    c.type = (i % 3 == 0) ? DeckCommand::Type::Play
                                          : (i % 3 == 1 ? DeckCommand::Type::Seek : DeckCommand::Type::Pause);
                    c.a = (i % 10) / 10.0;
                    deck.postCommand (c);
                    deck.pressHotCue (i % 8);
                    deck.setTempoRatio (0.9 + (i % 3) * 0.1);
                    deck.nudge (1.0 + (i % 2) * 0.01, 0.0);
                    engine.crossfader = (i % 3) / 2.0f;
                    engine.setCueEnabled (p, i % 2 == 0);
                    readBack = readBack.load() + deck.getDisplayPosition() + deck.published.beatPhase.load() +
                               engine.peakLeft.load() + engine.getChannelStrip (p).peak.load();
                }
            });
    for (auto& t : producers)
        t.join();

    // Two blocks are needed. If 500 are finished here, the 501st may already be past its draining,
    // but the 502nd starts after every post. Clearing the flag before this wait could leave
    // commands in the queues.
    const long before = blocks.load();
    while (blocks.load() < before + 2)
        std::this_thread::yield();
    running = false;
    audio.join();

    // The last block drained everything that was posted.
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        // Which command came last depends on how the threads interleaved, so both states are
        // right.
        const auto s = engine.getDeck (d).getState();
        EXPECT_TRUE (s == Deck::State::Playing || s == Deck::State::Paused) << (int)s;
    }
    EXPECT_GT (blocks.load(), 0);
    // Called once the render thread has been joined, so it cannot overlap a callback.
    engine.audioDeviceStopped();
}

TEST (DeckConcurrency, TracksHandedOverWhileTheAudioThreadRendersAreNeverFreedInUse)
{
    // The message thread installs, ejects and cleans up as fast as it can while the audio
    // thread adopts and plays; a track freed too early shows up under the sanitizers, and as
    // a wrong level here.
    constexpr int block = 256;
    constexpr float level = 0.25f;
    Deck deck (0);
    deck.prepare (44100.0, block);

    auto makeTrack = []
    {
        auto t = std::make_shared<LoadedTrack>();
        // Two blocks long, so a playing deck soon reaches the end of its track as well.
        constexpr int length = 512;
        t->audio.setSize (2, length);
        // A constant level makes the check independent of the position: wherever the deck reads,
        // it should get 0.25, or less during a fade.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (t->audio.getWritePointer (ch), level, length);
        t->numSamples = length;
        t->durationSeconds = length / 44100.0;
        return t;
    };

    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 };
    std::atomic<bool> wrongSample{ false };
    std::thread audio (
        [&]
        {
            ThreadRole::mark (ThreadRole::audio);
            std::vector<float> l (block), r (block);
            while (running.load())
            {
                deck.render (l.data(), r.data(), block);
                // Silence and fades lie between 0 and the level, so only the range is checked,
                // with a little room for rounding. The flag is only ever set, never cleared, and
                // is read after the join.
                for (int i = 0; i < block; ++i)
                    if (l[(size_t)i] < 0.0f || l[(size_t)i] > level + 1e-6f)
                        wrongSample = true;
                blocks.fetch_add (1);
            }
        });

    for (int i = 0; i < 20000; ++i)
    {
        deck.installTrack (makeTrack());
        // The periods 3 and 7 drift against each other, so ejects hit different play states. At
        // multiples of 21 the deck is toggled and ejected in the same pass.
        if (i % 3 == 0)
            deck.togglePlay();
        if (i % 7 == 0)
            deck.eject();
        deck.releaseUnusedTracks();
        // Without this pause the loop could finish before the audio thread had rendered much; now
        // at least one block completes in every 50 passes.
        if (i % 50 == 0)
        {
            const long seen = blocks.load();
            while (blocks.load() < seen + 1)
                std::this_thread::yield();
        }
    }
    // The order matters: eject, let one whole block run after it so that the audio thread lets go
    // of its track, join, then clean up. Only then can the count of retained tracks be expected to
    // be zero.
    deck.eject();
    const long before = blocks.load();
    while (blocks.load() < before + 2)
        std::this_thread::yield();
    running = false;
    audio.join();

    deck.releaseUnusedTracks();
    EXPECT_EQ (deck.getNumRetainedTracks(), 0u);
    EXPECT_FALSE (wrongSample.load());
}
