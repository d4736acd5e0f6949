#pragma once

// Generated tracks from a script: a tempo, a lead-in before the first downbeat and a list of
// parts (intro, main part, breakdown without bass, build-up, drop, outro) counted in bars, each
// with a chord of known root, and the bar where the bass enters. The audio goes through the
// real analysis (written to a WAV file, then AnalysisEngine::analyseFile), which gives the
// track's grid, key and WaveformData; the result is ready to install on a Deck.

#include "analysis/AnalysisEngine.h"
#include "core/LoadedTrack.h"

#include <array>
#include <memory>
#include <vector>

namespace kelvotest
{
enum class PartKind
{
    silence,
    intro,     // kick and hats, quiet pad
    main,      // kick, bass, pad and hats at a medium level
    breakdown, // pad alone: no bass, no kick
    buildUp,   // pad, hats and a rising noise roll, no bass
    drop,      // everything at full level
    outro      // kick and hats
};

struct ScriptPart
{
    PartKind kind = PartKind::main;
    int bars = 16;
    int chordRoot = 0; // pitch class of the pad chord and the bass note
    bool minor = false;
    bool vocal = false; // a sung-like line over the part
};

struct TrackScript
{
    double bpm = 128.0;
    double sampleRate = 44100.0;
    double leadIn = 0.5;      // seconds of silence before the first downbeat
    double tailSeconds = 0.5; // silence after the last bar
    std::vector<ScriptPart> parts;
    int bassEntersBar = -1;  // -1: the bass plays in main parts and drops only
    double noiseLevel = 1.0; // scales the noise voices (hats and riser); 0 gives a calm track
    unsigned seed = 1;
};

struct ScriptedTrack
{
    TrackScript script;
    std::vector<int> partFirstBar; // bar index of each part from the first downbeat
    int totalBars = 0;
    std::shared_ptr<LoadedTrack> track;
    AnalysisEngine::Result analysis;

    double barSeconds() const { return 240.0 / script.bpm; }
    double barTime (int bar) const { return script.leadIn + bar * barSeconds(); }
};

// The mono audio of a script.
std::vector<float> renderScript (const TrackScript& script);
// The same audio as four stems (vocals, drums, bass, melody) that add up to it.
std::array<std::vector<float>, 4> renderScriptStems (const TrackScript& script);

// Renders, analyses and packs the track (grid values and waveform from the analysis). The file
// lands in the given folder. A failed analysis leaves analysis.ok false.
ScriptedTrack makeScriptedTrack (const TrackScript& script, const juce::File& folder,
                                 std::int64_t trackId = 1);

// A LoadedTrack of the given samples with a hand-made grid (no analysis).
std::shared_ptr<LoadedTrack> makeLoadedTrack (const std::vector<float>& mono, double sampleRate, double bpm,
                                              double firstBeat, double firstDownbeat);

// The typical club track: 16 intro, 32 main, 16 breakdown, 8 build-up, 32 drop, 16 outro bars.
TrackScript clubScript (double bpm = 128.0, unsigned seed = 1);
} // namespace kelvotest
