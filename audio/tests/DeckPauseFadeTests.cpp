// A pause that comes while a jump still fades (CUE on a playing deck jumps to the cue and pauses
// at once) ends that fade with the output, and the next start begins from silence: nothing of
// the old position is left over to step in when the deck plays again. Pressed at every moment of
// a loop's wrap and of a slip return, with the deck's blocks large and small.

#include "audio/AudioEngine.h"
#include "audio/tests/DeckTestTools.h"
#include "audio/tests/ToneTrack.h"
#include "testing/ClickDetector.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double trackBpm = 124.8;
constexpr double beatSeconds = 60.0 / trackBpm;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

using kelvotest::postCommand;
using T = DeckCommand::Type;
} // namespace

TEST (DeckPauseFade, CueWhilePlayingEndsARunningJumpFadeAndTheNextStartBeginsFromSilence)
{
    for (const bool keyLockBefore : { false, true })
        for (const int block : { 256, 64 })
            for (int press = 0; press < 12; ++press)
            {
                SCOPED_TRACE (juce::String ("blocks of ") + juce::String (block) + ", press " +
                              juce::String (press) + (keyLockBefore ? ", key lock switched off before" : ""));
                Deck deck{ 0 };
                deck.prepare (rate, block);
                auto track = kelvotest::makeSignalTrack (20.0, kelvotest::glidingChord, trackBpm, rate);
                track->storedState.cuePosition = 1.0;
                deck.installTrack (track);
                deck.controls.keyLock = keyLockBefore;
                deck.setTempoRatio (keyLockBefore ? 1.04 : 1.0);
                postCommand (deck, T::Seek, 4.0 / (20.0 - 4.0 / rate));
                postCommand (deck, T::Play, 1.0);

                // Slip on, a loop of 4 beats, slip off inside it, loop off: then CUE at a moment that
                // moves over the presses, right around the loop's wraps and returns.
                const double loopOff = 0.2 + 4.0 * beatSeconds + 0.3;
                const double cueAt = loopOff + press * (block / rate) * 0.74 + (press % 5) * 0.0011;
                const double playAt = cueAt + 1.3;
                struct Event
                {
                    double at;
                    std::function<void()> act;
                };
                const Event events[] = {
                    { 0.05, [&] { deck.controls.keyLock = false; } },
                    { 0.1, [&] { deck.controls.slip = true; } },
                    { 0.2, [&] { postCommand (deck, T::AutoLoop, 4.0); } },
                    { 0.2 + 2.5 * beatSeconds, [&] { deck.controls.slip = false; } },
                    { loopOff, [&] { postCommand (deck, T::LoopToggle); } },
                    { loopOff + 0.0007, [&] { postCommand (deck, T::HotCuePress, 0); } }, // sets a hot cue
                    { cueAt, [&] { postCommand (deck, T::HotCuePress, 0); } },            // jumps there
                    { cueAt, [&] { postCommand (deck, T::CuePress); } },
                    { playAt, [&] { postCommand (deck, T::Play, 0.0); } },
                };

                kelvotest::ClickDetector detector (rate, 0.02f, 3.0f);
                std::vector<float> left ((size_t)block), right ((size_t)block);
                float loudestWhilePaused = 0.0f, firstAfterPlay = -1.0f;
                size_t next = 0;
                const int blocks = (int)std::ceil ((playAt + 0.3) * rate / block);
                for (int b = 0; b < blocks; ++b)
                {
                    const double now = (double)b * block / rate;
                    const bool playPosted = next < std::size (events) && events[next].at == playAt;
                    while (next < std::size (events) && events[next].at <= now)
                        events[next++].act();
                    ThreadRole::mark (ThreadRole::audio);
                    deck.render (left.data(), right.data(), block);
                    detector.feed (left.data(), block);
                    if (now > cueAt + 0.5 && now < playAt) // past any latency the deck plays with
                        for (const float v : left)
                            loudestWhilePaused = std::max (loudestWhilePaused, std::abs (v));
                    if (playPosted && next == std::size (events))
                        firstAfterPlay = std::abs (left[0]);
                }
                EXPECT_EQ (loudestWhilePaused, 0.0f);
                // The start fades in from silence: its first sample is close to 0.
                EXPECT_GE (firstAfterPlay, 0.0f);
                EXPECT_LT (firstAfterPlay, 0.01f);
                EXPECT_EQ (deck.getState(), Deck::State::Playing);
                for (const auto& click : detector.clicks())
                    ADD_FAILURE() << "click of " << click.step << " after steps of at most "
                                  << click.preceding << " at " << click.sample / rate << " s";
            }
}

// Through the engine: CUE on a playing deck fades it out through its mixer channel, whose
// equaliser rings on after the deck falls silent, and PLAY later starts from silence, not from
// what the channel held when the deck stopped.
TEST (DeckPauseFade, APauseAndTheNextStartFadeThroughTheMixerChannel)
{
    constexpr int block = 256;
    AudioEngine engine (nullptr);
    engine.limiterOn = false;
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine.waitForStretchers (60000));
    auto& deck = engine.getDeck (0);
    const std::function<float (double)> tone = [] (double t)
    { return 0.3f * (float)std::sin (twoPi * 220.0 * t); };
    for (const bool chord : { false, true })
        for (const bool keyLock : { false, true })
            for (const auto& [name, how] : { std::pair<const char*, DeckCommand::Type> ("CUE", T::CuePress),
                                             std::pair<const char*, DeckCommand::Type> ("pause", T::Pause) })
            {
                SCOPED_TRACE (juce::String (name) + (chord ? " over a gliding chord" : " over a tone") +
                              (keyLock ? ", key lock" : ", no key lock"));
                auto track =
                    kelvotest::makeSignalTrack (20.0, chord ? kelvotest::glidingChord : tone, trackBpm, rate);
                track->storedState.cuePosition = 1.0;
                deck.installTrack (track);
                deck.controls.keyLock = keyLock;
                deck.setTempoRatio (keyLock ? 1.04 : 1.0);
                postCommand (deck, T::Seek, 4.0 / (20.0 - 4.0 / rate));
                postCommand (deck, T::Play, 1.0);

                kelvotest::ClickDetector detector (rate, 0.02f, 3.0f);
                const auto run = [&] (double seconds)
                {
                    for (int b = 0; b < (int)(seconds * rate / block); ++b)
                    {
                        device->process (block);
                        detector.feed (device->getOutput (0), block);
                    }
                };
                run (0.4);
                postCommand (deck, how);
                run (1.3);
                postCommand (deck, T::Play, 0.0);
                run (0.3);
                EXPECT_EQ (deck.getState(), Deck::State::Playing);
                for (const auto& click : detector.clicks())
                    ADD_FAILURE() << "click of " << click.step << " after steps of at most "
                                  << click.preceding << " at " << click.sample / rate << " s";
                deck.eject();
                run (0.2);
            }
}

// A track that plays to its end, forwards or in reverse to its start, with key lock off and on,
// at the track's tempo and faster, searching too: the deck fades out over its last moments as it
// fades every other stop, instead of dropping from the middle of a wave to silence. Playing it
// pauses at that end; a search stays there, silent.
TEST (DeckPauseFade, ATrackThatPlaysToItsEndFadesOut)
{
    constexpr int block = 256;
    // A 100 Hz tone that ends (and starts) in the middle of a wave.
    const double seconds = 1.0 + 0.3 / 100.0;
    const std::function<float (double)> tone = [] (double t)
    { return 0.2f * (float)std::cos (twoPi * 100.0 * t + 0.4); };
    struct Case
    {
        const char* name;
        bool reverse;
        int search;
        bool keyLock;
        double ratio;
    };
    const Case cases[] = {
        { "forwards", false, 0, false, 1.0 },
        { "forwards, faster", false, 0, false, 1.06 },
        { "forwards, key lock", false, 0, true, 1.04 },
        { "in reverse", true, 0, false, 1.0 },
        { "in reverse, key lock", true, 0, true, 1.04 },
        { "searching forwards", false, 1, false, 1.0 },
        { "searching backwards", false, -1, false, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Deck deck{ 0 };
        deck.prepare (rate, block);
        deck.installTrack (kelvotest::makeSignalTrack (seconds, tone, 0.0, rate));
        deck.controls.keyLock = c.keyLock;
        deck.setTempoRatio (c.ratio);
        // Close to the end it runs to.
        const bool backwards = c.reverse || c.search < 0;
        postCommand (deck, T::Seek, backwards ? (c.search != 0 ? 0.5 : 0.15) : (c.search != 0 ? 0.5 : 0.85));
        postCommand (deck, T::Play, 1.0);
        deck.controls.reverse = c.reverse;
        deck.controls.search = c.search;

        kelvotest::ClickDetector detector (rate, 0.02f, 3.0f);
        std::vector<float> left ((size_t)block), right ((size_t)block);
        float lastHeard = 0.0f;
        // Well past the end, whatever the deck's latency.
        for (int b = 0; b < (int)(0.6 * rate / block); ++b)
        {
            ThreadRole::mark (ThreadRole::audio);
            deck.render (left.data(), right.data(), block);
            detector.feed (left.data(), block);
            for (const float v : left)
                if (v != 0.0f)
                    lastHeard = v;
        }
        for (const auto& click : detector.clicks())
            ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                          << " at " << click.sample / rate << " s";
        EXPECT_LT (std::abs (lastHeard), 0.01f) << "the last sound before the silence";
        EXPECT_EQ (deck.getState(), c.search != 0 ? Deck::State::Playing : Deck::State::Paused);
        EXPECT_NEAR (deck.getAudiblePosition(), backwards ? 0.0 : deck.getPlayableLength(), 1.0);
    }
}
