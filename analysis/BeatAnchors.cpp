/*
 * Walks the finished beat grid, picks the best novelty peak near each beat, and drops peaks whose
 * offset or spacing does not fit their neighbours. The survivors become anchors in beat order, in
 * a list that starts with the origin, beat 0. A straight line through them and the tempi over
 * short stretches then give the drift, the variability and the tempo class. The result is reset
 * first and filled step by step, so an early return leaves a steady tempo with what was measured
 * up to there.
 */
#include "analysis/BeatAnchors.h"
#include "core/MusicTime.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int minPositiveNovelty = 8;
constexpr double thresholdShareOfTop = 0.1;
constexpr double thresholdShareOfMedian = 0.72;
constexpr double topFloor = 1e-9;
constexpr double searchHalfWidthBeats = 0.34;
constexpr double offsetWeightBase = 0.45;
constexpr double offsetWeightShare = 0.55;
constexpr double offsetWeightWidth = 0.24;
constexpr double confidenceBase = 0.55;
constexpr double confidenceShare = 0.45;
constexpr double confidenceOffsetRange = 0.4;
constexpr double minCandidateConfidence = 0.16;
constexpr int offsetNeighbourhood = 6;
constexpr double offsetTolerance = 0.2;
constexpr double strongCandidate = 0.82;
constexpr double minSpacing = 0.55;
constexpr double maxSpacing = 1.45;
constexpr double originDownbeatTolerance = 0.25;
using MusicTime::beatsPerBar;
constexpr int minStabilityCandidates = 16;
constexpr double minStabilityCoverage = 0.35;
constexpr double degenerateFit = 1e-9;
constexpr int localTempoMinSpan = 7;
constexpr int localTempoMaxSpan = 16;
constexpr int minLocalTempi = 4;

struct Candidate
{
    int index = 0;
    double onset = 0.0;
    double confidence = 0.0;
    double offset = 0.0;
};

// % takes the sign of x, so -1 for a bar of 4 gives -1 and is lifted to 3.
int positiveMod (long long x, int m)
{
    const auto r = (int)(x % m);
    return r < 0 ? r + m : r;
}
} // namespace

// Takes its list by value because it sorts it. For four values and q = 0.9 the rank is 2.7: 0.3 of
// the third value plus 0.7 of the fourth.
double quantile (std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const double rank = (double)(values.size() - 1) * std::clamp (q, 0.0, 1.0);
    const auto lo = (size_t)std::floor (rank);
    const auto hi = std::min (lo + 1, values.size() - 1);
    const double f = rank - (double)lo;
    return values[lo] * (1.0 - f) + values[hi] * f;
}

void computeBeatAnchors (AnalysisEngine::Result& result, double durationSec,
                         const std::vector<float>& novelty, double frameRate, double frameTimeOffset)
{
    result.beatAnchors.clear();
    result.beatSpans.clear();
    result.structures.clear();
    result.tempoClass = AnalysisEngine::steadyTempo;
    result.anchorCoverage = 0.0;
    result.tempoDrift = 0.0;
    result.tempoVariability = 0.0;

    // Written as negated comparisons so that NaN is turned away as well.
    if (!(result.bpm > 0.0) || !(durationSec > 0.0) || !(frameRate > 0.0))
        return;

    const double e = MusicTime::secondsPerMinute / result.bpm;
    // Counts both ends: 10 s with the first beat at 0.2 s and 0.5 s per beat gives floor (19.6) +
    // 1 = 20 beats. At least one is counted even when the first beat lies past the end.
    const double gridBeats = std::max (std::floor ((durationSec - result.firstBeat) / e) + 1.0, 1.0);
    const auto beatCount = (long long)gridBeats;
    const double gridConfidence = std::clamp (result.confidence, 0.0, 1.0);

    std::vector<double> positive;
    for (float v : novelty)
        if (std::isfinite (v) && v > 0.0f)
            positive.push_back (v);

    if ((int)positive.size() < minPositiveNovelty)
    {
        AnalysisEngine::BeatAnchor origin;
        origin.time = result.firstBeat;
        origin.confidence = gridConfidence;
        origin.isDownbeat = result.firstDownbeat >= 0.0 &&
                            std::abs (result.firstDownbeat - result.firstBeat) < originDownbeatTolerance * e;
        origin.isOrigin = true;
        result.beatAnchors.push_back (origin);
        return;
    }

    const double median = quantile (positive, 0.5);
    const double top = std::max (quantile (positive, 0.9), topFloor);
    const double threshold = std::max (thresholdShareOfTop * top, thresholdShareOfMedian * median);
    const auto halfWidth = (long long)std::max (std::ceil (searchHalfWidthBeats * e * frameRate), 1.0);
    const auto frames = (long long)novelty.size();

    std::vector<Candidate> candidates;
    for (long long i = 0; i < beatCount; ++i)
    {
        const double expected = result.firstBeat + (double)i * e;
        const auto centre = (long long)std::llround ((expected - frameTimeOffset) * frameRate);
        long long bestFrame = -1;
        double bestWeight = 0.0;
        // Frames 1 to frames - 2 have both neighbours, which the peak test reads. A beat beyond
        // the curve gets an empty range and so no candidate.
        for (long long j = std::max (centre - halfWidth, 1LL); j <= std::min (centre + halfWidth, frames - 2);
             ++j)
        {
            const double w = novelty[(size_t)j];
            // A peak may equal its neighbours, so the frames of a flat top all compete; on equal
            // weight the earliest stays.
            if (!(w >= threshold) || w < novelty[(size_t)(j - 1)] || w < novelty[(size_t)(j + 1)])
                continue;
            const double distance = std::abs ((double)j / frameRate + frameTimeOffset - expected) / e;
            const double z = distance / offsetWeightWidth;
            const double weight = (offsetWeightBase + offsetWeightShare * std::exp (-0.5 * z * z)) * w;
            if (bestFrame < 0 || weight > bestWeight)
            {
                bestFrame = j;
                bestWeight = weight;
            }
        }
        if (bestFrame < 0)
            continue;

        Candidate c;
        c.index = (int)i;
        c.onset = (double)bestFrame / frameRate + frameTimeOffset;
        c.offset = c.onset - expected;
        const double w = novelty[(size_t)bestFrame];
        // An onset 0.1 beats off scores 0.55 + 0.45 * 0.75, about 0.89, times its height relative
        // to top; at half that height it ends near 0.44.
        c.confidence =
            (confidenceBase +
             confidenceShare * std::clamp (1.0 - std::abs (c.offset) / e / confidenceOffsetRange, 0.0, 1.0)) *
            std::clamp (w / top, 0.0, 1.0);
        if (c.confidence >= minCandidateConfidence)
            candidates.push_back (c);
    }

    // Offsets that disagree with their neighbours are echoes or fills, unless the onset is strong.
    std::vector<Candidate> steady;
    for (size_t k = 0; k < candidates.size(); ++k)
    {
        // Candidates are in beat order with distinct indices: the neighbourhood is a short run.
        std::vector<double> near;
        // Neighbours are counted in beats, not list entries, up to six on either side. The
        // candidate itself is among them, so near is not empty and a lone candidate agrees with
        // itself.
        size_t from = k;
        while (from > 0 && candidates[k].index - candidates[from - 1].index <= offsetNeighbourhood)
            --from;
        for (size_t o = from;
             o < candidates.size() && candidates[o].index - candidates[k].index <= offsetNeighbourhood; ++o)
            near.push_back (candidates[o].offset);
        const double medianOffset = quantile (near, 0.5);
        if (std::abs (candidates[k].offset - medianOffset) <= offsetTolerance * e ||
            candidates[k].confidence >= strongCandidate)
            steady.push_back (candidates[k]);
    }

    std::vector<Candidate> kept;
    for (const auto& c : steady)
    {
        if (kept.empty())
        {
            kept.push_back (c);
            continue;
        }
        // Spacing is measured from the last kept beat, so a rejected one does not shift the
        // reference. Two beats apart at 0.5 s each, a gap from 0.55 to 1.45 s passes.
        const auto& last = kept.back();
        if (c.index <= last.index)
            continue;
        const double expectedGap = (double)(c.index - last.index) * e;
        const double gap = c.onset - last.onset;
        if (gap >= minSpacing * expectedGap && gap <= maxSpacing * expectedGap)
            kept.push_back (c);
    }

    result.anchorCoverage = std::clamp ((double)kept.size() / gridBeats, 0.0, 1.0);

    // Number of the downbeat within the bar, counted from firstBeat; -1 means unknown and marks no
    // anchor. A downbeat three beats after firstBeat gives 3, which marks beats 3, 7, 11.
    int barPosition = -1;
    if (result.firstDownbeat >= 0.0 && result.downbeatConfidence > 0.0)
        barPosition = positiveMod (std::llround ((result.firstDownbeat - result.firstBeat) / e), beatsPerBar);

    for (const auto& c : kept)
    {
        AnalysisEngine::BeatAnchor a;
        a.time = c.onset;
        a.beatIndex = c.index;
        a.confidence = std::clamp (c.confidence, 0.0, 1.0);
        a.isDownbeat = barPosition >= 0 && positiveMod (c.index - barPosition, beatsPerBar) == 0;
        a.isOrigin = c.index == 0;
        result.beatAnchors.push_back (a);
    }
    // kept is in beat order, so beat 0 can stand only at the front. If it was not confirmed, the
    // grid's time stands in for a measured onset.
    if (result.beatAnchors.empty() || !result.beatAnchors.front().isOrigin)
    {
        AnalysisEngine::BeatAnchor origin;
        origin.time = result.firstBeat;
        origin.confidence = gridConfidence;
        origin.isDownbeat = barPosition == 0;
        origin.isOrigin = true;
        result.beatAnchors.insert (result.beatAnchors.begin(), origin);
    }

    // Too few confirmed beats to judge the tempo: the class stays steady, and drift and
    // variability stay 0.
    if ((int)kept.size() < minStabilityCandidates || result.anchorCoverage < minStabilityCoverage)
        return;

    double meanIndex = 0.0, meanOnset = 0.0;
    for (const auto& c : kept)
    {
        meanIndex += c.index;
        meanOnset += c.onset;
    }
    meanIndex /= (double)kept.size();
    meanOnset /= (double)kept.size();
    double num = 0.0, den = 0.0;
    for (const auto& c : kept)
    {
        num += (c.index - meanIndex) * (c.onset - meanOnset);
        den += (c.index - meanIndex) * (c.index - meanIndex);
    }
    const double slope = den > degenerateFit ? num / den : e;
    const double intercept = meanOnset - slope * meanIndex;
    std::vector<double> residuals;
    for (const auto& c : kept)
        residuals.push_back (std::abs (c.onset - (slope * c.index + intercept)));
    const double r90 = quantile (residuals, 0.9);

    std::vector<double> localTempi;
    for (size_t k = 0; k + 1 < kept.size(); ++k)
    {
        for (size_t l = k + 1; l < kept.size(); ++l)
        {
            // From each kept beat the first partner at least 8 beats on is tried, and no other: 8
            // beats in 4.0 s give 120 BPM. If a gap makes it more than 16 beats, that start gives
            // no tempo.
            const int span = kept[l].index - kept[k].index;
            if (span <= localTempoMinSpan)
                continue;
            const double seconds = kept[l].onset - kept[k].onset;
            if (span <= localTempoMaxSpan && seconds > 0.0)
                localTempi.push_back (span * MusicTime::secondsPerMinute / seconds);
            break;
        }
    }
    if ((int)localTempi.size() < minLocalTempi)
        return;

    constexpr double percent = 100.0;
    // Spread of the local tempi in percent of their median: 118 to 122 around 120 gives about 3.3.
    result.tempoDrift = std::max (0.0, (quantile (localTempi, 0.9) - quantile (localTempi, 0.1)) /
                                           std::max (quantile (localTempi, 0.5), topFloor) * percent);
    // Variability mixes the scatter around the straight fit with the local tempo spread, and
    // trusts neither while few beats were confirmed.
    constexpr double scatterShare = 0.3, driftShare = 0.7;
    constexpr double scatterAllowanceBeats = 0.07, scatterAllowanceSec = 0.04;
    constexpr double scatterRangeBeats = 0.16, scatterRangeSec = 0.08;
    constexpr double driftAllowance = 0.75, driftRange = 3.25;
    constexpr double coverageAllowance = 0.3, coverageRange = 0.45;
    // Scatter adds at most 0.3, so it cannot reach variableThreshold without some drift. A drift
    // of 3.3 % alone adds 0.7 * 0.78, about 0.55, at full coverage, which counts from 0.75 on.
    result.tempoVariability =
        (scatterShare * std::clamp ((r90 - std::max (scatterAllowanceBeats * e, scatterAllowanceSec)) /
                                        std::max (scatterRangeBeats * e, scatterRangeSec),
                                    0.0, 1.0) +
         driftShare * std::clamp ((result.tempoDrift - driftAllowance) / driftRange, 0.0, 1.0)) *
        std::clamp ((result.anchorCoverage - coverageAllowance) / coverageRange, 0.0, 1.0);

    constexpr double variableThreshold = 0.45;
    constexpr double strongDrift = 4.0;
    constexpr double moderateDrift = 2.0;
    constexpr double wideScatterBeats = 0.18, wideScatterSec = 0.1;
    if (result.tempoVariability >= variableThreshold)
    {
        // Past the threshold, strong drift is enough for variable; moderate drift needs wide
        // scatter as well, at 120 BPM 0.1 s. The rest is drifting.
        const bool variable =
            result.tempoDrift >= strongDrift ||
            (result.tempoDrift >= moderateDrift && r90 >= std::max (wideScatterBeats * e, wideScatterSec));
        result.tempoClass = variable ? AnalysisEngine::variableTempo : AnalysisEngine::driftingTempo;
    }
}
