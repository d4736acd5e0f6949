#pragma once

// Checks a finished grid against the audio: confirms beats whose onset lies near the grid
// (the anchors) and measures how steady the tempo is. Pure function on the analysis thread.

#include "analysis/AnalysisEngine.h"

#include <vector>

// Clears and fills beatAnchors, tempoClass, anchorCoverage, tempoDrift and tempoVariability
// (and empties beatSpans and structures) from the grid in result. Frame j of novelty lies at
// j / frameRate + frameTimeOffset seconds.
void computeBeatAnchors (AnalysisEngine::Result& result, double durationSec,
                         const std::vector<float>& novelty, double frameRate, double frameTimeOffset);

// Value at rank (count - 1) * q of the sorted values, interpolated; 0 for an empty list.
double quantile (std::vector<double> values, double q);
