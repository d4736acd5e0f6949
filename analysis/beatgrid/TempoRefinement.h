#pragma once

#include "analysis/beatgrid/Cancel.h"
#include "analysis/beatgrid/Input.h"

#include <vector>

class AnalysisWorkers;

namespace beatgrid
{
// Complex-domain onset function of the bins up to 250 Hz, one value per 256-sample hop.
struct ComplexOnset
{
    std::vector<float> values;
    double framesPerSecond = 0.0;
};

// Mean resultant length of the times folded onto one beat, 0..1.
double phaseCoherence (const std::vector<double>& times, double bpm);

// Tempo that lines the strongest kicks up best within ±3 %; 0 when none is convincing. Workers
// share the scan (null: this thread alone); the result does not depend on it.
double refineTempoFromKicks (const std::vector<double>& kickTimes, double bpm, double minBpm, double maxBpm,
                             const CancelQuery& cancel = {}, AnalysisWorkers* workers = nullptr);

// Workers share the frame loop (null: this thread alone); the result does not depend on it.
ComplexOnset computeComplexOnset (const float* samples, int count, double sampleRate,
                                  const CancelQuery& cancel = {}, AnalysisWorkers* workers = nullptr);

// Tempo within ±1.5 % that lines the onset peaks up best; the input when too little material.
double refineTempoFromPeaks (const ComplexOnset& onset, double bpm, double& coherence,
                             const CancelQuery& cancel = {}, AnalysisWorkers* workers = nullptr);

std::vector<int> dynamicBeatPath (const std::vector<float>& values, double periodFrames, double alpha,
                                  double tightness, const CancelQuery& cancel = {});

// Grid phase in seconds within one beat, or -1 when the path is too short or too scattered.
double phaseFromBeatPath (const ComplexOnset& onset, double bpm, double durationSec,
                          const CancelQuery& cancel = {});
} // namespace beatgrid
