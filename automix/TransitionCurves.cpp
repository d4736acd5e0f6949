/*
 * Turns a plan and a progress p from 0 to 1 into gains, and makes the numeric decisions around a
 * blend. mixCurves drives equaliser bands and faders, while the stem curves read per-stem windows
 * from a StemFadePlan. The remaining functions grade load and overlap measurements, pick a length
 * and a plan kind, and veto stem blends. No state is kept between calls, so each result depends on
 * the arguments alone.
 */
#include "automix/TransitionCurves.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
constexpr double halfPi = 1.5707963267948966;
constexpr double minSpan = 0.02;
constexpr double minSwapWidth = 0.005;
constexpr double vocalGateTop = 0.2;
constexpr double vocalGateSpan = 0.08;
constexpr double lowBandFloor = 0.35;
constexpr double excessYellowDb = 2.0;
constexpr double cpuRed = 0.95, cpuYellow = 0.85;
constexpr double overlapRed = 0.75, overlapYellow = 0.5;
constexpr double syncedBaseBars = 16, handoffBaseBars = 8;
constexpr int lengthTable[] = { 96, 64, 32, 16 };
constexpr int shortestBars = 8, shortestTailBars = 2;
constexpr double lastBarsBeforeShortening = 9.0;

// NaN needs its own branch because std::clamp would pass it through; here it becomes the lower
// bound.
double clamp (double x, double lo, double hi)
{
    if (std::isnan (x))
        return lo;
    return std::clamp (x, lo, hi);
}

double ramp (double p, double start, double end)
{
    return clamp ((p - start) / std::max (end - start, minSpan), 0.0, 1.0);
}
} // namespace

double smoothStep (double x)
{
    x = clamp (x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

MixCurves mixCurves (const TransitionPlan& plan, double p, double brightness)
{
    p = clamp (p, 0.0, 1.0);
    brightness = clamp (brightness, 0.0, 1.0);
    MixCurves c;
    const double w = std::max (plan.bassSwapWidth, minSwapWidth);
    // Linear over twice the width, so lowA and lowB sum to 1. With the swap at 0.5 and width 0.18,
    // p = 0.41 gives 0.25.
    const double bass = clamp ((p - (plan.bassSwapAt - w)) / (2.0 * w), 0.0, 1.0);
    c.lowB = bass;
    c.lowA = 1.0 - bass;
    const double hi = smoothStep (p / std::max (plan.highInEnd, minSpan)) * brightness;
    c.highB = hi;
    // At full brightness a cut depth of 0.85 leaves the outgoing highs at 0.15.
    c.highA = std::max ((1.0 - hi * plan.highCutDepth) * brightness, 0.0);
    const double mid =
        smoothStep ((p - plan.midInStart) / std::max (plan.midInEnd - plan.midInStart, minSpan));
    c.midB = mid;
    c.midA = std::max (1.0 - mid * plan.midCutDepth, 0.0);
    c.faderB = smoothStep (p / std::max (plan.faderInEnd, minSpan));
    // Falls to faderOutFloor rather than to 0, so a floor of 0.5 leaves the outgoing deck at half
    // gain.
    c.faderA = 1.0 - smoothStep ((p - plan.faderOutStart) / std::max (1.0 - plan.faderOutStart, minSpan)) *
                         (1.0 - plan.faderOutFloor);
    return c;
}

double stemInCurve (const StemFadePlan& f, int stem, double p)
{
    const auto i = (size_t)std::clamp (stem, 0, 3);
    const double x = ramp (p, f.inStart[i], f.inEnd[i]);
    // The sine pairs with the cosine in stemOutCurve: over identical windows the squares sum to 1,
    // with both gains about 0.707 halfway.
    return f.equalPower[i] ? std::sin (x * halfPi) : smoothStep (x);
}

double stemOutCurve (const StemFadePlan& f, int stem, double p)
{
    const auto i = (size_t)std::clamp (stem, 0, 3);
    const double y = ramp (p, f.outStart[i], f.outEnd[i]);
    return f.equalPower[i] ? std::cos (y * halfPi) : 1.0 - smoothStep (y);
}

double bassSwapCurve (const TransitionPlan& plan, double p)
{
    // Unlike the equaliser curve, the stem swap takes the plan's width as it stands.
    return clamp ((p - (plan.bassSwapAt - plan.bassSwapWidth)) / (2.0 * plan.bassSwapWidth), 0.0, 1.0);
}

double vocalGate (double v)
{
    // A level of 0.16 lies halfway and gives 0.5.
    return clamp ((vocalGateTop - v) / vocalGateSpan, 0.0, 1.0);
}

int evaluateWatchdog (const WatchdogMeasurements& m)
{
    int level = watchdogNone;
    // Only ever raises the level, so a later, milder finding cannot hide an earlier red one.
    auto atLeast = [&level] (int n) { level = std::max (level, n); };
    if (std::isfinite (m.cpuLoad))
    {
        if (m.cpuLoad >= cpuRed)
            atLeast (watchdogRed);
        else if (m.cpuLoad >= cpuYellow)
            atLeast (watchdogYellow);
    }
    if (std::isfinite (m.lowBandExcessDb) && m.lowBandExcessDb >= excessYellowDb)
        atLeast (watchdogYellow);
    if (m.vocalOverlap >= overlapRed)
        atLeast (watchdogRed);
    else if (m.vocalOverlap >= overlapYellow)
        atLeast (watchdogYellow);
    return level;
}

double lowBandExcess (double lowA, double lowB)
{
    // Written as a negation so that a NaN band also returns 0.
    if (!(lowA > lowBandFloor && lowB > lowBandFloor))
        return 0.0;
    const double loudest = std::max ({ lowA, lowB, 0.001 });
    // Sums the bands as powers. Two equal bands give the maximum, about 3 dB, which passes the
    // watchdog's 2 dB limit.
    return 10.0 * std::log10 ((lowA * lowA + lowB * lowB) / (loudest * loudest));
}

LengthDecision transitionLength (const LengthInputs& in)
{
    LengthDecision d;
    const double base = in.algorithm == 1 && !in.phraseHandoff ? syncedBaseBars : handoffBaseBars;
    const int want = std::max ((int)base, in.requestedBars);
    const double left = in.barsLeft;
    // Half a bar of shortfall is tolerated: 32 wanted bars need the loop below 31.5 bars left.
    d.loopAssist = in.loopAssistSetting && in.outgoingHasBpm && want - 0.5 > left;

    if (in.algorithm == 1)
    {
        d.bars = want;
        return d;
    }
    // A loop supplies the missing bars, so barsLeft is ignored here: 40 wanted bars become 32,
    // while 12 match no entry and stay 12.
    if (d.loopAssist)
    {
        d.bars = std::max (shortestBars, want);
        for (int b : lengthTable)
            if (b <= want)
            {
                d.bars = b;
                break;
            }
        return d;
    }
    d.bars = shortestBars;
    // Takes the longest entry that fits both limits with one bar spare: 64 wanted and 40 left give
    // 32.
    for (int b : lengthTable)
        if (b <= want && b <= left - 1.0)
        {
            d.bars = b;
            break;
        }
    // Near the end the remaining bars decide: 6.2 left gives 5, and 1 left gives the minimum of 2.
    if (left < lastBarsBeforeShortening)
        d.bars = std::max (shortestTailBars, (int)std::trunc (std::floor (left - 0.5)));
    return d;
}

// The first match wins, so missing bass outranks a short intro, which outranks a key clash.
int fallbackPlanKind (bool bassPresent, double introBarsB, double keyDistance)
{
    if (!bassPresent)
        return 4;
    if (introBarsB < 8.0)
        return 2;
    if (keyDistance >= 2.5)
        return 5;
    return 0;
}
namespace
{
constexpr double minRenderScore = 0.35;
constexpr double denseLevel = 1.1;
constexpr double cpuFailsafeLoad = 0.85;
constexpr int equalisersOnly = 1;
} // namespace

StemVetoes stemVetoes (const StemVetoInputs& in)
{
    StemVetoes v;
    v.render = in.renderScore < minRenderScore;
    // Both decks must be dense; one dense deck over a sparse one is no veto.
    v.density = in.densityA > denseLevel && in.densityB > denseLevel;
    v.cpu = in.callbackLoad > cpuFailsafeLoad;
    return v;
}

bool chooseStemBlend (bool stemsUsable, int blendMode, const StemVetoes& vetoes)
{
    return stemsUsable && blendMode != equalisersOnly && !vetoes.any();
}

} // namespace automix
