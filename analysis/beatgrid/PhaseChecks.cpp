#include "analysis/beatgrid/PhaseChecks.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace beatgrid
{
namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
constexpr double tiny = 1e-15;

// Low-band phase
constexpr double minLowBandSeconds = 8.0;
constexpr double blockSeconds = 0.005;
constexpr int minBlocks = 200;
constexpr double lowPassHz = 80.0;
constexpr double countedFrom = 0.15;
constexpr double countedTo = 0.85;
constexpr double segmentBeats = 32.0;
constexpr int minSegments = 3; // S must exceed 2
constexpr int maxSegments = 8;
constexpr int minOnsets = 24;
constexpr double strongQuantile = 0.7;
constexpr int minStrongOnsets = 24;
constexpr int minStrongPerSegment = 8;
constexpr int minCountedSegments = 3;
constexpr double agreeBeats = 0.1;
constexpr double minResultant = 0.3;
constexpr double minAgreement = 0.7;
constexpr double harmonicLimit = 0.6;
constexpr double harmonicResultant = 0.35;
constexpr double agreementWeight = 0.35;

// Kick phase
constexpr int minKickPhases = 12;
constexpr double clusterBeats = 0.11;
constexpr double spreadEpsilon = 1e-12;
constexpr double minFraction = 0.28;
constexpr double minDominance = 0.6;
constexpr double minKickResultant = 0.9;
constexpr double maxKickSpreadBeats = 0.065;

// Grid profile
constexpr double profileMargin = 1.0;

// Prior comparison
constexpr double agreeBeatsPrior = 0.25;
constexpr double agreeSecondsPrior = 0.13;
constexpr double conflictConfidence = 0.65;
constexpr double settledConfidence = 0.9;
constexpr double sameTempo = 0.004;
constexpr int minStrongForPrior = 23; // more than this
constexpr double graceBeats = 0.2;
constexpr double graceMin = 0.1;
constexpr double graceMax = 0.12;
constexpr double onTimeBeats = 0.06;
constexpr double onTimeSeconds = 0.03;
constexpr double nearLowBandBeats = 0.18;
constexpr double latenessRatio = 2.5;
constexpr double latenessFloor = 0.004;
constexpr double latenessGapBeats = 0.1;

constexpr double minOnBeat = 0.2;
constexpr double weakPriorRatio = 0.25;
constexpr double offBeatRatio = 1.25;
constexpr double strongerOnBeat = 1.3;
constexpr double strongerMid = 1.5;
constexpr double strongerHigh = 1.3;
constexpr double minPriorMid = 0.45;
constexpr double minPriorHigh = 0.35;

// Downbeat
constexpr int minDownbeatBeats = 12;
constexpr int beatsPerBar = 4;
constexpr double downMid = 0.45;
constexpr double downLow = 1.45;
constexpr double downHigh = 0.15;
constexpr double riseWeight = 0.28;

constexpr int minBassBeats = 20;
constexpr double bassReferenceQuantile = 0.9;
constexpr double bassEpsilon = 1e-6;
constexpr double bassStartRatio = 0.55;
constexpr double bassHoldRatio = 0.3;
constexpr int bassHoldBeats = 16;

struct Circle
{
    double c = 0.0, s = 0.0;

    void add (double theta, double weight = 1.0)
    {
        c += weight * std::cos (theta);
        s += weight * std::sin (theta);
    }
    double length() const { return std::sqrt (c * c + s * s); }
    double phase (double period) const
    {
        double p = std::atan2 (s, c) / twoPi * period;
        return p < 0.0 ? p + period : p;
    }
};
} // namespace

double circularDifference (double x, double period)
{
    double d = std::fmod (x + 1.5 * period, period) - 0.5 * period;
    if (d <= -0.5 * period)
        d += period;
    return d;
}

double wrapPhase (double x, double period)
{
    double w = std::fmod (x, period);
    if (w < 0.0)
        w += period;
    return w;
}

LowBandPhase analyseLowBandPhase (const float* x, int n, double sampleRate, double bpm,
                                  const CancelQuery& cancel)
{
    const LowBandPhase none;
    if (x == nullptr || n <= 0 || !std::isfinite (sampleRate) || !(sampleRate > 0.0) ||
        !std::isfinite (bpm) || !(bpm > 0.0) || n < (int)(minLowBandSeconds * sampleRate))
        return none;

    const double period = 60.0 / bpm;
    const int blockLength = std::max ((int)std::lround (blockSeconds * sampleRate), 1);
    const int blocks = n / blockLength;
    if (blocks < minBlocks)
        return none;

    const int g = (int)std::floor (countedFrom * blocks);
    const int l = (int)std::ceil (countedTo * blocks);
    const int spans = (int)std::floor ((double)(l - g) * blockLength / sampleRate / (segmentBeats * period));
    if (spans < minSegments)
        return none;
    const int segments = std::min (spans, maxSegments);

    struct Onset
    {
        double time, weight;
        int segment;
    };
    std::vector<Onset> onsets;

    const double a = std::exp (-twoPi * lowPassHz / sampleRate);
    double v = 0.0, u = 0.0, previousLevel = 0.0;
    for (int i = 0; i < blocks; ++i)
    {
        if (i % (cancelPollInterval * 64) == 0 && isCancelled (cancel))
            return none;

        double energy = 0.0;
        const float* block = x + (size_t)i * blockLength;
        for (int j = 0; j < blockLength; ++j)
        {
            v = (1.0 - a) * block[j] + a * v;
            u = (1.0 - a) * v + a * u;
            energy += u * u;
        }
        const double level = std::sqrt (energy / blockLength);
        const double rise = std::max (level - previousLevel, 0.0);
        previousLevel = level;

        if (i >= g && i < l && rise > 0.0)
        {
            const int segment =
                std::clamp ((int)((double)(i - g) * segments / std::max (l - g, 1)), 0, segments - 1);
            onsets.push_back ({ ((double)i * blockLength + blockLength / 2.0) / sampleRate, rise, segment });
        }
    }
    if (onsets.size() < (size_t)minOnsets)
        return none;

    std::vector<double> strengths;
    for (const auto& o : onsets)
        strengths.push_back (o.weight);
    std::sort (strengths.begin(), strengths.end());
    const double strongThreshold =
        strengths[(size_t)std::floor ((double)(strengths.size() - 1) * strongQuantile)];

    Circle overall, harmonic;
    double totalWeight = 0.0;
    int strong = 0;
    std::vector<Circle> segmentCircle ((size_t)segments);
    std::vector<double> segmentWeight ((size_t)segments, 0.0);
    std::vector<int> segmentStrong ((size_t)segments, 0);
    for (const auto& o : onsets)
    {
        const double theta = twoPi * std::fmod (o.time, period) / period;
        const bool isStrong = o.weight >= strongThreshold;
        overall.add (theta, o.weight);
        harmonic.add (2.0 * theta, o.weight);
        totalWeight += o.weight;
        strong += isStrong ? 1 : 0;
        segmentCircle[(size_t)o.segment].add (theta, o.weight);
        segmentWeight[(size_t)o.segment] += o.weight;
        segmentStrong[(size_t)o.segment] += isStrong ? 1 : 0;
    }
    if (totalWeight <= tiny || strong < minStrongOnsets)
        return none;

    LowBandPhase result;
    result.phase = overall.phase (period);
    result.resultant = overall.length() / totalWeight;
    result.secondHarmonic = harmonic.length() / totalWeight;
    result.strongCount = strong;

    std::vector<double> deviations;
    for (int s = 0; s < segments; ++s)
        if (segmentWeight[(size_t)s] > tiny && segmentStrong[(size_t)s] >= minStrongPerSegment)
            deviations.push_back (std::abs (
                circularDifference (segmentCircle[(size_t)s].phase (period) - result.phase, period)));
    if (deviations.size() < (size_t)minCountedSegments)
        return none;

    const auto agreeing = std::count_if (deviations.begin(), deviations.end(),
                                         [&] (double d) { return d <= agreeBeats * period; });
    result.segmentAgreement = (double)agreeing / (double)deviations.size();
    std::sort (deviations.begin(), deviations.end());
    const double deviation70 =
        deviations[(size_t)std::floor ((double)(deviations.size() - 1) * strongQuantile)];

    const bool accepted = result.resultant >= minResultant && result.segmentAgreement >= minAgreement &&
                          deviation70 <= agreeBeats * period &&
                          !(result.secondHarmonic >= harmonicLimit && result.resultant < harmonicResultant);
    if (!accepted)
        return none;

    result.confidence = std::clamp (
        (agreementWeight * result.segmentAgreement + (1.0 - agreementWeight)) * result.resultant, 0.0, 1.0);
    return result;
}

KickPhase kickPhaseConsensus (const std::vector<double>& kickTimes, double bpm, double referencePhase,
                              const CancelQuery& cancel)
{
    KickPhase result;
    if (!std::isfinite (bpm) || !(bpm > 0.0) || kickTimes.size() < (size_t)minKickPhases)
        return result;

    const double period = 60.0 / bpm;
    std::vector<double> phases;
    for (double t : kickTimes)
        if (std::isfinite (t) && t >= 0.0)
            phases.push_back (wrapPhase (t, period));
    if (phases.size() < (size_t)minKickPhases)
        return result;

    const double tolerance = clusterBeats * period;
    const double reference = wrapPhase (referencePhase, period);
    const int count = (int)phases.size();

    // Every phase against every other: quadratic in the number of kicks.
    std::vector<int> support ((size_t)count);
    int centre = -1;
    double centreSpread = 0.0;
    for (int j = 0; j < count; ++j)
    {
        if (j % cancelPollInterval == 0 && isCancelled (cancel))
            return {};

        int supporters = 0;
        double spread = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double d = std::abs (circularDifference (phases[(size_t)i] - phases[(size_t)j], period));
            if (d <= tolerance)
            {
                ++supporters;
                spread += d;
            }
        }
        support[(size_t)j] = supporters;

        bool better = centre < 0 || supporters > support[(size_t)centre];
        if (!better && supporters == support[(size_t)centre])
        {
            if (spread < centreSpread - spreadEpsilon)
                better = true;
            else if (std::abs (spread - centreSpread) <= spreadEpsilon)
                better = std::abs (circularDifference (phases[(size_t)j] - reference, period)) <
                         std::abs (circularDifference (phases[(size_t)centre] - reference, period));
        }
        if (better)
        {
            centre = j;
            centreSpread = spread;
        }
    }

    const double centrePhase = phases[(size_t)centre];
    int competitor = 0;
    for (int j = 0; j < count; ++j)
        if (std::abs (circularDifference (phases[(size_t)j] - centrePhase, period)) > 2.0 * tolerance)
            competitor = std::max (competitor, support[(size_t)j]);

    const int h = support[(size_t)centre];
    result.support = h;
    const double fraction = (double)h / count;
    const double dominance = (double)h / std::max (h + competitor, 1);
    if (h < minKickPhases || fraction < minFraction || dominance < minDominance)
        return result;

    Circle circle;
    std::vector<double> deviations;
    for (double phi : phases)
    {
        const double d = std::abs (circularDifference (phi - centrePhase, period));
        if (d <= tolerance)
        {
            circle.add (twoPi * phi / period);
            deviations.push_back (d);
        }
    }
    std::sort (deviations.begin(), deviations.end());
    const double resultant = circle.length() / h;
    const double typical = deviations[deviations.size() / 2];

    if (resultant >= minKickResultant && typical <= maxKickSpreadBeats * period)
    {
        result.phase = wrapPhase (std::atan2 (circle.s, circle.c) / twoPi * period, period);
        result.confidence =
            std::clamp (0.3 * dominance + 0.3 * fraction + 0.25 * resultant +
                            0.15 * std::clamp (1.0 - typical / (maxKickSpreadBeats * period), 0.0, 1.0),
                        0.0, 1.0);
    }
    return result;
}

GridProfile gridProfile (const OnsetEnvelope& onsets, double phase, double bpm, double durationSec)
{
    GridProfile profile;
    if (!std::isfinite (phase) || phase < 0.0 || !std::isfinite (bpm) || !(bpm > 0.0) ||
        onsets.frameCount() == 0)
        return profile;

    const double period = 60.0 / bpm;
    double start = wrapPhase (phase, period);
    while (start < profileMargin)
        start += period;
    const double end = durationSec - profileMargin;
    if (end < start)
        return profile;

    int positions = 0;
    for (int k = 0;; ++k)
    {
        const double s = start + k * period;
        if (s > end)
            break;
        profile.onBeat += sampleAt (onsets, onsets.envelope, s);
        profile.low += sampleAt (onsets, onsets.low, s);
        profile.mid += sampleAt (onsets, onsets.mid, s);
        profile.high += sampleAt (onsets, onsets.high, s);
        profile.offBeat += sampleAt (onsets, onsets.envelope, s + 0.5 * period);
        ++positions;
    }

    profile.onBeat /= positions;
    profile.low /= positions;
    profile.mid /= positions;
    profile.high /= positions;
    profile.offBeat /= positions;
    return profile;
}

PhaseDecision comparePriorPhase (double newPhase, double priorPhase, const LowBandPhase& lowBand, double bpm,
                                 double priorBpm)
{
    PhaseDecision d;
    d.phase = newPhase;
    if (!std::isfinite (bpm) || !(bpm > 0.0) || !std::isfinite (newPhase) || !std::isfinite (priorPhase))
        return d;

    const double period = 60.0 / bpm;
    const double f = wrapPhase (newPhase, period);
    const double g = wrapPhase (priorPhase, period);
    d.phase = f;
    d.distance = std::abs (circularDifference (f - g, period));

    if (d.distance < std::max (agreeBeatsPrior * period, agreeSecondsPrior))
    {
        d.code = PhaseDecision::phasesAgree;
        return d;
    }

    d.conflict = true;
    d.confidence = conflictConfidence;
    d.code = PhaseDecision::unresolved;
    if (priorBpm <= 0.0 || std::abs (priorBpm - bpm) / bpm > sameTempo)
        return d;

    if (!(lowBand.phase >= 0.0) || lowBand.confidence <= 0.0 || lowBand.strongCount <= minStrongForPrior ||
        lowBand.resultant < minResultant || lowBand.segmentAgreement < minAgreement ||
        (lowBand.secondHarmonic >= harmonicLimit && lowBand.resultant < harmonicResultant))
        return d;

    const double rho = wrapPhase (lowBand.phase, period);
    const double grace = std::clamp (graceBeats * period, graceMin, graceMax);
    auto lateness = [&] (double x)
    {
        const double s = circularDifference (x - rho, period);
        return s > 0.0 ? s : std::max (-s - grace, 0.0);
    };
    d.newLateness = lateness (f);
    d.priorLateness = lateness (g);

    const double onTime = std::max (onTimeBeats * period, onTimeSeconds);
    const double near = nearLowBandBeats * period;
    const double gap = latenessGapBeats * period;

    if (d.priorLateness <= onTime &&
        d.newLateness >= latenessRatio * std::max (d.priorLateness, latenessFloor) &&
        d.newLateness - d.priorLateness >= gap && std::abs (circularDifference (g - rho, period)) <= near)
    {
        d.phase = g;
        d.confidence = settledConfidence;
        d.usePrior = true;
        d.conflict = false;
        d.code = PhaseDecision::priorAdopted;
        return d;
    }

    if (d.newLateness <= onTime &&
        d.priorLateness >= latenessRatio * std::max (d.newLateness, latenessFloor) &&
        d.priorLateness - d.newLateness >= gap && std::abs (circularDifference (f - rho, period)) <= near)
    {
        d.conflict = false;
        d.confidence = settledConfidence;
    }
    d.code = PhaseDecision::newPhaseKept;
    return d;
}

PhaseDecision settlePriorPhase (PhaseDecision d, double newPhase, double priorPhase, const GridProfile& atNew,
                                const GridProfile& atPrior, double bpm, double priorBpm)
{
    if (!std::isfinite (bpm) || !(bpm > 0.0) || !std::isfinite (newPhase) || !std::isfinite (priorPhase))
        return d;

    const double period = 60.0 / bpm;
    if (d.usePrior && atNew.onBeat >= minOnBeat && atPrior.onBeat <= weakPriorRatio * atNew.onBeat)
    {
        d.phase = wrapPhase (newPhase, period);
        d.usePrior = false;
        d.conflict = false;
        d.confidence = settledConfidence;
        d.code = PhaseDecision::newPhaseKept;
    }
    else if (d.conflict && !d.usePrior && priorBpm > 0.0 && std::abs (priorBpm - bpm) / bpm <= sameTempo &&
             atNew.offBeat >= offBeatRatio * atNew.onBeat &&
             atPrior.onBeat >= strongerOnBeat * atNew.onBeat && atPrior.mid >= strongerMid * atNew.mid &&
             atPrior.high >= strongerHigh * atNew.high && atPrior.mid >= minPriorMid &&
             atPrior.high >= minPriorHigh)
    {
        d.phase = wrapPhase (priorPhase, period);
        d.confidence = settledConfidence;
        d.usePrior = true;
        d.conflict = false;
        d.code = PhaseDecision::priorAdopted;
    }
    return d;
}

int chooseDownbeat (const std::vector<double>& beats, const OnsetEnvelope& onsets,
                    const std::vector<float>& low, const std::vector<float>& mid,
                    const std::vector<float>& high, double* confidence)
{
    if (confidence != nullptr)
        *confidence = 0.0;
    if (beats.size() < (size_t)minDownbeatBeats)
        return 0;

    double sums[beatsPerBar] = {};
    int counts[beatsPerBar] = {};
    for (size_t i = 0; i < beats.size(); ++i)
    {
        const double t = beats[i];
        const double e = downMid * sampleAt (onsets, mid, t) + downLow * sampleAt (onsets, low, t) +
                         downHigh * sampleAt (onsets, high, t);
        const double before = i > 0 ? sampleAt (onsets, low, beats[i - 1]) : 0.0;
        sums[i % beatsPerBar] += e + riseWeight * std::max (e - before, 0.0);
        ++counts[i % beatsPerBar];
    }

    int best = 0;
    double means[beatsPerBar];
    for (int r = 0; r < beatsPerBar; ++r)
    {
        means[r] = sums[r] / counts[r];
        if (means[r] > means[best])
            best = r;
    }
    double runnerUp = -std::numeric_limits<double>::infinity();
    for (int r = 0; r < beatsPerBar; ++r)
        if (r != best)
            runnerUp = std::max (runnerUp, means[r]);

    if (confidence != nullptr && means[best] > 0.0)
        *confidence = std::clamp ((means[best] - std::max (runnerUp, 0.0)) / means[best], 0.0, 1.0);
    return best;
}

int findSustainedBassStart (const std::vector<double>& beats, const OnsetEnvelope& onsets,
                            const std::vector<float>& low, bool* found)
{
    if (found != nullptr)
        *found = false;
    const int n = (int)beats.size();
    if (n < minBassBeats)
        return 0;

    std::vector<double> v ((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = sampleAt (onsets, low, beats[(size_t)i]);
    auto sorted = v;
    std::sort (sorted.begin(), sorted.end());
    const double reference = sorted[(size_t)std::clamp ((int)(bassReferenceQuantile * n), 0, n - 1)];
    if (reference <= bassEpsilon)
        return 0;

    for (int i = 0; i <= n - bassHoldBeats; ++i)
    {
        if (v[(size_t)i] < bassStartRatio * reference)
            continue;
        bool held = true;
        for (int j = i; j < i + bassHoldBeats && held; ++j)
            held = v[(size_t)j] >= bassHoldRatio * reference;
        if (held)
        {
            if (found != nullptr)
                *found = true;
            return i % beatsPerBar;
        }
    }
    return 0;
}
} // namespace beatgrid
