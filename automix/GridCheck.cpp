/*
 * Gathers tempo-and-phase candidates for a track and decides whether two of them describe the same
 * beat grid. gridCandidates starts from the stored grid and adds one estimate from the envelope,
 * through estimateTempo, and one from the median gap between onsets, when the waveform has enough
 * data for them. gridsAgree then brings tempos and phases into a common range and compares the
 * pairs. No state is kept between calls.
 */
#include "automix/GridCheck.h"

#include "analysis/WaveformData.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
constexpr double storedWeight = 1.5, estimateWeight = 1.0;
constexpr double minEstimateBpm = 70.0, maxEstimateBpm = 180.0;
constexpr size_t minOnsets = 8;
constexpr double minInterval = 0.01;
constexpr double foldLow = 90.0, foldHigh = 180.0;
constexpr double phaseToleranceMs = 25.0, tempoTolerancePercent = 0.5;
constexpr size_t minEnvelopeFrames = 16;
constexpr double byteScale = 255.0;

bool usable (const GridCandidate& c)
{
    return std::isfinite (c.bpm) && c.bpm > 0.0 && std::isfinite (c.phase) && std::isfinite (c.weight) &&
           c.weight > 0.0;
}

// Returns bpm times the power of two, from 1/16 to 16, that lands nearest to ref on a logarithmic
// scale, where half and double are equally far away. For bpm 64 and ref 128 the factor 2 gives
// distance 0, so the result is 128.
double foldOnto (double bpm, double ref)
{
    if (!(ref > 0.0) || !std::isfinite (ref) || !(bpm > 0.0) || !std::isfinite (bpm))
        return bpm;
    constexpr double factors[]{ 1.0, 2.0, 4.0, 8.0, 16.0, 0.5, 0.25, 0.125, 0.0625 };
    double best = bpm, bestDistance = std::abs (std::log2 (bpm / ref));
    for (double f : factors)
    {
        const double v = bpm * f;
        const double d = std::abs (std::log2 (v / ref));
        if (d < bestDistance)
        {
            best = v;
            bestDistance = d;
        }
    }
    return best;
}

double wrapInto (double x, double p)
{
    double r = std::fmod (x, p);
    if (r < 0.0)
        r += p;
    // Adding p to a tiny negative remainder can round to p itself, which is outside the half-open
    // range.
    return r >= p ? 0.0 : r;
}
} // namespace

TempoEstimate estimateTempo (const std::vector<float>& env, double r, double minBpm, double maxBpm)
{
    TempoEstimate none;
    const auto n = env.size();
    if (n < minEnvelopeFrames || !(r > 0.0) || !std::isfinite (r) || !(minBpm > 0.0) || !(minBpm < maxBpm) ||
        !std::isfinite (maxBpm))
        return none;

    double mean = 0.0;
    for (float v : env)
        mean += v;
    mean /= (double)n;
    std::vector<double> x (n);
    double energy = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // With the mean removed, a constant level does not add the same large product to every lag
        // and hide the beat.
        x[i] = env[i] - mean;
        energy += x[i] * x[i];
    }

    // The fastest tempo gives the shortest lag. At 100 frames per second, 70 to 180 BPM becomes
    // lags 33 to 86. Rounding outwards lets the result lie slightly outside the range: lag 33 is
    // 181.8 BPM.
    const double l1 = std::floor (60.0 * r / maxBpm), l2 = std::ceil (60.0 * r / minBpm);
    // Keeping l2 below n leaves at least one product at each lag, so the division by n - k is
    // never by zero.
    if (!(l1 > 0.0) || !(l2 < (double)n) || !(energy > 0.0))
        return none;
    const auto first = (size_t)l1, last = (size_t)l2;

    size_t bestLag = 0;
    double best = 0.0;
    for (size_t k = first; k <= last; ++k)
    {
        double c = 0.0;
        for (size_t i = k; i < n; ++i)
            c += x[i] * x[i - k];
        // Averaging over the overlap keeps long lags, which have fewer products, from losing to
        // short ones.
        c /= (double)(n - k);
        if (c > best)
        {
            best = c;
            bestLag = k;
        }
    }
    if (bestLag == 0)
        return none;

    TempoEstimate t;
    t.bpm = 60.0 * r / (double)bestLag;
    size_t bestOffset = 0;
    double bestSum = 0.0;
    // Tries each offset within one beat and keeps the one whose frames, taken one beat apart, add
    // up highest. At 100 frames per second and lag 50 (120 BPM), offset 20 gives a phase of 0.2 s.
    for (size_t j = 0; j < bestLag; ++j)
    {
        double sum = 0.0;
        for (size_t i = j; i < n; i += bestLag)
            sum += env[i];
        if (j == 0 || sum > bestSum)
        {
            bestSum = sum;
            bestOffset = j;
        }
    }
    t.phase = (double)bestOffset / r;
    return t;
}

bool gridsAgree (const std::vector<GridCandidate>& candidates, double tolMs, double tolPct)
{
    std::vector<GridCandidate> kept;
    for (const auto& c : candidates)
        if (usable (c))
            kept.push_back (c);
    if (kept.empty())
        return false;

    // The heaviest candidate, or the first of equals, sets the octave the other tempos are folded
    // onto and the phase they are aligned to.
    size_t refIndex = 0;
    for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i].weight > kept[refIndex].weight)
            refIndex = i;
    const double ref = kept[refIndex].bpm;
    for (auto& c : kept)
        c.bpm = foldOnto (c.bpm, ref);

    auto byTempo = kept;
    std::stable_sort (byTempo.begin(), byTempo.end(),
                      [] (const GridCandidate& a, const GridCandidate& b) { return a.bpm < b.bpm; });
    double total = 0.0;
    for (const auto& c : byTempo)
        total += c.weight;
    double consensus = byTempo.back().bpm;
    if (total <= 0.0)
        consensus = byTempo[byTempo.size() / 2].bpm;
    else
    {
        // Weighted median: the first tempo at which the running weight reaches half the total. For
        // 120, 121 and 125 BPM weighing 1.5, 1 and 1, half is 1.75, so 121 is taken.
        double running = 0.0;
        for (const auto& c : byTempo)
        {
            running += c.weight;
            if (running >= total / 2.0)
            {
                consensus = c.bpm;
                break;
            }
        }
    }

    if (consensus > 0.0)
    {
        const double p = 60.0 / consensus;
        const double refPhase = wrapInto (kept[refIndex].phase, p);
        for (auto& c : kept)
        {
            // Phases on either side of a beat are close although their wrapped values are not.
            // With a period of 0.5 s and a reference of 0.01 s, 0.49 s becomes -0.01 s, which is
            // 20 ms away instead of 480.
            double ph = wrapInto (c.phase, p);
            if (ph - refPhase > p / 2.0)
                ph -= p;
            else if (refPhase - ph > p / 2.0)
                ph += p;
            c.phase = ph;
        }
    }

    for (size_t i = 0; i < kept.size(); ++i)
        for (size_t j = i + 1; j < kept.size(); ++j)
        {
            // One pair within both tolerances is enough. The tempo difference is relative to the
            // smaller value: 120 and 120.5 BPM differ by 0.42 percent.
            const double m = std::min (kept[i].bpm, kept[j].bpm);
            if (m > 0.0 && std::abs (kept[i].bpm - kept[j].bpm) / m * 100.0 <= tolPct &&
                std::abs (kept[i].phase - kept[j].phase) * 1000.0 <= tolMs)
                return true;
        }
    return false;
}

std::vector<GridCandidate> gridCandidates (const WaveformData* wave, double bpm, double firstBeat)
{
    std::vector<GridCandidate> out;
    if (wave == nullptr || !(bpm > 0.0))
        return out;
    out.push_back ({ bpm, firstBeat, storedWeight });

    const auto& peak = wave->overviewPeak;
    const double rate = wave->overviewRate;
    if (peak.size() >= 2 && rate > 0.0 && std::isfinite (rate))
    {
        // The peak of frame i covers the block that starts at i / rate, which is where the
        // estimate's phase puts it.
        std::vector<float> env (peak.size(), 0.0f);
        for (size_t i = 1; i < peak.size(); ++i)
            if (peak[i] > peak[i - 1])
                env[i] = (float)((peak[i] - peak[i - 1]) / byteScale);
        const auto t = estimateTempo (env, rate, minEstimateBpm, maxEstimateBpm);
        if (t.bpm > 0.0)
            out.push_back ({ t.bpm, t.phase, estimateWeight });
    }

    const auto& onsets = wave->kickTimes;
    if (onsets.size() >= minOnsets)
    {
        std::vector<double> gaps;
        gaps.reserve (onsets.size() - 1);
        for (size_t i = 1; i < onsets.size(); ++i)
            gaps.push_back ((double)onsets[i] - (double)onsets[i - 1]);
        std::sort (gaps.begin(), gaps.end());
        // The median is hardly moved by a few missed or extra onsets. A gap of 1 s gives 60 BPM,
        // which is doubled once to 120.
        const double m = gaps[gaps.size() / 2];
        if (m > minInterval)
        {
            double b = 60.0 / m;
            while (b < foldLow)
                b *= 2.0;
            while (b > foldHigh)
                b /= 2.0;
            out.push_back ({ b, (double)onsets.front(), estimateWeight });
        }
    }
    return out;
}

bool storedGridConfirmed (const WaveformData* wave, double bpm, double firstBeat)
{
    const auto candidates = gridCandidates (wave, bpm, firstBeat);
    return candidates.size() >= 2 && gridsAgree (candidates, phaseToleranceMs, tempoTolerancePercent);
}
} // namespace automix
