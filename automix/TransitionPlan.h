#pragma once

// The catalogue of transition plans: the fractions of a transition at which the incoming deck's
// bands and fader come up, the outgoing deck's go down and the low bands swap, and the per-stem
// fade windows derived from a plan. Pure functions; any thread.

#include <array>

namespace automix
{
struct TransitionPlan
{
    int stemStyle = 1;
    int bars = 32;
    double highInEnd = 0.35;
    double midInStart = 0.15;
    double midInEnd = 0.55;
    double faderInEnd = 0.5;
    double faderOutStart = 0.45;
    double faderOutFloor = 0.0;
    double highCutDepth = 0.85;
    double midCutDepth = 0.0;
    double bassSwapAt = 0.5;
    double bassSwapWidth = 0.18;
    bool tailEnabled = false;
    double tailBars = 0.0;
    bool stemBlend = false;
    bool loopAssist = false;
    double loopBeats = 16.0;
    bool loopHalving = true;
    const char* id = "balanced";
};

// Stems in the order vocals, drums, bass, melody.
struct StemFadePlan
{
    std::array<double, 4> inStart{}, inEnd{}, outStart{}, outEnd{};
    std::array<bool, 4> equalPower{};
};

TransitionPlan defaultTransitionPlan();

// kind: transition type 0..8; cueOutAhead: A's main content ends more than a bar ahead;
// bassPresent: A's low band at the playhead is above 0.22.
TransitionPlan choosePlan (int kind, int bars, bool cueOutAhead, double keyDistance, bool bassPresent);

// For transitions without beat sync; introBars is B's intro length in bars.
TransitionPlan chooseBlendProfile (double introBars);

StemFadePlan planStemFades (const TransitionPlan& plan);
} // namespace automix
