/*
 * Pins the numbers of the transition plans by comparing them with expected values. One test runs
 * choosePlan through kinds, lengths and flags, the next checks the default plan and two blend
 * profiles, and the last hands plans to planStemFades and checks the windows that come back.
 * Positions in a plan are shares of its length from 0 to 1, so eight bars are 0.25 of a 32-bar
 * plan and 0.125 of a 64-bar one.
 */
#include "automix/TransitionPlan.h"

#include <gtest/gtest.h>

#include <string>

using namespace automix;

TEST (TransitionPlan, ChoosePlanTable)
{
    struct Case
    {
        int kind, bars;
        bool cueOutAhead;
        double keyDistance;
        bool bassPresent;
        const char* id;
        int stemStyle, planBars;
        double highInEnd, midInStart, midInEnd, faderInEnd, faderOutStart, faderOutFloor, midCutDepth,
            bassSwapAt, bassSwapWidth;
        bool tail;
        double tailBars;
    };
    // Rows with cueOutAhead expect a tail of half the plan and a fader floor of 0.5: 8 bars give
    // 4.0 and 24 give 12.0. The swap width is one bar, 1 / 32 = 0.03125, but 96 bars expect 0.015
    // and 5 bars 0.15, where 1 / 96 and 1 / 5 would be 0.0104 and 0.2. Kind 7 comes out as
    // phrase-blend, like kind 0.
    const Case cases[]{
        { 1, 32, false, 0.0, true, "bass-swap", 3, 32, 0.2, 0.4, 0.7, 0.45, 0.55, 0.0, 0.55, 0.5, 0.03125,
          false, 0.0 },
        { 1, 32, false, 0.0, false, "bass-swap", 3, 32, 0.2, 0.4, 0.7, 0.45, 0.55, 0.0, 0.55, 0.18, 0.03125,
          false, 0.0 },
        { 8, 32, false, 0.0, false, "echo-out", 3, 32, 0.2, 0.1, 0.35, 0.3, 0.15, 0.0, 0.7, 0.18, 0.03125,
          false, 0.0 },
        { 4, 8, true, 0.0, true, "breakdown-intro", 0, 8, 0.55, 0.3, 0.75, 0.65, 0.4, 0.5, 0.0, 0.78, 0.125,
          true, 4.0 },
        { 4, 32, true, 0.0, true, "breakdown-intro", 0, 32, 0.25, 0.25, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5, 0.03125,
          true, 16.0 },
        { 4, 16, false, 0.0, true, "breakdown-intro", 0, 16, 0.5, 0.25, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.0625,
          false, 0.0 },
        { 0, 96, false, 3.0, true, "phrase-blend", 2, 96, 8.0 / 96, 8.0 / 96, 0.5, 0.25, 0.5, 0.0, 0.6, 0.5,
          0.015, false, 0.0 },
        { 0, 5, false, 0.0, true, "phrase-blend", 0, 8, 0.35, 0.2, 0.6, 0.55, 0.5, 0.0, 0.0, 0.5, 0.15, false,
          0.0 },
        { 7, 24, true, 1.0, true, "phrase-blend", 0, 24, 8.0 / 24, 8.0 / 24, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5,
          1.0 / 24, true, 12.0 },
        { 2, 32, false, 0.0, true, "drop-handoff", 3, 32, 0.7, 0.6, 0.92, 0.85, 0.8, 0.0, 0.3, 0.85, 0.03125,
          false, 0.0 },
        { 2, 32, false, 0.0, false, "drop-handoff", 3, 32, 0.7, 0.6, 0.92, 0.85, 0.8, 0.0, 0.3, 0.18, 0.03125,
          false, 0.0 },
        { 3, 16, false, 0.0, true, "double-drop", 1, 16, 0.15, 0.1, 0.45, 0.3, 0.6, 0.0, 0.25, 0.5, 0.0625,
          false, 0.0 },
        { 5, 64, false, 0.0, true, "vocal-handoff", 2, 64, 0.4, 0.55, 0.88, 0.6, 0.5, 0.0, 0.9, 0.5, 0.015625,
          false, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " kind " + std::to_string (c.kind) + " bars " +
                      std::to_string (c.bars) + (c.bassPresent ? " bass" : " no bass"));
        const auto p = choosePlan (c.kind, c.bars, c.cueOutAhead, c.keyDistance, c.bassPresent);
        // The id is a C string, and EXPECT_EQ would compare addresses instead of text.
        EXPECT_STREQ (p.id, c.id);
        EXPECT_EQ (p.stemStyle, c.stemStyle);
        EXPECT_EQ (p.bars, c.planBars);
        // EXPECT_DOUBLE_EQ allows a difference of four units in the last place, which is why the
        // table writes 8.0 / 96 and not a rounded decimal.
        EXPECT_DOUBLE_EQ (p.highInEnd, c.highInEnd);
        EXPECT_DOUBLE_EQ (p.midInStart, c.midInStart);
        EXPECT_DOUBLE_EQ (p.midInEnd, c.midInEnd);
        EXPECT_DOUBLE_EQ (p.faderInEnd, c.faderInEnd);
        EXPECT_DOUBLE_EQ (p.faderOutStart, c.faderOutStart);
        EXPECT_DOUBLE_EQ (p.faderOutFloor, c.faderOutFloor);
        EXPECT_DOUBLE_EQ (p.midCutDepth, c.midCutDepth);
        EXPECT_DOUBLE_EQ (p.bassSwapAt, c.bassSwapAt);
        EXPECT_DOUBLE_EQ (p.bassSwapWidth, c.bassSwapWidth);
        EXPECT_EQ (p.tailEnabled, c.tail);
        EXPECT_DOUBLE_EQ (p.tailBars, c.tailBars);
        // Untouched by every kind.
        EXPECT_DOUBLE_EQ (p.loopBeats, 16.0);
        EXPECT_TRUE (p.loopHalving);
        EXPECT_FALSE (p.stemBlend);
    }
}

TEST (TransitionPlan, DefaultAndBlendProfiles)
{
    const auto d = defaultTransitionPlan();
    EXPECT_STREQ (d.id, "balanced");
    EXPECT_EQ (d.bars, 32);
    EXPECT_DOUBLE_EQ (d.bassSwapWidth, 0.18);

    // The profiles meet at 8.0, which already belongs to eq-separate, while 7.9 still gets
    // quick-bassswap.
    const auto quick = chooseBlendProfile (7.9);
    EXPECT_STREQ (quick.id, "quick-bassswap");
    EXPECT_EQ (quick.stemStyle, 3);
    EXPECT_DOUBLE_EQ (quick.faderInEnd, 0.4);
    EXPECT_DOUBLE_EQ (quick.bassSwapWidth, 0.03125);
    EXPECT_DOUBLE_EQ (quick.bassSwapAt, 0.5);

    const auto separate = chooseBlendProfile (8.0);
    EXPECT_STREQ (separate.id, "eq-separate");
    EXPECT_EQ (separate.stemStyle, 2);
    EXPECT_DOUBLE_EQ (separate.highCutDepth, 0.95);
    EXPECT_DOUBLE_EQ (separate.midCutDepth, 0.8);
    EXPECT_FALSE (separate.tailEnabled);
}

TEST (TransitionPlan, StemFadeWindows)
{
    // An unscoped enum, so the names serve as plain indices into the fade arrays. Their order has
    // to match the order of the stems there.
    enum
    {
        vocals,
        drums,
        bass,
        melody
    };
    auto plan = choosePlan (0, 64, false, 0.0, true);
    auto f = planStemFades (plan);
    // q = 8 / 64: vocals in late, out early; drums over the first quarter; melody in the third.
    EXPECT_DOUBLE_EQ (f.inStart[vocals], 0.875);
    EXPECT_DOUBLE_EQ (f.inEnd[vocals], 1.0);
    EXPECT_DOUBLE_EQ (f.outStart[vocals], 0.375);
    EXPECT_DOUBLE_EQ (f.outEnd[vocals], 0.5);
    EXPECT_DOUBLE_EQ (f.inEnd[drums], 0.25);
    EXPECT_TRUE (f.equalPower[drums]);
    EXPECT_DOUBLE_EQ (f.inStart[melody], 0.5);
    EXPECT_DOUBLE_EQ (f.inEnd[melody], 0.75);
    EXPECT_TRUE (f.equalPower[melody]);
    // The bass changes over around the swap point, one bar of 64 to either side: from 0.484375 to
    // 0.515625.
    EXPECT_DOUBLE_EQ (f.inStart[bass], 0.5 - 1.0 / 64);
    EXPECT_DOUBLE_EQ (f.outEnd[bass], 0.5 + 1.0 / 64);
    EXPECT_FALSE (f.equalPower[bass]);

    // Just the style changes on the same plan, so the drums' move from a quarter to a half comes
    // from it alone.
    plan.stemStyle = 3;
    f = planStemFades (plan);
    EXPECT_DOUBLE_EQ (f.inEnd[drums], 0.5);
    EXPECT_DOUBLE_EQ (f.outEnd[drums], 0.5);

    // Style 2 treats the melody like the vocals.
    plan.stemStyle = 2;
    f = planStemFades (plan);
    EXPECT_DOUBLE_EQ (f.inStart[melody], 0.875);
    EXPECT_DOUBLE_EQ (f.outEnd[melody], 0.5);
    EXPECT_FALSE (f.equalPower[melody]);

    // Short plans: g = 0.5, f = 0, e = 1, drums over half of the plan.
    plan = choosePlan (1, 16, false, 0.0, true);
    // Here q is 8 / 16 = 0.5, so the vocals enter from 1 - 0.5 = 0.5 and leave from 0.5 - 0.5 = 0.
    f = planStemFades (plan);
    EXPECT_DOUBLE_EQ (f.inStart[vocals], 0.5);
    EXPECT_DOUBLE_EQ (f.outStart[vocals], 0.0);
    EXPECT_DOUBLE_EQ (f.inEnd[drums], 0.5);
    EXPECT_DOUBLE_EQ (f.inEnd[melody], 1.0);
}
