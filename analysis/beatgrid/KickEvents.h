#pragma once

#include "analysis/beatgrid/Cancel.h"
#include "analysis/beatgrid/Input.h"

#include <cstdint>
#include <vector>

class AnalysisWorkers;

namespace beatgrid
{
// Mel-spectrogram onset strength at the file's own rate, with the level below 130 Hz beside it.
struct KickOnsetStrength
{
    std::vector<float> onset;  // median dB rise across the mel bands
    std::vector<float> lowSum; // sum of FFT magnitudes up to 130 Hz
    double framesPerSecond = 0.0;
};

struct KickEvents
{
    std::vector<int32_t> frames;  // frame of each kick (the valley before its onset peak)
    std::vector<float> strengths; // lowSum at that frame
    double framesPerSecond = 0.0;
};

constexpr int melBandCount = 128;
constexpr int melBinCount = 1025;

// Workers share the frame loops (null: this thread alone); the result does not depend on it.
KickOnsetStrength computeKickOnsetStrength (const float* samples, int count, double sampleRate,
                                            const CancelQuery& cancel = {},
                                            AnalysisWorkers* workers = nullptr);

// Slaney-scale triangles with area normalisation; melBandCount rows of melBinCount weights.
std::vector<float> melFilterBank (double sampleRate, double maxHz);

std::vector<int> pickPeaks (const std::vector<float>& values, int preMax, int postMax, int preAvg,
                            int postAvg, float delta, int wait);
std::vector<int> findValleys (const std::vector<float>& values);

KickEvents detectKicks (const float* samples, int count, double sampleRate, const CancelQuery& cancel = {},
                        AnalysisWorkers* workers = nullptr);

// Times in seconds of the kicks whose strength reaches the given quantile, in kick order.
std::vector<double> kickTimes (const KickEvents& kicks, double q);
} // namespace beatgrid
