// Stem buffers and the spectrum tap crossing threads. Built into the concurrent deck tests, which
// CI also runs under ThreadSanitizer.

#include "audio/Deck.h"
#include "audio/DeckSpectrumTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;

std::shared_ptr<LoadedTrack> makeSilentTrack (int length)
{
    auto t = std::make_shared<LoadedTrack>();
    t->audio.setSize (2, length);
    t->audio.clear();
    t->numSamples = length;
    t->durationSeconds = length / rate;
    return t;
}

// Every stem channel holds the constant v, so the deck plays 4 * v on both sides.
std::shared_ptr<juce::AudioBuffer<float>> makeConstantStems (float v)
{
    constexpr int length = 64;
    auto stems = std::make_shared<juce::AudioBuffer<float>> (Deck::minStemChannels, length);
    for (int ch = 0; ch < Deck::minStemChannels; ++ch)
        juce::FloatVectorOperations::fill (stems->getWritePointer (ch), v, length);
    return stems;
}
} // namespace

TEST (StemConcurrency, StemBuffersHandedOverWhileTheAudioThreadRendersAreNeverFreedInUse)
{
    // The message thread sets, clears and cleans up as fast as it can while the audio thread
    // takes the buffers and plays them; an early free shows up under the sanitizers, and as a
    // wrong level here. The newest buffer must be the one that plays at the end.
    constexpr float maxLevel = 0.05f;
    constexpr int rounds = 20000;
    Deck deck (0);
    deck.prepare (rate, block);
    deck.installTrack (makeSilentTrack (4 * block));
    deck.stemControls.mixOn = true;
    deck.togglePlay();

    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 };
    std::atomic<bool> wrongSample{ false };
    // The track is silent and the stems play 4 * level: a switch between the two is faded, and
    // whatever the hand-overs, pauses and seeks around it, no sample lies outside what was played.
    constexpr float lowest = 0.0f, highest = 4.0f * maxLevel + 1e-6f;
    std::thread audio (
        [&]
        {
            ThreadRole::mark (ThreadRole::audio);
            std::vector<float> l (block), r (block);
            while (running.load())
            {
                deck.render (l.data(), r.data(), block);
                for (int i = 0; i < block; ++i)
                    if (l[(size_t)i] < lowest || l[(size_t)i] > highest || l[(size_t)i] != r[(size_t)i])
                        wrongSample = true;
                blocks.fetch_add (1);
            }
        });

    auto levelOf = [&] (int i) { return maxLevel * (float)(1 + i % 50) / 50.0f; };
    for (int i = 0; i < rounds; ++i)
    {
        deck.setStemBuffer (makeConstantStems (levelOf (i)));
        if (i % 11 == 0)
        {
            deck.clearStemBuffer();
            deck.stemControls.mixOn = true;
        }
        if (i % 5 == 0)
            deck.seekNormalised (0.0);
        if (i % 13 == 0)
            deck.togglePlay();
        deck.releaseUnusedStemBuffers();
        if (i % 50 == 0)
        {
            const long seen = blocks.load();
            while (blocks.load() < seen + 1)
                std::this_thread::yield();
        }
    }
    const float last = levelOf (rounds - 1);
    deck.setStemBuffer (makeConstantStems (last));
    const long before = blocks.load();
    while (blocks.load() < before + 3)
        std::this_thread::yield();
    running = false;
    audio.join();

    // From here this thread renders: play from the start and hear the newest stems.
    DeckCommand play;
    play.type = DeckCommand::Type::Play;
    play.a = 1.0;
    deck.postCommand (play);
    deck.seekNormalised (0.0);
    std::vector<float> l (block), r (block);
    ThreadRole::mark (ThreadRole::audio);
    deck.render (l.data(), r.data(), block);
    deck.render (l.data(), r.data(), block);
    EXPECT_TRUE (deck.areStemsReady());
    EXPECT_NEAR (l[block - 1], 4.0f * last, 1e-6f);
    EXPECT_FALSE (wrongSample.load());

    deck.clearStemBuffer();
    deck.render (l.data(), r.data(), block);
    deck.releaseUnusedStemBuffers();
    EXPECT_EQ (deck.getNumRetainedStemBuffers(), 0u);
}

TEST (SpectrumTapConcurrency, OneThreadPushesWhileAnotherReadsTheBands)
{
    constexpr double toneHz = 2900.0; // the middle of a band, far from its edges
    DeckSpectrumTap tap;
    tap.prepare (rate);

    std::atomic<bool> running{ true };
    std::atomic<long> pushed{ 0 };
    std::thread audio (
        [&]
        {
            std::vector<float> l (block), r (block);
            long n = 0;
            while (running.load())
            {
                for (int i = 0; i < block; ++i, ++n)
                    l[(size_t)i] = r[(size_t)i] =
                        0.25f *
                        (float)std::sin (juce::MathConstants<double>::twoPi * toneHz * (double)n / rate);
                tap.push (l.data(), r.data(), block);
                pushed.fetch_add (block);
                std::this_thread::yield();
            }
        });

    DeckSpectrumFrame frame;
    int frames = 0;
    // A read finds nothing new when it outruns the writer, so the reads go on until the writer
    // has also delivered several windows.
    constexpr long minPushed = 16 * 2048;
    while (frames < 200 || pushed.load() < minPushed)
    {
        if (tap.readBands (frame, 0.0f))
            ++frames;
        std::this_thread::yield();
    }
    // The last frame was read with the sine arriving the whole time.
    running = false;
    audio.join();
    ASSERT_TRUE (tap.readBands (frame, 0.0f));
    const int expected = (int)std::floor (96.0 * std::log (toneHz / 30.0) / std::log (20000.0 / 30.0));
    EXPECT_NEAR (frame.bands[(size_t)expected], frame.maximum, 1e-6f);
    EXPECT_GE (pushed.load(), minPushed);
}
