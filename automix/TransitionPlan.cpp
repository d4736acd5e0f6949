/*
 * Builds transition plans as fractions of the transition's length and derives stem fade windows
 * from them. choosePlan copies a row of per-kind values into a default plan, then adapts it to
 * length, missing bass and tail. chooseBlendProfile fills a fixed 32-bar plan from the intro
 * length instead. planStemFades reads the finished plan's bars, stem style and bass swap, so it
 * has to run after those are settled.
 */
#include "automix/TransitionPlan.h"

#include <algorithm>

namespace automix
{
namespace
{
constexpr int minBars = 8;
constexpr int longPlanBars = 16;
constexpr int veryLongPlanBars = 64;
constexpr double earlySwap = 0.18;
constexpr double minSwapWidth = 0.015, maxSwapWidth = 0.15;
constexpr double minTailBars = 4.0, maxTailBars = 16.0;
constexpr double keyClash = 2.5;

// The rows in kindValues fill this by position, so reordering fields here silently shifts their
// numbers.
struct KindValues
{
    const char* id;
    int stemStyle;
    double highInEnd, midInStart, midInEnd, faderInEnd, faderOutStart, faderOutFloor, highCutDepth,
        midCutDepth, swap;
    bool tail;
};

// Kinds without a case of their own, such as 0, 6 and 7, share the phrase-blend row at the end.
KindValues kindValues (int kind, bool cueOutAhead, double keyDistance)
{
    // While A's main content still has bars to run, its fader stops at half and the same flag
    // switches the tail on.
    const double floorIfAhead = cueOutAhead ? 0.5 : 0.0;
    switch (kind)
    {
    case 1:
        return { "bass-swap", 3, 0.2, 0.4, 0.7, 0.45, 0.55, 0.0, 0.9, 0.55, 0.5, false };
    case 2:
        return { "drop-handoff", 3, 0.7, 0.6, 0.92, 0.85, 0.8, 0.0, 0.55, 0.3, 0.85, false };
    case 3:
        return { "double-drop", 1, 0.15, 0.1, 0.45, 0.3, 0.6, 0.0, 0.45, 0.25, 0.5, false };
    case 4:
        return {
            "breakdown-intro", 0, 0.55, 0.3, 0.75, 0.65, 0.4, floorIfAhead, 0.7, 0.0, 0.78, cueOutAhead
        };
    case 5:
        return { "vocal-handoff", 2, 0.4, 0.55, 0.88, 0.6, 0.5, 0.0, 0.8, 0.9, 0.5, false };
    case 8:
        return { "echo-out", 3, 0.2, 0.1, 0.35, 0.3, 0.15, 0.0, 0.9, 0.7, 0.22, false };
    default:
        break;
    }
    const bool clash = keyDistance >= keyClash;
    return { "phrase-blend", clash ? 2 : 0,     0.35, 0.2,        0.6, 0.55, 0.5, floorIfAhead,
             0.85,           clash ? 0.6 : 0.0, 0.5,  cueOutAhead };
}

bool rescalesWhenLong (int kind)
{
    return kind == 0 || kind == 4 || kind == 6 || kind == 7;
}
} // namespace

TransitionPlan defaultTransitionPlan()
{
    return {};
}

TransitionPlan choosePlan (int kind, int bars, bool cueOutAhead, double keyDistance, bool bassPresent)
{
    auto plan = defaultTransitionPlan();
    // Only the stored length is raised to 8; the steps below use the raw argument. For 4 bars the
    // swap width is clamped to 0.15 and an enabled tail to 4 bars.
    plan.bars = std::max (bars, minBars);

    const auto v = kindValues (kind, cueOutAhead, keyDistance);
    plan.id = v.id;
    plan.stemStyle = v.stemStyle;
    plan.highInEnd = v.highInEnd;
    plan.midInStart = v.midInStart;
    plan.midInEnd = v.midInEnd;
    plan.faderInEnd = v.faderInEnd;
    plan.faderOutStart = v.faderOutStart;
    plan.faderOutFloor = v.faderOutFloor;
    plan.highCutDepth = v.highCutDepth;
    plan.midCutDepth = v.midCutDepth;
    plan.tailEnabled = v.tail;
    double s = v.swap;

    // Long blends replace the row's fractions with ones derived from bar counts. At 32 bars the
    // highs are in by 0.25, which is 8 bars, and the fader by 0.5; at 64 bars the fader is in
    // after 24 bars, at 0.375.
    if (rescalesWhenLong (kind) && bars >= longPlanBars)
    {
        const double n = bars;
        plan.highInEnd = std::min (1.0, 8.0 / n);
        plan.midInStart = bars == longPlanBars ? 4.0 / n : std::min (1.0, 8.0 / n);
        plan.midInEnd = 0.5;
        plan.faderInEnd = bars < veryLongPlanBars ? 0.5 : std::min (1.0, 24.0 / n);
        plan.faderOutStart = 0.5;
        s = 0.5;
    }
    plan.bassSwapAt = s;

    // Must follow the rescaling, which sets the swap to 0.5. Every swap point reaching this line
    // is later than 0.18, so without bass the swap moves forward to 0.18.
    if (!bassPresent)
        plan.bassSwapAt = std::min (earlySwap, s);
    // The width counts to each side of the swap point, so one bar each way: 32 bars give 0.03125.
    plan.bassSwapWidth = std::clamp (1.0 / std::max (bars, 1), minSwapWidth, maxSwapWidth);
    if (plan.tailEnabled)
        plan.tailBars = std::clamp (bars * 0.5, minTailBars, maxTailBars);
    return plan;
}

TransitionPlan chooseBlendProfile (double introBars)
{
    constexpr double shortIntroBars = 8.0;
    auto plan = defaultTransitionPlan();
    plan.bars = 32;
    plan.bassSwapWidth = 0.03125;
    plan.faderOutFloor = 0.0;
    plan.tailEnabled = false;
    // An intro of exactly 8 bars already counts as long enough for the second profile.
    if (introBars < shortIntroBars)
    {
        plan.id = "quick-bassswap";
        plan.stemStyle = 3;
        plan.highInEnd = 0.25;
        plan.midInStart = 0.1;
        plan.midInEnd = 0.4;
        plan.faderInEnd = 0.4;
        plan.faderOutStart = 0.35;
        plan.highCutDepth = 0.92;
        plan.midCutDepth = 0.5;
    }
    else
    {
        plan.id = "eq-separate";
        plan.stemStyle = 2;
        plan.highInEnd = 0.3;
        plan.midInStart = 0.45;
        plan.midInEnd = 0.8;
        plan.faderInEnd = 0.5;
        plan.faderOutStart = 0.35;
        plan.highCutDepth = 0.95;
        plan.midCutDepth = 0.8;
    }
    return plan;
}

StemFadePlan planStemFades (const TransitionPlan& plan)
{
    enum
    {
        vocals = 0,
        drums = 1,
        bass = 2,
        melody = 3
    };
    const double n = std::max (plan.bars, minBars);
    const double q = std::clamp (8.0 / n, 0.0, 1.0);
    // Half the transition, but at most 16 bars: 0.5 at 32 bars and 0.25 at 64.
    const double h = std::clamp (std::min (n / 2.0, 16.0) / n, 0.0, 1.0);
    double g = 0.5, f = 0.0, e = 1.0;
    // Beyond 16 bars the vocal fades last 8 bars each. At 32 bars A's vocals leave from 0.25 to
    // 0.5 and B's enter from 0.75, so the two never overlap.
    if (n > 16.0)
    {
        g = std::min (1.0 - q, 1.0);
        f = std::max (0.5 - q, 0.0);
        e = 0.75;
    }
    const double w = plan.bassSwapWidth, a = plan.bassSwapAt;

    StemFadePlan p;
    auto set = [&p] (int stem, double inStart, double inEnd, double outStart, double outEnd, bool equalPower)
    {
        const auto i = (size_t)stem;
        p.inStart[i] = inStart;
        p.inEnd[i] = inEnd;
        p.outStart[i] = outStart;
        p.outEnd[i] = outEnd;
        p.equalPower[i] = equalPower;
    };
    set (vocals, g, 1.0, f, 0.5, false);
    if (plan.stemStyle == 3)
        set (drums, 0.0, 0.5, 0.0, 0.5, true);
    else
        set (drums, 0.0, h, 0.0, h, true);
    // Both decks share one window around the swap point, so the two smooth-step gains sum to 1
    // throughout.
    set (bass, a - w, a + w, a - w, a + w, false);
    // Style 2 gives the melody the vocals' windows, keeping the two melodies apart; the other
    // styles cross them at equal power from the midpoint.
    if (plan.stemStyle == 2)
        set (melody, g, 1.0, f, 0.5, false);
    else
        set (melody, 0.5, e, 0.5, e, true);
    return p;
}
} // namespace automix
