/*
 * Finds where the first bar starts, given a beat grid and the stored levels and kick times of a
 * waveform. The downbeat is first folded into one bar; then the levels show where lasting sound
 * begins, and the fold is kept if it lies near that point. Otherwise the search steps on in whole
 * bars, so the result stays on the grid. Without level data or audible content the folded downbeat
 * is returned.
 */
#include "analysis/FirstBarStart.h"
#include "core/MusicTime.h"

#include "analysis/WaveformData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double beatsPerBar = MusicTime::beatsPerBar;
constexpr double phaseFloor = 1e-9;
constexpr double loudnessPercentile = 0.95;
constexpr double thresholdShareOfLoud = 0.08;
constexpr long minThreshold = 3; // of 255: very quiet material still needs a little level
constexpr double contentWindowSec = 0.05;
constexpr double contentRequiredSec = 0.02;
constexpr double earlyToleranceBeats = 0.5;
constexpr double lateToleranceBeats = 0.75;
constexpr double candidateLeadBeats = 0.25;
constexpr double kickToleranceBeats = 0.16;
constexpr double kickToleranceMinSec = 0.025;
constexpr double kickToleranceMaxSec = 0.12;
constexpr double barEpsilon = 1e-9;

// Returns the smallest level whose running count passes the target. With 100 values the target is
// floor(99 * 0.95) = 94, so the 95th smallest value comes back. The list must not be empty, or
// size() - 1 wraps around.
int percentile95 (const std::vector<std::uint8_t>& values)
{
    std::array<std::int64_t, 256> histogram{};
    for (auto v : values)
        ++histogram[v];
    const auto target = (std::int64_t)std::floor ((double)(values.size() - 1) * loudnessPercentile);
    std::int64_t running = 0;
    for (int v = 0; v < 256; ++v)
    {
        running += histogram[(size_t)v];
        if (running > target)
            return v;
    }
    return 255;
}

// Expects kicks in ascending order, since the first one past the tolerance ends the search.
bool kickNear (const std::vector<float>& kicks, double target, double tolerance)
{
    for (float k : kicks)
    {
        if (k > target + tolerance)
            return false;
        if (std::abs (k - target) <= tolerance)
            return true;
    }
    return false;
}
} // namespace

double findFirstBarStart (const WaveformData* waveform, double bpm, double firstBeat, double firstDownbeat,
                          double durationSec)
{
    if (waveform == nullptr || !std::isfinite (bpm) || bpm <= 0.0 || !std::isfinite (firstBeat) ||
        !std::isfinite (firstDownbeat) || firstDownbeat < 0.0)
        return -1.0;

    const double beat = MusicTime::secondsPerMinute / bpm;
    const double bar = beatsPerBar * beat;

    double d0 = std::fmod (firstDownbeat, bar);
    if (d0 < 0.0)
        d0 += bar;
    if (d0 < phaseFloor)
        d0 = 0.0;

    const auto& w = *waveform;
    double length = durationSec;
    if (length <= 0.0)
    {
        if (w.detailRate > 0.0 && !w.detailPeak.empty())
            length = (double)w.detailPeak.size() / w.detailRate;
        else if (w.overviewRate > 0.0 && !w.overviewPeak.empty())
            length = (double)w.overviewPeak.size() / w.overviewRate + w.overviewOffset;
    }
    if (length <= 0.0)
        return d0;

    const std::vector<std::uint8_t>* level = nullptr;
    double rate = 0.0, offset = 0.0;
    if (w.detailRate > 0.0 && !w.detailPeak.empty())
    {
        level = &w.detailPeak;
        rate = w.detailRate;
    }
    else if (w.overviewRate > 0.0 && !w.overviewPeak.empty())
    {
        level = &w.overviewPeak;
        rate = w.overviewRate;
        offset = w.overviewOffset;
    }
    else
        return d0;

    const auto& b = *level;
    const long threshold = std::max (std::lround (thresholdShareOfLoud * percentile95 (b)), minThreshold);
    const long window = std::max (std::lround (contentWindowSec * rate), 1L);
    const long required = std::max (std::lround (contentRequiredSec * rate), 1L);

    double contentStart = -1.0;
    long loudInWindow = 0;
    // A running count over a sliding window keeps a short click from passing as content. The
    // result is the window's start, not the first loud entry: at 100 entries per second (window 5,
    // required 2), loud entries from index 10 on give i = 11 and a start of 0.07 s.
    for (long i = 0; i < (long)b.size(); ++i)
    {
        if (b[(size_t)i] >= threshold)
            ++loudInWindow;
        if (i - window >= 0 && b[(size_t)(i - window)] >= threshold)
            --loudInWindow;
        if (i + 1 >= window && loudInWindow >= required)
        {
            contentStart = (double)(i + 1 - window) / rate + offset;
            break;
        }
    }
    if (contentStart < 0.0)
        return d0;

    if (contentStart - earlyToleranceBeats * beat <= d0 && d0 <= contentStart + lateToleranceBeats * beat)
        return d0;

    // The quarter-beat lead still accepts a downbeat just before the content, and the epsilon
    // keeps rounding from skipping a bar. At 120 BPM with four beats to the bar, d0 = 0.5 and
    // content at 5.0 give (5.0 - 0.125 - 0.5) / 2 = 2.19, so m0 = 3 and the candidate is 6.5 s.
    const double m0 =
        std::max (std::ceil ((contentStart - candidateLeadBeats * beat - d0) / bar - barEpsilon), 0.0);
    const double firstCandidate = m0 * bar + d0;

    if (!w.kickTimes.empty())
    {
        const double tolerance =
            std::clamp (kickToleranceBeats * beat, kickToleranceMinSec, kickToleranceMaxSec);
        // A bar needs a kick on its downbeat and on one of the next three beats; if no bar up to
        // the end has both, the first candidate stands.
        for (double s = firstCandidate; s <= length + barEpsilon; s += bar)
        {
            if (!kickNear (w.kickTimes, s, tolerance))
                continue;
            if (kickNear (w.kickTimes, s + beat, tolerance) ||
                kickNear (w.kickTimes, s + 2 * beat, tolerance) ||
                kickNear (w.kickTimes, s + 3 * beat, tolerance))
                return s;
        }
    }
    return firstCandidate;
}
