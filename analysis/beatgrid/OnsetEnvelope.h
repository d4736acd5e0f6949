#pragma once

#include "analysis/beatgrid/Cancel.h"
#include "analysis/beatgrid/Input.h"
#include "analysis/beatgrid/SampleBuffer.h"

#include <cstdint>
#include <vector>

class AnalysisWorkers;

namespace beatgrid
{
// Working rate of every stage except the kick detector.
constexpr double trackerSampleRate = 22050.0;

// Onset curves of one track at a 256-sample hop; lives for one tracker run.
struct OnsetEnvelope
{
    std::vector<float> frameTimes; // centre of each frame's 2048-sample window, seconds
    std::vector<float> envelope;   // combined onset curve, 0..4
    std::vector<float> low;        // normalised band up to 180 Hz, 0..4
    std::vector<float> mid;        // normalised band 180..800 Hz, 0..4
    std::vector<float> high;       // normalised band 800..8000 Hz, 0..4
    double framesPerSecond = 0.0;

    int frameCount() const { return (int)envelope.size(); }
};

// Linear interpolation to 22050 Hz without a low-pass (a copy when already at that rate).
// The functions that take workers share their loops with them (null: this thread alone); the
// results do not depend on it.
SampleBuffer resampleToTrackerRate (const float* samples, int count, double sampleRate,
                                    const CancelQuery& cancel = {}, AnalysisWorkers* workers = nullptr);

OnsetEnvelope computeOnsetEnvelope (const float* samples, int count, double sampleRate,
                                    const CancelQuery& cancel = {}, AnalysisWorkers* workers = nullptr);

std::vector<float> normaliseBand (const std::vector<float>& values, int halfWindow);

// Seed tempo by autocorrelation over a 0.25 BPM grid; 0 when nothing could be scored.
double scanTempo (const std::vector<float>& envelope, double framesPerSecond, double minBpm, double maxBpm,
                  const CancelQuery& cancel = {}, AnalysisWorkers* workers = nullptr);

// Value of a curve laid on the envelope's frames at a time; 0 outside the frames.
double sampleAt (const OnsetEnvelope& onsets, const std::vector<float>& curve, double timeSec);

// Interpolated quantile; 0 for an empty float list, +infinity for an empty double list.
float quantile (std::vector<float> values, double q);
double quantile (std::vector<double> values, double q);
} // namespace beatgrid
