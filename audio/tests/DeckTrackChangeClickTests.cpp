// A playing deck that is ejected, or gets another track over the one it plays, fades the old
// track out before it lets it go, with key lock off and on: the output never steps to silence or
// to the new track in one sample.

#include "audio/tests/DeckTestTools.h"
#include "audio/tests/ToneTrack.h"
#include "testing/ClickDetector.h"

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
