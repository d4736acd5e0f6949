#pragma once

#include "analysis/beatgrid/OnsetEnvelope.h"

#include <vector>

namespace beatgrid
{
// Where the energy below 80 Hz rises, folded onto one beat.
struct LowBandPhase
{
    double phase = -1.0; // seconds, -1 when none
    double confidence = 0.0;
    double resultant = 0.0;
    double secondHarmonic = 0.0;
    double segmentAgreement = 0.0;
    int strongCount = 0;
};

// The densest cluster of kick times folded onto one beat.
struct KickPhase
{
    double phase = -1.0;
    double confidence = 0.0;
    int support = 0;
};

// Mean onset curves on a grid, and of the envelope half a beat off it.
struct GridProfile
{
    double onBeat = 0.0;
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
    double offBeat = 0.0;
};

struct PhaseDecision
{
    enum Code
    {
        noPrior = 0,
        phasesAgree = 1,
        newPhaseKept = 2,
        priorAdopted = 3,
        unresolved = 4
    };

    double phase = 0.0;
    bool usePrior = false;
    bool conflict = false;
    double confidence = 1.0; // multiplier for the grid confidence
    double distance = 0.0;
    double newLateness = 0.0;
    double priorLateness = 0.0;
    int code = noPrior;
};

// x reduced into (-P/2, P/2].
double circularDifference (double x, double period);
// x reduced into [0, P).
double wrapPhase (double x, double period);

LowBandPhase analyseLowBandPhase (const float* samples, int count, double sampleRate, double bpm,
                                  const CancelQuery& cancel = {});

// The low band's level block by block: the half of the low-band phase that needs no tempo, so
// that it can be worked out before the tempo is known. Empty when the signal is too short or
// the work was cancelled.
struct LowBandLevels
{
    std::vector<double> levels;
    int blockLength = 0;
    double sampleRate = 0.0;
};
LowBandLevels lowBandLevels (const float* samples, int count, double sampleRate,
                             const CancelQuery& cancel = {});
// The low-band phase at bpm from those levels; analyseLowBandPhase is the two in a row.
LowBandPhase lowBandPhase (const LowBandLevels& levels, double bpm);

KickPhase kickPhaseConsensus (const std::vector<double>& kickTimes, double bpm, double referencePhase,
                              const CancelQuery& cancel = {});

GridProfile gridProfile (const OnsetEnvelope& onsets, double phase, double bpm, double durationSec);

PhaseDecision comparePriorPhase (double newPhase, double priorPhase, const LowBandPhase& lowBand, double bpm,
                                 double priorBpm);
PhaseDecision settlePriorPhase (PhaseDecision decision, double newPhase, double priorPhase,
                                const GridProfile& atNew, const GridProfile& atPrior, double bpm,
                                double priorBpm);

// The downbeat choice worked through: per beat its weighted band onset e, the low band at the
// beat before (x) and its score e + 0.28 max(e - x, 0); the mean score of each bar position; the
// position with the strictly highest mean (the first on a tie), the best of the other three and
// the confidence (best - max(runner-up, 0)) / best. All zero below 12 beats.
struct DownbeatScores
{
    std::vector<double> onset, lowBefore, score;
    double means[4] = {};
    int best = 0;
    double runnerUp = 0.0;
    double confidence = 0.0;
};
DownbeatScores scoreDownbeats (const std::vector<double>& beats, const OnsetEnvelope& onsets,
                               const std::vector<float>& low, const std::vector<float>& mid,
                               const std::vector<float>& high);

// Index 0..3 within the first four beats at which bars start.
int chooseDownbeat (const std::vector<double>& beats, const OnsetEnvelope& onsets,
                    const std::vector<float>& low, const std::vector<float>& mid,
                    const std::vector<float>& high, double* confidence);
int findSustainedBassStart (const std::vector<double>& beats, const OnsetEnvelope& onsets,
                            const std::vector<float>& low, bool* found);
} // namespace beatgrid
