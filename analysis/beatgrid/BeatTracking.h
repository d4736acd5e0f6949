/*
 * Declares the steps from an onset curve to a beat grid: peaks are picked, beat sequences are
 * followed through them and scored, and straight lines are fitted to the beat times. A fit gives
 * the time of beat i as intercept + slope * i, so at 120 BPM the slope is 0.5. An omitted cancel
 * query never stops the work.
 */
#pragma once

#include "analysis/beatgrid/OnsetEnvelope.h"

#include <limits>
#include <vector>

namespace beatgrid
{
struct LineFit
{
    double intercept = 0.0; // fitted time of beat index 0
    double slope = 0.0;     // seconds per beat
    bool valid = false;
};

// A default-constructed run covers no beats: lastIndex lies below firstIndex, and both residuals
// are infinite, so that a search for the smallest residual prefers a finite one.
struct RunFit
{
    double intercept = 0.0;
    double slope = 0.0;
    bool valid = false;
    int firstIndex = 0;
    int lastIndex = -1;
    int inlierCount = 0;
    int runLength = 0;
    double medianResidual = std::numeric_limits<double>::infinity();
    double p90Residual = std::numeric_limits<double>::infinity();
};

struct GridFit
{
    double intercept = 0.0;
    double slope = 0.0;
    bool useFit = false; // the refined run replaces the plain regression
};

std::vector<int> pickOnsetPeaks (const std::vector<float>& envelope, double framesPerSecond,
                                 double threshold);

// Beat times (ascending, within 0..duration) from the strongest of many seeded two-way follows.
std::vector<double> trackBeats (const OnsetEnvelope& onsets, double bpm, double durationSec,
                                const CancelQuery& cancel = {});

std::vector<double> followBeats (double seedSec, int direction, const std::vector<double>& peakTimes,
                                 const std::vector<double>& peakStrengths, double bpm, double durationSec);

double scoreBeatSequence (const std::vector<double>& beats, const OnsetEnvelope& onsets, double bpm,
                          double durationSec);

LineFit fitLine (const std::vector<double>& beatTimes, const std::vector<int>& indices);
RunFit refineRunFit (const LineFit& candidate, const std::vector<double>& beatTimes, double period);
GridFit fitGrid (const std::vector<double>& beatTimes, double bpm, const CancelQuery& cancel = {});

double gridConfidence (const std::vector<double>& beats, const OnsetEnvelope& onsets, double bpm);
} // namespace beatgrid
