// A key-locked or key-shifted deck that starts from silence is heard at once, as a plain deck is:
// the stretcher's latency is played ahead before the first sample comes out, so ▶ on the beat
// starts the track on the beat, and the position the deck reports is the one heard.

#include "audio/Deck.h"
#include "audio/tests/DeckTestTools.h"
#include "audio/tests/ToneTrack.h"
#include "core/ThreadRole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int block = kelvotest::OfflineDeck::block;
constexpr double rate = kelvotest::OfflineDeck::rate;
constexpr double trackSeconds = 8.0;
constexpr double cueSeconds = 3.0;
constexpr double heardSeconds = 0.4;
// The sound has begun where it first reaches this share of its level once settled.
constexpr float onsetShare = 0.3f;
constexpr double onsetToleranceMs = 5.0;
constexpr double positionToleranceSamples = 2.0;

// A held chord in the middle register with a little noise, as a pad or a sustained piano gives.
float chord (double t)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    double v = 0.0;
    int k = 0;
    for (const double hz : { 174.61, 220.0, 261.63, 329.63 })
        v += 0.12 * std::sin (twoPi * hz * t + k++);
    v += 0.002 * std::sin (twoPi * 3777.0 * t) * std::sin (twoPi * 13.0 * t);
    return (float)v;
}

// How the deck comes to play from the cue after silence.
struct Start
{
    const char* name;
    std::function<void (kelvotest::OfflineDeck&)> fromSilence;
};

void seekToCue (kelvotest::OfflineDeck& d)
{
    d.post (DeckCommand::Type::Seek, cueSeconds * rate / d.deck.getPlayableLength());
}

// Played a little, paused until silent, then put back on the cue.
void pauseThenSeekToCue (kelvotest::OfflineDeck& d)
{
    d.deck.togglePlay();
    d.renderSamples (8 * block);
    d.post (DeckCommand::Type::Pause);
    d.renderSamples (40 * block);
    seekToCue (d);
}

const Start starts[] = {
    { "a first play after the load",
      [] (kelvotest::OfflineDeck& d)
      {
          seekToCue (d);
          d.deck.togglePlay();
      } },
    { "a play after a pause",
      [] (kelvotest::OfflineDeck& d)
      {
          pauseThenSeekToCue (d);
          d.renderSamples (4 * block);
          d.deck.togglePlay();
      } },
    { "a cue preview from a pause",
      [] (kelvotest::OfflineDeck& d)
      {
          pauseThenSeekToCue (d);
          d.post (DeckCommand::Type::CuePress); // sets the cue where the deck stands
          d.post (DeckCommand::Type::CueRelease);
          d.renderSamples (4 * block);
          d.post (DeckCommand::Type::CuePress); // plays while held
      } },
};

struct Take
{
    int onset = -1;         // output samples from the start's block
    double position = -1.0; // reported at the end of the start's block, track samples
};

Take startAndListen (const Start& start, bool keyLock, int keyShift, double tempo)
{
    kelvotest::OfflineDeck d;
    ThreadRole::mark (ThreadRole::audio);
    d.deck.controls.keyLock = keyLock;
    d.deck.controls.keyShift = keyShift;
    d.deck.setTempoRatio (tempo);
    d.deck.installTrack (kelvotest::makeSignalTrack (trackSeconds, chord, 120.0, rate));
    d.renderSamples (2 * block);
    start.fromSilence (d);

    Take take;
    std::vector<float> heard;
    for (int b = 0; b < (int)(heardSeconds * rate / block); ++b)
    {
        d.render();
        heard.insert (heard.end(), d.left.begin(), d.left.end());
        if (b == 0)
            take.position = d.deck.getAudiblePosition();
    }
    float settled = 0.0f;
    for (size_t i = heard.size() / 2; i < heard.size(); ++i)
        settled = std::max (settled, std::abs (heard[i]));
    EXPECT_GT (settled, 0.2f) << "the deck was never heard";
    for (size_t i = 0; i < heard.size() && take.onset < 0; ++i)
        if (std::abs (heard[i]) >= onsetShare * settled)
            take.onset = (int)i;
    return take;
}
} // namespace

// At tempos across a mix's range and with key shifts up and down, every way a deck starts from
// silence is heard within 5 ms of where the same start without key lock is heard, from the cue,
// and the deck reports the position heard.
TEST (DeckKeyLockStart, AStartFromSilenceIsHeardAtOnceFromTheCue)
{
    struct Setting
    {
        double tempo;
        int keyShift;
    };
    const Setting settings[] = { { 1.04, 0 }, { 0.92, 0 },  { 1.16, 0 }, { 0.84, 0 },
                                 { 1.0, 2 },  { 0.96, -3 }, { 1.08, 5 } };
    for (const auto& start : starts)
        for (const auto& s : settings)
        {
            SCOPED_TRACE (juce::String (start.name) + ", tempo " + juce::String (s.tempo) + ", key shift " +
                          juce::String (s.keyShift));
            const Take plain = startAndListen (start, false, 0, s.tempo);
            const Take locked = startAndListen (start, true, s.keyShift, s.tempo);
            ASSERT_GE (plain.onset, 0);
            ASSERT_GE (locked.onset, 0);
            EXPECT_NEAR (locked.onset, plain.onset, onsetToleranceMs * rate / 1000.0);
            // One block heard from the cue at the tempo.
            const double expected = cueSeconds * rate + block * s.tempo;
            EXPECT_NEAR (plain.position, expected, positionToleranceSamples);
            EXPECT_NEAR (locked.position, expected, positionToleranceSamples);
        }
}
