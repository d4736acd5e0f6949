/*
 * Tests where the beats of a track fall, as a phase in seconds within one beat of 60 / bpm,
 * against several kinds of evidence. Low-passed block levels are folded onto the beat to give a
 * low-band phase, and kick times are clustered into a phase of their own. The low-band result
 * feeds the comparison of a new phase with a prior one, and that decision is then confirmed or
 * reversed using onset averages taken along both grids. Two further routines work on finished beat
 * times and give a beat index modulo four. Nothing is kept between calls, so results pass only
 * through arguments and return values.
 */
#include "analysis/beatgrid/PhaseChecks.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace beatgrid
{
namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
// Onset weight at or below this counts as no evidence, which also keeps the divisions by a weight
// total away from zero.
constexpr double tiny = 1e-15;

// Low-band phase
constexpr double minLowBandSeconds = 8.0;
// At 22050 Hz this is 110.25 samples, rounded to a block of 110.
constexpr double blockSeconds = 0.005;
// Eight seconds of 5 ms blocks give about 1600, so this only bites at extremely low sample rates,
// where a block is a single sample.
constexpr int minBlocks = 200;
constexpr double lowPassHz = 80.0;
// Only the blocks between these two fractions of the track yield onsets, so an intro or outro has
// no say in the phase.
constexpr double countedFrom = 0.15;
constexpr double countedTo = 0.85;
// At 120 BPM a segment is at least 16 s, so three of them need 48 s of counted audio, or about 69
// s of track.
constexpr double segmentBeats = 32.0;
constexpr int minSegments = 3; // S must exceed 2
constexpr int maxSegments = 8;
constexpr int minOnsets = 24;
// Used twice: as the quantile of onset strengths that makes an onset strong, and as the quantile
// of the segment deviations.
constexpr double strongQuantile = 0.7;
constexpr int minStrongOnsets = 24;
constexpr int minStrongPerSegment = 8;
constexpr int minCountedSegments = 3;
constexpr double agreeBeats = 0.1;
constexpr double minResultant = 0.3;
constexpr double minAgreement = 0.7;
// A second harmonic this high together with a resultant under harmonicResultant means the onsets
// sit at two places half a beat apart, so the phase is ambiguous and is refused.
constexpr double harmonicLimit = 0.6;
constexpr double harmonicResultant = 0.35;
constexpr double agreementWeight = 0.35;

// Kick phase
constexpr int minKickPhases = 12;
// Half-width of a kick cluster in beats: 0.055 s either side at 120 BPM.
constexpr double clusterBeats = 0.11;
constexpr double spreadEpsilon = 1e-12;
constexpr double minFraction = 0.28;
// Dominance is h / (h + competitor), so 0.6 asks for at least one and a half times the support of
// the best rival cluster.
constexpr double minDominance = 0.6;
constexpr double minKickResultant = 0.9;
constexpr double maxKickSpreadBeats = 0.065;

// Grid profile
constexpr double profileMargin = 1.0;

// Prior comparison
constexpr double agreeBeatsPrior = 0.25;
// Takes over from the quarter beat once the period drops below 0.52 s, that is above about 115
// BPM.
constexpr double agreeSecondsPrior = 0.13;
constexpr double conflictConfidence = 0.65;
constexpr double settledConfidence = 0.9;
// Relative difference: at 125 BPM the prior tempo may be off by up to 0.5 BPM.
constexpr double sameTempo = 0.004;
constexpr int minStrongForPrior = 23; // more than this
constexpr double graceBeats = 0.2;
constexpr double graceMin = 0.1;
constexpr double graceMax = 0.12;
constexpr double onTimeBeats = 0.06;
constexpr double onTimeSeconds = 0.03;
constexpr double nearLowBandBeats = 0.18;
constexpr double latenessRatio = 2.5;
// Stands in for a smaller lateness in the ratio test, so that a lateness of zero still asks the
// other phase for at least 0.01 s.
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

// Weighted sum of unit vectors, one turn per beat. The length divided by the total weight runs
// from 0 (spread evenly) to 1 (all at one phase), and the direction is the mean phase, which stays
// right for values on both sides of the wrap.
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
        // atan2 gives an angle from -pi to pi, so the negative half is moved up by one period.
        double p = std::atan2 (s, c) / twoPi * period;
        return p < 0.0 ? p + period : p;
    }
};

// |c(x)| for the difference x of two phases in [0, P), without the division inside fmod: then
// x + 1.5 P lies in [0, 3 P), and subtracting 0, P or 2 P is exact (the operands are within a
// factor of two), which is what fmod returns. Falls back to fmod where 4 P is not finite.
struct PhaseDistance
{
    double period, offset, half, twice;
    // Also false for a subnormal period, whose half may not be representable and would spoil the
    // exact subtraction.
    bool direct;

    explicit PhaseDistance (double p)
        : period (p), offset (1.5 * p), half (0.5 * p), twice (2.0 * p),
          direct (std::isfinite (4.0 * p) && p >= std::numeric_limits<double>::min())
    {
    }

    double operator() (double x) const
    {
        if (!direct)
            return std::abs (circularDifference (x, period));
        const double y = x + offset;
        // With P = 0.5 and x = 0.45, y is 1.2, two periods come off to leave 0.2, and d is -0.05:
        // the phases are 0.05 apart across the wrap.
        const double wrapped = y - (y < period ? 0.0 : y < twice ? period : twice);
        const double d = wrapped - half;
        return std::abs (d <= -half ? d + period : d);
    }
};

// Kick phases in ascending order, with prefix sums of the values kept as a sum and its rounding
// error, so that a range sum stays precise to a few units of the last place over a long mix.
struct SortedPhases
{
    std::vector<double> values;
    std::vector<int> index;   // position of each value in the kick list
    std::vector<double> high; // high[k] + low[k] = values[0] + ... + values[k - 1]
    std::vector<double> low;

    explicit SortedPhases (const std::vector<double>& phases)
    {
        const auto n = phases.size();
        index.resize (n);
        for (size_t i = 0; i < n; ++i)
            index[i] = (int)i;
        // Ties are broken by position in the kick list, which makes the order strict and the same
        // on every run.
        std::sort (index.begin(), index.end(),
                   [&] (int a, int b)
                   {
                       const double x = phases[(size_t)a], y = phases[(size_t)b];
                       return x < y || (!(y < x) && a < b);
                   });
        values.resize (n);
        high.assign (n + 1, 0.0);
        low.assign (n + 1, 0.0);
        for (size_t k = 0; k < n; ++k)
        {
            const double v = values[k] = phases[(size_t)index[k]];
            // Error-free addition: s is the rounded sum, back the part of v that reached it, and
            // error exactly what the rounding lost. The order of operations matters; a build that
            // lets the compiler reassociate floating point could reduce error to zero and void the
            // bounds used later.
            const double s = high[k] + v;
            const double back = s - high[k];
            const double error = (high[k] - (s - back)) + (v - back);
            high[k + 1] = s;
            low[k + 1] = low[k] + error;
        }
    }

    // Sum of values[from] up to but not including values[to]. The high parts are subtracted first,
    // and the small low parts then restore what they lost.
    double rangeSum (int from, int to) const
    {
        return (high[(size_t)to] - high[(size_t)from]) + (low[(size_t)to] - low[(size_t)from]);
    }
};

// The phases within the tolerance of one candidate phase, as ranges of the sorted list, and the
// sum of their circular distances to it in exact arithmetic, up to a bound on the error.
struct Supporters
{
    int count = 0;
    double spread = 0.0; // close to the spread summed pairwise in kick order
    double error = 0.0;  // bound on the difference between the two
};

// Along the sorted list the difference v - phi never decreases, and the test |c(v - phi)| <= tolerance
// can only change its answer where c crosses the tolerance or where it wraps at half a period. So the
// supporters are a run at the start of the list (when phi lies just below P), a run on either side of
// phi and a run at the end, split where the difference passes -P/2, 0 and P/2; there |c| is close to
// P/2, far outside the tolerance. Each run's end is found by bisection with the same test as the
// pairwise count, so the count is exact.
Supporters findSupporters (const SortedPhases& sorted, double phi, const PhaseDistance& distance,
                           double tolerance)
{
    const double period = distance.period;
    const auto& v = sorted.values;
    const int n = (int)v.size();
    const double half = 0.5 * period;
    // Inclusive at the tolerance, like the test in pairwiseSpread and in the final pass of
    // kickPhaseConsensus; the counts agree only while all three match.
    auto near = [&] (double x) { return distance (x - phi) <= tolerance; };
    auto far = [&] (double x) { return !near (x); };
    // Needs a predicate that is true for a first stretch of the range and false after it. The
    // index returned counts from the start of the whole list, not from the given start.
    auto point = [&] (int from, int to, auto predicate)
    { return (int)(std::partition_point (v.begin() + from, v.begin() + to, predicate) - v.begin()); };

    const int lowerSplit = point (0, n, [&] (double x) { return x - phi < -half; });
    // Values equal to phi land in the run above it, where they add a distance of zero.
    const int at = (int)(std::lower_bound (v.begin() + lowerSplit, v.end(), phi) - v.begin());
    const int upperSplit = point (at, n, [&] (double x) { return x - phi < half; });

    // The distance grows through the first and third stretches and shrinks through the second and
    // fourth, so near and far must alternate here for each bisection to be valid.
    const int wrapLowEnd = point (0, lowerSplit, near);
    const int belowStart = point (lowerSplit, at, far);
    const int aboveEnd = point (at, upperSplit, near);
    const int wrapHighStart = point (upperSplit, n, far);

    Supporters s;
    s.count = wrapLowEnd + (aboveEnd - belowStart) + (n - wrapHighStart);
    // These supporters lie just past the wrap, at distance v + P - phi. With P = 0.5 and phi =
    // 0.48, a phase of 0.01 adds 0.03.
    if (wrapLowEnd > 0)
        s.spread += sorted.rangeSum (0, wrapLowEnd) + wrapLowEnd * (period - phi);
    if (belowStart < at)
        s.spread += (at - belowStart) * phi - sorted.rangeSum (belowStart, at);
    if (at < aboveEnd)
        s.spread += sorted.rangeSum (at, aboveEnd) - (aboveEnd - at) * phi;
    // The mirror case, at distance phi + P - v: with P = 0.5 and phi = 0.02, a phase of 0.49 adds
    // 0.03.
    if (wrapHighStart < n)
        s.spread += (n - wrapHighStart) * (phi + period) - sorted.rangeSum (wrapHighStart, n);

    // Each distance computed pairwise is within 8 u P of the exact one (five roundings of values
    // up to 2.5 P), the sums above within 16 u P per supporter plus the prefix sums' own error, and
    // a running sum of h non-negative terms within (h + 1) u of its total.
    constexpr double u = std::numeric_limits<double>::epsilon() / 2.0;
    const double h = s.count, size = n;
    // The cubic term is for the accumulated low parts. It grows with the whole list and not with
    // the support, because the prefix sums run over all phases.
    const double termError = 64.0 * u * h * period + 8.0 * u * u * size * size * size * period +
                             8.0 * h * std::numeric_limits<double>::denorm_min();
    s.error = 2.0 * (h + 1.0) * u * (std::abs (s.spread) + termError) + termError;
    return s;
}

// The spread exactly as the pairwise comparison sums it: every supporter's distance, in kick order.
double pairwiseSpread (const std::vector<double>& phases, double phi, const PhaseDistance& distance,
                       double tolerance)
{
    // Adding zero for a phase outside the tolerance leaves the sum as it is (it is never -0),
    // and keeps the loop free of unpredictable branches.
    double spread = 0.0;
    for (double p : phases)
    {
        const double d = distance (p - phi);
        spread += d <= tolerance ? d : 0.0;
    }
    return spread;
}

// Whether a candidate with the same support replaces the centre: a clearly smaller spread, or a
// spread within the epsilon and a phase nearer the reference.
bool replacesCentre (double spread, double centreSpread, bool nearerReference)
{
    if (spread < centreSpread - spreadEpsilon)
        return true;
    // Spreads within the epsilon count as tied. With no nearer reference the present centre stays,
    // so the earlier kick wins a full tie.
    return std::abs (spread - centreSpread) <= spreadEpsilon && nearerReference;
}
} // namespace

// Shortest signed way round, in (-P/2, P/2]. With P = 0.5, x = 0.45 becomes 1.2, then 0.2 after
// fmod, then -0.05. fmod keeps the sign of its argument, so x below -1.5 P leaves d at or under
// -P/2, and the single correction covers that case too.
double circularDifference (double x, double period)
{
    double d = std::fmod (x + 1.5 * period, period) - 0.5 * period;
    if (d <= -0.5 * period)
        d += period;
    return d;
}

// fmod keeps the sign of x, hence the correction: with P = 0.5, -0.1 becomes 0.4.
double wrapPhase (double x, double period)
{
    double w = std::fmod (x, period);
    if (w < 0.0)
        w += period;
    return w;
}

// Runs the signal through two one-pole low-passes in a row and keeps the RMS of each 5 ms block.
// The result does not depend on a tempo, so one set of levels can serve lowBandPhase for several.
// Input that is unusable or under 8 s, and a cancelled run, give no levels.
LowBandLevels lowBandLevels (const float* x, int n, double sampleRate, const CancelQuery& cancel)
{
    LowBandLevels result;
    if (x == nullptr || n <= 0 || !std::isfinite (sampleRate) || !(sampleRate > 0.0) ||
        n < (int)(minLowBandSeconds * sampleRate))
        return result;

    const int blockLength = std::max ((int)std::lround (blockSeconds * sampleRate), 1);
    // Samples after the last whole block are dropped.
    const int blocks = n / blockLength;
    if (blocks < minBlocks)
        return result;

    result.levels.resize ((size_t)blocks);
    // Pole for an 80 Hz corner: about 0.977 at 22050 Hz, so each new sample enters with a weight
    // of about 0.023.
    const double a = std::exp (-twoPi * lowPassHz / sampleRate);
    double v = 0.0, u = 0.0;
    for (int i = 0; i < blocks; ++i)
    {
        // A cancelled run returns an empty result instead of the part already filled, which
        // lowBandPhase would otherwise read as silence at the end.
        if (i % (cancelPollInterval * 64) == 0 && isCancelled (cancel))
            return {};

        double energy = 0.0;
        const float* block = x + (size_t)i * blockLength;
        for (int j = 0; j < blockLength; ++j)
        {
            // v and u carry over from block to block; restarting them would dip the level at each
            // boundary and create false rises.
            v = (1.0 - a) * block[j] + a * v;
            u = (1.0 - a) * v + a * u;
            energy += u * u;
        }
        result.levels[(size_t)i] = std::sqrt (energy / blockLength);
    }
    result.blockLength = blockLength;
    result.sampleRate = sampleRate;
    return result;
}

LowBandPhase analyseLowBandPhase (const float* x, int n, double sampleRate, double bpm,
                                  const CancelQuery& cancel)
{
    // Tested before the levels are computed, so an unusable tempo costs no pass over the samples.
    if (!std::isfinite (bpm) || !(bpm > 0.0))
        return {};
    return lowBandPhase (lowBandLevels (x, n, sampleRate, cancel), bpm);
}

// Treats each rise in level as an onset, folds the onsets onto one beat and takes their weighted
// circular mean. The phase is reported only if the onsets are concentrated, and if segments spread
// along the track point the same way.
LowBandPhase lowBandPhase (const LowBandLevels& levels, double bpm)
{
    const LowBandPhase none;
    const int blocks = (int)levels.levels.size();
    if (blocks == 0 || !std::isfinite (bpm) || !(bpm > 0.0))
        return none;

    const double sampleRate = levels.sampleRate;
    const double period = 60.0 / bpm;
    const int blockLength = levels.blockLength;

    const int g = (int)std::floor (countedFrom * blocks);
    const int l = (int)std::ceil (countedTo * blocks);
    // For example 20000 blocks of 5 ms have about 70 s counted; at 120 BPM that is 70 / 16 = 4.4,
    // so four segments.
    const int spans = (int)std::floor ((double)(l - g) * blockLength / sampleRate / (segmentBeats * period));
    if (spans < minSegments)
        return none;
    // Past eight spans the segments grow longer instead of more numerous.
    const int segments = std::min (spans, maxSegments);

    struct Onset
    {
        double time, weight;
        int segment;
    };
    std::vector<Onset> onsets;

    double previousLevel = 0.0;
    // Starts at block 0 although counting starts at g, so that the first counted rise is measured
    // against the block before it and not against zero.
    for (int i = 0; i < blocks; ++i)
    {
        const double level = levels.levels[(size_t)i];
        const double rise = std::max (level - previousLevel, 0.0);
        previousLevel = level;

        if (i >= g && i < l && rise > 0.0)
        {
            const int segment =
                std::clamp ((int)((double)(i - g) * segments / std::max (l - g, 1)), 0, segments - 1);
            // The onset is placed at the centre of its block, which limits the timing error to
            // about half a block.
            onsets.push_back ({ ((double)i * blockLength + blockLength / 2.0) / sampleRate, rise, segment });
        }
    }
    if (onsets.size() < (size_t)minOnsets)
        return none;

    std::vector<double> strengths;
    for (const auto& o : onsets)
        strengths.push_back (o.weight);
    std::sort (strengths.begin(), strengths.end());
    // With all strengths different, 24 strong onsets take at least 75 in total: index floor(74 *
    // 0.7) = 51 leaves 24 at or above it.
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
        // Weak onsets are included too, by weight. Being strong only matters for deciding whether
        // there is enough evidence.
        overall.add (theta, o.weight);
        // Doubling the angle makes positions half a beat apart coincide: they cancel in overall
        // but add up in harmonic.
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
    // A segment with too few strong onsets, such as a breakdown, is left out rather than counted
    // as disagreeing.
    for (int s = 0; s < segments; ++s)
        if (segmentWeight[(size_t)s] > tiny && segmentStrong[(size_t)s] >= minStrongPerSegment)
            deviations.push_back (std::abs (
                circularDifference (segmentCircle[(size_t)s].phase (period) - result.phase, period)));
    if (deviations.size() < (size_t)minCountedSegments)
        return none;

    // With only three segments counted all of them must agree, since two of three is 0.67 and
    // misses the 0.7 limit.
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

    // Agreement can lower the resultant by at most 35 percent: 0.8 agreement and a resultant of
    // 0.5 give (0.28 + 0.65) * 0.5 = 0.465.
    result.confidence = std::clamp (
        (agreementWeight * result.segmentAgreement + (1.0 - agreementWeight)) * result.resultant, 0.0, 1.0);
    return result;
}

// Finds the kick phase with the most others within 0.11 beat, then checks that this cluster is
// large, dominant and tight. The reference phase only breaks ties between candidates with equal
// support and nearly equal spread. When a check fails the support is still reported but phase and
// confidence are not set; a cancelled run returns a default result.
KickPhase kickPhaseConsensus (const std::vector<double>& kickTimes, double bpm, double referencePhase,
                              const CancelQuery& cancel)
{
    KickPhase result;
    if (!std::isfinite (bpm) || !(bpm > 0.0) || kickTimes.size() < (size_t)minKickPhases)
        return result;

    const double period = 60.0 / bpm;
    std::vector<double> phases;
    // Unusable times are dropped here, so the minimum is tested again and all later fractions
    // refer to the phases kept.
    for (double t : kickTimes)
        if (std::isfinite (t) && t >= 0.0)
            phases.push_back (wrapPhase (t, period));
    if (phases.size() < (size_t)minKickPhases)
        return result;

    const double tolerance = clusterBeats * period;
    const double reference = wrapPhase (referencePhase, period);
    const int count = (int)phases.size();

    // Phases bisected in sorted order rather than compared pairwise. Equal phases share their
    // supporters, so each distinct value is looked at once.
    const SortedPhases sorted (phases);
    const PhaseDistance distance (period);
    // support, found and group are indexed by position in phases, while the loop below walks
    // sorted positions; sorted.index links the two.
    std::vector<int> support ((size_t)count);
    std::vector<Supporters> found ((size_t)count);
    std::vector<int> group ((size_t)count); // first sorted position of the same value
    int best = 0;
    for (int k = 0, runs = 0; k < count; ++runs)
    {
        if (runs % cancelPollInterval == 0 && isCancelled (cancel))
            return {};

        const double phi = sorted.values[(size_t)k];
        const auto s = findSupporters (sorted, phi, distance, tolerance);
        int end = k;
        // The value at k equals phi itself, so end moves at least one step and the outer loop
        // ends.
        for (; end < count && sorted.values[(size_t)end] == phi; ++end)
        {
            const auto j = (size_t)sorted.index[(size_t)end];
            support[j] = s.count;
            found[j] = s;
            group[j] = k;
        }
        best = std::max (best, s.count);
        k = end;
    }

    result.support = best;
    if (best < minKickPhases)
        return result; // fails the support test below whichever candidate is the centre

    // The centre is the first candidate with the best support that no later one replaces. The
    // spreads are compared through their error bounds; only where a bound leaves the comparison
    // open is the spread summed pairwise, in kick order, as the rule defines it.
    std::vector<double> exactSpread ((size_t)count, 0.0);
    std::vector<char> summed ((size_t)count, 0);
    // Summed at most once for each distinct value, since equal phases share a group and therefore
    // a slot.
    auto spreadOf = [&] (int j)
    {
        const auto g = (size_t)group[(size_t)j];
        if (!summed[g])
        {
            exactSpread[g] = pairwiseSpread (phases, phases[(size_t)j], distance, tolerance);
            summed[g] = 1;
        }
        return exactSpread[g];
    };

    constexpr double u = std::numeric_limits<double>::epsilon() / 2.0;
    int centre = -1;
    // Must run in kick order: near-ties within an epsilon are not transitive, so another order
    // could settle on another centre.
    for (int j = 0; j < count; ++j)
    {
        if (support[(size_t)j] != best)
            continue;
        if (centre < 0)
        {
            centre = j;
            continue;
        }
        if (phases[(size_t)j] == phases[(size_t)centre])
            continue; // the same spread and the same distance to the reference

        // Strict, so equal distances keep the present centre. A reference that is not finite makes
        // this false throughout.
        const bool nearer = std::abs (circularDifference (phases[(size_t)j] - reference, period)) <
                            std::abs (circularDifference (phases[(size_t)centre] - reference, period));
        const auto& a = found[(size_t)j];
        const auto& b = found[(size_t)centre];
        const double difference = a.spread - b.spread;
        const double bound =
            a.error + b.error +
            4.0 * u * (std::abs (a.spread) + std::abs (b.spread) + a.error + b.error + spreadEpsilon) +
            16.0 * std::numeric_limits<double>::denorm_min();

        // The pairwise difference lies within bound of difference, and a case is decided only if
        // that whole interval falls on one side of the epsilons. With an epsilon of 1e-12, a
        // difference of -5e-13 and a bound of 1e-13, the spreads are surely tied and nearer alone
        // decides.
        int decided = -1; // -1 open, 0 keep, 1 replace
        if (difference + bound < -spreadEpsilon)
            decided = 1;
        else if (difference - bound > spreadEpsilon)
            decided = 0;
        else if (difference - bound > -spreadEpsilon)
        {
            if (!nearer)
                decided = 0;
            else if (difference + bound < spreadEpsilon)
                decided = 1;
        }
        if (decided < 0)
        {
            // Polled here because each open comparison can cost two passes over all phases.
            if (isCancelled (cancel))
                return {};
            decided = replacesCentre (spreadOf (j), spreadOf (centre), nearer) ? 1 : 0;
        }
        if (decided == 1)
            centre = j;
    }

    const double centrePhase = phases[(size_t)centre];
    int competitor = 0;
    // Beyond twice the tolerance the two windows cannot overlap, so no kick supports both the
    // centre and its rival.
    for (int j = 0; j < count; ++j)
        if (std::abs (circularDifference (phases[(size_t)j] - centrePhase, period)) > 2.0 * tolerance)
            competitor = std::max (competitor, support[(size_t)j]);

    const int h = support[(size_t)centre];
    result.support = h;
    const double fraction = (double)h / count;
    // Support of 60 against a rival's 30 gives 0.67 and passes; against 45 it gives 0.57 and
    // fails.
    const double dominance = (double)h / std::max (h + competitor, 1);
    if (h < minKickPhases || fraction < minFraction || dominance < minDominance)
        return result;

    Circle circle;
    std::vector<double> deviations;
    // The centre supports itself at distance zero, so deviations is not empty when its middle
    // element is read below.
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
        // The phase returned is the circular mean of the cluster, not the centre kick: with P =
        // 0.5, phases 0.49 and 0.01 average to 0 and not to 0.25.
        result.phase = wrapPhase (std::atan2 (circle.s, circle.c) / twoPi * period, period);
        // The weights add up to 1. Dominance 0.8, fraction 0.5, resultant 0.96 and a typical
        // deviation at half its limit give 0.24 + 0.15 + 0.24 + 0.075 = 0.705.
        result.confidence =
            std::clamp (0.3 * dominance + 0.3 * fraction + 0.25 * resultant +
                            0.15 * std::clamp (1.0 - typical / (maxKickSpreadBeats * period), 0.0, 1.0),
                        0.0, 1.0);
    }
    return result;
}

// Averages the onset curves at each beat of a grid, and the combined curve half a beat later too,
// so that two phases can be compared by how much onset energy they hit.
GridProfile gridProfile (const OnsetEnvelope& onsets, double phase, double bpm, double durationSec)
{
    GridProfile profile;
    if (!std::isfinite (phase) || phase < 0.0 || !std::isfinite (bpm) || !(bpm > 0.0) ||
        onsets.frameCount() == 0)
        return profile;

    const double period = 60.0 / bpm;
    double start = wrapPhase (phase, period);
    // Whole periods are added, so the grid skips the first second without changing its phase.
    while (start < profileMargin)
        start += period;
    const double end = durationSec - profileMargin;
    // Past this test the first position is within range, so positions is at least 1 when it
    // divides below.
    if (end < start)
        return profile;

    int positions = 0;
    for (int k = 0;; ++k)
    {
        // Multiplied out rather than accumulated, so rounding does not build up along a long
        // track.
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

// Decides between a new phase and a prior one by how late each is against the low-band phase.
// Every way out after the agreement test starts from an open conflict at confidence 0.65, which is
// cleared only when one phase clearly wins.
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

    // At 120 BPM the limit is max(0.125, 0.13), so phases less than 0.13 s apart count as the
    // same.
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

    // Applies the same limits as lowBandPhase to whatever the caller passes in. The negated
    // comparison also rejects a phase that is not a number.
    if (!(lowBand.phase >= 0.0) || lowBand.confidence <= 0.0 || lowBand.strongCount <= minStrongForPrior ||
        lowBand.resultant < minResultant || lowBand.segmentAgreement < minAgreement ||
        (lowBand.secondHarmonic >= harmonicLimit && lowBand.resultant < harmonicResultant))
        return d;

    const double rho = wrapPhase (lowBand.phase, period);
    const double grace = std::clamp (graceBeats * period, graceMin, graceMax);
    // Being after the low-band phase counts in full, being before it only beyond the grace. At 120
    // BPM the grace is 0.1 s: 0.03 s after gives 0.03, 0.08 s before gives 0, and 0.15 s before
    // gives 0.05.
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

    // At 120 BPM a prior 0.01 s late and a new phase 0.2 s late pass: 0.01 is within 0.03, 0.2
    // exceeds 0.025, and the gap of 0.19 exceeds 0.05. The last test is needed since an early
    // phase can have no lateness and still lie more than 0.09 s away.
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
    // Without a clear winner this code goes out with conflict still set, and settlePriorPhase can
    // then still switch to the prior.
    d.code = PhaseDecision::newPhaseKept;
    return d;
}

// Second look at the decision from comparePriorPhase, using the grid profiles at both phases. It
// can undo an adopted prior or adopt one while the conflict is open; otherwise the decision comes
// back as it was given.
PhaseDecision settlePriorPhase (PhaseDecision d, double newPhase, double priorPhase, const GridProfile& atNew,
                                const GridProfile& atPrior, double bpm, double priorBpm)
{
    if (!std::isfinite (bpm) || !(bpm > 0.0) || !std::isfinite (newPhase) || !std::isfinite (priorPhase))
        return d;

    const double period = 60.0 / bpm;
    // Takes back the prior when its beats hit almost nothing: with 0.8 at the new beats, 0.2 or
    // less at the prior ones is enough.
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
        // Reached only if the new grid has more onset between its beats than on them and the prior
        // grid is stronger in all three measures. The fixed minimums for mid and high stop a ratio
        // against a near-zero value from deciding.
        d.phase = wrapPhase (priorPhase, period);
        d.confidence = settledConfidence;
        d.usePrior = true;
        d.conflict = false;
        d.code = PhaseDecision::priorAdopted;
    }
    return d;
}

// Scores each beat by its weighted band levels plus a bonus for a rise, then averages by index
// modulo four. The group with the highest mean is taken as the start of the bar. Twelve beats put
// at least three in each group, so no count is zero.
DownbeatScores scoreDownbeats (const std::vector<double>& beats, const OnsetEnvelope& onsets,
                               const std::vector<float>& low, const std::vector<float>& mid,
                               const std::vector<float>& high)
{
    DownbeatScores d;
    if (beats.size() < (size_t)minDownbeatBeats)
        return d;

    double sums[beatsPerBar] = {};
    int counts[beatsPerBar] = {};
    for (size_t i = 0; i < beats.size(); ++i)
    {
        const double t = beats[i];
        const double e = downMid * sampleAt (onsets, mid, t) + downLow * sampleAt (onsets, low, t) +
                         downHigh * sampleAt (onsets, high, t);
        const double before = i > 0 ? sampleAt (onsets, low, beats[i - 1]) : 0.0;
        // Low 2, mid 1 and high 1 give e = 3.5; with 0.5 in the low curve one beat earlier the
        // score is 3.5 + 0.28 * 3 = 4.34. The first beat has nothing before it and gets the bonus
        // on all of e.
        const double score = e + riseWeight * std::max (e - before, 0.0);
        d.onset.push_back (e);
        d.lowBefore.push_back (before);
        d.score.push_back (score);
        sums[i % beatsPerBar] += score;
        ++counts[i % beatsPerBar];
    }

    for (int r = 0; r < beatsPerBar; ++r)
    {
        d.means[r] = sums[r] / counts[r];
        // Strict, so on a tie the earlier group keeps its place.
        if (d.means[r] > d.means[d.best])
            d.best = r;
    }
    d.runnerUp = -std::numeric_limits<double>::infinity();
    for (int r = 0; r < beatsPerBar; ++r)
        if (r != d.best)
            d.runnerUp = std::max (d.runnerUp, d.means[r]);

    const double best = d.means[d.best];
    // The confidence is the lead over the second-best group: means of 2.0 and 1.5 give 0.25.
    if (best > 0.0)
        d.confidence = std::clamp ((best - std::max (d.runnerUp, 0.0)) / best, 0.0, 1.0);
    return d;
}

int chooseDownbeat (const std::vector<double>& beats, const OnsetEnvelope& onsets,
                    const std::vector<float>& low, const std::vector<float>& mid,
                    const std::vector<float>& high, double* confidence)
{
    const auto d = scoreDownbeats (beats, onsets, low, mid, high);
    if (confidence != nullptr)
        *confidence = d.confidence;
    return d.best;
}

// Finds the first beat where the low band becomes strong and stays up for 16 beats, and returns
// its index modulo four. Zero is also the answer when there is no such beat, so callers need found
// to tell the two apart.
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
    // Sorted as a copy, because the search below needs v in beat order.
    auto sorted = v;
    std::sort (sorted.begin(), sorted.end());
    // For 100 beats this is element 90 in ascending order, so a few extreme beats do not set the
    // scale.
    const double reference = sorted[(size_t)std::clamp ((int)(bassReferenceQuantile * n), 0, n - 1)];
    // With a silent low band both thresholds would be zero and the first beat would pass.
    if (reference <= bassEpsilon)
        return 0;

    for (int i = 0; i <= n - bassHoldBeats; ++i)
    {
        if (v[(size_t)i] < bassStartRatio * reference)
            continue;
        bool held = true;
        // Holding takes less than starting: with a reference of 2.0 the first beat needs 1.1 and
        // the ones after it 0.6. A single beat below that ends the attempt, and the search goes on
        // from the next beat.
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
