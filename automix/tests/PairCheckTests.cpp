#include "automix/PairCheck.h"
#include "automix/tests/Fixtures.h"

#include <gtest/gtest.h>

using namespace automix;

namespace
{
PairTrackInfo track (double bpm, const char* key = "Am")
{
    PairTrackInfo t;
    t.bpm = bpm;
    t.beatConfidence = 1.0;
    t.downbeat = 0.2;
    t.downbeatConfidence = 1.0;
    t.key = key;
    t.duration = 300.0;
    t.cueOut = 250.0;
    t.cueIn = 10.0;
    t.introBars = 16.0;
    return t;
}
} // namespace

TEST (PairCheck, TableOfFigures)
{
    struct Case
    {
        const char* name;
        PairTrackInfo a, b;
        double minConfidence;
        bool compatible;
        std::vector<int> problems;
        double tempoRatio, bpmError, score;
    };
    auto noBpmB = track (0.0);
    auto noBpmNoDownbeatB = track (0.0);
    noBpmNoDownbeatB.downbeat = -1.0;
    auto weakA = track (128.0);
    weakA.beatConfidence = 0.4;
    auto unknownCues = track (128.0);
    unknownCues.cueOut = -1.0;
    unknownCues.cueIn = 0.0;
    unknownCues.introBars = 0.0;
    auto weakDownbeat = track (128.0);
    weakDownbeat.downbeatConfidence = 0.2;

    const std::vector<Case> cases{
        { "identical", track (128.0), track (128.0), 0.5, true, {}, 1.0, 0.0, 1.0 },
        { "double", track (128.0), track (64.0), 0.5, true, {}, 1.0, 0.0, 1.0 },
        // 120 against 126: error 0.05, f = 0.8333, score 1 - 0.5 f
        { "within tolerance",
          track (120.0),
          track (126.0),
          0.5,
          true,
          {},
          120.0 / 126.0,
          0.05,
          1.0 - 0.5 * (0.05 / 0.06) },
        { "beyond tolerance",
          track (120.0),
          track (128.0),
          0.5,
          false,
          { 7 },
          120.0 / 128.0,
          8.0 / 120.0,
          0.0 },
        { "no bpm on B", track (128.0), noBpmB, 0.5, false, { 2 }, 1.0, 0.0, 0.0 },
        { "no bpm nor downbeat on B", track (128.0), noBpmNoDownbeatB, 0.5, false, { 2, 6 }, 1.0, 0.0, 0.0 },
        { "weak grid", weakA, track (128.0), 0.5, false, { 3 }, 1.0, 0.0, 0.0 },
        { "weak grid, no minimum", weakA, track (128.0), 0.0, true, {}, 1.0, 0.0, 1.0 },
        // key distance 2.5 (8A and 9B: a step with the other letter): no code 9; score 1 - 0.3 x 2.5/3
        { "neighbour key",
          track (128.0, "Am"),
          track (128.0, "G"),
          0.5,
          true,
          {},
          1.0,
          0.0,
          1.0 - 0.3 * 2.5 / 3.0 },
        // 8A and 10B: distance 5, code 9, still compatible
        { "key clash", track (128.0, "Am"), track (128.0, "D"), 0.5, true, { 9 }, 1.0, 0.0, 1.0 - 0.3 },
        { "unreadable key", track (128.0, "Am"), track (128.0, "?"), 0.5, true, { 9 }, 1.0, 0.0, 1.0 - 0.3 },
        { "weak downbeat", weakDownbeat, track (128.0), 0.5, true, { 8 }, 1.0, 0.0, 1.0 - 0.2 * 0.8 },
        { "unknown cues", unknownCues, unknownCues, 0.5, true, { 10, 11 }, 1.0, 0.0, 1.0 },
        // both 9 and 8: 9 comes first
        { "clash then weak downbeat",
          weakDownbeat,
          track (128.0, "Db"),
          0.5,
          true,
          { 9, 8 },
          1.0,
          0.0,
          1.0 - (0.3 + 0.2 * 0.8) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = checkTrackPair (c.a, c.b, 0.06, c.minConfidence);
        EXPECT_EQ (r.compatible, c.compatible);
        EXPECT_EQ (r.problems, c.problems);
        EXPECT_NEAR (r.tempoRatio, c.tempoRatio, 1e-12);
        EXPECT_NEAR (r.bpmError, c.bpmError, 1e-12);
        EXPECT_NEAR (r.score, c.score, 1e-12);
    }
}

TEST (MainSection, ExactEnvelopes)
{
    constexpr double rate = 10.0, bpm = 120.0; // 2 s bars of 20 frames
    constexpr int framesPerBar = 20;
    auto bars = [] (std::vector<int> lows)
    {
        std::vector<kelvotest::BarEnvelope> out;
        for (int l : lows)
            out.push_back ({ (std::uint8_t) (l > 0 ? 100 : 0), (std::uint8_t)l, 0, 0 });
        return out;
    };

    // 7 bars: not found, 32 intro bars.
    {
        const auto w = kelvotest::makeWave (bars (std::vector<int> (7, 200)), framesPerBar, rate);
        const auto r = findMainSection (w, bpm, 0.0, 0.0, 14.0);
        EXPECT_FALSE (r.found);
        EXPECT_EQ (r.introBars, 32.0);
    }
    // Silence in 90 % of the bars: not found.
    {
        std::vector<int> lows (20, 5);
        lows[3] = 200;
        const auto w = kelvotest::makeWave (bars (lows), framesPerBar, rate);
        EXPECT_FALSE (findMainSection (w, bpm, 0.0, 0.0, 40.0).found);
    }
    // Equal bars: the start is the first-sound bar, the end runs to the track end.
    {
        auto w = kelvotest::makeWave (bars (std::vector<int> (16, 150)), framesPerBar, rate);
        w->kickTimes = { 6.5f };
        const auto r = findMainSection (w, bpm, 0.0, 0.0, 32.0);
        ASSERT_TRUE (r.found);
        EXPECT_DOUBLE_EQ (r.firstSound, 6.5);
        EXPECT_DOUBLE_EQ (r.mainStart, 6.0);
        EXPECT_EQ (r.mainEnd, -1.0);
        EXPECT_EQ (r.introBars, 0.0);
    }
    // Quiet intro of 4 bars from the first peak above 18, main part 4..19, quiet outro 20..27:
    // the start at bar 4, the end after bar 19, 4 bars of intro (first sound at bar 0 + 1 s).
    {
        std::vector<int> lows (28, 20);
        for (int i = 4; i < 20; ++i)
            lows[(size_t)i] = 200;
        auto envelope = bars (lows);
        auto w = kelvotest::makeWave (envelope, framesPerBar, rate);
        for (int i = 0; i < 10; ++i)
            w->overviewPeak[(size_t)i] = 10;
        const auto r = findMainSection (w, bpm, 0.0, -1.0, 56.0);
        ASSERT_TRUE (r.found);
        EXPECT_DOUBLE_EQ (r.firstSound, 1.0);
        EXPECT_DOUBLE_EQ (r.mainStart, 8.0);
        EXPECT_DOUBLE_EQ (r.mainEnd, 40.0);
        EXPECT_DOUBLE_EQ (r.introBars, 3.5);
    }
}

TEST (MainSection, ClubTrackMainPartAndIntro)
{
    const auto& st = kelvotest::clubTrack();
    ASSERT_TRUE (st.analysis.ok);
    const auto& a = st.analysis;
    const double bar = st.barSeconds();
    const auto r =
        findMainSection (a.waveform, a.bpm, a.firstBeat, a.firstDownbeat, st.track->durationSeconds);
    ASSERT_TRUE (r.found);
    // The bass enters with the main part at bar 16; it ends with the drop at bar 104.
    EXPECT_NEAR (r.mainStart, st.barTime (16), bar);
    EXPECT_NEAR (r.mainEnd, st.barTime (104), bar);

    // Without the onset list the first sound is the first audible frame: 16 bars of intro.
    auto silentIntro = std::make_shared<WaveformData> (*a.waveform);
    silentIntro->kickTimes.clear();
    const auto s =
        findMainSection (silentIntro, a.bpm, a.firstBeat, a.firstDownbeat, st.track->durationSeconds);
    ASSERT_TRUE (s.found);
    EXPECT_NEAR (s.firstSound, st.barTime (0), 0.05);
    EXPECT_NEAR (s.introBars, 16.0, 1.0);
}
