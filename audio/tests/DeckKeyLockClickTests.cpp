// A key-locked deck heard alone, over generated signals at the tempo ratios of a mix: starting
// from silence, pausing and playing again, a mix-assist loop, and following a sync master. The
// stretcher's output must hold no click anywhere: no step far above what the signal moved in
// the 45 ms before it.

#include "audio/tests/DeckTestTools.h"
#include "audio/tests/ToneTrack.h"
#include "testing/ClickDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr double masterBpm = 120.0;
// As the AutoMix session measures: a step of 0.02 or more, three times every step before it.
constexpr float clickMinStep = 0.02f;
constexpr float clickRatio = 3.0f;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

using Signal = std::function<float (double seconds)>;

float tone (double t)
{
    return 0.3f * (float)std::sin (twoPi * 220.0 * t);
}

float chord (double t)
{
    return 0.15f * (float)(std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.18 * t) +
                           std::sin (twoPi * 329.63 * t));
}

// A falling kick on every beat over a pad chord and a held bass, as the calm mix tracks have.
float club (double t)
{
    const double beat = 60.0 / 124.0;
    const double inBeat = std::fmod (t, beat);
    const double kick = std::exp (-inBeat / 0.06) *
                        std::sin (twoPi * (45.0 * inBeat + 75.0 * 0.03 * (1.0 - std::exp (-inBeat / 0.03))));
    double pad = 0.0;
    for (const double hz : { 440.0, 523.25, 659.26 })
        pad += std::sin (twoPi * hz * t);
    return (float)(0.9 * kick + 0.06 * pad + 0.4 * std::sin (twoPi * 55.0 * t));
}

std::shared_ptr<LoadedTrack> makeTrack (double seconds, const Signal& signal, double bpm)
{
    return kelvotest::makeSignalTrack (seconds, signal, bpm, rate);
}
} // namespace

using kelvotest::postCommand;

TEST (DeckKeyLockClicks, AKeyLockedDeckPlaysStartsStopsLoopsAndFollowsSyncWithoutClicks)
{
    struct Case
    {
        const char* name;
        Signal signal;
        double ratio;
        bool synced; // the ratio comes from following a master at masterBpm
    };
    const Case cases[] = {
        { "tone", tone, 0.984, false },  { "tone", tone, 1.04, false },   { "tone", tone, 0.96, true },
        { "chord", chord, 0.984, true }, { "chord", chord, 1.04, false }, { "club", club, 0.984, true },
        { "club", club, 1.04, true },    { "club", club, 0.96, false },
    };
    // Block by block: play from a cue, pause, play again, a one-beat mix-assist loop, its end.
    constexpr double pauseAt = 1.0, playAgainAt = 1.4, loopAt = 2.0, loopEndAt = 2.6, endAt = 3.2;
    const auto blockAt = [] (double seconds) { return (int)(seconds * rate / block); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " at ratio " + juce::String (c.ratio) +
                      (c.synced ? ", synced" : ", alone"));
        Deck master{ 0 }, deck{ 1 };
        master.prepare (rate, block);
        deck.prepare (rate, block);
        master.installTrack (makeTrack (8.0, c.signal, masterBpm));
        deck.installTrack (makeTrack (8.0, c.signal, masterBpm / c.ratio));
        deck.controls.keyLock = true;
        if (c.synced)
        {
            master.controls.syncMaster = &master;
            deck.controls.syncMaster = &master;
            deck.controls.sync = true;
            postCommand (master, DeckCommand::Type::Seek, 0.1);
            master.togglePlay();
        }
        else
        {
            deck.setTempoRatio (c.ratio);
        }
        postCommand (deck, DeckCommand::Type::Seek, 0.2);
        deck.togglePlay();

        kelvotest::ClickDetector detector (rate, clickMinStep, clickRatio);
        std::vector<float> left (block), right (block), masterLeft (block), masterRight (block);
        float loudest = 0.0f;
        for (int b = 0; b < blockAt (endAt); ++b)
        {
            if (b == blockAt (pauseAt))
                postCommand (deck, DeckCommand::Type::Pause);
            if (b == blockAt (playAgainAt))
                postCommand (deck, DeckCommand::Type::Play);
            if (b == blockAt (loopAt))
                postCommand (deck, DeckCommand::Type::AutoLoop, 1.0, 1);
            if (b == blockAt (loopEndAt))
                postCommand (deck, DeckCommand::Type::LoopToggle);
            ThreadRole::mark (ThreadRole::audio);
            master.render (masterLeft.data(), masterRight.data(), block);
            deck.render (left.data(), right.data(), block);
            detector.feed (left.data(), block);
            for (const float v : left)
                loudest = std::max (loudest, std::abs (v));
        }

        EXPECT_TRUE (deck.isStretching());
        EXPECT_NEAR (deck.published.effectiveTempoRatio.load(), c.ratio, 1e-9);
        EXPECT_GT (loudest, 0.25f) << "the deck was never heard";
        for (const auto& click : detector.clicks())
            ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                          << " at " << click.sample / rate << " s";
    }
}
