#pragma once

// The power score: how driving and intense a track is, 0..1, shown as a level 1..10. Computed
// from a track's WaveformData, tempo and duration only (no audio), as a pure function; the
// library runs it on its thread when it stores an analysis and when a panel asks.

#include "analysis/WaveformData.h"

#include <array>
#include <cstdint>
#include <vector>

namespace power
{
// Stored scores carry this version; older ones are computed again.
inline constexpr int scoreVersion = 2;

inline constexpr int contributorCount = 9;

// Each value 0..1; the weights are their shares of the score.
struct Contributors
{
    float energy = 0.0f;
    float bassWeight = 0.0f;
    float kickDensity = 0.0f;
    float highActivity = 0.0f;
    float progression = 0.0f;
    float impact = 0.0f;
    float danceability = 0.0f;
    float compression = 0.0f;
    float brightness = 0.0f;

    std::array<float, contributorCount> values() const noexcept;
};

inline constexpr std::array<double, contributorCount> contributorWeights{ 0.22, 0.18, 0.14, 0.14, 0.10,
                                                                          0.10, 0.05, 0.05, 0.02 };

struct Result
{
    double score = 0.0;
    int level = 0; // 1..10; 0 only for an empty overview
    float confidence = 0.0f;
    Contributors contributors;
};

// bpm <= 0 when the track has no tempo; durationSeconds as given by waveformDuration.
Result computeContributors (const WaveformData& waveform, double bpm, double durationSeconds);

// The duration every caller passes: overview points / overviewRate, 0 without a positive rate.
double waveformDuration (const WaveformData& waveform);

// clamp (score, 0, 1) * 9 rounded half away from zero, plus 1.
int levelFromScore (double score);

// Building blocks of the score.
float tempoSuitability (double bpm);
float quantile (const std::vector<std::uint8_t>& bytes, double fraction);
float kickRegularity (const std::vector<float>& kickTimes, double bpm);
} // namespace power
