/*
 * Checks how bar features, section labels, section boundaries and phrase starts are derived from a
 * waveform overview. Most tests feed hand-built bars or columns with known numbers, so that a
 * changed threshold or rule order shows up in a single case. The steps build on each other:
 * envelopes become bar features, features become labelled sections, and these lead to phrase
 * starts; labelling and merging are also tried alone. The last test runs a synthesised club track
 * through the audio analysis and compares the outcome with its script, allowing a bar of
 * tolerance.
 */
#include "automix/StructureAnalysis.h"
#include "automix/tests/Fixtures.h"

#include <gtest/gtest.h>

using namespace automix;

namespace
{
BarFeatures bar (double level, double low, double mid, double high, double onsets = 0.05)
{
    BarFeatures f;
    f.level = level;
    f.low = low;
    f.mid = mid;
    f.high = high;
    f.onsetRate = onsets;
    // The mid band's part of the three bands. The small constant keeps a bar with empty bands from
    // dividing zero by zero.
    f.midShare = mid / (mid + low + high + 1e-6);
    return f;
}

// Adds identical bars, so material changes only where two runs meet.
void append (std::vector<BarFeatures>& bars, int count, const BarFeatures& f)
{
    bars.insert (bars.end(), (size_t)count, f);
}

// Three clearly different materials. Their mid shares are about 0.2, 0.81 and 0.18, so the pad
// stands out by its mid band as well as by its low level.
const BarFeatures loudDrop = bar (0.95, 0.8, 0.3, 0.4);
const BarFeatures quietPad = bar (0.1, 0.02, 0.3, 0.05);
const BarFeatures mediumGroove = bar (0.55, 0.6, 0.2, 0.3);
} // namespace

TEST (StructureAnalysis, BarFeaturesFromExactEnvelopes)
{
    // 120 BPM: 2 s bars; 10 frames per second, first frame at 0.
    std::vector<kelvotest::BarEnvelope> env{ { 51, 102, 153, 204 }, { 255, 0, 0, 0 } };
    // Values are peak, low, mid and high on a 0 to 255 scale: 51 / 255 = 0.2, 102 / 255 = 0.4 and
    // so on. Bars of 20 frames at 10 frames per second match the 2 s bar of 120 BPM.
    auto w = kelvotest::makeWave (env, 20, 10.0);
    // Bar 1 alternates 200 and 220: a rise of 20 on every odd frame, plus the step into the bar.
    for (int i = 20; i < 40; ++i)
        w->overviewPeak[(size_t)i] = (std::uint8_t) (i % 2 == 0 ? 200 : 220);
    const auto bars = barFeatures (w.get(), 120.0, 0.0, 4.0);
    ASSERT_EQ (bars.size(), 2u);
    EXPECT_DOUBLE_EQ (bars[0].level, 0.2);
    EXPECT_DOUBLE_EQ (bars[0].low, 0.4);
    EXPECT_DOUBLE_EQ (bars[0].mid, 0.6);
    EXPECT_DOUBLE_EQ (bars[0].high, 0.8);
    EXPECT_NEAR (bars[0].midShare, 0.6 / 1.8, 1e-6);
    // A flat envelope has no rises, and the very first frame, which has no predecessor, adds none.
    // In bar 1 the ten odd frames and the step into the bar make 11; the falls from 220 back to
    // 200 do not count.
    EXPECT_DOUBLE_EQ (bars[0].onsetRate, 0.0);
    // Frames 20..39: the step 19 -> 20 (51 -> 200) and each step 200 -> 220.
    EXPECT_DOUBLE_EQ (bars[1].onsetRate, 11.0 / 20.0);

    // A bar is kept while it ends before the duration plus half a bar.
    EXPECT_EQ (barFeatures (w.get(), 120.0, 0.0, 3.0).size(), 2u);
    // Half a bar is 1 s. With a duration of 3.0 s the limit is 4.0 s, exactly where bar 1 ends,
    // and the bar is kept; with 2.9 s the limit is 3.9 s and it is dropped.
    EXPECT_EQ (barFeatures (w.get(), 120.0, 0.0, 2.9).size(), 1u);
    // Without a tempo there is no bar length, so the result is empty.
    EXPECT_TRUE (barFeatures (w.get(), 0.0, 0.0, 4.0).empty());
}

TEST (StructureAnalysis, LabelsByRuleAndPosition)
{
    // 100 bars, fifth = 20: quiet 10..30 is an intro; 30..50 a breakdown; 30..99 an outro.
    auto columns = [] (double onsets)
    {
        std::vector<BarFeatures> bars;
        append (bars, 100, bar (0.1, 0.1, 0.1, 0.1, onsets));
        // Bar 0 lies outside every range tested below, so its high level affects the labels only
        // through the normalisation.
        bars[0] = bar (1.0, 0.1, 0.1, 0.1, onsets); // spreads the normalisation
        return sectionColumns (bars);
    };
    struct Case
    {
        int a, b;
        double onsets;
        int kind;
    };
    // The material is equally quiet in all cases, so position and onsets decide. 10..30 starts
    // within the first 20 bars, 30..99 ends within the last 20, and 30..50 does neither. Raising
    // the onset rate from 0.1 to 0.2 turns intro and outro into their groove variants.
    const Case cases[]{ { 10, 30, 0.1, intro },
                        { 10, 30, 0.2, introWithGroove },
                        { 30, 50, 0.1, breakdown },
                        { 30, 99, 0.1, outro },
                        { 30, 99, 0.2, outroWithGroove } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.a << ".." << c.b << " onsets " << c.onsets);
        const auto s = labelSection (c.a, c.b, columns (c.onsets));
        EXPECT_EQ (s.kind, c.kind);
        EXPECT_DOUBLE_EQ (s.confidence, 0.6);
    }

    // Rules in their order on hand-made columns.
    SectionColumns cols;
    // Replaces all four columns at equal length, so nothing carries over from the previous rule.
    // Only the level may vary from bar to bar.
    auto set = [&cols] (std::vector<double> level, double share, double low, double onsets)
    {
        const auto n = level.size();
        cols.normalisedLevel = level;
        cols.midShare.assign (n, share);
        cols.low.assign (n, low);
        cols.onsetRate.assign (n, onsets);
    };
    set (std::vector<double> (8, 0.05), 0.2, 0.01, 0.0);
    EXPECT_EQ (labelSection (0, 7, cols).kind, silence);
    EXPECT_DOUBLE_EQ (labelSection (0, 7, cols).confidence, 0.9);
    // The first two bars average 0.1 and the last two 0.6. The low band is as strong as in the
    // drop below, so the rise is what marks the build-up.
    set ({ 0.1, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.6 }, 0.2, 0.5, 0.1); // rise 0.5
    EXPECT_EQ (labelSection (0, 7, cols).kind, buildUp);
    EXPECT_DOUBLE_EQ (labelSection (0, 7, cols).confidence, 0.9);
    set (std::vector<double> (8, 0.9), 0.3, 0.5, 0.1);
    EXPECT_EQ (labelSection (0, 7, cols).kind, drop);
    EXPECT_DOUBLE_EQ (labelSection (0, 7, cols).confidence, 0.7 + 0.18);
    // Only the mid share differs from the plain drop above, 0.45 instead of 0.3, and that alone
    // makes it a vocal drop.
    set (std::vector<double> (8, 0.9), 0.45, 0.5, 0.1);
    EXPECT_EQ (labelSection (0, 7, cols).kind, vocalDrop);
    // A high mid share at a medium level gives a vocal part rather than a vocal drop.
    set (std::vector<double> (8, 0.5), 0.6, 0.2, 0.1);
    EXPECT_EQ (labelSection (0, 7, cols).kind, vocalPart);
    EXPECT_DOUBLE_EQ (labelSection (0, 7, cols).confidence, 0.55 + 0.1);
    // Forty bars make a fifth of 8. Bars 8..15 lie just past the first fifth and end well before
    // the last one, giving a break, while the same values in 32..39 are an outro.
    set (std::vector<double> (40, 0.35), 0.2, 0.5, 0.1);
    EXPECT_EQ (labelSection (8, 15, cols).kind, breakSection);
    EXPECT_EQ (labelSection (32, 39, cols).kind, outro);
    // The same columns with the level raised from 0.35 to 0.6 are no longer a break. The main part
    // carries the lowest confidence expected in this test.
    set (std::vector<double> (40, 0.6), 0.2, 0.5, 0.1);
    EXPECT_EQ (labelSection (8, 15, cols).kind, mainPart);
    EXPECT_DOUBLE_EQ (labelSection (8, 15, cols).confidence, 0.5);
}

TEST (StructureAnalysis, SegmentsPreDropsAndPhraseGrid)
{
    // Main, a 4-bar break, a drop: the break becomes a pre-drop; with 5 bars it stays a break.
    for (int breakBars : { 4, 5 })
    {
        SCOPED_TRACE (breakBars);
        std::vector<BarFeatures> bars;
        append (bars, 16, mediumGroove);
        // The two break lengths sit on either side of the pre-drop limit; the material and its
        // neighbours stay the same, so length alone decides the label.
        append (bars, breakBars, bar (0.3, 0.05, 0.3, 0.3));
        append (bars, 16, loudDrop);
        append (bars, 8, mediumGroove);
        const auto list = segmentSections (bars);
        ASSERT_EQ (list.sections.size(), 4u);
        const auto& brk = list.sections[1];
        EXPECT_EQ (brk.firstBar, 16);
        // Both bar numbers are inclusive: a 4-bar break after 16 bars covers 16..19, a 5-bar break
        // 16..20.
        EXPECT_EQ (brk.lastBar, 15 + breakBars);
        EXPECT_EQ (list.sections[2].kind, drop);
        if (breakBars == 4)
        {
            EXPECT_EQ (brk.kind, preDrop);
            EXPECT_GE (brk.confidence, 0.6);
        }
        else
            EXPECT_EQ (brk.kind, breakdown);
        EXPECT_EQ (list.phraseLength, 16);
    }

    // Boundaries are at least 4 bars apart and never in the last 3 bars, even where the
    // material changes every 2 bars.
    std::vector<BarFeatures> busy;
    // Changes every 2 bars offer more candidate boundaries than the 4-bar spacing permits, so some
    // have to be passed over.
    for (int i = 0; i < 60; ++i)
        busy.push_back ((i / 2) % 2 == 0 ? loudDrop : quietPad);
    busy.push_back (loudDrop); // a change in the last bars
    busy.push_back (quietPad);
    const auto list = segmentSections (busy);
    const int n = (int)busy.size();
    for (size_t k = 0; k < list.sections.size(); ++k)
    {
        // The last section is exempt from this length check. The two checks on first and last bar
        // still give it at least 4 bars: with n = 62 it starts at 58 at the latest and ends at 61.
        if (k + 1 < list.sections.size())
        {
            EXPECT_GE (list.sections[k].lastBar - list.sections[k].firstBar + 1, 4);
        }
        EXPECT_LE (list.sections[k].firstBar, n - 4);
    }
    EXPECT_EQ (list.sections.back().lastBar, n - 1);

    // 200 bars: phrase length 32 and its grid.
    std::vector<BarFeatures> longTrack;
    append (longTrack, 200, mediumGroove);
    const auto longList = segmentSections (longTrack);
    EXPECT_EQ (longList.phraseLength, 32);
    // The grid runs from 0 in steps of 32 and stops at 192, the last multiple below 200 bars.
    EXPECT_EQ (longList.phraseGrid, (std::vector<int>{ 0, 32, 64, 96, 128, 160, 192 }));
    // Empty input is valid: no sections, and the phrase length is 16.
    EXPECT_EQ (segmentSections ({}).phraseLength, 16);
    EXPECT_TRUE (segmentSections ({}).sections.empty());
}

TEST (StructureAnalysis, PhraseStructure)
{
    // 11 bars: sections, but no phrase structure.
    std::vector<BarFeatures> shortTrack;
    append (shortTrack, 6, quietPad);
    append (shortTrack, 5, loudDrop);
    EXPECT_FALSE (segmentSections (shortTrack).sections.empty());
    const auto tooShort = buildPhraseStructure (shortTrack);
    EXPECT_FALSE (tooShort.valid);
    // The bar count is reported even when the structure is not valid.
    EXPECT_EQ (tooShort.barCount, 11);
    EXPECT_TRUE (tooShort.phraseStarts.empty());

    // Phrases of 16 bars: starts at 0, 16, 32, 48 and the end, all strong.
    std::vector<BarFeatures> bars;
    append (bars, 16, quietPad);
    append (bars, 16, loudDrop);
    append (bars, 16, quietPad);
    append (bars, 16, loudDrop);
    const auto ps = buildPhraseStructure (bars);
    EXPECT_TRUE (ps.valid);
    EXPECT_EQ (ps.barCount, 64);
    std::vector<int> startBars;
    for (const auto& s : ps.phraseStarts)
        startBars.push_back (s.bar);
    // The closing 64 is one past the last bar, 63. That is why four sections come with five phrase
    // starts.
    EXPECT_EQ (startBars, (std::vector<int>{ 0, 16, 32, 48, 64 }));
    for (const auto& s : ps.phraseStarts)
        EXPECT_TRUE (s.strong);
    EXPECT_EQ (ps.sections.size(), 4u);
    EXPECT_GE (ps.meanConfidence, 0.48);
}

TEST (StructureAnalysis, MergingPhraseStarts)
{
    // Reduces the result to bar numbers, for cases where only the surviving positions matter. A
    // PhraseStart is written as bar, confidence, strong, and the second argument of the merge is
    // the end bar.
    auto bars = [] (const std::vector<PhraseStart>& starts)
    {
        std::vector<int> out;
        for (const auto& s : starts)
            out.push_back (s.bar);
        return out;
    };
    // Same bar: the higher confidence wins and keeps the strong flag of the other.
    auto m = mergePhraseStarts ({ { 0, 0.9, true }, { 8, 0.5, true }, { 8, 0.7, false } }, 32);
    // The two starts at bar 8 become one, with 0.7 from the weak entry and the strong flag from
    // the entry that lost on confidence.
    ASSERT_EQ (m.size(), 2u);
    EXPECT_DOUBLE_EQ (m[1].confidence, 0.7);
    EXPECT_TRUE (m[1].strong);
    // Two bars after bar 0: always dropped, however confident.
    EXPECT_EQ (bars (mergePhraseStarts ({ { 0, 0.9, true }, { 2, 1.0, true } }, 32)),
               (std::vector<int>{ 0 }));
    // Closer than 4 bars to a later start: replaced only by a clearly better or a strong one.
    EXPECT_EQ (bars (mergePhraseStarts ({ { 0, 0.9, true }, { 8, 0.6, false }, { 10, 0.64, false } }, 32)),
               (std::vector<int>{ 0, 8 }));
    // Against 0.6 at bar 8, a lead of 0.04 is too small to replace it, while the 0.06 here is
    // enough.
    EXPECT_EQ (bars (mergePhraseStarts ({ { 0, 0.9, true }, { 8, 0.6, false }, { 10, 0.66, false } }, 32)),
               (std::vector<int>{ 0, 10 }));
    // The strong flag outweighs confidence here: 0.3 replaces 0.6 because the earlier start is not
    // strong.
    EXPECT_EQ (bars (mergePhraseStarts ({ { 0, 0.9, true }, { 8, 0.6, false }, { 10, 0.3, true } }, 32)),
               (std::vector<int>{ 0, 10 }));
    // The end bar always stays.
    EXPECT_EQ (bars (mergePhraseStarts ({ { 0, 0.9, true }, { 30, 0.6, true }, { 32, 0.88, true } }, 32)),
               (std::vector<int>{ 0, 30, 32 }));
    // The range is inclusive and clamped to the list: -5..1 becomes 0..1 with mean 1.5, and 2..99
    // becomes 2..3 with mean 3.5. An inverted range or an empty list gives 0 instead of a division
    // by zero.
    EXPECT_DOUBLE_EQ (rangeMean ({ 1.0, 2.0, 3.0, 4.0 }, -5, 1), 1.5);
    EXPECT_DOUBLE_EQ (rangeMean ({ 1.0, 2.0, 3.0, 4.0 }, 2, 99), 3.5);
    EXPECT_EQ (rangeMean ({ 1.0 }, 3, 2), 0.0);
    EXPECT_EQ (rangeMean ({}, 0, 5), 0.0);
}

TEST (StructureAnalysis, ClubTrackThroughTheRealAnalysis)
{
    const auto& st = kelvotest::clubTrack();
    ASSERT_TRUE (st.analysis.ok);
    const auto& a = st.analysis;
    // Bars are counted from the analysed first beat here, while the phrase check further down
    // counts them from the first downbeat.
    const auto bars = barFeatures (a.waveform.get(), a.bpm, a.firstBeat, st.track->durationSeconds);
    ASSERT_NEAR ((double)bars.size(), st.totalBars, 1.0);

    // Kinds and boundaries as scripted, within a bar (the grid origin is the analysis' first beat).
    const auto list = segmentSections (bars);
    const int expectedKinds[]{ intro, mainPart, breakdown, buildUp, drop, outro };
    // Has to stop the test on a mismatch, because the loop below indexes both expected lists by
    // the number of sections found.
    ASSERT_EQ (list.sections.size(), st.partFirstBar.size());
    // Converts script bars into bars counted from the analysed first beat. At 128 BPM with a
    // lead-in of 0.5 s, a first beat found one beat early, at 0.03125 s, gives 0.46875 / 1.875 =
    // 0.25 bar.
    const double barOffset = (st.script.leadIn - a.firstBeat) / st.barSeconds();
    for (size_t k = 0; k < list.sections.size(); ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (list.sections[k].kind, expectedKinds[k]);
        EXPECT_NEAR (list.sections[k].firstBar, st.partFirstBar[k] + barOffset, 1.0);
    }

    // Phrase starts on the script's phrases (the downbeat grid).
    const auto onDownbeats =
        barFeatures (a.waveform.get(), a.bpm, a.firstDownbeat, st.track->durationSeconds);
    const auto ps = buildPhraseStructure (onDownbeats);
    EXPECT_TRUE (ps.valid);
    // The two loops check opposite directions: this one finds parts without a phrase start, the
    // next one finds phrase starts that belong to no part.
    for (int first : st.partFirstBar)
    {
        const bool found =
            std::any_of (ps.phraseStarts.begin(), ps.phraseStarts.end(),
                         [first] (const PhraseStart& s) { return std::abs (s.bar - first) <= 1; });
        EXPECT_TRUE (found) << "no phrase start near bar " << first;
    }
    for (const auto& s : ps.phraseStarts)
    {
        const bool onPart = std::any_of (st.partFirstBar.begin(), st.partFirstBar.end(),
                                         [&s] (int first) { return std::abs (s.bar - first) <= 1; });
        // The end of the track is accepted too, since it counts as a phrase start although no part
        // begins there.
        EXPECT_TRUE (onPart || s.bar == ps.barCount) << "phrase start at bar " << s.bar;
    }
}
