#pragma once

// The classic engine's candidate gate: every cue-out of the outgoing track against every cue-in
// of the incoming one, each length, type and common tempo, scored; the best five are refined by
// the render prediction and the composite, and the winner is released when its final score
// reaches the gate. Pure; any thread.

#include "automix/CuePoints.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace automix
{
struct CandidateSelection
{
    int released = 0;
    double cueOutA = 0.0;
    double cueInB = 0.0;
    int lengthBars = 0;
    int transitionType = 0;
    double planningScore = 0.0;
    double renderScore = 0.0;
    double finalScore = 0.0;
    juce::String reason;
};

// Length in bars for a transition timed by the incoming intro alone.
int lengthForIntroBars (double introBars);

CandidateSelection selectTransitionCandidate (const TrackCueData& a, const TrackCueData& b,
                                              const std::vector<int>& lengths, double stretchTolerance,
                                              bool stemsBoth, double gate);
} // namespace automix
