#pragma once

// The arithmetic of a running transition and of the decision before it: the equaliser and fader
// curves of a plan, the per-stem fade curves, the vocal gate, the watchdog's levels, the length
// of a transition and its plan kind. Pure; any thread.

#include "automix/TransitionPlan.h"

#include <vector>

namespace automix
{
double smoothStep (double x);

struct MixCurves
{
    double faderA = 1.0, lowA = 1.0, midA = 1.0, highA = 1.0;
    double faderB = 0.0, lowB = 0.0, midB = 0.0, highB = 0.0;
};

MixCurves mixCurves (const TransitionPlan& plan, double progress, double brightness);

// Stem i's gain on the incoming and the outgoing deck at progress p.
double stemInCurve (const StemFadePlan& fades, int stem, double p);
double stemOutCurve (const StemFadePlan& fades, int stem, double p);
// The bass stems' crossing, 0 -> 1 around the plan's swap point.
double bassSwapCurve (const TransitionPlan& plan, double p);
// 1 while the outgoing vocal level is at most 0.12, 0 from 0.2 up.
double vocalGate (double outgoingVocalLevel);

struct WatchdogMeasurements
{
    double lowBandExcessDb = 0.0;
    double vocalOverlap = 0.0;
    double cpuLoad = 0.0;
};

enum WatchdogLevel
{
    watchdogNone = 0,
    watchdogYellow = 1,
    watchdogRed = 2,
    watchdogEmergency = 3
};

int evaluateWatchdog (const WatchdogMeasurements& m);
// How far two low bands above 0.35 add up beyond the louder one, in dB; 0 otherwise.
double lowBandExcess (double lowA, double lowB);

struct LengthInputs
{
    int algorithm = 0;
    int requestedBars = 32;
    bool phraseHandoff = false; // a PhraseMix short, end or isolation handoff
    double barsLeft = 0.0;      // bars left on the outgoing deck
    bool loopAssistSetting = true;
    bool outgoingHasBpm = true;
};

struct LengthDecision
{
    int bars = 0;
    bool loopAssist = false;
};

LengthDecision transitionLength (const LengthInputs& in);

// The plan kind 0..8 when no released selection names one.
int fallbackPlanKind (bool bassPresent, double introBarsB, double keyDistance);

// What turns a planned stem blend into an equaliser blend.
struct StemVetoInputs
{
    double renderScore = 1.0; // the render check of the planned curves, 0..1
    double densityA = 0.0;    // mid plus high band at each playhead, 0..2
    double densityB = 0.0;
    double callbackLoad = 0.0; // the audio callback's peak load, 0..1
};

struct StemVetoes
{
    bool render = false;  // clipping or a dip in the summed excerpt
    bool density = false; // dense over dense
    bool cpu = false;     // the callback is near its limit

    bool any() const { return render || density || cpu; }
};

StemVetoes stemVetoes (const StemVetoInputs& in);

// Stems blend only when both decks' stems are there and sound right, the user allows them
// (blend mode 1 is equalisers only) and nothing vetoed them.
bool chooseStemBlend (bool stemsUsable, int blendMode, const StemVetoes& vetoes);
} // namespace automix
