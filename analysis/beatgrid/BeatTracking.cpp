/*
 * Turns an onset envelope and a tempo into a list of beat times, fits a straight grid through such
 * a list and rates how well a grid matches the envelope. trackBeats picks peaks, follows them in
 * both directions from many seeds, keeps the best-scoring sequence and then snaps, smooths and
 * evens it out. fitGrid takes beat times in which the list index serves as beat number, which is
 * why gaps and doubles have to be removed first. It looks for the longest stretch that lies on one
 * line and recommends that line only if it clearly beats the fit over all beats. No state is kept
 * between calls.
 */
#include "analysis/beatgrid/BeatTracking.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace beatgrid
{
namespace
{
constexpr double peakSpacingSeconds = 0.055;
constexpr double trackingThreshold = 0.055;
constexpr int minPeaks = 4;
constexpr int minBeats = 4;

constexpr double earlySeedSeconds = 28.0;
constexpr int strongSeedCount = 36;
constexpr int evenSeedTarget = 24;
// Lies far below real scores, so a sequence too short to be scored never replaces the best one.
constexpr double noScore = -1e300;

constexpr double snapRadiusBeats = 0.2;
constexpr double snapRadiusMax = 0.11;
constexpr double snapKeepFactor = 0.7;
constexpr double snapPenalty = 1.35;
constexpr int smoothingReach = 2;
constexpr double maxSmoothedOffset = 0.075;
constexpr double dropBelowBeats = 0.55;
constexpr double fillAboveBeats = 1.55;

// The fastest tempo sets only the limit on the number of steps in followBeats, not the tempo it
// follows.
constexpr double fastestFollowBpm = 220.0;
constexpr int extraFollowSteps = 32;
constexpr double periodKeep = 0.76;
constexpr double windowBeats = 0.28;
constexpr double windowMax = 0.16;
constexpr double emptyWindowScore = -0.28;
constexpr double followPenalty = 1.6;
constexpr double stepLow = 0.68;
constexpr double stepHigh = 1.32;
constexpr double stepKeep = 0.84;

constexpr double scoreEnvelopeCap = 2.5;
constexpr double intervalPenalty = 5.5;
constexpr double coverageWeight = 0.8;

constexpr double slopeTolerance = 0.03;
constexpr double inlierSeconds = 0.025;
constexpr int minRunInliers = 16;
constexpr int minGridBeats = 16;
constexpr int firstWindow = 16;
constexpr double minFitFraction = 0.35;
constexpr double useFitFraction = 0.5;
constexpr double medianGain = 0.85;
constexpr double p90Gain = 0.9;
constexpr double residualMargin = 0.001;
constexpr double maxSlopeChange = 0.006;
constexpr double maxShiftBeats = 0.22;
constexpr double maxShiftSeconds = 0.1;

constexpr int minConfidenceBeats = 8;
constexpr double confidenceCap = 1.5;
constexpr double onScale = 1.05;
constexpr double contrastScale = 1.2;
constexpr double onWeight = 0.72;
constexpr double contrastWeight = 0.28;

// Takes a copy because it sorts. The list must not be empty; the smoothing window in trackBeats
// always holds at least the beat itself.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool slopeNear (double slope, double expected)
{
    return slope >= (1.0 - slopeTolerance) * expected && slope <= (1.0 + slopeTolerance) * expected;
}
} // namespace

// Returns frame indices in ascending order, at least minDistance apart. Two frames at either end
// are never peaks, and the first frame of a plateau can count as one.
std::vector<int> pickOnsetPeaks (const std::vector<float>& e, double framesPerSecond, double threshold)
{
    const int minDistance = std::max ((int)std::lround (peakSpacingSeconds * framesPerSecond), 1);
    std::vector<int> peaks;
    // Places the imaginary previous peak far enough back for the first real one to be accepted.
    int last = -minDistance;
    const int n = (int)e.size();

    for (int i = 2; i <= n - 3; ++i)
    {
        const float v = e[(size_t)i];
        if (!(v >= threshold && v >= e[(size_t)i - 1] && v >= e[(size_t)i + 1]))
            continue;

        if (i - last >= minDistance)
        {
            peaks.push_back (i);
            // Spacing is measured from the peak kept last, also after a replacement. At 200 frames
            // per second the distance is 11: a peak of 0.9 at frame 106 replaces one of 0.5 at
            // 100, and a peak of 0.6 at 112 is then dropped, being only 6 frames from 106.
            last = i;
        }
        else if (!peaks.empty() && v > e[(size_t)last])
        {
            peaks.back() = i;
            last = i;
        }
    }
    return peaks;
}

// Walks from the seed one predicted beat at a time until it leaves the track. The list starts with
// the seed in either direction and runs in walking order, so a backward walk gives descending
// times. peakTimes must be ascending for the binary search, with peakStrengths in the same order.
std::vector<double> followBeats (double seedSec, int direction, const std::vector<double>& peakTimes,
                                 const std::vector<double>& peakStrengths, double bpm, double durationSec)
{
    const double period = 60.0 / bpm;
    std::vector<double> list{ seedSec };
    double f = period;
    double x = seedSec;
    const long maxSteps = (long)std::ceil (durationSec / (60.0 / fastestFollowBpm)) + extraFollowSteps;

    for (long step = 0; step < maxSteps; ++step)
    {
        // Pulls the running period 24 % of the way back to the nominal one at each step, so it can
        // follow small drifts but not wander off to another tempo.
        f = periodKeep * f + (1.0 - periodKeep) * period;
        const double g = x + direction * f;
        if (g < 0.0 || g > durationSec)
            break;

        // At 120 BPM the window reaches 0.14 s to each side. A peak halfway to its edge loses 0.4
        // and needs a strength above 0.12 to beat the empty-window score of -0.28; one at the edge
        // needs more than 1.32. Without such a peak the beat stays at its predicted time, which
        // carries the walk through breaks.
        const double h = std::min (windowBeats * f, windowMax);
        double best = g;
        double bestScore = emptyWindowScore;
        auto it = std::lower_bound (peakTimes.begin(), peakTimes.end(), g - h);
        for (; it != peakTimes.end() && *it < g + h; ++it)
        {
            const double d = (*it - g) / h;
            const double score = peakStrengths[(size_t)(it - peakTimes.begin())] - followPenalty * d * d;
            if (score > bestScore)
            {
                bestScore = score;
                best = *it;
            }
        }

        // The first interval is left out, as the seed itself may be off the beat. Later ones move
        // the period by 16 % of the difference: from 0.5 s, an interval of 0.52 s gives 0.5032,
        // which the next step pulls back to about 0.5024.
        if (step > 0)
        {
            const double m = std::abs (best - x);
            if (m > stepLow * f && m < stepHigh * f)
                f = stepKeep * f + (1.0 - stepKeep) * m;
        }

        list.push_back (best);
        x = best;
    }
    return list;
}

// Adds the mean onset strength and the share of the track covered, and subtracts the mean squared
// log deviation of the intervals. Beats must be strictly ascending, or the logarithm has no finite
// value.
double scoreBeatSequence (const std::vector<double>& beats, const OnsetEnvelope& onsets, double bpm,
                          double durationSec)
{
    const auto n = beats.size();
    if (n < (size_t)minBeats)
        return noScore;

    const double period = 60.0 / bpm;
    double onsetSum = 0.0;
    // The cap keeps a few very loud onsets from outweighing a steady sequence.
    for (double t : beats)
        onsetSum += std::min (sampleAt (onsets, onsets.envelope, t), scoreEnvelopeCap);

    double penalty = 0.0;
    for (size_t i = 1; i < n; ++i)
    {
        // The logarithm treats half and double intervals alike. Intervals that are all 10 % too
        // long cost about 0.05, all doubled ones about 2.64.
        const double l = std::log ((beats[i] - beats[i - 1]) / period);
        penalty += l * l;
    }

    return onsetSum / (double)n - intervalPenalty * penalty / (double)std::max<size_t> (n - 1, 1) +
           coverageWeight * (beats.back() - beats.front()) / std::max (durationSec, 1.0);
}

// Returns ascending times within the track, or an empty list when there are too few peaks or the
// search is cancelled; the caller has to ask the cancel query to tell these apart.
std::vector<double> trackBeats (const OnsetEnvelope& onsets, double bpm, double durationSec,
                                const CancelQuery& cancel)
{
    const auto peaks = pickOnsetPeaks (onsets.envelope, onsets.framesPerSecond, trackingThreshold);
    if (peaks.size() < (size_t)minPeaks || !(bpm > 0.0))
        return {};

    std::vector<double> peakTimes, peakStrengths;
    for (int p : peaks)
    {
        peakTimes.push_back (onsets.frameTimes[(size_t)p]);
        peakStrengths.push_back (onsets.envelope[(size_t)p]);
    }

    // Seeds: the strongest early peaks, then evenly spaced ones over the whole track.
    const double earlyEnd = std::min (earlySeedSeconds, durationSec);
    std::vector<int> early;
    for (int i = 0; i < (int)peaks.size() && peakTimes[(size_t)i] < earlyEnd; ++i)
        early.push_back (i);
    std::sort (early.begin(), early.end(),
               [&] (int a, int b) { return peakStrengths[(size_t)a] > peakStrengths[(size_t)b]; });
    if (early.size() > (size_t)strongSeedCount)
        early.resize ((size_t)strongSeedCount);

    std::vector<int> seeds;
    std::unordered_set<int> seen;
    // An early strong peak can turn up again among the even ones; the set spares a second walk
    // from it.
    auto addSeed = [&] (int p)
    {
        if (seen.insert (p).second)
            seeds.push_back (p);
    };
    for (int p : early)
        addSeed (p);
    // 240 peaks give every tenth one, so 24 seeds; with 47 or fewer the stride is 1 and each peak
    // is a seed.
    const int every = std::max ((int)peaks.size() / evenSeedTarget, 1);
    for (int p = 0; p < (int)peaks.size(); p += every)
        addSeed (p);

    std::vector<double> best;
    double bestScore = noScore;
    for (int seed : seeds)
    {
        if (isCancelled (cancel))
            return {};

        const double s = peakTimes[(size_t)seed];
        const auto forward = followBeats (s, +1, peakTimes, peakStrengths, bpm, durationSec);
        const auto backward = followBeats (s, -1, peakTimes, peakStrengths, bpm, durationSec);

        // Turns the backward walk into ascending order and leaves out its first entry, the seed,
        // which the forward walk already contains. A doubled seed would give an interval of zero
        // and break the score.
        std::vector<double> candidate (backward.rbegin(), backward.rend() - 1);
        candidate.insert (candidate.end(), forward.begin(), forward.end());

        const double score = scoreBeatSequence (candidate, onsets, bpm, durationSec);
        if (score > bestScore)
        {
            bestScore = score;
            best = std::move (candidate);
        }
    }

    if (best.size() < (size_t)minBeats)
        return {};

    const double period = 60.0 / bpm;
    const double radius = std::min (snapRadiusBeats * period, snapRadiusMax);
    const auto n = best.size();

    std::vector<double> offsets (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = best[i];
        double target = t;
        // Staying put scores 70 % of the envelope at the present time, so a beat wants to move
        // only for a peak that remains stronger after its distance penalty.
        double toBeat = snapKeepFactor * sampleAt (onsets, onsets.envelope, t);
        auto it = std::lower_bound (peakTimes.begin(), peakTimes.end(), t - radius);
        for (; it != peakTimes.end() && *it < t + radius; ++it)
        {
            const double d = (*it - t) / radius;
            const double score = peakStrengths[(size_t)(it - peakTimes.begin())] - snapPenalty * d * d;
            if (score > toBeat)
            {
                toBeat = score;
                target = *it;
            }
        }
        offsets[i] = target - t;
    }

    std::vector<double> moved (n);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t from = i >= (size_t)smoothingReach ? i - smoothingReach : 0;
        const size_t to = std::min (i + smoothingReach, n - 1);
        // The median over up to five neighbours moves beats together: offsets of 0, 0, 0.08, 0, 0
        // leave the middle beat where it is, while a shift shared by most of them goes through.
        const double shift =
            median (std::vector<double> (offsets.begin() + (long)from, offsets.begin() + (long)to + 1));
        moved[i] = best[i] + std::clamp (shift, -maxSmoothedOffset, maxSmoothedOffset);
    }

    // Evens out the spacing against the last kept beat. With a period of 0.5 s, a beat less than
    // 0.275 s after it is dropped, and a gap of 1.5 s gets two beats, at 0.5 and 1.0 s, before the
    // next one is added.
    std::vector<double> regular{ moved[0] };
    for (size_t i = 1; i < n; ++i)
    {
        const double b = moved[i];
        if (b - regular.back() < dropBelowBeats * period)
            continue;
        while (b - regular.back() > fillAboveBeats * period)
            regular.push_back (regular.back() + period);
        regular.push_back (b);
    }

    std::vector<double> result;
    // Smoothing can push the outermost beats past either end of the track.
    for (double t : regular)
        if (t >= 0.0 && t <= durationSec)
            result.push_back (t);
    return result;
}

// Least squares of beat time over beat index, using only the listed indices, which must be valid
// positions in t. The slope is the period in seconds and the intercept the time of index 0.
// Callers must test valid before using either.
LineFit fitLine (const std::vector<double>& t, const std::vector<int>& indices)
{
    if (indices.size() < 2)
        return {};

    double kMean = 0.0, tMean = 0.0;
    for (int k : indices)
    {
        kMean += k;
        tMean += t[(size_t)k];
    }
    kMean /= (double)indices.size();
    tMean /= (double)indices.size();

    double num = 0.0, den = 0.0;
    for (int k : indices)
    {
        num += (t[(size_t)k] - tMean) * (k - kMean);
        den += (k - kMean) * (k - kMean);
    }
    if (den == 0.0)
        return {};

    LineFit fit;
    fit.slope = num / den;
    fit.intercept = tMean - kMean * fit.slope;
    fit.valid = std::isfinite (fit.intercept) && std::isfinite (fit.slope) && fit.slope > 0.0;
    return fit;
}

// Narrows a candidate line to the longest stretch of beats it explains. The first pass marks beats
// with the candidate, the second with the line refitted to that stretch, so the run can grow or
// shift once the line is better.
RunFit refineRunFit (const LineFit& candidate, const std::vector<double>& t, double period)
{
    const RunFit failure;
    if (!candidate.valid || !slopeNear (candidate.slope, period))
        return failure;

    const int n = (int)t.size();
    LineFit fit = candidate;
    int runStart = 0, runEnd = -1;
    std::vector<char> inlier ((size_t)n), bridged ((size_t)n);

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < n; ++i)
            inlier[(size_t)i] = std::abs (t[(size_t)i] - (fit.intercept + i * fit.slope)) <= inlierSeconds;

        bridged = inlier;
        // Bridges a single miss between two hits. It tests the unbridged marks, so two misses in a
        // row still end a run: hits 1 1 0 1 1 0 0 1 give a run of five.
        for (int i = 1; i <= n - 2; ++i)
            if (!inlier[(size_t)i] && inlier[(size_t)i - 1] && inlier[(size_t)i + 1])
                bridged[(size_t)i] = 1;

        int bestLength = 0;
        runStart = 0;
        runEnd = -1;
        for (int i = 0; i < n;)
        {
            if (!bridged[(size_t)i])
            {
                ++i;
                continue;
            }
            int j = i;
            while (j + 1 < n && bridged[(size_t)j + 1])
                ++j;
            // The strict comparison keeps the earlier of two equally long runs.
            if (j - i + 1 > bestLength)
            {
                bestLength = j - i + 1;
                runStart = i;
                runEnd = j;
            }
            i = j + 1;
        }

        std::vector<int> indices;
        // Bridged beats lengthen the run but stay out of the fit, as they are known to lie off the
        // line.
        for (int i = runStart; i <= runEnd; ++i)
            if (inlier[(size_t)i])
                indices.push_back (i);
        if (indices.size() < (size_t)minRunInliers)
            return failure;

        fit = fitLine (t, indices);
        if (!fit.valid || !slopeNear (fit.slope, period))
            return failure;
    }

    // Measured against the final refit, while the run was marked with the line before it. The
    // count can therefore differ from the one tested above, and fitGrid checks it again.
    std::vector<double> residuals;
    for (int i = runStart; i <= runEnd; ++i)
    {
        const double r = std::abs (t[(size_t)i] - (fit.intercept + i * fit.slope));
        if (r <= inlierSeconds)
            residuals.push_back (r);
    }

    RunFit result;
    result.intercept = fit.intercept;
    result.slope = fit.slope;
    result.valid = true;
    result.firstIndex = runStart;
    result.lastIndex = runEnd;
    result.inlierCount = (int)residuals.size();
    result.runLength = runEnd - runStart + 1;
    result.medianResidual = quantile (residuals, 0.5);
    result.p90Residual = quantile (residuals, 0.9);
    return result;
}

// Tries the line over all beats and lines over windows of growing width, and keeps the best run. A
// caller should take slope and intercept only when useFit is set; they are also filled in when the
// gain over the global line is too small.
GridFit fitGrid (const std::vector<double>& t, double bpm, const CancelQuery& cancel)
{
    const GridFit fallback;
    const int n = (int)t.size();
    if (n < minGridBeats || !std::isfinite (bpm) || !(bpm > 0.0))
        return fallback;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite (t[(size_t)i]) || (i > 0 && !(t[(size_t)i] > t[(size_t)i - 1])))
            return fallback;

    const double period = 60.0 / bpm;
    std::vector<int> all ((size_t)n);
    for (int i = 0; i < n; ++i)
        all[(size_t)i] = i;
    const LineFit global = fitLine (t, all);
    if (!global.valid)
        return fallback;

    RunFit best;
    best.runLength = 0;
    best.inlierCount = 0;
    auto consider = [&] (const LineFit& candidate)
    {
        const auto run = refineRunFit (candidate, t, period);
        // Run length decides first, then the number of inliers, then the smaller 90 % residual.
        const bool better = run.runLength > best.runLength ||
                            (run.runLength == best.runLength &&
                             (run.inlierCount > best.inlierCount ||
                              (run.inlierCount == best.inlierCount && run.p90Residual < best.p90Residual)));
        if (better)
            best = run;
    };

    consider (global);

    auto considerWindow = [&] (int start, int width)
    {
        std::vector<int> indices ((size_t)width);
        for (int i = 0; i < width; ++i)
            indices[(size_t)i] = start + i;
        const auto fit = fitLine (t, indices);
        if (fit.valid && slopeNear (fit.slope, period))
            consider (fit);
    };

    // Short windows find a steady part even where tempo changes or slips spoil the global line;
    // wide ones pin the slope down better.
    for (int width = firstWindow; width < n; width *= 2)
    {
        const int step = std::max (width / 4, 1);
        for (int start = 0; start + width <= n; start += step)
        {
            if (isCancelled (cancel))
                return fallback;
            considerWindow (start, width);
        }
        // Adds a window flush with the last beat when the stride misses it. With 50 beats and a
        // width of 16 the starts run from 0 to 32 in steps of 4, and this one starts at 34.
        if (n - width > 0 && (n - width) % step != 0)
            considerWindow (n - width, width);
    }

    if (!best.valid || best.runLength < minRunInliers || best.inlierCount < minRunInliers)
        return fallback;

    GridFit result;
    result.intercept = best.intercept;
    result.slope = best.slope;

    const double fraction = (double)best.inlierCount / n;
    if (fraction >= minFitFraction && best.p90Residual <= inlierSeconds)
    {
        // Both lines are compared on the same beats, the inliers of the best run.
        std::vector<double> globalResiduals;
        for (int j = best.firstIndex; j <= best.lastIndex; ++j)
            if (std::abs (t[(size_t)j] - (best.intercept + j * best.slope)) <= inlierSeconds)
                globalResiduals.push_back (std::abs (t[(size_t)j] - (global.intercept + j * global.slope)));

        const double gMed = quantile (globalResiduals, 0.5);
        const double gP90 = quantile (globalResiduals, 0.9);
        // The run's line must hold half of all beats and win by a margin: a global median of 8 ms
        // counts as 6.8 and beats a run median of 5 ms plus 1 ms. It must also stay close to the
        // global line, at a period of 0.5 s within 0.6 % in slope and 0.1 s in intercept.
        result.useFit = fraction >= useFitFraction &&
                        medianGain * gMed > best.medianResidual + residualMargin &&
                        p90Gain * gP90 > best.p90Residual + residualMargin &&
                        std::abs (best.slope - global.slope) / global.slope <= maxSlopeChange &&
                        std::abs (best.intercept - global.intercept) <=
                            std::min (maxShiftBeats * global.slope, maxShiftSeconds);
    }
    return result;
}

// Compares the envelope on the beats with the envelope half a beat later. Fewer than eight beats
// give 0.
double gridConfidence (const std::vector<double>& beats, const OnsetEnvelope& onsets, double bpm)
{
    if (beats.size() < (size_t)minConfidenceBeats)
        return 0.0;

    const double half = 0.5 * 60.0 / bpm;
    double on = 0.0, off = 0.0;
    for (double t : beats)
    {
        on += std::min (sampleAt (onsets, onsets.envelope, t), confidenceCap);
        off += std::min (sampleAt (onsets, onsets.envelope, t + half), confidenceCap);
    }
    on /= (double)beats.size();
    off /= (double)beats.size();

    // The level on the beat counts 72 %, its lead over the off-beat 28 %. Means of 0.84 on and
    // 0.24 off give a = 0.8 and b = 1, so 0.856; equal means give b = 0.5.
    const double a = std::clamp (on / onScale, 0.0, 1.0);
    const double b = std::clamp ((on - off) / contrastScale + 0.5, 0.0, 1.0);
    return std::clamp (onWeight * a + contrastWeight * b, 0.0, 1.0);
}
} // namespace beatgrid
