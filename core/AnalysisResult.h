#pragma once

// The records an analysis produces. They live below the analysis, the library and the audio
// engine, so that storing or showing a result does not pull in the engine that makes it;
// AnalysisEngine keeps its nested names for them.

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class WaveformData;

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
struct AnalysisResult
{
    // Stored analyses with a lower version are outdated and queued again.
    static constexpr int currentVersion = 27;

    bool ok = false;
    int analysisVersion = currentVersion;
    double bpm = 0.0;
    double firstBeat = 0.0;
    double confidence = 0.0;
    double firstDownbeat = -1.0;
    double barOrigin = -1.0;
    double downbeatConfidence = 0.0;
    double durationSeconds = 0.0; // the file's length as the analysis read it; 0 when it read none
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
