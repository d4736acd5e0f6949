#pragma once

// Track analysis: the records one analysis produces. The analysis thread fills a Result and
// hands it to its result callback; the library copies it by value into its own tasks and
// stores it. The waveform inside is shared, never copied.
//
// The engine itself (its thread and job queue) joins this class later; for now it holds the
// nested record types only.

#include "analysis/WaveformData.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class AnalysisEngine
{
public:
    // Stored analyses with a lower version are outdated and queued again.
    static constexpr int currentAnalysisVersion = 27;

    // A beat of the grid that was confirmed in the audio.
    struct BeatAnchor
    {
        double time = 0.0;
        double beatIndex = 0.0;
        double confidence = 0.0;
        bool isDownbeat = false;
        bool isOrigin = false;
    };

    // A labelled span counted in beats.
    struct BeatSpan
    {
        juce::String label;
        double startBeat = 0.0;
        double lengthBeats = 0.0;
        double confidence = 0.0;
    };

    // A song structure region in seconds.
    struct StructureRegion
    {
        static constexpr int vocalKind = 2;

        int kind = 0;
        double start = 0.0;
        double end = 0.0;
        double confidence = 0.0;
        juce::String label;
    };

    enum TempoClass
    {
        steadyTempo = 0,
        driftingTempo = 1,
        variableTempo = 2
    };

    // The default-constructed record is also what a failed analysis leaves.
    struct Result
    {
        bool ok = false;
        int analysisVersion = currentAnalysisVersion;
        double bpm = 0.0;
        double firstBeat = 0.0;
        double confidence = 0.0;
        double firstDownbeat = -1.0;
        double barOrigin = -1.0;
        double downbeatConfidence = 0.0;
        std::vector<BeatAnchor> beatAnchors;
        int tempoClass = steadyTempo;
        double anchorCoverage = 0.0;
        double tempoDrift = 0.0;
        double tempoVariability = 0.0;
        std::vector<BeatSpan> beatSpans;
        std::vector<StructureRegion> structures;
        juce::String key;
        std::shared_ptr<const WaveformData> waveform;
        juce::String error;
    };
};
