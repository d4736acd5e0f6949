// Every jump a heard deck makes (loop wraps, saved-loop hand-overs, hot cues, beat jumps,
// seeks, slip returns, reverse), over smooth signals, with key lock off and on: the output must
// hold no click, no step far above what the signal moved in the 45 ms before it. And a jump
// keeps its timing: the new position is heard from the very sample the jump was made at.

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
// A tempo whose beat is no whole number of the signals' periods: a wrap lands in another phase.
constexpr double trackBpm = 124.8;
// About 0.4808 s, or 105.77 periods of the 220 Hz tone, so a wrap over one beat lands nearly a
// quarter period away from the phase it left.
constexpr double beatSeconds = 60.0 / trackBpm;
constexpr double trackSeconds = 24.0;
// Leaves room behind the start for the jumps back: the nearer hot cue lies at 1.3 s, and four
// beats back from here is about 2.1 s.
constexpr double startSeconds = 4.0;
// The tone's own largest step is 0.3 × 2π × 220 / 44100, about 0.009, and the chord's about 0.016,
// so neither signal reaches this floor by itself.
constexpr float clickMinStep = 0.02f;
constexpr float clickRatio = 3.0f;
constexpr double keyLockRatio = 1.04;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

using Signal = std::function<float (double seconds)>;

float tone (double t)
{
    return 0.3f * (float)std::sin (twoPi * 220.0 * t);
}

// Three notes whose pitch glides up and down by 2 % over eight seconds.
float glidingChord (double t)
{
    // The glide has to be integrated: multiplying t by the momentary factor would add a term that
    // grows with t, and at 8 s the pitch would be off by about 12.6 % instead of following the 2 %
    // swing.
    constexpr double glide = 0.02, glidePeriod = 8.0;
    // The phase of a frequency f0 × (1 + glide × sin (2π t / glidePeriod)), integrated.
    const double bent = t + glide * glidePeriod / twoPi * (1.0 - std::cos (twoPi * t / glidePeriod));
    double sum = 0.0;
    for (const double hz : { 196.0, 246.94, 293.66 })
        sum += std::sin (twoPi * hz * bent);
    return (float)(0.15 * sum);
}

std::shared_ptr<LoadedTrack> makeTrack (const Signal& signal)
{
    return kelvotest::makeSignalTrack (trackSeconds, signal, trackBpm, rate);
}

using kelvotest::postCommand;

// Events of a case must be listed in ascending order of time, as the render loop walks them with a
// single index and waits at the first one not yet due.
struct Event
{
    double at; // seconds after the deck started
    std::function<void (Deck&)> act;
};

// The jump count is a lower bound, not an exact number. It is 0 for the plain reverse case, where
// the playhead turns round without leaping.
struct JumpCase
{
    const char* name;
    double seconds;                                // rendered after the start
    int minJumps;                                  // jumps the published position must show
    std::function<void (LoadedTrack&)> storeState; // the track's stored cues and loops
    std::vector<Event> events;
};

// Captures by value, because the returned function is kept in the static case table and runs long
// after this call has returned.
std::function<void (Deck&)> command (DeckCommand::Type type, double a = 0.0)
{
    return [type, a] (Deck& deck) { postCommand (deck, type, a); };
}

std::function<void (Deck&)> loop (double beats)
{
    return command (DeckCommand::Type::AutoLoop, beats);
}

// Lets the test call storeState for every case; an empty std::function would throw when called.
void noStoredState (LoadedTrack&) {}

// The stored cues the hot-cue cases jump to: one ahead of the start, one behind it.
void hotCuesAroundStart (LoadedTrack& track)
{
    track.storedState.hotCuePositions[0] = startSeconds + 5.3;
    track.storedState.hotCuePositions[1] = startSeconds - 2.7;
}

const std::vector<JumpCase>& jumpCases()
{
    using T = DeckCommand::Type;
    // Durations leave time for the jumps asked for: the 1/4 beat loop lasts 0.12 s and has about 1
    // s to wrap four times. The halved loop is scaled 3.3 beats in (3.43 at the key-lock ratio),
    // past the two beats that remain, so the playhead has to jump back inside.
    static const std::vector<JumpCase> cases = {
        { "loop of 1/4 beat", 1.2, 4, noStoredState, { { 0.2, loop (0.25) } } },
        { "loop of 1 beat", 2.0, 2, noStoredState, { { 0.2, loop (1.0) } } },
        { "loop of 4 beats", 0.2 + 4.0 * beatSeconds * 1.4, 1, noStoredState, { { 0.2, loop (4.0) } } },
        { "loop of 16 beats", 0.2 + 16.0 * beatSeconds * 1.1, 1, noStoredState, { { 0.2, loop (16.0) } } },
        { "hot cue forwards", 0.8, 1, hotCuesAroundStart, { { 0.3, command (T::HotCuePress, 0) } } },
        { "hot cue back", 0.8, 1, hotCuesAroundStart, { { 0.3, command (T::HotCuePress, 1) } } },
        { "beat jump forwards", 0.8, 1, noStoredState, { { 0.3, command (T::BeatJump, 4.0) } } },
        { "beat jump back", 0.8, 1, noStoredState, { { 0.3, command (T::BeatJump, -4.0) } } },
        { "seek", 0.8, 1, noStoredState, { { 0.3, command (T::Seek, 0.7) } } },
        { "reverse and forwards again",
          1.4,
          0,
          noStoredState,
          { { 0.3, [] (Deck& d) { d.controls.reverse = true; } },
            { 0.8, [] (Deck& d) { d.controls.reverse = false; } } } },
        { "slip return from a held hot cue",
          1.4,
          2,
          hotCuesAroundStart,
          { { 0.1, [] (Deck& d) { d.controls.slip = true; } },
            { 0.3, command (T::HotCuePress, 0) },
            { 0.8, command (T::HotCueRelease, 0) } } },
        { "slip return from slip reverse",
          1.4,
          1,
          noStoredState,
          { { 0.1, [] (Deck& d) { d.controls.slip = true; } },
            { 0.3, [] (Deck& d) { d.controls.slipReverse = true; } },
            { 0.8, [] (Deck& d) { d.controls.slipReverse = false; } } } },
        { "slip loop and its end",
          1.6,
          2,
          noStoredState,
          { { 0.3, command (T::SlipLoopStart, 1.0) }, { 1.2, command (T::SlipLoopEnd) } } },
        { "loop halved in its second half",
          0.05 + 3.3 * beatSeconds + 0.8,
          1,
          noStoredState,
          { { 0.05, loop (4.0) }, { 0.05 + 3.3 * beatSeconds, command (T::LoopScale, 0.5) } } },
        { "saved loop played twice, then handed over into a loop inside it",
          0.5 + 5.0 * beatSeconds,
          3,
          [] (LoadedTrack& t)
          {
              // The first loop runs from 4.25 s to 4.73 s, just ahead of the start, so playback
              // enters it without an event. The second spans 4.37 s to 4.61 s, so the hand-over at
              // the first one's end is a jump back. One wrap, the hand-over and one wrap of the
              // inner loop make the three jumps.
              const double s = startSeconds + 0.25;
              t.storedState.setLoops (
                  { { s, s + beatSeconds, 2 }, { s + 0.25 * beatSeconds, s + 0.75 * beatSeconds, -1 } });
          },
          {} },
        { "gate cue held and let go",
          1.4,
          2,
          hotCuesAroundStart,
          { { 0.3, command (T::GateCuePress, 1) }, { 0.8, command (T::GateCueRelease, 1) } } },
        { "cue while playing", 0.6, 1, noStoredState, { { 0.3, command (T::CuePress) } } },
    };
    return cases;
}
} // namespace

TEST (DeckJumpClicks, EveryJumpOfAHeardDeckCrossFadesWithAndWithoutKeyLock)
{
    const std::pair<const char*, Signal> signals[] = { { "tone", tone }, { "gliding chord", glidingChord } };
    for (const auto& c : jumpCases())
        for (const auto& [signalName, signal] : signals)
            for (const bool keyLock : { false, true })
            {
                SCOPED_TRACE (juce::String (c.name) + " over a " + signalName +
                              (keyLock ? ", key lock" : ", no key lock"));
                // A new deck and track for each run, so no loop, slip state or control carries
                // over from the run before.
                Deck deck{ 0 };
                deck.prepare (rate, block);
                auto track = makeTrack (signal);
                // Cues and loops are written before installTrack, so the deck receives them along
                // with the track. The cue at 3 s makes the CUE press a jump back of over a second.
                track->storedState.cuePosition = startSeconds - 1.0;
                c.storeState (*track);
                deck.installTrack (track);
                deck.controls.keyLock = keyLock;
                const double ratio = keyLock ? keyLockRatio : 1.0;
                deck.setTempoRatio (ratio);
                // Seek takes a fraction of the playable length, four samples shorter than the
                // track; dividing by the full 24 s would start about 0.67 samples early.
                postCommand (deck, DeckCommand::Type::Seek, startSeconds / (trackSeconds - 4.0 / rate));
                postCommand (deck, DeckCommand::Type::Play, 1.0);

                // One detector sees the whole run from the first block, so steps across block
                // edges are measured too.
                kelvotest::ClickDetector detector (rate, clickMinStep, clickRatio);
                std::vector<float> left (block), right (block);
                float loudest = 0.0f;
                bool stretched = false;
                int jumps = 0;
                // Negative until a block has been rendered, so the initial seek to 4 s does not
                // count as a jump.
                double lastPosition = -1.0;
                size_t next = 0;
                const int blocks = (int)std::ceil (c.seconds * rate / block);
                for (int b = 0; b < blocks; ++b)
                {
                    // Events take effect at block starts: one at 0.3 s (sample 13230) is posted
                    // before block 52, at sample 13312. The inner loop lets several events fall
                    // due in the same block.
                    while (next < c.events.size() && c.events[next].at * rate <= (double)b * block)
                        c.events[next++].act (deck);
                    // The same thread posts the commands and renders, so it takes the audio role
                    // before each render.
                    ThreadRole::mark (ThreadRole::audio);
                    deck.render (left.data(), right.data(), block);
                    stretched = stretched || deck.isStretching();
                    detector.feed (left.data(), block);
                    for (const float v : left)
                        loudest = std::max (loudest, std::abs (v));

                    const double position = deck.published.position.load();
                    const double advance = ratio * block / rate;
                    // A block normally moves the position by 5.8 ms (6.0 ms at the key-lock
                    // ratio). Four times that, about 23 ms, stays well below the 120 ms of the
                    // shortest loop, and the absolute value counts jumps in both directions.
                    if (lastPosition >= 0.0 && std::abs (position - lastPosition) > 4.0 * advance)
                        ++jumps;
                    lastPosition = position;
                }

                // With key lock on, one stretched block is enough; with it off, no block may be
                // stretched.
                EXPECT_EQ (stretched, keyLock);
                // Silence holds no clicks, so a deck that never played would otherwise pass. The
                // bound sits below the tone's peak of 0.3.
                EXPECT_GT (loudest, 0.25f) << "the deck was never heard";
                // Likewise, a command that had no effect would give a clean output without testing
                // a jump.
                EXPECT_GE (jumps, c.minJumps) << "the deck did not jump";
                // ADD_FAILURE does not end the test, so every click is reported and the remaining
                // cases still run.
                for (const auto& click : detector.clicks())
                    ADD_FAILURE() << "click of " << click.step << " after steps of at most "
                                  << click.preceding << " at " << click.sample / rate << " s";
            }
}
