/*
 * Judges whether two tracks can be beat-mixed and locates the main part of a single track.
 * checkTrackPair collects problem codes, derives compatibility from the blocking ones and scores
 * only compatible pairs. findMainSection averages overviewLow over each bar, takes a reference
 * level from the louder bars, then scans forward for the start and backward for the end. The two
 * functions share no state, and unusable input leaves the MainSection at its defaults with found
 * false.
 */
#include "automix/PairCheck.h"

#include "analysis/KeyNotation.h"
#include "automix/AutoMixMath.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
enum ProblemCode
{
    noBpmA = 1,
    noBpmB = 2,
    weakGridA = 3,
    weakGridB = 4,
    noDownbeatA = 5,
    noDownbeatB = 6,
    tempoTooFar = 7,
    weakDownbeat = 8,
    keyClash = 9,
    noCueOutA = 10,
    noEntryB = 11
};

// Codes 1 to 7 rule a pair out and later ones are only reported, so the order of the enum matters:
// a new blocking code has to fall inside this range.
constexpr int lastBlockingCode = tempoTooFar;
constexpr double noError = 1e9;
constexpr double keyClashDistance = 2.5;
constexpr double weakDownbeatConfidence = 0.3;
constexpr double keyWeight = 0.3, tempoWeight = 0.5, downbeatWeight = 0.2;
constexpr double fullKeyDistance = 3.0;

// A non-finite tempo counts as none, like 0 and below.
bool hasTempo (double bpm)
{
    return bpm > 0.0 && std::isfinite (bpm);
}

// Main section
constexpr double beatsPerBarSeconds = 240.0; // 4 beats x 60 s
constexpr int minBars = 8;
constexpr double percentileShare = 0.9;
constexpr double minLevel = 8.0;
constexpr int soundPeakThreshold = 18;
constexpr double strongShare = 0.55;
constexpr double sustainShare = 0.3;
constexpr int minRunBars = 4;
constexpr int minMainBars = 4;
} // namespace

TrackPairCheck checkTrackPair (const PairTrackInfo& a, const PairTrackInfo& b, double tol, double minConf)
{
    TrackPairCheck r;
    auto add = [&r] (int code) { r.problems.push_back (code); };

    const bool bpmA = hasTempo (a.bpm), bpmB = hasTempo (b.bpm);
    if (!bpmA)
        add (noBpmA);
    if (!bpmB)
        add (noBpmB);
    if (bpmA && a.beatConfidence < minConf)
        add (weakGridA);
    if (bpmB && b.beatConfidence < minConf)
        add (weakGridB);
    if (!(a.downbeat >= 0.0))
        add (noDownbeatA);
    if (!(b.downbeat >= 0.0))
        add (noDownbeatB);

    double best = noError;
    if (bpmA && bpmB)
    {
        // Tries b's tempo as it is, doubled and halved, and keeps the smallest error relative to
        // a. For 140 against 70 BPM, doubling gives error 0 and a tempoRatio of 1. On a tie the
        // earlier choice stays.
        const double x = a.bpm, y = b.bpm;
        double multiple = 1.0;
        const double e1 = std::abs (x - y) / x;
        if (e1 < best)
            best = e1;
        const double e2 = std::abs (x - 2.0 * y) / x;
        if (e2 < best)
        {
            best = e2;
            multiple = 2.0;
        }
        const double e3 = std::abs (x - 0.5 * y) / x;
        if (e3 < best)
        {
            best = e3;
            multiple = 0.5;
        }
        r.tempoRatio = x / (y * multiple);
        r.bpmError = best;
        if (best > tol)
            add (tempoTooFar);
    }

    // This has to follow the tempo test, which can add a blocking code, and precede the downbeat
    // check and the score, which depend on it.
    r.compatible = std::none_of (r.problems.begin(), r.problems.end(),
                                 [] (int code) { return code >= 1 && code <= lastBlockingCode; });

    r.keyCost = keyDistance (a.key, b.key);
    if (r.keyCost > keyClashDistance)
        add (keyClash);

    // An unreadable confidence counts as none at all.
    double m = std::min (a.downbeatConfidence, b.downbeatConfidence);
    if (!std::isfinite (m))
        m = 0.0;
    if (r.compatible && m < weakDownbeatConfidence)
        add (weakDownbeat);

    if (a.cueOut < 0.0)
        add (noCueOutA);
    if (b.cueIn <= 0.0 && b.introBars <= 0.0)
        add (noEntryB);

    if (r.compatible)
    {
        // With half the allowed tempo error, a key cost of 1.5 and a downbeat confidence of 0.8,
        // the penalties are 0.25, 0.15 and 0.04, so the score is 0.56. A tolerance of 0 brings the
        // full tempo penalty.
        const double f = tol > 0.0 ? std::clamp (best / tol, 0.0, 1.0) : 1.0;
        const double k = clamp01 (r.keyCost / fullKeyDistance);
        const double g = clamp01 (1.0 - m);
        r.score = clamp01 (1.0 - (keyWeight * k + tempoWeight * f + downbeatWeight * g));
    }
    return r;
}

MainSection findMainSection (const std::shared_ptr<const WaveformData>& wave, double bpm, double firstBeat,
                             double downbeat, double duration)
{
    MainSection result;
    if (wave == nullptr || !(wave->overviewRate > 0.0) || !std::isfinite (wave->overviewRate) ||
        wave->overviewLow.empty() || !(bpm > 0.0) || !std::isfinite (bpm))
        return result;

    const auto& w = *wave;
    const double rate = w.overviewRate, t0 = w.overviewOffset;
    const double bar = beatsPerBarSeconds / bpm;
    const double origin = downbeat >= 0.0 ? downbeat : std::max (firstBeat, 0.0);
    if (!std::isfinite (origin) || !std::isfinite (t0))
        return result;

    // A bar shorter than one frame carries nothing, and no more bars than frames are measured:
    // absurd tempos or durations must not allocate without bound.
    const auto length = (std::int64_t)w.overviewLow.size();
    if (bar * rate < 1.0)
        return result;
    const double barsInTrack = std::floor ((duration - origin) / bar);
    // Written as a negation so that a NaN duration is rejected too.
    if (!(barsInTrack >= minBars))
        return result;
    const int n = (int)std::min<double> (barsInTrack, (double)length);
    if (n < minBars)
        return result;

    std::vector<double> levels ((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        // The frame range of a bar is rounded outwards and limited to existing frames. At 120 BPM,
        // 10 frames per second, origin 0.5 s and offset 0, bar 1 covers frames 25 to 44. A bar
        // without frames gets level 0.
        const auto from = std::max<std::int64_t> (
            saturatingCast<std::int64_t> (std::floor ((origin + i * bar - t0) * rate)), 0);
        const auto to = std::min<std::int64_t> (
            saturatingCast<std::int64_t> (std::ceil ((origin + (i + 1) * bar - t0) * rate)), length);
        double sum = 0.0;
        for (auto k = from; k < to; ++k)
            sum += w.overviewLow[(size_t)k];
        levels[(size_t)i] = to > from ? sum / (double)(to - from) : 0.0;
    }

    auto sorted = levels;
    std::sort (sorted.begin(), sorted.end());
    // For 100 bars this is index 90 in ascending order, a reference near the loud end that a few
    // exceptional bars do not set.
    const int p = std::clamp ((int)std::trunc (percentileShare * n), 0, n - 1);
    const double level = sorted[(size_t)p];
    if (level < minLevel)
        return result;

    double firstSound = origin;
    if (!w.kickTimes.empty())
        firstSound = w.kickTimes.front();
    else
        for (size_t i = 0; i < w.overviewPeak.size(); ++i)
            if (w.overviewPeak[i] > soundPeakThreshold)
            {
                firstSound = (double)i / rate + t0;
                break;
            }

    const int c = std::clamp (saturatingCast<int> (std::floor ((firstSound - origin) / bar)), 0, n - 1);
    const auto lv = [&levels] (int i) { return levels[(size_t)i]; };
    int start = c;
    // Looks for a bar of at least 55 percent of level that opens a run of four or more bars at 30
    // percent or above. With level 100, bars of 60, 35, 40 and 58 qualify. Without a match, the
    // bar of the first sound remains the start.
    for (int j = c; j < n - 3; ++j)
    {
        if (lv (j) < strongShare * level)
            continue;
        int run = 0;
        while (j + run < n && lv (j + run) >= sustainShare * level)
            ++run;
        if (run >= minRunBars)
        {
            start = j;
            break;
        }
    }

    double mainEnd = -1.0;
    // Only the last strong bar decides. Of 100 bars, a last strong bar 90 puts the end where bar
    // 91 starts, while one among the final four leaves -1.
    for (int j = n - 1; j >= start + minMainBars; --j)
        if (lv (j) >= strongShare * level)
        {
            if (j < n - minMainBars)
                mainEnd = (j + 1) * bar + origin;
            break;
        }

    result.found = true;
    result.firstSound = firstSound;
    result.mainStart = start * bar + origin;
    result.mainEnd = mainEnd;
    // The bar holding the first sound can begin before that sound, which would otherwise make the
    // intro negative.
    result.introBars = std::max ((result.mainStart - firstSound) / bar, 0.0);
    return result;
}
} // namespace automix
