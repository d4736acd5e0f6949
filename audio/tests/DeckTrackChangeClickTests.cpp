// A playing deck that is ejected, or gets another track over the one it plays, fades the old
// track out before it lets it go, with key lock off and on: the output never steps to silence or
// to the new track in one sample. A track loaded over a playing deck plays on from the old one
// without a gap.

#include "audio/TrackLoader.h"
#include "audio/tests/DeckTestTools.h"
#include "audio/tests/ToneTrack.h"
#include "testing/ClickDetector.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;

struct Change
{
    const char* name;
    std::function<void (Deck&)> act;
    Deck::State after;
};

const Change changes[] = {
    { "eject", [] (Deck& d) { d.eject(); }, Deck::State::Empty },
    { "a track installed over the playing one",
      [] (Deck& d) { d.installTrack (kelvotest::makeToneTrack (6.0, 330.0, 0.8f, rate)); },
      Deck::State::Ready },
    { "a track installed over the playing one and started at once",
      [] (Deck& d)
      {
          d.installTrack (kelvotest::makeToneTrack (6.0, 330.0, 0.8f, rate));
          d.togglePlay();
      },
      Deck::State::Playing },
};
} // namespace

TEST (DeckTrackChangeClicks, EjectAndLoadOverAPlayingDeckFadeTheOldTrackOut)
{
    for (const auto& change : changes)
        for (const bool keyLock : { false, true })
        {
            SCOPED_TRACE (juce::String (change.name) + (keyLock ? ", key lock" : ", no key lock"));
            Deck deck{ 0 };
            deck.prepare (rate, block);
            deck.installTrack (kelvotest::makeToneTrack (6.0, 220.0, 0.8f, rate));
            deck.controls.keyLock = keyLock;
            deck.setTempoRatio (keyLock ? 1.04 : 1.0);
            kelvotest::postCommand (deck, DeckCommand::Type::Play, 1.0);

            // A 220 Hz sine of 0.8 moves at most 0.025 from one sample to the next; a cut to
            // silence steps by up to 0.8.
            kelvotest::ClickDetector detector (rate, 0.05f, 3.0f);
            std::vector<float> left (block), right (block);
            bool stretched = false;
            float loudestAfter = 0.0f;
            for (int b = 0; b < 120; ++b)
            {
                if (b == 60)
                    change.act (deck);
                ThreadRole::mark (ThreadRole::audio);
                deck.render (left.data(), right.data(), block);
                stretched = stretched || deck.isStretching();
                detector.feed (left.data(), block);
                if (b >= 100)
                    for (const float v : left)
                        loudestAfter = std::max (loudestAfter, std::abs (v));
            }
            EXPECT_EQ (stretched, keyLock);
            for (const auto& click : detector.clicks())
                ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                              << " at " << click.sample / rate << " s";
            // The change itself happened: silence, or the new track playing.
            if (change.after == Deck::State::Playing)
                EXPECT_GT (loudestAfter, 0.7f);
            else
                EXPECT_EQ (loudestAfter, 0.0f);
            EXPECT_EQ (deck.getState(), change.after);
        }
}

TEST (DeckTrackChangeClicks, ALoadOverAPlayingDeckPlaysTheOldTrackUntilTheNewOneTakesOverWithoutSilence)
{
    // The first track, and the file loaded over it: smooth chords, so that every step at the
    // output is the deck's own.
    const auto folder = kelvotest::freshFolder ("load-over-playing");
    juce::AudioBuffer<float> chords (2, (int)(4.0 * rate));
    for (int i = 0; i < chords.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            chords.setSample (ch, i, kelvotest::glidingChord (1.3 + i / rate));
    const auto next = kelvotest::writeWav (folder.getChildFile ("next.wav"), chords, rate);
    const auto gateSamples = (size_t)std::lround (DeckOutputGate::gateSeconds * rate);

    struct Case
    {
        const char* name;
        bool keyLock;
        bool keyLockOnceTaken; // switched on as the new track starts, as AutoMix does
        int period;
    };
    const Case cases[] = {
        { "no key lock, 256", false, false, 256 },
        { "no key lock, 2048", false, false, 2048 },
        { "key lock, 256", true, false, 256 },
        { "key lock, 2048", true, false, 2048 },
        { "key lock switched on at the new track, 256", false, true, 256 },
        { "key lock switched on at the new track, 2048", false, true, 2048 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackLoader loader;
        Deck deck{ 0 };
        deck.prepare (rate, c.period);
        deck.installTrack (kelvotest::makeSignalTrack (30.0, kelvotest::glidingChord, 120.0, rate));
        deck.controls.keyLock = c.keyLock;
        deck.setTempoRatio (1.04);
        kelvotest::postCommand (deck, DeckCommand::Type::Play, 1.0);

        std::vector<float> left ((size_t)c.period), right ((size_t)c.period), heard;
        const auto render = [&]
        {
            ThreadRole::mark (ThreadRole::audio);
            deck.render (left.data(), right.data(), c.period);
            ThreadRole::unmark (ThreadRole::audio);
            heard.insert (heard.end(), left.begin(), left.end());
        };
        for (int b = 0; b < 8192 / c.period * 4; ++b)
            render();
        ASSERT_EQ (deck.isStretching(), c.keyLock);
        // A key-locked start from silence has the stretcher's latency as silence: what counts
        // is what follows.
        heard.clear();

        deck.loadTrack (next, loader, {});
        EXPECT_EQ (deck.getState(), Deck::State::Loading);
        // The device runs on while the file is read, about as fast as it would.
        const auto loadedBy = juce::Time::getMillisecondCounter() + 60000;
        while ((deck.getCurrentTrack() == nullptr || deck.getCurrentTrack()->file != next) &&
               juce::Time::getMillisecondCounter() < loadedBy)
        {
            render();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        ASSERT_NE (deck.getCurrentTrack(), nullptr);
        ASSERT_EQ (deck.getCurrentTrack()->file, next);
        EXPECT_EQ (deck.getState(), Deck::State::Playing) << "the deck plays on with the new track";
        if (c.keyLockOnceTaken)
        {
            deck.controls.keyLock = true;
            deck.setTempoRatio (124.0 / 120.0);
        }
        for (int b = 0; b < (int)rate / c.period; ++b)
            render();
        EXPECT_EQ (deck.getState(), Deck::State::Playing);
        EXPECT_EQ (deck.isStretching(), c.keyLock || c.keyLockOnceTaken);

        size_t run = 0, longestSilence = 0;
        for (const float v : heard)
        {
            run = v == 0.0f ? run + 1 : 0;
            longestSilence = std::max (longestSilence, run);
        }
        EXPECT_LE (longestSilence, gateSamples) << "samples of digital silence in a row";
        kelvotest::ClickDetector detector (rate, 0.05f, 3.0f);
        detector.feed (heard.data(), (int)heard.size());
        for (const auto& click : detector.clicks())
            ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                          << " at " << click.sample / rate << " s";
    }
}
