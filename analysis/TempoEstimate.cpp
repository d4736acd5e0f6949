/*
 * Estimates tempo, first beat and first downbeat from per-frame curves of a track, working on the
 * middle three minutes at most. The autocorrelation gives a rough beat length, combs of evenly
 * spaced beats refine it, and its 3:2 relatives are tried. With the tempo fixed, beat phases found
 * per segment are grouped into clusters; one cluster sets the beat, and comparing beats by bar
 * position sets the downbeat. Later steps rely on the earlier ones, so the order is fixed. The
 * novelty and middle band are indexed by frame, the two level curves by half frame, hence the many
 * factors of 2.
 */
#include "analysis/TempoEstimate.h"
#include "core/MusicTime.h"

#include <algorithm>
#include <cmath>

namespace
{
// Hop of the novelty curve; at 44100 Hz this makes about 86.1 frames per second, the rate used in
// the examples below.
constexpr int samplesPerFrame = 512;
constexpr double windowSeconds = 180.0;
constexpr double maxTempo = 200.0;
constexpr double minTempo = 60.0;
constexpr double preferredLow = 80.0, preferredHigh = 160.0;
constexpr double outsidePreferredWeight = 0.75;
constexpr double doubleLagWeight = 0.5, halfLagWeight = 0.25;
constexpr double silentScore = 1e-12;
constexpr int maxCombBeats = 400;
// 40 steps of 0.1 percent search 4 percent to either side of the lag, more than the gap between
// neighbouring whole lags.
constexpr int coarseSteps = 40;
constexpr double coarseStep = 0.001;
// 15 steps of 0.01 percent to either side, which reaches past the next coarse step.
constexpr int fineSteps = 15;
constexpr double fineStep = 0.0001;
constexpr int phaseSteps = 64;
// More than an octave wide, so doubling or halving a tempo from outside always lands inside.
constexpr double foldLow = 75.0, foldHigh = 190.0;
constexpr double relativeCombGain = 1.15;
constexpr double relativeLowGain = 1.1;
constexpr double relativeLowMaxTempo = 160.0;
constexpr double segmentSeconds = 30.0;
constexpr int minSegmentBeats = 15;
constexpr int phaseBins = 128;
constexpr double clusterWidth = 0.05;
constexpr double dominantClusterRatio = 1.5, dominantClusterWeight = 6.0;
constexpr double alternativeShare = 0.3;
constexpr size_t maxAlternatives = 4;
constexpr double switchMinScore = 6.0, switchScoreRatio = 3.0, switchWeightShare = 0.5,
                 switchSureScore = 25.0;
constexpr double histogramFloor = 0.05;
constexpr int scoreBinsBefore = 5, scoreBinsAfter = 3;
// The low value is the mean of half frames 0 and 1 of its frame, so its centre lies at 0.5.
constexpr double midBinShift = -2.5, lowBinShift = 0.5; // half frames
constexpr double minLowResultant = 0.12, maxLowOffset = 0.3;
constexpr double confidentWeight = 4.0;
constexpr double firstBeatLatencySamples = 2176.0;
constexpr int minDownbeatBeats = 32;
using MusicTime::beatsPerBar;
constexpr int onsetRadius = 2;
constexpr double tStatScale = 4.0;
constexpr double twoPi = 6.283185307179586;

// Result in [0, m) for positive m. Adding m to a tiny negative remainder can round to m itself,
// which the last line turns into 0.
double positiveMod (double x, double m)
{
    double r = std::fmod (x, m);
    if (r < 0.0)
        r += m;
    return r >= m ? 0.0 : r;
}

// A view into someone else's samples, which must outlive it. Reads outside through at() give 0;
// data itself is unchecked.
struct Curve
{
    const float* data = nullptr;
    long long size = 0;

    double at (long long i) const { return (i >= 0 && i < size) ? (double)data[i] : 0.0; }
};

// Linear between neighbours: p = 2.25 takes 0.75 of sample 2 and 0.25 of sample 3.
double interp (const Curve& x, double p)
{
    const auto k = (long long)std::floor (p);
    const double f = p - (double)k;
    return x.at (k) * (1.0 - f) + x.at (k + 1) * f;
}

// Mean height of the curve at count evenly spaced beats. It stops where the right neighbour would
// fall off the end and divides by the beats really taken, so a late phase is not marked down for
// having one beat fewer.
double comb (const Curve& x, double period, double phase, int count)
{
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    int taken = 0;
    for (int i = 0; i < count; ++i)
    {
        const double p = phase + i * period;
        if ((long long)std::floor (p) + 1 >= x.size)
            break;
        sum += interp (x, p);
        ++taken;
    }
    return taken > 0 ? sum / taken : 0.0;
}

struct CombFit
{
    double mean = 0.0;
    double period = 0.0;
};

// Tries 31 periods with 64 phases each and keeps the best mean. The first try is always taken, so
// the period is set even when the curve is silent; on a tie the earlier try stays.
CombFit fineComb (const Curve& x, double period, int count)
{
    CombFit best;
    bool any = false;
    for (int j = -fineSteps; j <= fineSteps; ++j)
    {
        const double p = (1.0 + j * fineStep) * period;
        for (int k = 0; k < phaseSteps; ++k)
        {
            const double m = comb (x, p, k * p / phaseSteps, std::min (count, maxCombBeats));
            if (!any || m > best.mean)
            {
                best = { m, p };
                any = true;
            }
        }
    }
    return best;
}

// Rise from one value to the next, spread to both neighbours so that an attack is still met when a
// beat position is one value off. The first and last entries stay 0.
std::vector<float> rise3 (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<float> d (n, 0.0f), out (n, 0.0f);
    for (size_t i = 1; i < n; ++i)
        d[i] = std::max (0.0f, x[i] - x[i - 1]);
    for (size_t i = 1; i + 1 < n; ++i)
        out[i] = std::max ({ d[i - 1], d[i], d[i + 1] });
    return out;
}

// One segment's best beat phase in half frames. kind is 0 for the full band, 1 for the low band
// and 2 for their product; ratio is the peak over the mean, and strength is what of it exceeds 1.
struct PhaseCandidate
{
    double phase = 0.0;
    double strength = 0.0;
    double ratio = 0.0;
    int kind = 0;
};

// Candidates that agree on the phase. The sine and cosine sums hold their strength-weighted
// direction, and members holds indices into candidates.
struct PhaseCluster
{
    double phase = 0.0;
    double weight = 0.0;
    double sinSum = 0.0;
    double cosSum = 0.0;
    std::vector<int> members;
};

// Shorter way round the beat: with a period of 40, phases 1 and 39 are 2 apart.
double circularDistance (double a, double b, double period)
{
    const double d = std::fmod (std::abs (a - b), period);
    return std::min (d, period - d);
}

// Folded, smoothed, rise-emphasised phase histogram of one curve (mean per bin, normalised).
std::vector<double> finishHistogram (std::vector<double> sums, const std::vector<int>& counts)
{
    // Bins with one value already hold their mean, and empty ones stay 0.
    for (int b = 0; b < phaseBins; ++b)
        if (counts[(size_t)b] >= 2)
            sums[(size_t)b] /= counts[(size_t)b];
    std::vector<double> smooth ((size_t)phaseBins);
    // The beat is a circle, so the first and last bins are neighbours here and in the two passes
    // below.
    for (int b = 0; b < phaseBins; ++b)
        smooth[(size_t)b] = 0.25 * sums[(size_t)((b + phaseBins - 1) % phaseBins)] + 0.5 * sums[(size_t)b] +
                            0.25 * sums[(size_t)((b + 1) % phaseBins)];
    std::vector<double> rise ((size_t)phaseBins);
    for (int b = 0; b < phaseBins; ++b)
        rise[(size_t)b] =
            std::max (0.0, smooth[(size_t)b] - smooth[(size_t)((b + phaseBins - 1) % phaseBins)]);
    double mean = 0.0;
    for (double r : rise)
        mean += r;
    mean /= phaseBins;
    std::vector<double> out ((size_t)phaseBins);
    // Each rise also fills the bin after it. Dividing by the mean rise makes histograms of loud
    // and quiet bands comparable, and the floor gives zeros for a flat one.
    for (int b = 0; b < phaseBins; ++b)
        out[(size_t)b] = std::max (rise[(size_t)b], rise[(size_t)((b + phaseBins - 1) % phaseBins)]) /
                         std::max (mean, silentScore);
    return out;
}

// Per bar position: how far its beats stand out from the three after them, and how steadily, as a
// t value.
struct Stats
{
    double mean[beatsPerBar]{};
    double t[beatsPerBar]{};
};

// Looks at the beats [a, b) only. firstIndex is the number of the beat at index 0, counted from
// the first beat of the track, so that different ranges share the same bar positions.
Stats barPositionStats (const std::vector<double>& on, const std::vector<double>& low, long long firstIndex,
                        size_t a, size_t b)
{
    auto runMean = [&] (const std::vector<double>& x)
    {
        double s = 0.0;
        for (size_t k = a; k < b; ++k)
            s += x[k];
        return std::max (b > a ? s / (double)(b - a) : 0.0, silentScore);
    };
    const double onMean = runMean (on), lowMean = runMean (low);
    // A beat less the mean of the next three, as a share of the range's mean, which lets onsets
    // and low level be added on equal terms.
    auto contrast = [] (const std::vector<double>& x, size_t k, double mean)
    { return (x[k] - (x[k + 1] + x[k + 2] + x[k + 3]) / 3.0) / mean; };

    double sum[beatsPerBar]{}, sumSq[beatsPerBar]{};
    int count[beatsPerBar]{};
    // Stops three beats early, because contrast reads up to k + 3.
    for (size_t k = a; k + 3 < b; ++k)
    {
        const double g = contrast (on, k, onMean) + contrast (low, k, lowMean);
        const auto pos = (size_t)(((firstIndex + (long long)k) % beatsPerBar + beatsPerBar) % beatsPerBar);
        sum[pos] += g;
        sumSq[pos] += g * g;
        ++count[pos];
    }
    Stats s;
    for (int p = 0; p < beatsPerBar; ++p)
    {
        // A position seen fewer than twice has no spread to measure and keeps 0.
        if (count[p] < 2)
            continue;
        const double mean = sum[p] / count[p];
        const double variance = std::max (sumSq[p] / count[p] - mean * mean, silentScore);
        s.mean[p] = mean;
        s.t[p] = std::sqrt ((double)count[p]) * mean / std::sqrt (variance);
    }
    return s;
}

// On a tie the earliest position wins, so a range without contrast gives 0.
int strongestPosition (const Stats& s)
{
    int best = 0;
    for (int p = 1; p < beatsPerBar; ++p)
        if (s.mean[p] > s.mean[best])
            best = p;
    return best;
}
} // namespace

TempoEstimate estimateTempo (const TempoFeatures& in, const beatgrid::CancelQuery& cancel)
{
    TempoEstimate out;
    const double R = in.sampleRate;
    const double F = R / samplesPerFrame;
    const auto n = (long long)in.novelty.size();
    // Catches a NaN rate as well, before frame counts are made from it.
    if (!(R > 0.0))
    {
        out.error = juce::String::fromUTF8 (tempoestimate::tooLittleMaterial);
        return out;
    }

    // The middle is used because starts and ends often have no steady beat. s0 is the window's
    // first frame; for a track of 180 s or less it is at or next to 0.
    const long long W = std::min ((long long)(windowSeconds * F), n);
    const long long s0 = (n - W) / 2;
    const Curve nov{ in.novelty.data() + s0, W };

    // Tempo.
    const int minLag = std::max (1, (int)std::floor (60.0 * F / maxTempo));
    // At 44100 Hz the lags run from 25 to 87 frames.
    const int maxLag = (int)std::ceil (60.0 * F / minTempo);
    // The window must hold more than two of the longest beats. It also keeps W - lag above 0 in
    // the loop below.
    if (2LL * maxLag >= W)
    {
        out.error = juce::String::fromUTF8 (tempoestimate::tooLittleMaterial);
        return out;
    }

    std::vector<double> acf ((size_t)maxLag + 1, 0.0);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double s = 0.0;
        for (long long i = 0; i + lag < W; ++i)
            s += (double)nov.data[i] * nov.data[i + lag];
        // Divides by the number of products, or longer lags would score lower just for overlapping
        // less.
        acf[(size_t)lag] = s / (double)(W - lag);
    }
    int bestLag = minLag;
    double bestScore = -1.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double score = acf[(size_t)lag];
        // A true beat also repeats after two beats, so double and half lags support it where they
        // were computed. Lag 43, about 120 BPM, gains from 86 but not from 21.
        if (2 * lag <= maxLag)
            score += doubleLagWeight * acf[(size_t)(2 * lag)];
        if (lag / 2 >= minLag)
            score += halfLagWeight * acf[(size_t)(lag / 2)];
        const double lagBpm = 60.0 * F / lag;
        // Leans towards 80 to 160 BPM: a lag outside needs a third more score to win.
        score *= (lagBpm >= preferredLow && lagBpm <= preferredHigh) ? 1.0 : outsidePreferredWeight;
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }
    // Silence gives zero products and ends here rather than with an arbitrary tempo.
    if (!(bestScore > silentScore))
    {
        out.error = juce::String::fromUTF8 (tempoestimate::noBeats);
        return out;
    }

    // Whole-frame lags are too rough: 43 and 44 frames are 120.2 and 117.5 BPM. The comb over many
    // beats tells periods in between apart, since a small error adds up from beat to beat.
    const int coarseCount = (int)std::min<long long> (W / bestLag, maxCombBeats);
    double coarsePeriod = bestLag, coarsePhase = 0.0, coarseBest = -1.0;
    for (int j = -coarseSteps; j <= coarseSteps; ++j)
    {
        const double period = (1.0 + coarseStep * j) * bestLag;
        for (int k = 0; k < phaseSteps; ++k)
        {
            const double phase = k * period / phaseSteps;
            const double score = comb (nov, period, phase, coarseCount);
            if (score > coarseBest)
            {
                coarseBest = score;
                coarsePeriod = period;
                // Kept for the end: it is the beat phase when no segment is long enough to give
                // candidates.
                coarsePhase = phase;
            }
        }
    }
    if (beatgrid::isCancelled (cancel))
    {
        out.cancelled = true;
        return out;
    }

    const auto fine =
        fineComb (nov, coarsePeriod, (int)std::min<double> ((double)W / coarsePeriod, maxCombBeats));
    double bpm = 60.0 * F / fine.period;
    // Folds by octaves into [75, 190): 65 becomes 130 and 200 becomes 100.
    while (bpm < foldLow)
        bpm *= 2.0;
    while (bpm >= foldHigh)
        bpm /= 2.0;

    // The 3:2 and 2:3 relatives, judged by the onset comb and, for the faster one, the low band.
    const auto lowOnsetData = [&]
    {
        std::vector<float> lowOnset ((size_t)(2 * W), 0.0f);
        const auto size80 = (long long)in.rms80.size();
        for (long long j = 0; j < 2 * W; ++j)
        {
            // rms80 has two values per frame, so the window starts at index 2 * s0. Missing values
            // read as 0.
            const long long i = 2 * s0 + j;
            const double cur = (i >= 0 && i < size80) ? in.rms80[(size_t)i] : 0.0;
            const double prev = (i - 1 >= 0 && i - 1 < size80) ? in.rms80[(size_t)(i - 1)] : 0.0;
            lowOnset[(size_t)j] = (float)std::max (0.0, cur - prev);
        }
        return lowOnset;
    }();
    const Curve lowOnset{ lowOnsetData.data(), (long long)lowOnsetData.size() };
    auto lowComb = [&] (double tempo)
    {
        // Beat length in half frames, twice 60 * F / tempo.
        const double p2 = 120.0 * F / tempo;
        const int c = (int)std::min<double> ((double)lowOnset.size / p2, maxCombBeats);
        double best = 0.0;
        for (int k = 0; k < phaseSteps; ++k)
            best = std::max (best, comb (lowOnset, p2, k * p2 / phaseSteps, c));
        return best;
    };
    auto combAt = [&] (double tempo)
    {
        const double period = 60.0 * F / tempo;
        return fineComb (nov, period, (int)std::min<double> ((double)W / period, maxCombBeats));
    };

    // Both references belong to the folded tempo and stay as they are when a relative wins in the
    // loop.
    const double referenceComb = combAt (bpm).mean;
    const double referenceLow = lowComb (bpm);
    double bestRatio = 1.0, bestComb = referenceComb;
    for (double factor : { 1.5, 2.0 / 3.0 })
    {
        if (beatgrid::isCancelled (cancel))
        {
            out.cancelled = true;
            return out;
        }
        // Works from the current bpm: once 100 has become 150, the second factor tries 100 again,
        // which then has to beat the old reference by 15 percent to be taken.
        const double c = factor * bpm;
        if (!(c >= foldLow && c < foldHigh))
            continue;
        const auto fit = combAt (c);
        const double lc = lowComb (c);
        if (fit.period <= 0.0)
            continue;
        const double ratio = lc / std::max (referenceLow, silentScore);
        const bool byComb = fit.mean > relativeCombGain * referenceComb && fit.mean > bestComb;
        // Lets the faster relative win on the low band alone, up to 160 BPM, when the kicks fit it
        // at least 10 percent better.
        const bool byLowBand =
            factor > 1.0 && ratio > relativeLowGain && ratio > bestRatio && c <= relativeLowMaxTempo;
        if (byComb || byLowBand)
        {
            bpm = 60.0 * F / fit.period;
            // The bars only go up, so a win through the low band does not lower what the next
            // relative has to beat.
            bestComb = std::max (fit.mean, bestComb);
            bestRatio = std::max (ratio, bestRatio);
        }
    }

    // The tempo is final from here. M is a beat in frames and M2 in half frames, 43.07 and 86.13
    // at 120 BPM.
    const double M = 60.0 * F / bpm;
    const double M2 = 2.0 * M;

    // Beat phase: candidates per 30-second segment from the full-band and low-band rises.
    const auto rmsRise = rise3 (in.rms);
    const auto lowRise = rise3 (in.rms80);
    auto halfWindow = [&] (const std::vector<float>& x)
    {
        // Limits the start to the curve's size, so the pointer stays in range and a curve that is
        // too short gives an empty view.
        const long long start = std::min<long long> (2 * s0, (long long)x.size());
        return Curve{ x.data() + start, std::min<long long> (2 * W, (long long)x.size() - start) };
    };
    const Curve rmsWin = halfWindow (rmsRise), lowWin = halfWindow (lowRise);

    // Half frames per segment, or the whole window when it is under 30 s. A rest shorter than a
    // segment is left out.
    const long long L = std::min<long long> ((long long)(segmentSeconds * 2.0 * F), 2 * W);
    const long long segments = std::max<long long> ((2 * W) / std::max<long long> (L, 1), 1);
    std::vector<PhaseCandidate> candidates;
    for (long long seg = 0; seg < segments; ++seg)
    {
        if (beatgrid::isCancelled (cancel))
        {
            out.cancelled = true;
            return out;
        }
        const long long beats = (long long)((double)L / M2);
        // Needs at least 16 beats for a trustworthy average. The segments are equally long, so
        // either none or all of them are skipped.
        if (beats <= minSegmentBeats)
            continue;
        const long long start = seg * L;
        const Curve a{ rmsWin.data + std::min (start, rmsWin.size),
                       std::clamp<long long> (rmsWin.size - start, 0, L) };
        const Curve b{ lowWin.data + std::min (start, lowWin.size),
                       std::clamp<long long> (lowWin.size - start, 0, L) };
        std::vector<double> h[3];
        for (auto& v : h)
            v.assign (phaseBins, 0.0);
        for (int bin = 0; bin < phaseBins; ++bin)
        {
            // Tries 128 starting points spread over one beat.
            const double offset = bin * M2 / phaseBins;
            h[0][(size_t)bin] = comb (a, M2, offset, (int)beats);
            h[1][(size_t)bin] = comb (b, M2, offset, (int)beats);
        }
        auto mean = [] (const std::vector<double>& v)
        {
            double s = 0.0;
            for (double x : v)
                s += x;
            return s / (double)v.size();
        };
        const double m0 = std::max (mean (h[0]), silentScore), m1 = std::max (mean (h[1]), silentScore);
        // Each band is divided by its mean first, so the product peaks where both agree and
        // neither outweighs the other by level.
        for (int bin = 0; bin < phaseBins; ++bin)
            h[2][(size_t)bin] = (h[0][(size_t)bin] / m0) * (h[1][(size_t)bin] / m1);
        for (int kind = 0; kind < 3; ++kind)
        {
            const auto& v = h[kind];
            const auto peakIt = std::max_element (v.begin(), v.end());
            const auto peakBin = (int)(peakIt - v.begin());
            PhaseCandidate c;
            c.kind = kind;
            // Adding the segment's start moves the phase onto the window's own beat grid, which
            // makes candidates from different segments comparable.
            c.phase = positiveMod (peakBin * M2 / phaseBins + (double)start, M2);
            c.ratio = *peakIt / std::max (mean (v), silentScore);
            c.strength = std::max (c.ratio - 1.0, 0.0);
            candidates.push_back (c);
        }
    }

    double phaseFrames = coarsePhase; // frames from the window start
    if (!candidates.empty())
    {
        std::vector<int> order ((size_t)candidates.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = (int)i;
        // The clearest candidates come first and found the clusters. The stable sort keeps ties in
        // segment order, so results repeat exactly.
        std::stable_sort (order.begin(), order.end(),
                          [&] (int x, int y)
                          { return candidates[(size_t)x].ratio > candidates[(size_t)y].ratio; });

        std::vector<PhaseCluster> clusters;
        for (int idx : order)
        {
            const auto& c = candidates[(size_t)idx];
            PhaseCluster* target = nullptr;
            for (auto& cl : clusters)
                if (circularDistance (c.phase, cl.phase, M2) < clusterWidth * M2)
                {
                    target = &cl;
                    break;
                }
            if (target == nullptr)
            {
                // May move the clusters in memory, so target is fetched after it and not kept past
                // this round.
                clusters.push_back ({});
                target = &clusters.back();
                target->phase = c.phase;
            }
            // Averages as directions on a circle: phases just after and just before the beat meet
            // at the beat, where a plain mean would land half a beat off. Without strength there
            // is no direction, and the candidate's own phase stays.
            const double angle = twoPi * c.phase / M2;
            target->sinSum += std::sin (angle) * c.strength;
            target->cosSum += std::cos (angle) * c.strength;
            target->weight += c.strength;
            target->members.push_back (idx);
            if (target->weight > silentScore)
                target->phase = positiveMod (std::atan2 (target->sinSum, target->cosSum) / twoPi * M2, M2);
        }
        // The heaviest cluster must be at index 0; the choices below depend on it.
        std::stable_sort (clusters.begin(), clusters.end(),
                          [] (const PhaseCluster& x, const PhaseCluster& y) { return x.weight > y.weight; });
        double total = 0.0;
        for (const auto& cl : clusters)
            total += cl.weight;

        size_t chosen = 0;
        int preferred = -1;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (candidates[i].kind == 2 &&
                (preferred < 0 || candidates[i].ratio > candidates[(size_t)preferred].ratio))
                preferred = (int)i;
        if (preferred >= 0)
        {
            for (size_t k = 0; k < clusters.size(); ++k)
            {
                const auto& m = clusters[k].members;
                if (std::find (m.begin(), m.end(), preferred) == m.end())
                    continue;
                // The cluster of the clearest combined candidate beats the heaviest one unless
                // that has at least 1.5 times its weight and at least 6. With weights 5 and 2 the
                // lighter one is taken, with 7 and 4 the heavier one stays.
                if (k == 0 || clusters[0].weight <
                                  std::max (dominantClusterRatio * clusters[k].weight, dominantClusterWeight))
                    chosen = k;
                break;
            }
        }

        // Which phase carries the mid-band and low-band attacks, folded over the window.
        std::vector<double> midSums (phaseBins, 0.0), lowSums (phaseBins, 0.0);
        std::vector<int> midCounts (phaseBins, 0), lowCounts (phaseBins, 0);
        // The clamp covers rounding at the very end of the beat.
        auto binOf = [&] (double halfFrame)
        { return std::clamp ((int)(positiveMod (halfFrame, M2) / M2 * phaseBins), 0, phaseBins - 1); };
        for (long long f = s0; f < s0 + W; ++f)
        {
            const double rel = 2.0 * (double)(f - s0);
            if (f < (long long)in.midBand.size())
            {
                const int bin = binOf (rel + midBinShift);
                midSums[(size_t)bin] += in.midBand[(size_t)f];
                ++midCounts[(size_t)bin];
            }
            // Tests the second half frame, which covers both reads below.
            if (2 * f + 1 < (long long)in.rms80.size())
            {
                const int bin = binOf (rel + lowBinShift);
                lowSums[(size_t)bin] +=
                    0.5 * ((double)in.rms80[(size_t)(2 * f)] + in.rms80[(size_t)(2 * f + 1)]);
                ++lowCounts[(size_t)bin];
            }
        }
        const auto midHist = finishHistogram (midSums, midCounts);
        const auto lowHist = finishHistogram (lowSums, lowCounts);
        auto attackScore = [&] (double phase)
        {
            const int a = (int)std::llround (phase / M2 * phaseBins);
            double best = 0.0;
            // Looks a little around the phase, further before it than after, wrapping round the
            // beat. The floor keeps one silent band from wiping out the other: 0 and 10 still give
            // 0.05 * 10.05, about 0.5.
            for (int b = a - scoreBinsBefore; b <= a + scoreBinsAfter; ++b)
            {
                const auto bin = (size_t)(((b % phaseBins) + phaseBins) % phaseBins);
                best = std::max (best, (lowHist[bin] + histogramFloor) * (midHist[bin] + histogramFloor));
            }
            return best;
        };

        std::vector<size_t> alternatives;
        // Clusters are sorted by weight, so these are the heaviest ones with at least 30 percent
        // of the top weight.
        for (size_t k = 0; k < clusters.size() && alternatives.size() < maxAlternatives; ++k)
            if (clusters[k].weight >= alternativeShare * clusters[0].weight)
                alternatives.push_back (k);
        if (alternatives.size() >= 2)
        {
            const double chosenScore = attackScore (clusters[chosen].phase);
            int best = -1;
            double bestAlt = 0.0;
            for (size_t k : alternatives)
            {
                if (k == chosen)
                    continue;
                const double s = attackScore (clusters[k].phase);
                if (best < 0 || s > bestAlt)
                {
                    best = (int)k;
                    bestAlt = s;
                }
            }
            // Moving away from the chosen cluster takes strong evidence: a score of at least 6 and
            // three times the chosen one's, plus half its weight or a score of 25. Against a
            // chosen score of 4 the other needs 12.
            if (best >= 0 && bestAlt >= switchMinScore && bestAlt >= switchScoreRatio * chosenScore &&
                (clusters[(size_t)best].weight >= switchWeightShare * clusters[chosen].weight ||
                 bestAlt >= switchSureScore))
                chosen = (size_t)best;
        }

        const auto& cluster = clusters[chosen];
        double phase = cluster.phase;
        int bestKind2 = -1;
        for (int m : cluster.members)
            if (candidates[(size_t)m].kind == 2 &&
                (bestKind2 < 0 || candidates[(size_t)m].ratio > candidates[(size_t)bestKind2].ratio))
                bestKind2 = m;
        // Inside the cluster the clearest combined candidate is taken over the average, which
        // single-band candidates may have pulled aside.
        if (bestKind2 >= 0)
            phase = candidates[(size_t)bestKind2].phase;

        // Pull the phase onto the low band's attacks when they agree closely enough.
        const long long lowEnd = std::min<long long> (2 * s0 + 2 * W, (long long)in.rms80.size());
        double riseSum = 0.0, vx = 0.0, vy = 0.0;
        // Starts one in, as the rise needs the value before.
        for (long long j = 2 * s0 + 1; j < lowEnd; ++j)
        {
            const double rise = std::max (0.0, (double)in.rms80[(size_t)j] - in.rms80[(size_t)(j - 1)]);
            const double angle = twoPi * positiveMod ((double)(j - 2 * s0), M2) / M2;
            vx += rise * std::cos (angle);
            vy += rise * std::sin (angle);
            riseSum += rise;
        }
        if (riseSum > 1e-9)
        {
            // 1 when the low-band rises share one phase, near 0 when they are spread evenly over
            // the beat.
            const double resultant = std::sqrt (vx * vx + vy * vy) / riseSum;
            const double lowPhase = positiveMod (std::atan2 (vy, vx) / twoPi * M2, M2);
            // Signed shorter way from phase to lowPhase, in [-M2 / 2, M2 / 2). For M2 = 80, phase
            // 78 and lowPhase 2: 2 - 78 + 120 = 44, less 40 gives 4, so the phase moves to 82,
            // which wraps to 2.
            const double offset = positiveMod (lowPhase - phase + 1.5 * M2, M2) - 0.5 * M2;
            // Without a clear low-band phase, or with one more than 0.3 beats away, such as
            // off-beat bass, the phase stays.
            if (resultant >= minLowResultant && std::abs (offset) <= maxLowOffset * M2)
                phase = positiveMod (phase + offset, M2);
        }

        const double w = cluster.weight;
        // The chosen cluster's share of the weight, lowered when it is light: 6 of 8 gives 0.75, 2
        // of 4 gives 0.5 * 0.5 = 0.25.
        out.confidence = total > silentScore
                             ? std::clamp (std::min (w / confidentWeight, 1.0) * w / total, 0.0, 1.0)
                             : 0.0;
        phaseFrames = phase / 2.0;
    }

    // Carries the phase from the window back to the start of the track: s0 = 100, phase 10 and M =
    // 40 give 110, so P = 30.
    const double P = positiveMod (phaseFrames + (double)s0, M);
    out.bpm = bpm;
    out.firstBeat = std::max (0.0, (samplesPerFrame * P + firstBeatLatencySamples) / R);

    // Downbeat: the bar position whose beats stand out most in onsets and low-band level.
    std::vector<double> on, low;
    // Number of the first beat inside the window, counted from P as beat 0. With the values above,
    // ceil (70 / 40) = 2, the beat at frame 110.
    const long long firstIndex = (long long)std::ceil (((double)s0 - P) / M);
    for (long long j = firstIndex;; ++j)
    {
        const double t = (double)j * M + P;
        // The last beat must fit into the window whole.
        if (t + M > (double)(s0 + W))
            break;
        const long long from = std::max<long long> ((long long)(2.0 * t), 0);
        // M half frames from the beat on, so the level covers the first half of the beat.
        const long long to = std::min<long long> ((long long)(2.0 * t + M), (long long)in.rms80.size());
        double sum = 0.0;
        for (long long h = from; h < to; ++h)
            sum += in.rms80[(size_t)h];
        // A beat beyond the curve gets 0 rather than being skipped, which keeps on and low equally
        // long.
        low.push_back (to > from ? sum / (double)(to - from) : 0.0);
        const long long centre = std::llround (t + 1.0);
        double peak = 0.0;
        for (long long f = centre - onsetRadius; f <= centre + onsetRadius; ++f)
            if (f >= 0 && f < n)
                peak = std::max (peak, (double)in.novelty[(size_t)f]);
        on.push_back (peak);
    }

    if ((int)on.size() < minDownbeatBeats)
    {
        out.firstDownbeat = out.firstBeat;
        out.downbeatConfidence = 0.0;
        return out;
    }

    // The whole run picks the position; the windows below only test how well it holds.
    const auto overall = barPositionStats (on, low, firstIndex, 0, on.size());
    const int q = strongestPosition (overall);
    int windows = 0, agreeing = 0;
    // Cuts the beats into separate windows of three sizes: 300 beats give 9, 4 and 2, so 15 votes.
    // An incomplete window at the end has no vote.
    for (size_t size : { (size_t)32, (size_t)64, (size_t)128 })
        for (size_t a = 0; a + size <= on.size(); a += size)
        {
            ++windows;
            if (strongestPosition (barPositionStats (on, low, firstIndex, a, a + size)) == q)
                ++agreeing;
        }

    // Position 0 is the first beat itself, so q beats are added: q = 2 at 120 BPM is one second
    // later.
    out.firstDownbeat = out.firstBeat + q * 60.0 / bpm;
    // Agreement times steadiness: 12 of 15 windows and a t value of 3 give 0.8 * 0.75 = 0.6. A
    // position that does not stand out on average gets 0.
    out.downbeatConfidence =
        (overall.mean[q] > 0.0 && windows > 0)
            ? (double)agreeing / windows * std::clamp (overall.t[q] / tStatScale, 0.0, 1.0)
            : 0.0;
    return out;
}
