#pragma once

// How safely two tracks can be mixed: a stem blend (0), an equaliser blend (1) or a safe
// crossfade without beat sync (2), with a confidence and a short label for the log. Pure.

#include <juce_core/juce_core.h>

namespace automix
{
struct TransitionInputs
{
    bool gridA = false;
    bool gridB = false;
    bool downbeatA = false;
    bool downbeatB = false;
    bool tempoInRange = false;
    double keyCost = 0.0;
    bool stemsBoth = false;
    double beatConfidenceA = 0.0;
    double beatConfidenceB = 0.0;
    double downbeatConfidenceA = 0.0;
    double downbeatConfidenceB = 0.0;
    bool gridsConfirmed = false;
    bool downbeatsBoth = false;
    double structureConfidence = -1.0; // negative: unknown
    double phraseConfidence = -1.0;    // negative: unknown
    double harmonicFit = -1.0;         // negative: unknown
    double bpmError = 0.0;
    double energyFit = -1.0; // negative: unknown
};

struct TransitionRecommendation
{
    int level = 2;
    double confidence = 0.0;
    juce::String label;
};

TransitionRecommendation recommendTransition (const TransitionInputs& in);
juce::String safetyLevelName (int level);
} // namespace automix
