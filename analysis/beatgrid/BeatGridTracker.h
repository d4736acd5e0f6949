#pragma once

// The classic beat-grid tracker: turns a track's mono samples into tempo, grid phase, grid
// confidence, first downbeat and the strongest kick times. Stages, in the order the entry
// runs them: onset envelope and seed tempo (OnsetEnvelope), beat tracking and grid fit
// (BeatTracking), kick events (KickEvents), tempo refinements and beat-path phase
// (TempoRefinement), phase checks, prior comparison and downbeat (PhaseChecks).
//
// Everything is a pure function on the calling thread (the analysis thread); nothing is
// shared or kept between calls. Long loops ask the caller's cancel query, so a running
// analysis of a four-hour track stops within milliseconds when the thread is asked to exit.

#include "analysis/beatgrid/Cancel.h"
#include "analysis/beatgrid/KickEvents.h"
#include "analysis/beatgrid/OnsetEnvelope.h"
#include "analysis/beatgrid/PhaseChecks.h"
#include "analysis/beatgrid/TempoRefinement.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace beatgrid
{
struct Result
{
    double bpm = 0.0;
    double firstBeat = 0.0; // grid phase, 0 <= firstBeat < 60 / bpm
    double confidence = 0.0;
    double firstDownbeat = -1.0;
    double downbeatConfidence = 0.0;
    double lowBandPhase = -1.0;
    double lowBandConfidence = 0.0;
    std::vector<double> kickTimes; // strongest 30 % of the kicks, in time order
    bool ok = false;
    juce::String error; // empty on success
};

// What the tracker finds before it looks at the prior: the onset curves, the grid tempo folded
// into the window and the kicks. A failure ends it with the entry's error text.
struct Groundwork
{
    SampleBuffer signal; // at trackerSampleRate
    double duration = 0.0;
    OnsetEnvelope onsets;
    double seed = 0.0;
    double intercept = 0.0;
    double tempo = 0.0;
    KickEvents kicks;
    ComplexOnset complexOnset;
    LowBandLevels lowBand;
    juce::String error; // empty when the tracker goes on
};

// The stages that do not depend on each other run side by side on the workers (null: one after
// the other on this thread); the results are the same either way.
Groundwork prepare (const float* samples, int count, double sampleRate, double minBpm, double maxBpm,
                    const CancelQuery& cancel = {}, AnalysisWorkers* workers = nullptr);

// A prior counts only when priorFirstBeat >= 0 and priorBpm > 0. Workers share the tempo scans
// (null: this thread alone); the result is the same either way.
Result finish (const Groundwork& groundwork, double minBpm, double maxBpm, double priorFirstBeat,
               double priorBpm, const CancelQuery& cancel = {}, AnalysisWorkers* workers = nullptr);

// prepare, then finish.
Result analyse (const float* samples, int count, double sampleRate, double minBpm, double maxBpm,
                double priorFirstBeat, double priorBpm, const CancelQuery& cancel = {},
                AnalysisWorkers* workers = nullptr);
} // namespace beatgrid
