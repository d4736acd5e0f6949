/*
 * Pins the arithmetic of candidate scoring, from the harmony of two sections up to the composite
 * score and the confidence tier. Small helpers build chroma vectors, cue points and one-section
 * cue data. The tests then follow a candidate's path: cues, lengths, types and tempos are combined
 * into a grid, and a candidate is evaluated into partial scores that transitionScore merges with
 * penalties. Expected values are mostly written out as formulas, so a changed weight in the
 * scoring code has to be changed here as well. The tests share no state and can run in any order.
 */
#include "automix/CandidateScoring.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace automix;

namespace
{
// Each listed class gets weight 1 and the vector is not normalised. Classes must be 0..11, with 0
// as C, because the index is not checked.
std::array<double, 12> chromaOf (std::initializer_list<int> classes)
{
    std::array<double, 12> c{};
    for (int pc : classes)
        c[(size_t)pc] = 1.0;
    return c;
}

// The beat index is kept at four times the bar, which puts the cue on the beat raster; a test that
// wants it off the raster has to overwrite the field.
CuePoint cue (int bar, double score = 0.9, int barsToBoundary = 0, double level = 0.6, double midShare = 0.3)
{
    CuePoint p;
    p.bar = bar;
    p.beatIndex = 4 * bar;
    p.score = score;
    p.barsToBoundary = barsToBoundary;
    p.level = level;
    p.midShare = midShare;
    return p;
}

// The single section spans bars 0 to 127, so every cue bar used below falls inside it. Chroma and
// bass root are the same for each call, so two tracks built here differ only in tempo, kind and
// phrase length.
TrackCueData cueData (double bpm, int kind, int phraseLength = 16)
{
    TrackCueData d;
    d.bpm = bpm;
    // Four beats of 60 / bpm seconds: 128 BPM gives 1.875 s.
    d.secondsPerBar = 240.0 / bpm;
    d.phraseLength = phraseLength;
    SectionProfile s;
    s.kind = kind;
    s.firstBar = 0;
    s.endBar = 128;
    s.bandProfile = { 0.6, 0.6, 0.6, 0.3, 0.3, 0.3, 0.2, 0.2 };
    s.chroma = chromaOf ({ 9, 0, 4 });
    s.bassRoot = 9;
    d.sections.push_back (s);
    return d;
}
} // namespace

TEST (CandidateScoring, HarmonyByInterval)
{
    const auto same = chromaOf ({ 0, 4, 7 });
    struct Case
    {
        // Roots more than six semitones up fold back to the shorter way round: 7 counts as 5, 10
        // as 2 and 11 as 1.
        int rootB;
        double bassDissonance;
    };
    // Interval classes 0..6 from a bass root on C.
    const Case cases[]{ { 0, 0.0 }, { 1, 1.0 }, { 2, 0.55 }, { 3, 0.2 },  { 4, 0.2 },
                        { 5, 0.1 }, { 7, 0.1 }, { 6, 0.9 },  { 11, 1.0 }, { 10, 0.55 } };
    // The chroma share is measured instead of written out, so the loop tests the bass table and
    // its weight of 1.3 alone.
    const double chromaPart = chromaDissonance (same, same);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rootB);
        const auto h = harmonicMatch (same, same, 0, c.rootB, 1.0, 1.0);
        EXPECT_DOUBLE_EQ (h.bassDissonance, c.bassDissonance);
        // The clamp matters for the harsh intervals: a tritone already costs 1.3 * 0.9 = 1.17,
        // which would push harmony below 0.
        EXPECT_NEAR (h.harmony, std::clamp (1.0 - (1.3 * c.bassDissonance + chromaPart), 0.0, 1.0), 1e-12);
    }
    // A semitone in the bass: harmony 0 whatever the chroma.
    EXPECT_EQ (harmonicMatch (same, same, 4, 5, 1.0, 1.0).harmony, 0.0);
    // Confidence scales both dissonances; without bass roots there is no bass dissonance.
    EXPECT_DOUBLE_EQ (harmonicMatch (same, same, 0, 6, 0.5, 1.0).bassDissonance, 0.45);
    // A root of -1 means that no bass note was found.
    EXPECT_EQ (harmonicMatch (same, same, -1, 6, 1.0, 1.0).bassDissonance, 0.0);
    // A NaN confidence counts as 0 and so switches the bass term off.
    EXPECT_EQ (harmonicMatch (same, same, 0, 6, std::nan (""), 1.0).bassDissonance, 0.0);

    // A single shared pitch class: similarity 1, no chroma dissonance; a semitone apart: 1.
    EXPECT_DOUBLE_EQ (chromaSimilarity (chromaOf ({ 3 }), chromaOf ({ 3 })), 1.0);
    EXPECT_DOUBLE_EQ (chromaDissonance (chromaOf ({ 3 }), chromaOf ({ 3 })), 0.0);
    EXPECT_DOUBLE_EQ (chromaDissonance (chromaOf ({ 3 }), chromaOf ({ 4 })), 1.0);
    EXPECT_DOUBLE_EQ (chromaDissonance (chromaOf ({ 0 }), chromaOf ({ 7 })), 0.1);
    // An empty chroma is neither similar nor dissonant: both measures give 0, so a missing one
    // costs no harmony.
    EXPECT_EQ (chromaSimilarity (chromaOf ({ 0 }), std::array<double, 12>{}), 0.0);
    EXPECT_EQ (chromaDissonance (chromaOf ({ 0 }), std::array<double, 12>{}), 0.0);
}

TEST (CandidateScoring, TypeSuitabilityTable)
{
    TypeContext base;
    base.levelA = 0.8;
    base.levelB = 0.6;
    base.harmony = 0.9;
    base.confidence = 0.9;
    base.tempoDeviationPercent = 2.0; // m = 0.5
    struct Case
    {
        int type, kindA, kindB;
        bool stems;
        double expected;
    };
    // These repeat the values in base by hand, with m as the tempo factor that a 2 % deviation
    // gives; change both places together.
    const double m = 0.5, h = 0.9, q = 0.9, a = 0.8, b = 0.6;
    // Each row multiplies a type's base term by factors for section kinds, confidence and tempo,
    // as far as the type uses them. The first row is (0.45 + 0.27 + 0.16) * 0.96 * 0.8 = 0.67584.
    // Rows that differ only in their kinds isolate the kind factor, such as 1.0, 0.7 and 0.15 for
    // type 2.
    const Case cases[]{
        { 0, 3, 3, false, (0.45 + 0.3 * h + 0.2 * 0.8) * (0.6 + 0.4 * q) * (0.6 + 0.4 * m) },
        { 1, 3, 3, false, (0.3 + 0.35 * h + 0.3 * 0.84) * (0.4 + 0.6 * q) * (0.4 + 0.6 * m) },
        { 2, 7, 8, false, (0.7 + 0.3 * 0.7) * 1.0 * (0.85 + 0.15 * h) * (0.6 + 0.4 * q) * (0.6 + 0.4 * m) },
        { 2, 7, 1, false, (0.7 + 0.3 * 0.7) * 0.7 * (0.85 + 0.15 * h) * (0.6 + 0.4 * q) * (0.6 + 0.4 * m) },
        { 2, 7, 3, false, (0.7 + 0.3 * 0.7) * 0.15 * (0.85 + 0.15 * h) * (0.6 + 0.4 * q) * (0.6 + 0.4 * m) },
        { 2, 3, 8, false, (0.7 + 0.3 * 0.7) * 0.45 * (0.85 + 0.15 * h) * (0.6 + 0.4 * q) * (0.6 + 0.4 * m) },
        { 3, 7, 7, true, 0.95 * 0.75 * 0.75 * m },
        { 3, 7, 3, true, 0.0 },
        { 3, 7, 7, false, 0.0 }, // needs stems
        { 4, 9, 1, false, (0.4 + 0.6 * (a - b + 0.2)) * 1.0 * (0.7 + 0.3 * h) * (0.6 + 0.4 * q) },
        { 4, 11, 3, false, (0.4 + 0.6 * (a - b + 0.2)) * 0.6 * (0.7 + 0.3 * h) * (0.6 + 0.4 * q) },
        { 4, 3, 2, false, (0.4 + 0.6 * (a - b + 0.2)) * 0.7 * (0.7 + 0.3 * h) * (0.6 + 0.4 * q) },
        { 5, 4, 8, true, (0.5 + 0.5 * h) * 0.85 * (0.5 + 0.5 * q) * (0.6 + 0.4 * m) },
        { 5, 4, 3, true, (0.5 + 0.5 * h) * 0.45 * (0.5 + 0.5 * q) * (0.6 + 0.4 * m) },
        { 5, 3, 4, true, (0.5 + 0.5 * h) * 0.55 * (0.5 + 0.5 * q) * (0.6 + 0.4 * m) },
        { 6, 3, 3, true, (0.35 + 0.35 * h + 0.25 * 0.78) * (0.5 + 0.5 * q) * (0.5 + 0.5 * m) },
        { 6, 3, 3, false, 0.0 },
        { 7, 12, 3, false, (0.7 + 0.3 * h) * 0.45 * (0.5 + 0.5 * q) * (0.5 + 0.5 * m) },
        { 7, 3, 3, false, (0.7 + 0.3 * h) * 0.3 * (0.5 + 0.5 * q) * (0.5 + 0.5 * m) },
        { 8, 10, 3, false, (0.8 + 0.2 * h) * 0.3 * (0.7 + 0.3 * q) * (0.7 + 0.3 * m) },
        { 8, 3, 3, false, (0.8 + 0.2 * h) * 0.2 * (0.7 + 0.3 * q) * (0.7 + 0.3 * m) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " kinds " << c.kindA << "/" << c.kindB);
        auto ctx = base;
        ctx.kindA = c.kindA;
        ctx.kindB = c.kindB;
        ctx.stemsBoth = c.stems;
        EXPECT_NEAR (typeSuitability (c.type, ctx), c.expected, 1e-12);
    }
    // An unknown tempo deviation counts as 100 %; any type outside 0..8 is treated as echo out.
    TypeContext poor;
    poor.tempoDeviationPercent = std::nan ("");
    // Harmony, confidence and tempo factor are all 0 here, so only the constant parts remain: 0.8
    // * 0.2 * 0.7 * 0.7 = 0.0784.
    EXPECT_NEAR (typeSuitability (8, poor), 0.8 * 0.2 * 0.7 * 0.7, 1e-12);
    EXPECT_NEAR (typeSuitability (99, poor), 0.8 * 0.2 * 0.7 * 0.7, 1e-12);
    EXPECT_STREQ (transitionTypeProfile (42).name, "Echo Out");
    EXPECT_STREQ (transitionTypeProfile (3).name, "Double Drop");
    EXPECT_TRUE (transitionTypeProfile (6).needsStems);
}

TEST (CandidateScoring, CandidateGridTempos)
{
    const std::vector<CuePoint> outs{ cue (16), cue (32) }, ins{ cue (0) };
    // The length 0 is there to be dropped, which leaves three usable lengths.
    const std::vector<int> lengths{ 16, 32, 0, 64 }, types{ 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    auto tempos = [&] (double bpmA, double bpmB)
    {
        // The grid builder takes B's tempo before A's, the reverse of this lambda's own
        // parameters.
        const auto grid = buildCandidateGrid (outs, ins, bpmB, bpmA, lengths, types,
                                              { bpmB, bpmA, (bpmA + bpmB) / 2.0 }, 0.06);
        // Collects the distinct target tempos in order of first appearance, which shows which of
        // the three offered ones survived.
        std::vector<double> kept;
        for (const auto& c : grid)
            if (std::find (kept.begin(), kept.end(), c.targetTempo) == kept.end())
                kept.push_back (c.targetTempo);
        return std::make_pair (grid.size(), kept);
    };
    // Even the midpoint 130 is 8.3 % from 120, beyond the 6 % limit, so nothing is left.
    EXPECT_EQ (tempos (120.0, 140.0).first, 0u);
    // A target must be in range of both tracks: 127 is 5.8 % from 120 and 5.2 % from 134, while
    // either track's own tempo is over 10 % from the other.
    EXPECT_EQ (tempos (120.0, 134.0).second, (std::vector<double>{ 127.0 }));
    // Deviation is relative to each track's own tempo, so the limit is not symmetric: 128 is 5.9 %
    // below 136 and stays, but 136 is 6.25 % above 128 and goes.
    EXPECT_EQ (tempos (128.0, 136.0).second, (std::vector<double>{ 128.0, 132.0 }));
    // Nesting: cue-outs outermost, then cue-ins, positive lengths, types, tempos.
    const auto same = tempos (128.0, 128.0);
    // All three offered tempos are 128 here and the grid does not merge them, hence the last
    // factor of 3.
    EXPECT_EQ (same.first, 2u * 1u * 3u * 9u * 3u);
    // With a single tempo the type changes fastest: 9 entries per length and 27 per cue-out, which
    // explains the indices below.
    const auto grid = buildCandidateGrid (outs, ins, 128.0, 128.0, lengths, types, { 128.0 }, 0.06);
    EXPECT_EQ (grid[0].cueOutA.bar, 16);
    EXPECT_EQ (grid[27].cueOutA.bar, 32);
    EXPECT_EQ (grid[9].lengthBars, 32);
    EXPECT_EQ (grid[1].transitionType, 1);
    EXPECT_TRUE (buildCandidateGrid ({}, ins, 128.0, 128.0, lengths, types, { 128.0 }, 0.06).empty());
    EXPECT_TRUE (buildCandidateGrid (outs, ins, 0.0, 128.0, lengths, types, { 128.0 }, 0.06).empty());
}

TEST (CandidateScoring, EvaluateCandidate)
{
    auto a = cueData (128.0, breakdown);
    auto b = cueData (124.0, intro);
    // Target 3 % away from A and nearer to B: tempo fit 0.5.
    TransitionCandidate c{ cue (32), cue (16), 32, 0, 128.0 * 0.97 };
    auto ev = evaluateCandidate (c, a, b, 0.06, false);
    EXPECT_NEAR (ev.tempoFit, 0.5, 1e-12);
    // The larger of the two deviations counts: 124.16 is only 0.13 % from B's 124, so A's 3 %
    // decides. That uses half of the 0.06 limit, hence the fit of 0.5.
    EXPECT_NEAR (ev.tempoDeviation, 0.03, 1e-12);
    // Bars 32 and 16 are both multiples of the 16-bar phrase.
    EXPECT_EQ (ev.phraseAlignment, 1.0);
    ASSERT_NE (ev.sectionA, nullptr);
    // The evaluation points into the cue data instead of copying the section, so a and b must
    // outlive it.
    EXPECT_EQ (ev.sectionA, &a.sections[0]);
    EXPECT_EQ (ev.sectionA->kind, breakdown);
    // Identical band profiles: similarity 1, so sub-score 9 is 0 and the band penalty 0.5.
    EXPECT_DOUBLE_EQ (bandSimilarity (ev.sectionA, ev.sectionB), 1.0);
    // The pair's section scores computed once give the same evaluation.
    const auto shared = evaluateCandidate (c, a, b, 0.06, false, sectionPairScores (c, a, b));
    EXPECT_EQ (shared.planningScore, ev.planningScore);
    EXPECT_EQ (shared.harmony, ev.harmony);
    // Harmony and type suitability are taken from the evaluation itself, so this checks how the
    // parts are combined, not those two values.
    const double expected =
        transitionScore ({ 1.0, 1.0, ev.harmony, 0.5, 1.0, 0.5, 0.7, 1.0, 0.0, ev.typeSuitability },
                         { 0, 0.5, 0, 0, 0, 0 }, false);
    EXPECT_DOUBLE_EQ (ev.planningScore, expected);

    // One cue off its phrase: alignment 0.5 and the 0.25 penalty.
    c.cueOutA = cue (36);
    // Bar 36 is 4 bars into a phrase but still on the beat raster, so the candidate loses 0.09 +
    // 0.25 = 0.34 and is not rejected.
    const auto offPhrase = evaluateCandidate (c, a, b, 0.06, false);
    EXPECT_EQ (offPhrase.phraseAlignment, 0.5);
    EXPECT_NEAR (offPhrase.planningScore, std::max (0.0, expected - 0.18 * 0.5 - 0.25), 1e-12);

    // Double drop without stems on both decks: suitability 0, hard-rejected.
    c = TransitionCandidate{ cue (32), cue (16), 32, doubleDrop, 126.0 };
    // 126 is about 1.6 % from both tempos, so the tempo cannot be the cause of this rejection.
    EXPECT_EQ (evaluateCandidate (c, a, b, 0.06, false).planningScore, -1.0);
    // Cues off the beat raster or without score are hard-rejected too.
    c.transitionType = 0;
    // The type went back to 0 first, otherwise its zero suitability would hide this check. Beat 66
    // is two beats into bar 16.
    c.cueInB.beatIndex = 66;
    EXPECT_EQ (evaluateCandidate (c, a, b, 0.06, false).planningScore, -1.0);
    // A fresh cue puts the beat index back on the raster, which leaves the zero score as the only
    // reason to reject.
    c.cueInB = cue (16, 0.0);
    EXPECT_EQ (evaluateCandidate (c, a, b, 0.06, false).planningScore, -1.0);

    // All ten sub-scores at 1 without penalties: exactly 1.
    std::array<double, numSubScores> ones;
    ones.fill (1.0);
    EXPECT_EQ (transitionScore (ones, {}, false), 1.0);
    EXPECT_EQ (transitionScore (ones, {}, true), -1.0);
    // Penalties stop at 0 and never reach -1, so -1 stays unmistakable as the mark of a hard
    // rejection.
    EXPECT_EQ (transitionScore (ones, { 2.0 }, false), 0.0);
}

TEST (CandidateScoring, RenderPredictionAndComposite)
{
    const auto a = cueData (128.0, drop).sections[0];
    // Identical sections: overlap 1 and the harmony of A minor with itself.
    const double harmony = harmonicMatch (a.chroma, a.chroma, 9, 9, 1.0, 1.0).harmony;
    EXPECT_NEAR (predictRenderScore (&a, &a), std::clamp (1.0 - 0.35 - 0.35 * (1.0 - harmony), 0.0, 1.0),
                 1e-12);
    // With one section missing nothing can be predicted to clash, and the score is 1.
    EXPECT_EQ (predictRenderScore (&a, nullptr), 1.0);
    auto quiet = a;
    quiet.bandProfile.fill (0.0);
    // Silent bands remove the overlap term, while the unchanged chroma keeps the harmony term.
    EXPECT_NEAR (predictRenderScore (&a, &quiet), std::clamp (1.0 - 0.35 * (1.0 - harmony), 0.0, 1.0), 1e-12);

    // flow 0.6 l + 0.4 p; contrast (l + 1 - s + p) / 3; groove 0.65 t + 0.35 p; tonal h (x 0.35
    // with vocal overlap); room 1 - s.
    const double p = 1.0, h = 0.8, l = 0.6, s = 0.4, t = 0.5;
    // Here flow is 0.76, contrast 0.7333 and groove 0.675, for a total of 0.7094. With vocal
    // overlap the harmony share drops from 0.16 to 0.056 and the total to 0.6054. The six outer
    // weights add up to 1, which keeps the result in 0..1.
    const double flow = 0.6 * l + 0.4 * p, contrast = (l + (1 - s) + p) / 3, groove = 0.65 * t + 0.35 * p;
    EXPECT_NEAR (blendCompositeScore (p, h, l, s, t, true),
                 0.24 * contrast + 0.12 * l + 0.2 * groove + 0.2 * h + 0.14 * flow + 0.1 * (1 - s), 1e-12);
    EXPECT_NEAR (blendCompositeScore (p, h, l, s, t, false),
                 0.24 * contrast + 0.12 * l + 0.2 * groove + 0.2 * h * 0.35 + 0.14 * flow + 0.1 * (1 - s),
                 1e-12);
    // NaN counts as 0, but the two terms built on 1 - s still pay out: 0.08 from contrast and 0.1
    // from room.
    EXPECT_EQ (blendCompositeScore (NAN, NAN, NAN, NAN, NAN, true), 0.24 * (1.0 / 3) + 0.1);
}

TEST (CandidateScoring, ConfidenceTiers)
{
    struct Case
    {
        std::array<double, 6> values;
        bool flags;
        double confidence;
        int confidenceClass, tier;
    };
    // The weights add up to 11, and the last value, for stems, has weight 1: halving it gives 10.5
    // / 11. In the last row 0.591 still gets tier 2 while 0.7 gets tier 3, so the step lies
    // between them. Without the flags even a perfect confidence stays at tier 1.
    const Case cases[]{
        { { 1, 1, 1, 1, 1, 1 }, true, 1.0, 0, 4 },
        { { 1, 1, 1, 1, 1, 0.5 }, true, 10.5 / 11, 0, 3 }, // stems value below 0.6
        { { 0.7, 0.7, 0.7, 0.7, 0.7, 0.7 }, true, 0.7, 1, 3 },
        { { 0.55, 0.55, 0.55, 0.55, 0.55, 0.55 }, true, 0.55, 1, 2 },
        { { 0.3, 0.3, 0.3, 0.3, 0.3, 0.3 }, true, 0.3, 1, 1 },
        { { 1, 1, 1, 1, 1, 1 }, false, 1.0, 2, 1 },
        { { 0.3, 0.3, 0.3, 0.3, 0.3, 0.3 }, false, 0.3, 3, 0 },
        { { 2, -1, NAN, 1, 1, 1 }, true, 6.5 / 11, 1, 2 }, // values clamped, NaN as 0
    };
    for (const auto& c : cases)
    {
        const auto r = transitionConfidence (c.values, c.flags, c.flags);
        EXPECT_NEAR (r.confidence, c.confidence, 1e-12);
        EXPECT_EQ (r.confidenceClass, c.confidenceClass);
        EXPECT_EQ (r.tier, c.tier);
    }
    // One missing flag is enough to hold perfect values at tier 1.
    EXPECT_EQ (transitionConfidence ({ 1, 1, 1, 1, 1, 1 }, true, false).tier, 1);
}
