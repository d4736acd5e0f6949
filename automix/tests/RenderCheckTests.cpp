#include "audio/Deck.h"
#include "automix/RenderCheck.h"
#include "automix/tests/Fixtures.h"
#include "core/ThreadRole.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace automix;

namespace
{
std::shared_ptr<WaveformData> quietWave (double rate, double offset, size_t frames, std::uint8_t peak = 18)
{
    auto w = std::make_shared<WaveformData>();
    w->overviewRate = rate;
    w->overviewOffset = offset;
    w->overviewPeak.assign (frames, peak);
    w->overviewLow.assign (frames, 0);
    w->overviewMid.assign (frames, 0);
    w->overviewHigh.assign (frames, 0);
    return w;
}

std::vector<float> sine (double hz, double seconds, double amplitude, double rate = 44100.0)
{
    std::vector<float> out ((size_t)(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float)(amplitude * std::sin (6.283185307179586 * hz * (double)i / rate));
    return out;
}

// A deck holding the track, its playhead moved to the given second by a rendered seek.
struct DeckAt
{
    explicit DeckAt (std::shared_ptr<LoadedTrack> track) : deck (0)
    {
        // The test renders the deck itself, standing in for the audio callback.
        ThreadRole::mark (ThreadRole::audio);
        deck.prepare (44100.0, block);
        deck.installTrack (std::move (track));
        render();
    }
    ~DeckAt() { ThreadRole::unmark (ThreadRole::audio); }
    void render() { deck.render (left.data(), right.data(), block); }
    void seek (double seconds)
    {
        DeckCommand c;
        c.type = DeckCommand::Type::Seek;
        c.a = seconds / deck.published.duration.load();
        deck.postCommand (c);
        render();
    }

    static constexpr int block = 256;
    Deck deck;
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
};
} // namespace

TEST (MixInPoint, Table)
{
    struct Case
    {
        const char* name;
        double firstSound; // < 0: none in the onset list, and no peak above 18
        double mainCue, bpm, firstBeat, firstDownbeat, duration, expected;
    };
    const Case cases[]{
        { "downbeat without sound", -1, 0.0, 120, 0.0, 0.3, 300, 0.3 },
        { "main cue at 0.4 s is ignored", -1, 0.4, 120, 0.0, 0.3, 300, 0.3 },
        { "main cue snapped to the bar", -1, 12.0, 120, 0.0, 0.3, 300, 12.3 },
        { "onset to the nearest bar", 9.1, 0.0, 120, 0.0, 0.3, 300, 8.3 },
        { "nearest beat without downbeat", 1.27, 0.0, 120, 0.5, -1, 300, 1.5 },
        { "never 30 ms before the sound", 1.24, 0.0, 120, 0.5, -1, 300, 1.5 },
        { "no tempo", 1.24, 0.0, 0, 0.5, -1, 300, 1.24 },
        { "no duration: unclamped", -1, 12.0, 120, 0.0, 0.3, 0, 12.3 },
        { "clamped to the duration", -1, 12.0, 120, 0.0, 0.3, 10, 10.0 },
        { "first beat when nothing else", -1, 0.0, 0, 0.7, -1, 300, 0.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = quietWave (100.0, 0.0, 30000);
        if (c.firstSound >= 0)
            w->kickTimes = { (float)c.firstSound, (float)c.firstSound + 0.5f };
        EXPECT_NEAR (mixInPointOf (w.get(), c.mainCue, c.bpm, c.firstBeat, c.firstDownbeat, c.duration),
                     c.expected, 1e-6);
    }
    // Without an onset list the first peak above 18 marks the sound.
    auto w = quietWave (100.0, 0.05, 3000);
    w->overviewPeak[420] = 19;
    EXPECT_NEAR (mixInPointOf (w.get(), 0.0, 0.0, 0.0, -1.0, 300.0), 4.25, 1e-9);
}

TEST (BandLevel, WindowAndEdges)
{
    // 75 frames per second: r = round(4.5) = 4 (halves to even), so 9 frames around the playhead.
    auto w = quietWave (75.0, 0.0, 200);
    for (size_t i = 0; i < 200; ++i)
        w->overviewMid[i] = (std::uint8_t)i;
    EXPECT_DOUBLE_EQ (bandLevelOf (w.get(), 100.0 / 75.0, 1), 100.0 / 255.0);
    w->overviewMid[104] = 255; // just outside the window
    w->overviewMid[105] = 255;
    EXPECT_DOUBLE_EQ (bandLevelOf (w.get(), 100.0 / 75.0, 1), (100.0 * 9 - 104 + 255) / 9 / 255.0);
    // Before the first frame: the first frames only (the index clamps to 0).
    auto v = quietWave (100.0, 1.0, 100);
    v->overviewLow[0] = 200;
    EXPECT_DOUBLE_EQ (bandLevelOf (v.get(), 0.0, 0), 200.0 / 255.0);
    EXPECT_EQ (bandLevelOf (v.get(), 0.0, 3), 0.0);
    EXPECT_EQ (bandLevelOf (nullptr, 0.0, 0), 0.0);
    v->overviewHigh.clear();
    EXPECT_EQ (bandLevelOf (v.get(), 0.0, 2), 0.0);
}

TEST (RenderCheck, ClipsDipsAndShortExcerpts)
{
    // In-phase full-scale excerpts under the bass-swap plan: both faders fully up between 45 %
    // and 55 %, a peak of 2, clip 1.
    const auto full = kelvotest::makeLoadedTrack (sine (50.0, 30.0, 1.0), 44100.0, 120.0, 0.0, 0.0);
    const auto bassSwap = choosePlan (1, 32, false, 0.0, true);
    EXPECT_LE (renderScoreOf (full.get(), full.get(), 1.0, 1.0, 20.0, bassSwap), 0.4);

    // Half-level excerpts sum below full scale: no clip, and an even level: score 1.
    const auto half = kelvotest::makeLoadedTrack (sine (50.0, 30.0, 0.4), 44100.0, 120.0, 0.0, 0.0);
    EXPECT_NEAR (renderScoreOf (half.get(), half.get(), 1.0, 1.0, 20.0, bassSwap), 1.0, 0.05);

    // A silent stretch: A plays only in the first half and B is silent, so the last segments
    // are empty: dip 1, score 0.6.
    auto firstHalf = sine (50.0, 10.0, 0.3);
    std::fill (firstHalf.begin() + (long)firstHalf.size() / 2, firstHalf.end(), 0.0f);
    const auto a = kelvotest::makeLoadedTrack (firstHalf, 44100.0, 120.0, 0.0, 0.0);
    const auto silent =
        kelvotest::makeLoadedTrack (std::vector<float> (441000, 0.0f), 44100.0, 120.0, 0.0, 0.0);
    EXPECT_NEAR (renderScoreOf (a.get(), silent.get(), 0.0, 0.0, 10.0, defaultTransitionPlan()), 0.6, 1e-9);

    // Excerpts of 15 reduced samples: too short to judge.
    const auto tiny = kelvotest::makeLoadedTrack (std::vector<float> (60, 1.0f), 44100.0, 120.0, 0.0, 0.0);
    EXPECT_EQ (renderScoreOf (tiny.get(), full.get(), 0.0, 0.0, 20.0, bassSwap), 1.0);
    EXPECT_EQ (renderScoreOf (nullptr, full.get(), 0.0, 0.0, 20.0, bassSwap), 1.0);

    // Through the decks.
    Deck deckA (0), deckB (1);
    deckA.installTrack (full);
    deckB.installTrack (full);
    EXPECT_LE (simulateRenderScore (deckA, deckB, 1.0, 1.0, 20.0, bassSwap), 0.4);
}

TEST (RenderCheck, ClubTrackOnADeck)
{
    const auto& st = kelvotest::clubTrack();
    ASSERT_TRUE (st.analysis.ok);
    DeckAt d (kelvotest::withScriptGrid (st));

    // The mix-in point is the bar of the first sound in the onset list.
    const double firstSound = st.analysis.waveform->kickTimes.front();
    const int soundBar = (int)std::lround ((firstSound - st.script.leadIn) / st.barSeconds());
    EXPECT_NEAR (mixInPoint (d.deck), st.barTime (soundBar), 1e-9);

    // The low band: near 0 in the breakdown without bass or kick, up from the bass's first
    // bar (16) and high in the drop.
    auto lowAt = [&d] (double seconds)
    {
        d.seek (seconds);
        return bandLevelAt (d.deck, 0);
    };
    const double bar = st.barSeconds();
    EXPECT_LT (lowAt (st.barTime (56) + 0.3 * bar), 0.08);
    const double introLow = lowAt (st.barTime (15) + 0.5 * bar);
    const double mainLow = lowAt (st.barTime (16) + 0.5 * bar);
    EXPECT_GT (mainLow, introLow + 0.15);
    EXPECT_GT (lowAt (st.barTime (80) + 0.5 * bar), 0.4);
}

TEST (BandLevel, BassEnteringInsideTheIntro)
{
    // A short script whose bass enters at bar 4 of an 8-bar intro with kicks.
    kelvotest::TrackScript script;
    script.bpm = 126.0;
    script.seed = 5;
    script.bassEntersBar = 4;
    script.parts = { { kelvotest::PartKind::intro, 8, 2, false },
                     { kelvotest::PartKind::main, 8, 2, false },
                     { kelvotest::PartKind::breakdown, 8, 7, false },
                     { kelvotest::PartKind::drop, 8, 2, false } };
    const auto st = kelvotest::makeScriptedTrack (script, kelvotest::freshFolder ("bass-entry"), 7);
    ASSERT_TRUE (st.analysis.ok);
    const auto* wave = st.analysis.waveform.get();
    const double bar = st.barSeconds();
    auto low = [&] (int b) { return bandLevelOf (wave, st.barTime (b) + 0.5 * bar, 0); };
    for (int b = 0; b < 4; ++b)
        EXPECT_LT (low (b), low (4) - 0.15) << "bar " << b;
    EXPECT_NEAR (low (5), low (4), 0.1);
    EXPECT_LT (low (20), 0.08); // the breakdown: no bass, no kick
}
