/*
 * Answers timing and loudness questions about tracks by reading their overview envelopes and
 * samples. The functions that take a Deck fetch its published values and its waveform or track,
 * then pass them to the plain-value functions, which hold the logic. Missing data gives a neutral
 * answer instead of an error: a level of 0, a render score of 1 or a start taken from the beat
 * grid. The functions share no state and can be called in any order.
 */
#include "automix/RenderCheck.h"

#include "analysis/WaveformData.h"
#include "audio/Deck.h"
#include "automix/AutoMixMath.h"
#include "automix/CuePoints.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace automix
{
namespace
{
constexpr int soundPeakThreshold = 18;
constexpr double mainCueFrom = 0.5;
constexpr double lateTolerance = 0.03; // never start more than 30 ms before the sound
constexpr double bandHalfWindowSeconds = 0.06;
constexpr double byteScale = 255.0;
constexpr double minCheckSeconds = 2.0, maxCheckSeconds = 20.0;
constexpr size_t minExcerptSamples = 16;
constexpr int segments = 12;
constexpr double minFadeSpan = 0.05;
constexpr double clipWeight = 0.6, dipWeight = 0.4;
constexpr double dipRatio = 0.6;

// Eases from 0 to 1 with no slope at either end; a quarter of the way in gives about 0.156.
// Callers clamp the input to 0 to 1 first, since the curve turns back outside that range.
double smoothstep (double s)
{
    return s * s * (3.0 - 2.0 * s);
}

const std::vector<std::uint8_t>* bandEnvelope (const WaveformData& w, int band)
{
    switch (band)
    {
    case 0:
        return &w.overviewLow;
    case 1:
        return &w.overviewMid;
    case 2:
        return &w.overviewHigh;
    default:
        return nullptr;
    }
}
} // namespace

// A main cue past half a second takes priority, then the first kick, then the first overview frame
// above the threshold, then the grid itself. Whatever is found is moved onto the grid and kept
// inside the track.
double mixInPointOf (const WaveformData* wave, double mainCue, double bpm, double firstBeat,
                     double firstDownbeat, double duration)
{
    double start = -1.0;
    if (wave != nullptr)
    {
        if (!wave->kickTimes.empty())
            start = wave->kickTimes.front();
        else if (wave->overviewRate > 0.0 && !wave->overviewPeak.empty())
            for (size_t i = 0; i < wave->overviewPeak.size(); ++i)
                if (wave->overviewPeak[i] > soundPeakThreshold)
                {
                    start = (double)i / wave->overviewRate + wave->overviewOffset;
                    break;
                }
    }
    if (mainCue > mainCueFrom)
        start = mainCue;
    // Written as a negation so that it catches a NaN as well as the initial -1 and a negative
    // time.
    if (!(start >= 0.0))
        start = firstDownbeat >= 0.0 ? firstDownbeat : std::max (firstBeat, 0.0);

    if (bpm > 0.0 && std::isfinite (bpm))
    {
        const double beat = 60.0 / bpm;
        // Rounds to the nearest bar, earlier or later: at 120 bpm with the downbeat at 0.3 s, a
        // start of 4.9 s becomes 4.3 s.
        if (firstDownbeat >= 0.0)
            start = std::round ((start - firstDownbeat) / (4.0 * beat)) * 4.0 * beat + firstDownbeat;
        else
        {
            const double g = std::max (firstBeat, 0.0);
            double s = std::round ((start - g) / beat) * beat + g;
            // Rounding to a beat may not land well before the sound. At 120 bpm with the grid at
            // 0, a start of 1.2 s rounds to 1.0 and moves on to 1.5, while 1.02 stays at 1.0.
            if (start - lateTolerance > s)
                s += beat;
            start = std::max (s, 0.0);
        }
    }
    if (!std::isfinite (start))
        start = 0.0;
    // Rounding to a bar can give a negative time, hence the lower limit. A duration of 0 or less
    // sets no upper one.
    return duration > 0.0 ? std::min (duration, std::max (start, 0.0)) : std::max (start, 0.0);
}

double mixInPoint (const Deck& deck)
{
    const auto wave = deck.getWaveform();
    const auto& p = deck.published;
    // Each value is loaded on its own with relaxed ordering, so together they need not describe a
    // single moment.
    return mixInPointOf (wave.get(), p.mainCue.load (std::memory_order_relaxed),
                         p.bpm.load (std::memory_order_relaxed), p.firstBeat.load (std::memory_order_relaxed),
                         p.firstDownbeat.load (std::memory_order_relaxed),
                         p.duration.load (std::memory_order_relaxed));
}

// Averages the band over about 60 ms on either side of the position and scales the bytes to 0 to
// 1. At 100 frames per second that is 6 frames each way, 13 in all.
double bandLevelOf (const WaveformData* wave, double position, int band)
{
    if (wave == nullptr || !(wave->overviewRate > 0.0) || !std::isfinite (wave->overviewRate) ||
        wave->overviewPeak.empty())
        return 0.0;
    const auto* env = bandEnvelope (*wave, band);
    if (env == nullptr || env->empty())
        return 0.0;
    const double rate = wave->overviewRate;
    const auto n = (std::int64_t)env->size();
    // Clamped in double first, so that a wild position cannot overflow the frame index.
    const double cd = roundHalfEven (rate * (position - wave->overviewOffset));
    const auto r = std::max<std::int64_t> (
        saturatingCast<std::int64_t> (roundHalfEven (rate * bandHalfWindowSeconds)), 1);
    const auto c = saturatingCast<std::int64_t> (
        std::isfinite (cd) ? std::clamp (cd, -2.0 * (double)n - 2.0 * r, 2.0 * (double)n + 2.0 * r) : 0.0);
    // Near an end the window shrinks, and beyond it only the edge frame is left, so the count
    // below is at least 1. A position that is not finite reads around frame 0.
    const auto from = std::clamp<std::int64_t> (c - r, 0, n - 1);
    const auto to = std::clamp<std::int64_t> (c + r, 0, n - 1);
    std::int64_t sum = 0;
    for (auto k = from; k <= to; ++k)
        sum += (*env)[(size_t)k];
    return std::clamp ((double)sum / (double)(to - from + 1) / byteScale, 0.0, 1.0);
}

double bandLevelAt (const Deck& deck, int band)
{
    const auto wave = deck.getWaveform();
    return bandLevelOf (wave.get(), deck.published.position.load (std::memory_order_relaxed), band);
}

// A result of 0 can mean silence, a stretch past the end or unusable input; callers cannot tell
// these apart.
double quietestLevelAhead (const LoadedTrack* track, double from, double seconds, double window)
{
    if (track == nullptr || !std::isfinite (from) || !std::isfinite (seconds) || !std::isfinite (window))
        return 0.0;
    const double rate = track->sampleRate;
    const int channels = track->audio.getNumChannels();
    const auto length = std::min<std::int64_t> (track->numSamples, track->audio.getNumSamples());
    if (!(rate > 0.0) || !std::isfinite (rate) || channels < 1 || length <= 0)
        return 0.0;
    const auto span = std::max<std::int64_t> (1, saturatingCast<std::int64_t> (std::round (window * rate)));
    const auto first = saturatingCast<std::int64_t> (std::floor (std::max (from, 0.0) * rate));
    // This is the last start allowed, so reading goes on for up to one window beyond it. At 48000
    // Hz, 2 s with a window of 0.5 s gives starts 12000 samples apart, nine stretches in all.
    const auto last = first + saturatingCast<std::int64_t> (std::floor (std::max (seconds, 0.0) * rate));
    const float* left = track->audio.getReadPointer (0);
    // A mono track uses its one channel for both sides, which leaves the mean equal to that
    // channel.
    const float* right = track->audio.getReadPointer (channels >= 2 ? 1 : 0);
    double quietest = -1.0;
    // Stretches half a window apart: a gap of one and a half windows always holds a whole one.
    for (auto at = first; at <= last; at += std::max<std::int64_t> (1, span / 2))
    {
        if (at + span > length)
            return 0.0;
        double sum = 0.0;
        for (auto i = at; i < at + span; ++i)
        {
            const double v = 0.5 * ((double)left[i] + (double)right[i]);
            sum += v * v;
        }
        const double rms = std::sqrt (sum / (double)span);
        quietest = quietest < 0.0 ? rms : std::min (quietest, rms);
    }
    return std::max (quietest, 0.0);
}

// Mixes an excerpt of both tracks with the planned fader curves, then takes points off for peaks
// above full scale and for a hole in the loudness. An excerpt too short to judge gives the best
// score, 1.
double renderScoreOf (const LoadedTrack* a, const LoadedTrack* b, double posA, double posB, double seconds,
                      const TransitionPlan& plan)
{
    const double length =
        std::isfinite (seconds) ? std::clamp (seconds, minCheckSeconds, maxCheckSeconds) : minCheckSeconds;
    const auto xa = readMonoWindow (a, posA, posA + length, length);
    const auto xb = readMonoWindow (b, posB, posB + length, length);
    if (xa.samples.empty() || xb.samples.empty() ||
        std::min (xa.samples.size(), xb.samples.size()) < minExcerptSamples)
        return 1.0;

    const size_t n = std::min (xa.samples.size(), xb.samples.size());
    const double outStart = plan.faderOutStart, floorLevel = plan.faderOutFloor;
    // The minimum span prevents a division by zero when A's fade starts at the very end or B's
    // ends at 0.
    const double outSpan = std::max (1.0 - outStart, minFadeSpan),
                 inSpan = std::max (plan.faderInEnd, minFadeSpan);
    std::array<double, segments> sums{};
    std::array<size_t, segments> counts{};
    double peak = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // Progress through the excerpt, from 0 to just under 1. A holds full gain up to outStart
        // and then eases down to the floor, while B eases up from 0 and is full at inSpan.
        const double x = (double)i / (double)n;
        const double u = std::clamp ((x - outStart) / outSpan, 0.0, 1.0);
        const double gA = 1.0 - (1.0 - floorLevel) * smoothstep (u);
        const double t = std::clamp (x / inSpan, 0.0, 1.0);
        const double gB = smoothstep (t);
        const double v = (double)xb.samples[i] * gB + (double)xa.samples[i] * gA;
        peak = std::max (peak, std::abs (v));
        // Splits the excerpt into twelve equal stretches of time; the midpoint falls in number 6,
        // counted from 0.
        const auto k = (size_t)std::clamp ((int)std::trunc (segments * x), 0, segments - 1);
        sums[k] += v * v;
        ++counts[k];
    }

    double total = 0.0, least = 0.0;
    int used = 0;
    for (size_t k = 0; k < (size_t)segments; ++k)
        if (counts[k] > 0)
        {
            const double rms = std::sqrt (sums[k] / (double)counts[k]);
            least = used == 0 ? rms : std::min (least, rms);
            total += rms;
            ++used;
        }
    const double mean = total / std::max (used, 1);
    // Compares the quietest stretch with the average one. A mix that is practically silent counts
    // as even, not as a dip.
    const double ratio = mean > 1e-9 ? least / mean : 1.0;
    const double clip = peak > 1.0 ? std::clamp ((peak - 1.0) * 2.0, 0.0, 1.0) : 0.0;
    const double dip = std::clamp ((dipRatio - ratio) / dipRatio, 0.0, 1.0);
    // A peak of 1.25 gives a clip of 0.5, and a quietest stretch at 0.3 of the mean gives a dip of
    // 0.5, so the score is 1 - 0.3 - 0.2 = 0.5. The two weights add up to 1, so only both faults
    // at their worst reach 0.
    return clamp01 (1.0 - clipWeight * clip - dipWeight * dip);
}

double simulateRenderScore (const Deck& a, const Deck& b, double posA, double posB, double seconds,
                            const TransitionPlan& plan)
{
    const auto trackA = a.getCurrentTrack();
    const auto trackB = b.getCurrentTrack();
    return renderScoreOf (trackA.get(), trackB.get(), posA, posB, seconds, plan);
}
} // namespace automix
