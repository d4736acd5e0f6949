#pragma once

// What an analysis knows beyond tempo, grid and key: the confirmed beat anchors, the tempo
// statistics, beat spans and structure regions. Stored per track as one positional JSON array
// in analysis_structures; the text may come from older releases or be damaged, so reading it
// never throws and every record passes through sanitised() on its way in and out.

#include "core/AnalysisResult.h"

#include <juce_core/juce_core.h>

#include <vector>

struct AnalysisStructures
{
    // The newest document layout; 1 and 2 are still read but never carry structure regions.
    static constexpr int currentFormat = 3;
    static constexpr int oldestFormat = 1;

    static constexpr int maxBeatAnchors = 1'000'000;
    static constexpr int maxBeatSpans = 100'000;
    static constexpr int maxStructures = 100'000;
    static constexpr int maxSpanLabelLength = 128;
    static constexpr int maxStructureLabelLength = 64;
    static constexpr int maxStructureKind = 10;
    static constexpr int maxTempoClass = 2;
    static constexpr double maxSeconds = 2'678'400.0; // 31 days
    static constexpr double maxBeatIndex = 10'000'000.0;
    static constexpr double maxTempoDrift = 1000.0;
    static constexpr size_t maxJsonBytes = 64 * 1024 * 1024;

    std::vector<BeatAnchor> beatAnchors;
    int tempoClass = 0;
    double anchorCoverage = 0.0;
    double tempoDrift = 0.0;
    double tempoVariability = 0.0;
    std::vector<BeatSpan> beatSpans;
    std::vector<StructureRegion> structures;

    // The fields of the same names taken from one analysis.
    static AnalysisStructures fromResult (const AnalysisResult& result);

    // Never throws; the empty record for anything that is not a document of format 1..3.
    static AnalysisStructures fromJson (const juce::String& text);
    // True when stored JSON text may go to the framework's parser: within the size limit, valid
    // UTF-8, not nested deeper than ours and without numbers that overflow the parser.
    static bool isSafeToParse (const juce::String& text);
    juce::String toJson() const;

    // A copy with every value in range, bad entries dropped and the lists in order.
    AnalysisStructures sanitised() const;
};
