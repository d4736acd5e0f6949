/*
 * Recommends how to mix two tracks and how far to rely on it. recommendTransition gathers grid,
 * phrase, structure, key and stem evidence into a confidence. It then picks level 0, a stem mix,
 * level 1, an equaliser mix, or level 2 with the obstacles as its label. The level it returns is
 * the number safetyLevelName turns into display text.
 */
#include "automix/TransitionRecommendation.h"

#include "automix/AutoMixMath.h"
#include "automix/CandidateScoring.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
constexpr double fullKeyDistance = 3.0;
constexpr double noDownbeatGrid = 0.15;
constexpr double phraseWithDownbeats = 0.7, phraseWithout = 0.3;
constexpr double unknownStructure = 0.6;
constexpr double stemsValue = 0.8, noStemsValue = 0.0;
constexpr double tempoScale = 0.06;
constexpr double unknownEnergy = 0.7;
constexpr double neutralSubScore = 0.7;
constexpr double stemScoreWithStems = 0.8, stemScoreWithout = 0.6;
constexpr int topTier = 4;
constexpr double stemDropConfidence = 0.8;
constexpr double minStemDropScore = 0.5;
constexpr double minHarmonicFit = 0.25;
} // namespace

TransitionRecommendation recommendTransition (const TransitionInputs& in)
{
    TransitionRecommendation r;
    // A key cost of 1.5 scores 0.5, and a cost of 3 scores 0.
    const double keyScore = clamp01 (1.0 - in.keyCost / fullKeyDistance);
    const bool downbeats = in.downbeatA && in.downbeatB;
    // A negative confidence means unknown and takes a default, while 0 counts as a real
    // measurement. The default is 0.7 with downbeats on both decks and 0.3 otherwise.
    const double phrase =
        in.phraseConfidence >= 0.0 ? in.phraseConfidence : (downbeats ? phraseWithDownbeats : phraseWithout);
    const double structure = in.structureConfidence >= 0.0 ? in.structureConfidence : unknownStructure;

    // The values are positional, so their order must match what transitionConfidence expects. The
    // weaker deck sets the beat and downbeat entries.
    const std::array<double, 6> values{ std::min (in.beatConfidenceA, in.beatConfidenceB),
                                        downbeats ? std::min (in.downbeatConfidenceA, in.downbeatConfidenceB)
                                                  : noDownbeatGrid,
                                        phrase,
                                        structure,
                                        keyScore,
                                        in.stemsBoth ? stemsValue : noStemsValue };
    const auto conf = transitionConfidence (values, in.gridsConfirmed, in.downbeatsBoth);
    r.confidence = conf.confidence;
    // A confidence that is not finite counts as 0 for the stem threshold, while the result keeps
    // the value as returned.
    const double c = std::isfinite (conf.confidence) ? conf.confidence : 0.0;

    // Each condition has a matching reason further down, so the level 2 label is never empty.
    if (in.gridA && in.gridB && in.downbeatA && in.downbeatB && in.tempoInRange)
    {
        // A stem mix needs stems on both decks, the top tier and a confidence of at least 0.8;
        // missing one of them leaves the equaliser mix.
        if (in.stemsBoth && conf.tier == topTier && c >= stemDropConfidence)
        {
            // Also positional. A tempo error of 0.03 scores 0.5 and one of 0.06 scores 0; unknown
            // harmony falls back to the key score.
            const std::array<double, numSubScores> subs{ phrase,
                                                         structure,
                                                         in.harmonicFit >= 0.0 ? in.harmonicFit : keyScore,
                                                         clamp01 (1.0 - in.bpmError / tempoScale),
                                                         in.energyFit >= 0.0 ? in.energyFit : unknownEnergy,
                                                         neutralSubScore,
                                                         neutralSubScore,
                                                         neutralSubScore,
                                                         neutralSubScore,
                                                         in.stemsBoth ? stemScoreWithStems
                                                                      : stemScoreWithout };
            const double score = transitionScore (subs, {}, false);
            // A score of -1 is treated as no score and does not count as weak; exactly 0.5 still
            // passes.
            const bool weakScore = score != -1.0 && score < minStemDropScore;
            // Unknown harmony, a negative value, cannot block the stem mix; a known fit below 0.25
            // does so even when the score is good.
            const bool weakHarmony = in.harmonicFit >= 0.0 && in.harmonicFit < minHarmonicFit;
            if (weakScore || weakHarmony)
            {
                r.level = 1;
                r.label = "EQ-Blend";
            }
            else
            {
                r.level = 0;
                r.label = "Stem-Drop";
            }
        }
        else
        {
            r.level = 1;
            r.label = "EQ-Blend";
        }
        return r;
    }

    // Collects every obstacle instead of stopping at the first, so the label can list several,
    // separated by commas.
    juce::StringArray reasons;
    if (!in.gridA)
        reasons.add ("A: kein Grid");
    if (!in.gridB)
        reasons.add ("B: kein Grid");
    if (!in.downbeatA)
        reasons.add ("A: kein Downbeat");
    if (!in.downbeatB)
        reasons.add ("B: kein Downbeat");
    // The text contains a non-ASCII letter, which a plain char literal would not carry correctly
    // into a juce::String.
    if (!in.tempoInRange)
        reasons.add (juce::String::fromUTF8 ("BPM außer Reichweite"));
    r.level = 2;
    r.label = reasons.joinIntoString (", ");
    return r;
}

// Levels outside 0 to 2 give an empty string.
juce::String safetyLevelName (int level)
{
    switch (level)
    {
    case 0:
        return "Stem-Beatmatch";
    case 1:
        return "EQ-Beatmatch";
    case 2:
        return "Sicherer Crossfade";
    default:
        return {};
    }
}
} // namespace automix
