/*
 * Pins the figures of the power score, first for its helper functions on small inputs, then for
 * the whole computation on synthetic waveforms. The two builders below supply a flat overview and
 * evenly spaced kicks, and tests overwrite single arrays to isolate one contributor. Tempo and
 * duration are passed beside the waveform, so a test may state a length other than that of its
 * overview. The expected numbers depend on the scorer's weights and curves, so retuning those
 * means working out new figures here.
 */
#include "analysis/PowerScore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// At the default rate 100 points cover 10 s. Peak and bands share one value, so nothing moves over
// time until a test overwrites an array.
WaveformData flatOverview (std::size_t n, std::uint8_t value, double rate = 10.0)
{
    WaveformData wf;
    wf.overviewRate = rate;
    wf.overviewPeak.assign (n, value);
    wf.overviewLow.assign (n, value);
    wf.overviewMid.assign (n, value);
    wf.overviewHigh.assign (n, value);
    return wf;
}

// The first kick is at 0 and the last lies one gap before the end, so the gap is seconds / count:
// 8 kicks in 1 s are 0.125 s apart.
std::vector<float> evenKicks (std::size_t count, double seconds)
{
    std::vector<float> kicks;
    for (std::size_t i = 0; i < count; ++i)
        kicks.push_back ((float)(seconds * (double)i / (double)count));
    return kicks;
}
} // namespace

TEST (PowerScore, LevelFromScore)
{
    // The cases fit rounding 1 + 9 x score: 0.05 gives 1.45 and level 1, 0.06 gives 1.54 and level
    // 2. Scores outside 0 to 1 are held to the end levels, and NaN must land on level 1.
    const std::pair<double, int> cases[] = { { -1.0, 1 }, { 0.0, 1 },  { 0.05, 1 }, { 0.06, 2 },
                                             { 0.5, 6 },  { 1.0, 10 }, { 2.0, 10 }, { std::nan (""), 1 } };
    for (const auto& [score, level] : cases)
        EXPECT_EQ (power::levelFromScore (score), level) << score;
}

TEST (PowerScore, TempoSuitability)
{
    // A tempo of zero or less counts as unknown and gets the neutral 0.5. Otherwise the value
    // climbs from 0 at 45 BPM to 1 at 70 and falls from 1 at 155 to 0 at 205; 57.5 and 180 are the
    // midpoints of the two ramps.
    const std::pair<double, float> cases[] = { { 0.0, 0.5f },   { -10.0, 0.5f }, { 45.0, 0.0f },
                                               { 57.5, 0.5f },  { 70.0, 1.0f },  { 120.0, 1.0f },
                                               { 155.0, 1.0f }, { 180.0, 0.5f }, { 205.0, 0.0f },
                                               { 300.0, 0.0f } };
    for (const auto& [bpm, expected] : cases)
        EXPECT_NEAR (power::tempoSuitability (bpm), expected, 1e-6) << bpm;
}

TEST (PowerScore, QuantileTakesTheElementOfTheRank)
{
    // Unsorted on purpose. The results fit rank q x (n - 1) rounded down: 0.9 x 3 = 2.7 picks
    // index 2 of the sorted bytes, which is 30, with no interpolation.
    const std::vector<std::uint8_t> bytes{ 40, 10, 30, 20 };
    EXPECT_FLOAT_EQ (power::quantile (bytes, 0.5), 20.0f / 255.0f);
    EXPECT_FLOAT_EQ (power::quantile (bytes, 0.9), 30.0f / 255.0f);
    EXPECT_FLOAT_EQ (power::quantile (bytes, 1.0), 40.0f / 255.0f);
    // A quantile outside 0 to 1 is clamped to the largest or smallest element.
    EXPECT_FLOAT_EQ (power::quantile (bytes, 7.0), 40.0f / 255.0f);
    EXPECT_FLOAT_EQ (power::quantile (bytes, -1.0), 10.0f / 255.0f);
    EXPECT_EQ (power::quantile ({}, 0.5), 0.0f);
}

TEST (PowerScore, KickRegularityRewardsSixteenthNoteGaps)
{
    // A sixteenth at 120 BPM lasts 60 / 120 / 4 = 0.125 s.
    EXPECT_NEAR (power::kickRegularity (evenKicks (8, 1.0), 120.0), 1.0, 1e-6);       // 0.125 s gaps
    EXPECT_NEAR (power::kickRegularity (evenKicks (16, 1.0), 120.0), 0.0076, 0.0002); // half a sixteenth
    EXPECT_EQ (power::kickRegularity (evenKicks (3, 1.0), 120.0), 0.0f);              // too few kicks
    EXPECT_EQ (power::kickRegularity (evenKicks (8, 1.0), 0.0), 0.0f);
    EXPECT_EQ (power::kickRegularity ({ 0.0f, 5.0f, 10.0f, 15.0f }, 120.0), 0.0f); // gaps too long
}

TEST (PowerScore, EmptyOverviewGivesTheZeroResult)
{
    const auto r = power::computeContributors (WaveformData(), 120.0, 180.0);
    EXPECT_EQ (r.score, 0.0);
    // Level 0 is kept for a waveform without data; silence that was measured gets level 1, as the
    // next test shows.
    EXPECT_EQ (r.level, 0);
    EXPECT_EQ (r.confidence, 0.0f);
    for (auto v : r.contributors.values())
        EXPECT_EQ (v, 0.0f);
}

TEST (PowerScore, SilenceScoresLevelOne)
{
    // Tempo and duration are both 0 here, so a NaN from a division by either would fail the
    // comparisons below.
    const auto r = power::computeContributors (flatOverview (100, 0), 0.0, 0.0);
    const auto& c = r.contributors;
    EXPECT_EQ (c.energy, 0.0f);
    EXPECT_EQ (c.bassWeight, 0.0f);
    EXPECT_EQ (c.kickDensity, 0.0f);
    EXPECT_EQ (c.highActivity, 0.0f);
    EXPECT_EQ (c.impact, 0.0f);
    EXPECT_EQ (c.brightness, 0.0f);
    EXPECT_FLOAT_EQ (c.compression, 1.0f);
    EXPECT_FLOAT_EQ (c.progression, 0.3f);
    EXPECT_FLOAT_EQ (c.danceability, 0.075f);
    EXPECT_EQ (r.score, 0.0);
    EXPECT_EQ (r.level, 1);
    EXPECT_NEAR (r.confidence, 0.2f, 1e-6);
}

// Full-scale overview, no kicks, no tempo: weighted mean 0.5914, score 0.634, level 7.
TEST (PowerScore, LoudButBeatlessTrackScoresLevelSeven)
{
    const auto wf = flatOverview (1000, 255);
    const auto r = power::computeContributors (wf, 0.0, power::waveformDuration (wf));
    EXPECT_FLOAT_EQ (r.contributors.energy, 1.0f);
    EXPECT_FLOAT_EQ (r.contributors.bassWeight, 1.0f);
    // The three bands are equal, so the highs hold a third of the total.
    EXPECT_NEAR (r.contributors.brightness, 1.0f / 3.0f, 1e-6);
    EXPECT_FLOAT_EQ (r.contributors.highActivity, 0.65f);
    EXPECT_FLOAT_EQ (r.contributors.danceability, 0.275f);
    EXPECT_NEAR (r.score, 0.6336, 0.0005);
    EXPECT_EQ (r.level, 7);
    EXPECT_NEAR (r.confidence, 0.3f, 1e-6);
}

// The same with 120 BPM and one kick per beat on the sixteenth grid: weighted mean 0.7602, level 10.
TEST (PowerScore, LoudRegularFourOnTheFloorScoresLevelTen)
{
    auto wf = flatOverview (1000, 255);
    const auto duration = power::waveformDuration (wf);
    // The kick spacing is derived from this duration, so the test stops here if it is off.
    ASSERT_DOUBLE_EQ (duration, 100.0);
    // 200 kicks in 100 s are 0.5 s apart, which is one beat or four sixteenths at 120 BPM.
    wf.kickTimes = evenKicks (200, duration);
    const auto r = power::computeContributors (wf, 120.0, duration);
    EXPECT_FLOAT_EQ (r.contributors.kickDensity, 1.0f);
    EXPECT_NEAR (r.contributors.danceability, 0.85f, 1e-6);
    EXPECT_NEAR (r.score, 0.9946, 0.0005);
    EXPECT_EQ (r.level, 10);
    EXPECT_NEAR (r.confidence, 0.9f, 1e-6);
}

TEST (PowerScore, TinyOverviewLeavesKickFiguresOut)
{
    // Without enough material the weights sum to 0.81: mean 0.7132 instead of 0.5914.
    const auto tiny = power::computeContributors (flatOverview (4, 255), 0.0, 0.4);
    const auto enough = power::computeContributors (flatOverview (5, 255), 0.0, 0.5);
    // Dropping low figures raises the mean: the remaining weighted sum of about 0.5777 is divided
    // by 0.81 instead of 1. One more point brings the full set of weights back.
    EXPECT_NEAR (tiny.score, 0.9428, 0.0005);
    EXPECT_NEAR (enough.score, 0.6336, 0.0005);
}

TEST (PowerScore, KickDensityPeaksAtOneKickPerBeat)
{
    // 120 BPM over 180 s is 360 beats.
    const std::pair<std::size_t, float> cases[] = { { 360, 1.0f }, { 720, 2.0f / 3.0f }, { 1080, 0.0f } };
    for (const auto& [kicks, density] : cases)
    {
        auto wf = flatOverview (100, 128);
        // The duration argument sets the beat count, although the overview itself covers only 10
        // s.
        wf.kickTimes = evenKicks (kicks, 180.0);
        EXPECT_NEAR (power::computeContributors (wf, 120.0, 180.0).contributors.kickDensity, density, 1e-5)
            << kicks;
    }
}

TEST (PowerScore, OneBeatOfMaterialIgnoresTheKicks)
{
    auto withKicks = flatOverview (10, 0);
    for (std::size_t i = 0; i < withKicks.overviewPeak.size(); i += 2)
        withKicks.overviewPeak[i] = 200;
    // Copied before the kicks are set, so the two waveforms differ in nothing but kickTimes.
    auto withoutKicks = withKicks;
    withKicks.kickTimes = { 0.1f, 0.6f };

    // 60 BPM for 1 s is exactly one beat.
    const auto a = power::computeContributors (withKicks, 60.0, 1.0).contributors;
    const auto b = power::computeContributors (withoutKicks, 60.0, 1.0).contributors;
    // Without this check the equalities below would also hold if both densities were simply 0.
    EXPECT_GT (a.kickDensity, 0.0f);
    EXPECT_EQ (a.kickDensity, b.kickDensity);
    EXPECT_EQ (a.danceability, b.danceability);
}

TEST (PowerScore, ImpactIsTheLargestRiseWithinTwoSeconds)
{
    // A jump of the peak from 0 to full scale lifts the level by 0.6, impact 1.4 x 0.6.
    auto jump = flatOverview (100, 0);
    std::fill (jump.overviewPeak.begin() + 50, jump.overviewPeak.end(), 255);
    EXPECT_NEAR (power::computeContributors (jump, 0.0, 10.0).contributors.impact, 0.84f, 1e-5);

    // The same rise spread over 4 s (40 points, window 20) rises at most half as far per window.
    auto slope = flatOverview (100, 0);
    // The test for i < 30 comes first because i - 30 would wrap around in unsigned arithmetic, and
    // the minimum stops points after 70 from overflowing a byte. Point 50 gets 20 x 255 / 40 =
    // 127.
    for (std::size_t i = 0; i < 100; ++i)
        slope.overviewPeak[i] = (std::uint8_t)std::min<std::size_t> (255, i < 30 ? 0 : (i - 30) * 255 / 40);
    // Half of the jump's 0.84 is 0.42, which lies between the two bounds.
    const auto slopeImpact = power::computeContributors (slope, 0.0, 10.0).contributors.impact;
    EXPECT_LT (slopeImpact, 0.45f);
    EXPECT_GT (slopeImpact, 0.35f);
}

TEST (PowerScore, DetailLevelIsPreferredWhenPresent)
{
    auto wf = flatOverview (100, 0);
    wf.detailRate = 441.0;
    // 4410 points at 441 per second match the 10 s of the overview. That overview is silent, so a
    // value above 0 for energy or bass can only come from the detail arrays.
    wf.detailPeak.assign (4410, 255);
    wf.detailLow.assign (4410, 255);
    wf.detailMid.assign (4410, 0);
    wf.detailHigh.assign (4410, 0);

    const auto detailed = power::computeContributors (wf, 0.0, 10.0).contributors;
    EXPECT_NEAR (detailed.energy, 0.85f, 1e-6); // full peak, low and top peak; no movement
    EXPECT_FLOAT_EQ (detailed.bassWeight, 1.0f);

    wf.detailLow.pop_back(); // broken detail level: the overview (silence) counts
    const auto overview = power::computeContributors (wf, 0.0, 10.0).contributors;
    EXPECT_EQ (overview.energy, 0.0f);
    EXPECT_EQ (overview.bassWeight, 0.0f);
}
