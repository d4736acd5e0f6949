/*
 * Turns a track's waveform bytes, kick times, tempo and duration into nine values between 0 and 1,
 * then into one score, a level and a confidence. computeContributors reads the finer detail curves
 * when there are any and the overview otherwise, maps averages and movements through smooth ramps,
 * and takes a weighted mean of the values. The order inside it matters: danceability uses the kick
 * density and, without kicks, the energy worked out before it. The functions keep no state between
 * calls, so equal input gives an equal result.
 */
#include "analysis/PowerScore.h"
#include "core/MusicTime.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace power
{
namespace
{
constexpr float byteScale = 255.0f;

// Tempo suitability: rises from 45 to 70 BPM, full up to 155, falls to 0 at 205.
constexpr double unknownTempoSuitability = 0.5;
constexpr double slowTempoStart = 45.0;
constexpr double slowTempoSpan = 25.0;
constexpr double fastTempoStart = 155.0;
constexpr double fastTempoSpan = 50.0;

constexpr double sixteenthsPerBeat = 4.0;
// Width of the bell curve in kickRegularity: a gap this far off the grid still counts exp (-0.5),
// about 0.61.
constexpr double regularityTolerance = 0.16; // in sixteenth steps
constexpr double maxKickGapSeconds = 4.0;
constexpr std::size_t minKicksForRegularity = 4;

constexpr int enoughMaterialPoints = 4; // more overview points than this count as enough
constexpr int impactMinWindow = 4;
constexpr double impactWindowSeconds = 2.0;
constexpr float impactGain = 1.4f;

constexpr double minWeightSum = 0.000000001;
constexpr double scoreFloorMean = 0.32;
constexpr double scoreMeanSpan = 0.46;
constexpr int maxLevelStep = 9;

constexpr float brightnessEpsilon = 0.000001f;

// Positions in Contributors::values() and contributorWeights; a change of order there must be made
// here too.
constexpr std::size_t kickDensityIndex = 2;
constexpr std::size_t danceabilityIndex = 6;

float clamp01 (float v)
{
    return std::clamp (v, 0.0f, 1.0f);
}

// s(x) = t^2 (3 - 2t), t = clamp (x, 0, 1).
float curve (float x)
{
    const auto t = clamp01 (x);
    return t * t * (3.0f - 2.0f * t);
}

// The second number is a width, not an end: { 0.2, 0.42 } is full at 0.62.
struct Ramp
{
    float start;
    float span;
};

float rise (float x, Ramp ramp)
{
    return curve ((x - ramp.start) / ramp.span);
}

// With a >= b this is a plain step at b, which also keeps the division below from dividing by
// zero.
float smoothstep (float a, float b, float x)
{
    if (a >= b)
        return x >= b ? 1.0f : 0.0f;
    return curve ((x - a) / (b - a));
}

// Sums whole bytes and scales once at the end, so rounding does not build up over a long curve.
float mean (const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0)
        return 0.0f;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<float> (static_cast<double> (sum) / (static_cast<double> (count) * byteScale));
}

float mean (const std::vector<std::uint8_t>& bytes)
{
    return mean (bytes.data(), bytes.size());
}

// Average step between neighbouring bytes, up or down: 0, 255, 0 gives 510 / (2 * 255) = 1, a flat
// curve 0.
float movement (const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 2)
        return 0.0f;
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        sum += static_cast<std::uint64_t> (std::abs (int (bytes[i]) - int (bytes[i - 1])));
    return static_cast<float> (static_cast<double> (sum) /
                               (static_cast<double> (bytes.size() - 1) * byteScale));
}

// The largest rise of the level within the window behind each point (monotonic queue of minima).
float largestRise (const WaveformData& wf)
{
    constexpr float lowShare = 0.4f;
    constexpr float peakShare = 0.6f;

    const auto n = wf.overviewPeak.size();
    // Two seconds in overview points, 20 at 10 points per second. The cap at n + 1 keeps a huge
    // rate from overflowing the cast below and changes nothing, as no window can reach back
    // further than the curve.
    const auto rateWindow =
        std::isfinite (wf.overviewRate) && wf.overviewRate > 0.0
            ? std::min (wf.overviewRate * impactWindowSeconds, static_cast<double> (n) + 1.0)
            : 0.0;
    const auto window = std::max<std::size_t> (impactMinWindow, static_cast<std::size_t> (rateWindow));

    std::vector<float> level (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // The low curve may be shorter than the peak curve; missing points count as silent.
        const auto low = i < wf.overviewLow.size() ? wf.overviewLow[i] : 0;
        level[i] = lowShare * low / byteScale + peakShare * wf.overviewPeak[i] / byteScale;
    }

    float best = 0.0f;
    std::deque<std::size_t> minima;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Indices leave the front once they are more than window points behind i, so the front is
        // the lowest level still in reach.
        while (!minima.empty() && minima.front() + window < i)
            minima.pop_front();
        if (!minima.empty())
        {
            // Compared before i itself joins the queue, so a falling curve gives no rise and best
            // stays 0.
            best = std::max (best, level[i] - level[minima.front()]);
            // An earlier point that is no lower than this one can never be the minimum again.
            // Dropping it keeps the levels rising from front to back.
            while (!minima.empty() && level[minima.back()] >= level[i])
                minima.pop_back();
        }
        minima.push_back (i);
    }
    return best;
}
} // namespace

std::array<float, contributorCount> Contributors::values() const noexcept
{
    // The order must match contributorWeights, which is paired with it by index.
    return { energy, bassWeight,   kickDensity, highActivity, progression,
             impact, danceability, compression, brightness };
}

float tempoSuitability (double bpm)
{
    // Written as a negation so that a NaN tempo counts as unknown too.
    if (!(bpm > 0.0))
        return static_cast<float> (unknownTempoSuitability);
    if (bpm < slowTempoStart + slowTempoSpan)
        return curve (static_cast<float> ((bpm - slowTempoStart) / slowTempoSpan));
    if (bpm <= fastTempoStart)
        return 1.0f;
    return 1.0f - curve (static_cast<float> ((bpm - fastTempoStart) / fastTempoSpan));
}

float quantile (const std::vector<std::uint8_t>& bytes, double fraction)
{
    if (bytes.empty())
        return 0.0f;
    // std::clamp would pass a NaN through, and the rank made from it would be meaningless.
    const auto q = std::clamp (std::isnan (fraction) ? 0.0 : fraction, 0.0, 1.0);
    auto copy = bytes;
    // Rounds down to a real element: for 10 bytes, 0.9 gives rank 8 and 0.5 gives rank 4, the
    // lower of the two middle ones. The work is done on a copy because nth_element reorders it.
    const auto rank = static_cast<std::size_t> (std::floor (static_cast<double> (copy.size() - 1) * q));
    std::nth_element (copy.begin(), copy.begin() + static_cast<std::ptrdiff_t> (rank), copy.end());
    return copy[rank] / byteScale;
}

// Rates how close the gaps between kicks come to whole sixteenth steps, without asking which step.
// At 120 BPM a step is 0.125 s: a gap of 0.5 s is 4 steps and counts 1, while 0.55 s is 4.4 steps,
// 2.5 tolerances off, and counts about 0.04.
float kickRegularity (const std::vector<float>& kickTimes, double bpm)
{
    if (!(bpm > 0.0) || kickTimes.size() < minKicksForRegularity)
        return 0.0f;

    const auto step = (MusicTime::secondsPerMinute / bpm) / sixteenthsPerBeat;
    if (!(step > 0.0))
        return 0.0f;

    double weightSum = 0.0;
    int taken = 0;
    for (std::size_t i = 1; i < kickTimes.size(); ++i)
    {
        const double gap = static_cast<double> (kickTimes[i]) - static_cast<double> (kickTimes[i - 1]);
        // Skips breaks of four seconds or more, and kicks that coincide or run backwards. Skipped
        // gaps do not lower the average, since it divides by taken.
        if (!(gap > 0.0 && gap < maxKickGapSeconds))
            continue;
        const auto steps = gap / step;
        const auto x = std::abs (steps - std::round (steps)) / regularityTolerance;
        weightSum += std::exp (-x * x / 2.0);
        ++taken;
    }
    return taken > 0 ? static_cast<float> (weightSum / taken) : 0.0f;
}

double waveformDuration (const WaveformData& waveform)
{
    if (!(waveform.overviewRate > 0.0))
        return 0.0;
    return static_cast<double> (waveform.overviewPeak.size()) / waveform.overviewRate;
}

int levelFromScore (double score)
{
    // NaN becomes level 1. A score of 0.5 gives 4.5, rounded to 5, so level 6.
    const auto s = std::isnan (score) ? 0.0 : std::clamp (score, 0.0, 1.0);
    return static_cast<int> (std::round (s * maxLevelStep)) + 1;
}

Result computeContributors (const WaveformData& wf, double bpm, double durationSeconds)
{
    // Level ramps: rise (x, ramp) goes from 0 at ramp.start to 1 at ramp.start + ramp.span.
    constexpr Ramp detailLoudness{ 0.2f, 0.42f };
    constexpr Ramp detailMovement{ 0.04f, 0.13f };
    constexpr Ramp detailLowLevel{ 0.12f, 0.4f };
    constexpr Ramp detailTopPeak{ 0.45f, 0.52f };
    constexpr Ramp overviewLoudness{ 0.22f, 0.56f };
    constexpr Ramp detailBass{ 0.1f, 0.42f };
    constexpr Ramp overviewBass{ 0.15f, 0.6f };
    constexpr Ramp detailLowMovement{ 0.025f, 0.105f };
    constexpr Ramp overviewLowMovement{ 0.015f, 0.105f };
    constexpr Ramp overviewPeakMovement{ 0.01f, 0.11f };

    // These shares add up to 1, as do the two sets for danceability below, so full ramps give
    // exactly full marks.
    constexpr float energyTopPeakShare = 0.26f, energyLoudnessShare = 0.34f, energyLowShare = 0.25f,
                    energyMovementShare = 0.15f;
    constexpr float highMovementShare = 3.0f * 0.35f, highLevelShare = 0.65f;
    constexpr double topQuantile = 0.9, medianQuantile = 0.5;

    constexpr float densityRiseFrom = 0.12f, densityFullAt = 0.65f;
    constexpr float fullDensityUntil = 1.5f; // kicks per beat; falls to 0 at twice this
    constexpr float kickDanceTempo = 0.15f, kickDanceDensity = 0.2f, kickDanceRegularity = 0.5f,
                    kickDanceLowMovement = 0.15f;
    constexpr float plainDanceTempo = 0.15f, plainDanceLowMovement = 0.4f, plainDanceDensity = 0.25f,
                    plainDanceEnergy = 0.2f;

    constexpr float progressionMovementShare = 3.0f * 0.4f, progressionRiseShare = 0.6f,
                    progressionBias = 0.5f;
    constexpr std::size_t progressionParts = 3;

    Result result;
    const auto n = wf.overviewPeak.size();
    if (n == 0)
        return result;

    // The four curves are switched together so that they are compared at one resolution. High
    // activity, progression and impact read the overview in both cases.
    const bool detailed = wf.hasSecondLevel();
    const auto& peak = detailed ? wf.detailPeak : wf.overviewPeak;
    const auto& low = detailed ? wf.detailLow : wf.overviewLow;
    const auto& mid = detailed ? wf.detailMid : wf.overviewMid;
    const auto& high = detailed ? wf.detailHigh : wf.overviewHigh;

    Contributors c;

    const auto peakMean = mean (peak);
    const auto lowMean = mean (low);
    const auto peakMovement = movement (peak);
    const auto peakTop = quantile (peak, topQuantile);
    const auto peakMedian = quantile (peak, medianQuantile);

    if (detailed)
    {
        c.energy = clamp01 (energyTopPeakShare * rise (peakTop, detailTopPeak) +
                            energyLoudnessShare * rise (peakMean, detailLoudness) +
                            energyLowShare * rise (lowMean, detailLowLevel) +
                            energyMovementShare * rise (peakMovement, detailMovement));
        c.bassWeight = rise (lowMean, detailBass);
    }
    else
    {
        c.energy = rise (peakMean, overviewLoudness);
        c.bassWeight = rise (lowMean, overviewBass);
    }

    const auto highMean = mean (high);
    // The share of the highs in the three bands; the epsilon keeps silence from dividing zero by
    // zero.
    c.brightness = clamp01 (highMean / (lowMean + mean (mid) + highMean + brightnessEpsilon));

    c.highActivity =
        clamp01 (highMovementShare * movement (wf.overviewHigh) + highLevelShare * mean (wf.overviewHigh));
    // A small distance between loud and typical peaks means a dense track: 0.9 against 0.7 gives
    // 0.8.
    c.compression = clamp01 (1.0f - (peakTop - peakMedian));

    const auto lowMovement = detailed ? rise (movement (wf.detailLow), detailLowMovement)
                                      : rise (movement (wf.overviewLow), overviewLowMovement);

    // 0 stands for an unknown beat count and leads to the branch without kicks below.
    const auto beats =
        bpm > 0.0 && durationSeconds > 0.0 ? bpm * durationSeconds / MusicTime::secondsPerMinute : 0.0;
    const auto kicks = wf.kickTimes.size();
    const auto suitability = tempoSuitability (bpm);

    // Needs more than one beat, or a few kicks over a tiny duration would give an enormous
    // density.
    if (kicks > 0 && beats > 1.0)
    {
        const auto perBeat = static_cast<float> (static_cast<double> (kicks) / beats);
        auto density = smoothstep (densityRiseFrom, densityFullAt, perBeat);
        // Past 1.5 kicks per beat the value falls in a straight line: 2.25 gives half, 3 or more
        // gives 0.
        if (perBeat > fullDensityUntil)
            density *= clamp01 (1.0f - (perBeat - fullDensityUntil) / fullDensityUntil);
        c.kickDensity = clamp01 (density);

        const auto regularity = kickRegularity (wf.kickTimes, bpm);
        c.danceability = clamp01 (kickDanceTempo * suitability + kickDanceDensity * c.kickDensity +
                                  kickDanceRegularity * regularity + kickDanceLowMovement * lowMovement);
    }
    else
    {
        // Without usable kicks the movement of the peaks stands in for the kick density, and
        // danceability below leans on the low band and the energy instead of regularity.
        c.kickDensity = detailed ? rise (peakMovement, detailMovement)
                                 : rise (movement (wf.overviewPeak), overviewPeakMovement);
        c.danceability = clamp01 (plainDanceTempo * suitability + plainDanceLowMovement * lowMovement +
                                  plainDanceDensity * c.kickDensity + plainDanceEnergy * c.energy);
    }

    // First and last third of the overview. At least one point, so that fewer than three points do
    // not average an empty range.
    const auto part = std::max<std::size_t> (1, n / progressionParts);
    const auto head = mean (wf.overviewPeak.data(), part);
    const auto tail = mean (wf.overviewPeak.data() + (n - part), part);
    // The bias puts an even track at the middle: with equal ends the second term gives 0.6 * 0.5 =
    // 0.3, a louder end more and a quieter end less.
    c.progression = clamp01 (progressionMovementShare * movement (wf.overviewPeak) +
                             progressionRiseShare * clamp01 (tail - head + progressionBias));

    // The gain makes a rise of about 0.71 already count as full.
    c.impact = clamp01 (impactGain * largestRise (wf));

    // Kick density and danceability say little about a track with no kicks and almost no overview.
    const bool enoughMaterial = kicks > 0 || n > static_cast<std::size_t> (enoughMaterialPoints);
    const auto values = c.values();
    double weighted = 0.0, weightSum = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // Leaves out the weight as well as the value, so the mean is taken over the remaining 0.81
        // and the track is not marked down for what cannot be judged.
        if ((i == kickDensityIndex || i == danceabilityIndex) && !enoughMaterial)
            continue;
        weighted += values[i] * contributorWeights[i];
        weightSum += contributorWeights[i];
    }
    const auto meanValue = weightSum > minWeightSum ? std::clamp (weighted / weightSum, 0.0, 1.0) : 0.0;

    // Spreads the usual middle range over the whole scale: a mean of 0.32 or less gives 0 and 0.78
    // or more gives 1. A mean of 0.67 gives e = 0.76, a score of about 0.86 and level 9.
    const auto e = std::clamp ((meanValue - scoreFloorMean) / scoreMeanSpan, 0.0, 1.0);
    result.score = e * e * (3.0 - 2.0 * e);
    result.level = levelFromScore (result.score);

    constexpr float confidenceWithTempo = 0.9f;
    constexpr float confidenceWithoutTempo = 0.55f;
    constexpr float noKicksPenalty = 0.25f;
    constexpr float noDurationPenalty = 0.1f;
    constexpr float minConfidence = 0.1f;
    // Starts from the tempo and loses a share for each missing input: with no tempo, kicks or
    // duration, 0.55 - 0.25 - 0.1 leaves 0.2.
    auto confidence = bpm > 0.0 ? confidenceWithTempo : confidenceWithoutTempo;
    if (kicks == 0)
        confidence -= noKicksPenalty;
    if (!(durationSeconds > 0.0))
        confidence -= noDurationPenalty;
    result.confidence = std::clamp (confidence, minConfidence, 1.0f);
    result.contributors = c;
    return result;
}
} // namespace power
