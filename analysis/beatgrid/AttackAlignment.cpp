#include "analysis/beatgrid/AttackAlignment.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace beatgrid
{
namespace
{
constexpr double energyWindowSec = 0.002;
constexpr double hopSec = 0.0005;
constexpr double searchBeforeSec = 0.045; // the attack is looked for this far before the grid beat
constexpr double searchAfterSec = 0.045;  // ... and after it
constexpr double floorFromSec = 0.06;     // the level before the attack: from this far before it
constexpr double floorToSec = 0.01;       // ... to this far before it
constexpr double floorQuantile = 0.25;
constexpr double minRiseDb = 6.0;
constexpr double edgeMarginSec = 1.0; // beats this close to the track's ends are left out
constexpr int minBeats = 16;
constexpr double minShare = 0.5;       // of the beats looked at
constexpr double maxSpreadSec = 0.012; // interquartile range of the attacks against the grid
constexpr double maxOffsetSec = 0.04;
constexpr double silenceEnergy = 1e-12;

double quantileOf (std::vector<double> v, double q)
{
    std::sort (v.begin(), v.end());
    const double x = (double)(v.size() - 1) * q;
    const auto c = (size_t)std::floor (x);
    const auto d = std::min (c + 1, v.size() - 1);
    return v[c] + (v[d] - v[c]) * (x - (double)c);
}
} // namespace

AttackAlignment alignToAttacks (const float* x, int n, double rate, double phase, double bpm,
                                const CancelQuery& cancel)
{
    AttackAlignment result;
    if (x == nullptr || n <= 0 || !(rate > 0.0) || !(bpm > 0.0) || !(phase >= 0.0))
        return result;

    const double period = 60.0 / bpm;
    const double duration = n / rate;
    const int half = std::max ((int)std::lround (0.5 * energyWindowSec * rate), 1);
    const double hop = hopSec * rate;

    // Level in decibels of the 2 ms around sample position p.
    const auto levelAt = [&] (double p)
    {
        const long centre = std::lround (p);
        const long from = std::max (centre - half, 0L), to = std::min (centre + half, (long)n);
        double sum = 0.0;
        for (long i = from; i < to; ++i)
            sum += (double)x[i] * x[i];
        // A damaged file's samples that are not numbers count as silence, so every level can be
        // sorted.
        const double energy = to > from && std::isfinite (sum) ? sum / (double)(to - from) : 0.0;
        return 10.0 * std::log10 (energy + silenceEnergy);
    };

    std::vector<double> offsets, levels;
    int considered = 0;
    long k = 0;
    for (double beat = phase; beat <= duration; beat = phase + (double)(++k) * period)
    {
        if (k % cancelPollInterval == 0 && isCancelled (cancel))
            return {};
        if (beat < edgeMarginSec || beat > duration - edgeMarginSec)
            continue;
        ++considered;

        levels.clear();
        for (double t = beat - floorFromSec; t <= beat - floorToSec; t += hopSec)
            levels.push_back (levelAt (t * rate));
        const double floor = quantileOf (levels, floorQuantile);

        // The loudest point near the beat, then back from it to where the level last was below
        // the middle between the floor and the peak.
        const double first = (beat - searchBeforeSec) * rate, last = (beat + searchAfterSec) * rate;
        double peak = -1e300, peakAt = first;
        for (double p = first; p <= last; p += hop)
            if (const double l = levelAt (p); l > peak)
            {
                peak = l;
                peakAt = p;
            }
        if (peak - floor < minRiseDb)
            continue;
        const double middle = 0.5 * (floor + peak);
        double above = peakAt, aboveLevel = peak;
        for (double p = peakAt - hop; p >= first - hop; p -= hop)
        {
            const double l = levelAt (p);
            if (l < middle)
            {
                // Between the two hops, where the level crosses the middle.
                const double f = aboveLevel > l ? (middle - l) / (aboveLevel - l) : 0.0;
                offsets.push_back ((p + f * (above - p)) / rate - beat);
                break;
            }
            above = p;
            aboveLevel = l;
        }
    }

    if ((int)offsets.size() < minBeats || (double)offsets.size() < minShare * considered)
        return result;
    const double spread = quantileOf (offsets, 0.75) - quantileOf (offsets, 0.25);
    const double median = quantileOf (offsets, 0.5);
    if (spread > maxSpreadSec || std::abs (median) > maxOffsetSec)
        return result;
    result.offset = median;
    result.beats = (int)offsets.size();
    result.found = true;
    return result;
}
} // namespace beatgrid
