#pragma once

// Figures that rate the shown set: harmony, flow, variety, energy, danceability and an overall
// quality, with a few counts and verdict words. Worked out afresh on every call from the rows;
// message thread (the verdicts are translated).

#include "analysis/PowerScore.h"
#include "setcreator/SetPlanner.h"
#include "ui/setcreator/SetCandidateList.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

struct SetMetrics
{
    int trackCount = 0;
    double totalMinutes = 0.0;
    double averageBpm = 0.0;
    double averageEnergy = 0.0;
    juce::String dominantKey;
    int harmony = 0;
    juce::String harmonyVerdict;
    int keyClashes = 0;
    int duplicates = 0;
    int energy = 0;
    int danceability = 0;
    int flow = 0;
    int variety = 0;
    int quality = 0;
    bool contributorsComplete = false;
    juce::String artistVariety;
};

namespace setcreator
{
// Adjacent keys this far apart or more count as a clash.
inline constexpr double keyClashDistance = 2.5;

// Rows whose candidate index lies outside the list are left out.
SetMetrics computeMetrics (const std::vector<setplan::Row>& rows, const SetCandidateList& candidates,
                           const std::map<juce::int64, power::Contributors>& contributors);

// The overall quality from its parts; danceability and energy count as 50 while incomplete.
int qualityFigure (int flow, int harmony, int variety, int danceability, int energy,
                   bool contributorsComplete, int keyClashes, int duplicates);

// The set report's five lines.
juce::String setReportText (const SetMetrics& metrics);

// "24 Tracks  ·  92:10  ·  Ø 124.5 BPM  ·  Score 78"; empty for an empty set.
juce::String footerSummary (const SetMetrics& metrics);

// Why a planned set stayed below its length, translated; empty when it did not.
juce::String shortfallNote (setplan::Shortfall shortfall);
} // namespace setcreator
