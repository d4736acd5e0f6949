#pragma once

// Everything stored about one track's analysis, read in one operation for deck loads and the
// waveform and power reads. A plain value; each field keeps the stated default when the row it
// comes from is missing.

#include "core/AnalysisStructures.h"

#include <juce_core/juce_core.h>

struct TrackAnalysisSnapshot
{
    static constexpr double unset = -1.0;

    bool analysed = false; // also true after a failed analysis
    double bpm = 0.0;
    double firstBeat = 0.0;
    double confidence = unset;
    double firstDownbeat = unset;
    double barOrigin = unset;
    double downbeatConfidence = unset;
    int analysisVersion = 0;
    juce::String key;
    juce::MemoryBlock waveformBlob;
    AnalysisStructures analysisStructures;

    // The grid was saved by the user (or, in a database from before the grid's source was
    // recorded, has a confidence of 1 or more): a new analysis keeps it.
    bool userGrid = false;
};
