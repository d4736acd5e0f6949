#include "analysis/beatgrid/BeatTracking.h"
#include "analysis/beatgrid/KickEvents.h"
#include "analysis/beatgrid/OnsetEnvelope.h"
#include "analysis/beatgrid/PhaseChecks.h"
#include "analysis/beatgrid/TempoRefinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace beatgrid;

namespace
{
constexpr double rate = 22050.0;

// An onset record with the given curve on every band, at the tracker's frame rate.
OnsetEnvelope envelopeOf (std::vector<float> curve)
{
    OnsetEnvelope e;
    e.framesPerSecond = rate / 256.0;
    for (size_t f = 0; f < curve.size(); ++f)
        e.frameTimes.push_back ((float)((256.0 * (double)f + 1024.0) / rate));
    e.envelope = curve;
    e.low = curve;
    e.mid = curve;
    e.high = curve;
    return e;
}

// Clicks of one sample every period, from the given start.
std::vector<float> clickTrain (double seconds, double sampleRate, double bpm, double start)
{
    std::vector<float> x ((size_t)(seconds * sampleRate), 0.0f);
    for (double t = start; t < seconds; t += 60.0 / bpm)
        x[(size_t)(t * sampleRate)] = 1.0f;
    return x;
}

std::vector<double> evenTimes (int count, double period, double start)
{
    std::vector<double> t;
    for (int i = 0; i < count; ++i)
        t.push_back (start + i * period);
    return t;
}

struct ScopedEnv
{
    explicit ScopedEnv (const char* name) : name (name) { setenv (name, "1", 1); }
    ~ScopedEnv() { unsetenv (name); }
    const char* name;
};
} // namespace

TEST (BeatGridOnsets, ResamplingCopiesOrInterpolates)
{
    const std::vector<float> x{ 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f };
    const auto resampled = [&] (int count, double rate)
    {
        const auto out = resampleToTrackerRate (x.data(), count, rate);
        return std::vector<float> (out.begin(), out.end());
    };
    EXPECT_EQ (resampled (7, 22050.0), x);
    EXPECT_EQ (resampled (7, 44100.0), (std::vector<float>{ 0.0f, 2.0f, 4.0f }));

    // 11025 Hz doubles the length; odd outputs fall halfway, the last repeats its sample.
    EXPECT_EQ (resampled (3, 11025.0), (std::vector<float>{ 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.0f }));
}

TEST (BeatGridOnsets, FrameCountAndMinimumLength)
{
    const std::vector<float> x (4096, 0.0f);
    EXPECT_EQ (computeOnsetEnvelope (x.data(), 2815, rate).frameCount(), 0);
    EXPECT_EQ (computeOnsetEnvelope (x.data(), 2815, rate).framesPerSecond, 0.0);

    const auto e = computeOnsetEnvelope (x.data(), 2816, rate);
    ASSERT_EQ (e.frameCount(), 4);
    EXPECT_EQ (e.low.size(), 4u);
    EXPECT_DOUBLE_EQ (e.framesPerSecond, rate / 256.0);
    EXPECT_NEAR (e.frameTimes[0], 1024.0 / rate, 1e-7);
    EXPECT_NEAR (e.frameTimes[3] - e.frameTimes[2], 256.0 / rate, 1e-7);
}

TEST (BeatGridOnsets, SingleClickOnlyMovesNearbyFrames)
{
    std::vector<float> x ((size_t)rate * 3, 0.0f);
    const int click = 33000;
    x[(size_t)click] = 1.0f;
    const auto e = computeOnsetEnvelope (x.data(), (int)x.size(), rate);

    // Frames whose window holds the click, and the two after them (smoothing).
    const int firstHolding = (click - 2047 + 255) / 256;
    const int lastHolding = click / 256;
    for (int f = 0; f < e.frameCount(); ++f)
    {
        const bool near = f >= firstHolding && f <= lastHolding + 2;
        if (!near)
        {
            EXPECT_EQ (e.envelope[(size_t)f], 0.0f) << "frame " << f;
        }
    }
    EXPECT_GT (*std::max_element (e.envelope.begin(), e.envelope.end()), 0.0f);
}

TEST (BeatGridOnsets, ScanTempoFindsPulseAndFallsBackToFirstStep)
{
    const std::vector<float> silence (2000, 0.0f);
    EXPECT_EQ (scanTempo (silence, rate / 256.0, 60.0, 200.0), 60.0);
    EXPECT_EQ (scanTempo ({}, rate / 256.0, 60.0, 200.0), 60.0);
    EXPECT_EQ (scanTempo (silence, rate / 256.0, 201.0, 200.0), 0.0);

    // A pulse every 50 frames at 100 frames per second is 120 BPM; its half tempo scores just as
    // well (every lag it tries hits a pulse), and the tie goes to the lower tempo.
    const double fps = 100.0;
    std::vector<float> pulses (3000, 0.0f);
    for (size_t f = 0; f < pulses.size(); f += 50)
        pulses[f] = 1.0f;
    EXPECT_NEAR (scanTempo (pulses, fps, 90.0, 200.0), 120.0, 0.5);
    EXPECT_EQ (scanTempo (pulses, fps, 60.0, 200.0), 60.0);
}

TEST (BeatGridOnsets, SampleAtAndQuantile)
{
    const auto e = envelopeOf ({ 0.0f, 1.0f, 3.0f });
    const double t0 = e.frameTimes[0], step = 256.0 / rate;
    EXPECT_NEAR (sampleAt (e, e.envelope, t0 + 0.5 * step), 0.5, 1e-5);
    EXPECT_NEAR (sampleAt (e, e.envelope, t0 + 1.25 * step), 1.5, 1e-5);
    EXPECT_EQ (sampleAt (e, e.envelope, t0 - 0.001), 0.0);
    EXPECT_EQ (sampleAt (e, e.envelope, t0 + 2.01 * step), 0.0);
    EXPECT_EQ (sampleAt (envelopeOf ({ 1.0f }), e.envelope, t0), 0.0);

    EXPECT_EQ (quantile (std::vector<float>{}, 0.5), 0.0f);
    EXPECT_EQ (quantile (std::vector<double>{}, 0.5), std::numeric_limits<double>::infinity());
    EXPECT_EQ (quantile (std::vector<double>{ 7.0 }, 0.9), 7.0);
    EXPECT_DOUBLE_EQ (quantile (std::vector<double>{ 4.0, 1.0, 3.0, 2.0 }, 0.5), 2.5);
    EXPECT_DOUBLE_EQ (quantile (std::vector<double>{ 0.0, 10.0 }, 0.9), 9.0);
}

TEST (BeatGridTracking, PeaksAndShortEnvelopes)
{
    // Peaks closer than 5 frames: the stronger one replaces the earlier.
    std::vector<float> e (40, 0.0f);
    e[5] = 0.5f;
    e[8] = 0.9f;
    e[20] = 0.05f; // below the threshold
    e[30] = 0.3f;
    EXPECT_EQ (pickOnsetPeaks (e, rate / 256.0, 0.055), (std::vector<int>{ 8, 30 }));

    // Fewer than four peaks of 0.055 or more give no beats.
    EXPECT_TRUE (trackBeats (envelopeOf (e), 120.0, 1.0).empty());
}

TEST (BeatGridTracking, FollowStaysInsideTrackAndOrdered)
{
    const double period = 0.5, duration = 20.0;
    std::vector<double> times, strengths;
    for (double t = 0.3; t < duration; t += period)
    {
        times.push_back (t);
        strengths.push_back (1.0);
    }
    for (int direction : { -1, +1 })
    {
        const auto beats = followBeats (10.3, direction, times, strengths, 120.0, duration);
        ASSERT_GE (beats.size(), 20u);
        for (size_t i = 1; i < beats.size(); ++i)
        {
            EXPECT_GT (direction * (beats[i] - beats[i - 1]), 0.0);
            EXPECT_GE (beats[i], 0.0);
            EXPECT_LE (beats[i], duration);
            EXPECT_NEAR (std::fmod (beats[i] - 0.3 + 1e-9, period), 0.0, 1e-6) << "locks onto the peaks";
        }
    }
}

TEST (BeatGridTracking, TrackedClickTrainIsRegular)
{
    const auto x = clickTrain (20.0, rate, 120.0, 0.25);
    const auto e = computeOnsetEnvelope (x.data(), (int)x.size(), rate);
    const auto beats = trackBeats (e, 120.0, 20.0);
    ASSERT_GE (beats.size(), 36u);
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_NEAR (beats[i] - beats[i - 1], 0.5, 0.03);
}

TEST (BeatGridTracking, LineAndRunFits)
{
    EXPECT_FALSE (fitLine ({ 1.0 }, { 0 }).valid);
    EXPECT_FALSE (fitLine ({ 2.0, 1.0, 0.0 }, { 0, 1, 2 }).valid);
    const auto line = fitLine ({ 0.1, 0.6, 1.1 }, { 0, 1, 2 });
    ASSERT_TRUE (line.valid);
    EXPECT_NEAR (line.slope, 0.5, 1e-12);
    EXPECT_NEAR (line.intercept, 0.1, 1e-12);

    // 15 inliers in the longest run fail; 16 pass, with zero residuals.
    for (int inliers : { 15, 16 })
    {
        auto t = evenTimes (inliers, 0.5, 0.0);
        t.push_back (t.back() + 0.9); // off the line and not bridged
        t.push_back (t.back() + 0.9);
        const auto run = refineRunFit ({ 0.0, 0.5, true }, t, 0.5);
        EXPECT_EQ (run.valid, inliers == 16);
        if (run.valid)
        {
            EXPECT_EQ (run.runLength, 16);
            EXPECT_EQ (run.inlierCount, 16);
            EXPECT_NEAR (run.p90Residual, 0.0, 1e-9);
        }
        else
        {
            EXPECT_EQ (run.lastIndex, -1);
            EXPECT_EQ (run.medianResidual, std::numeric_limits<double>::infinity());
        }
    }
    // A candidate slope beyond 3 % of the expected period fails at once.
    EXPECT_FALSE (refineRunFit ({ 0.0, 0.52, true }, evenTimes (32, 0.52, 0.0), 0.5).valid);
}

TEST (BeatGridTracking, GridFitDefaultsAndRunChoice)
{
    EXPECT_FALSE (fitGrid (evenTimes (15, 0.5, 0.0), 120.0).useFit);
    auto broken = evenTimes (32, 0.5, 0.0);
    broken[10] = broken[9];
    const auto none = fitGrid (broken, 120.0);
    EXPECT_FALSE (none.useFit);
    EXPECT_EQ (none.slope, 0.0);

    // 48 clean beats, then 16 shifted by 60 ms: the refined run wins over the tilted regression.
    auto shifted = evenTimes (64, 0.5, 0.2);
    for (size_t i = 48; i < shifted.size(); ++i)
        shifted[i] += 0.06;
    const auto fit = fitGrid (shifted, 120.0);
    EXPECT_TRUE (fit.useFit);
    EXPECT_NEAR (fit.slope, 0.5, 1e-6);
    EXPECT_NEAR (fit.intercept, 0.2, 1e-6);
}

TEST (BeatGridTracking, GridConfidence)
{
    // Envelope peaks of 1.5 on every beat, silence half a beat later: full confidence.
    std::vector<float> curve (2000, 0.0f);
    const auto e0 = envelopeOf (curve);
    std::vector<double> beats;
    for (size_t f = 10; f < curve.size() - 50; f += 43)
    {
        curve[f] = 1.5f;
        beats.push_back (e0.frameTimes[f]);
    }
    const auto e = envelopeOf (curve);
    const double bpm = 60.0 / (43.0 * 256.0 / rate);
    EXPECT_NEAR (gridConfidence (beats, e, bpm), 1.0, 1e-9);
    EXPECT_EQ (gridConfidence (std::vector<double> (beats.begin(), beats.begin() + 7), e, bpm), 0.0);
}

TEST (BeatGridKicks, LengthsAndOnsetLag)
{
    const auto x = clickTrain (2.0, 44100.0, 120.0, 0.1);
    EXPECT_TRUE (computeKickOnsetStrength (x.data(), 8191, 44100.0).onset.empty());
    EXPECT_TRUE (detectKicks (x.data(), 8191, 44100.0).frames.empty());

    const auto s = computeKickOnsetStrength (x.data(), 8192, 44100.0);
    ASSERT_EQ (s.onset.size(), 33u);
    EXPECT_EQ (s.lowSum.size(), 33u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (s.onset[(size_t)i], 0.0f);
}

TEST (BeatGridKicks, MelBankTriangles)
{
    const auto bank = melFilterBank (44100.0, 11025.0);
    ASSERT_EQ (bank.size(), (size_t)melBandCount * melBinCount);
    for (int m = 0; m < melBandCount; ++m)
    {
        double area = 0.0;
        int nonZero = 0;
        for (int k = 0; k < melBinCount; ++k)
        {
            const float w = bank[(size_t)m * melBinCount + (size_t)k];
            EXPECT_GE (w, 0.0f);
            area += w;
            nonZero += w > 0.0f ? 1 : 0;
        }
        if (nonZero >= 6) // wide enough to sample its triangle: area 1 in Hz
        {
            EXPECT_NEAR (area * 44100.0 / 2048.0, 1.0, 0.15) << "band " << m;
        }
    }
    // Nothing above the top frequency.
    for (int k = (int)(11025.0 / (44100.0 / 2048.0)) + 1; k < melBinCount; ++k)
        EXPECT_EQ (bank[(size_t)(melBandCount - 1) * melBinCount + (size_t)k], 0.0f);
}

TEST (BeatGridKicks, PeaksValleysAndTimes)
{
    const std::vector<float> x{ 0, 3, 1, 4, 1, 1, 5, 2, 0 };
    EXPECT_EQ (pickPeaks (x, 1, 1, 0, 0, 0.0f, 0), (std::vector<int>{ 1, 3, 6 }));
    EXPECT_EQ (pickPeaks (x, 1, 1, 0, 0, 0.0f, 2), (std::vector<int>{ 1, 6 }));
    EXPECT_EQ (findValleys (x), (std::vector<int>{ 0, 2, 5 }));

    // A flat top longer than the wait: both peaks start at the same valley.
    const std::vector<float> plateau{ 0, 1, 2, 2, 2, 2, 2, 1, 0 };
    const auto peaks = pickPeaks (plateau, 1, 1, 0, 0, 0.0f, 1);
    ASSERT_GE (peaks.size(), 2u);
    EXPECT_EQ (findValleys (plateau), (std::vector<int>{ 0 }));

    KickEvents kicks;
    kicks.framesPerSecond = 100.0;
    for (int i = 0; i < 100; ++i)
    {
        kicks.frames.push_back (i * 10);
        kicks.strengths.push_back ((float)i);
    }
    EXPECT_EQ (kickTimes (kicks, 0.7).size(), 30u);
    EXPECT_EQ (kickTimes (kicks, 1.0), kickTimes (kicks, 0.98));
    EXPECT_EQ (kickTimes (kicks, 1.0).size(), 2u);
    EXPECT_DOUBLE_EQ (kickTimes (kicks, 1.0).back(), 9.9);
    EXPECT_TRUE (kickTimes (KickEvents{}, 0.7).empty());
}

TEST (BeatGridRefinement, KickTempoDebugLineAndFolding)
{
    ScopedEnv debug ("KELVO_SNAP_DBG");

    testing::internal::CaptureStderr();
    EXPECT_EQ (refineTempoFromKicks (evenTimes (23, 0.5, 0.1), 120.0, 90.0, 180.0), 0.0);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");

    // Random-phase kicks: a line is written, but no refinement.
    std::vector<double> scattered;
    for (int i = 0; i < 24; ++i)
        scattered.push_back (i * 0.5 + std::fmod (i * 0.618, 1.0) * 0.5);
    testing::internal::CaptureStderr();
    EXPECT_EQ (refineTempoFromKicks (scattered, 120.0, 90.0, 180.0), 0.0);
    EXPECT_EQ (testing::internal::GetCapturedStderr().rfind ("[tempo] kicks=24 seed=120 -> ", 0), 0u);

    // Kicks at 182 BPM refine a 180 estimate and fold into the window.
    const auto folded = refineTempoFromKicks (evenTimes (64, 60.0 / 182.0, 0.05), 180.0, 60.0, 180.0);
    EXPECT_NEAR (folded, 91.0, 0.01);
}

TEST (BeatGridRefinement, ComplexOnsetAndPeakTempo)
{
    const auto x = clickTrain (30.0, rate, 121.0, 0.3);
    const auto onset = computeComplexOnset (x.data(), (int)x.size(), rate);
    ASSERT_EQ (onset.values.size(), x.size() / 256 + 1);
    EXPECT_EQ (onset.values[0], 0.0f);
    EXPECT_EQ (onset.values[1], 0.0f);
    EXPECT_TRUE (computeComplexOnset (x.data(), 2047, rate).values.empty());

    double coherence = -1.0;
    const double refined = refineTempoFromPeaks (onset, 120.0, coherence);
    EXPECT_NEAR (refined, 121.0, 0.05);
    EXPECT_GT (coherence, 0.9);

    // Never further than 1.5 %.
    const double capped = refineTempoFromPeaks (onset, 110.0, coherence);
    EXPECT_GE (capped, 0.985 * 110.0 - 1e-9);
    EXPECT_LE (capped, 1.015 * 110.0 + 1e-9);

    EXPECT_EQ (refineTempoFromPeaks (ComplexOnset{}, 120.0, coherence), 120.0);
    EXPECT_EQ (coherence, 0.0);
}

TEST (BeatGridRefinement, BeatPathPhase)
{
    const auto x = clickTrain (20.0, rate, 120.0, 0.2);
    const auto onset = computeComplexOnset (x.data(), (int)x.size(), rate);
    const double phase = phaseFromBeatPath (onset, 120.0, 20.0);
    ASSERT_GE (phase, 0.0);
    EXPECT_LT (phase, 0.5);
    EXPECT_LT (std::abs (circularDifference (phase - 0.2, 0.5)), 0.04);

    // All path frames inside the first and last second: no phase.
    EXPECT_EQ (phaseFromBeatPath (onset, 120.0, 1.5), -1.0);
    EXPECT_TRUE (dynamicBeatPath ({ 1.0f, 0.0f, 1.0f }, 10.0, 0.9, 4.0).empty());
}

TEST (BeatGridPhase, LowBandNeedsEightSecondsAndThreeSpans)
{
    const auto shortTrack = clickTrain (7.9, rate, 120.0, 0.0);
    EXPECT_EQ (analyseLowBandPhase (shortTrack.data(), (int)shortTrack.size(), rate, 120.0).phase, -1.0);

    // 30 s at 120 BPM: the middle 70 % holds only 21 s = 2.6 spans of 32 beats.
    std::vector<float> bass ((size_t)(30.0 * rate));
    for (size_t i = 0; i < bass.size(); ++i)
    {
        const double t = (double)i / rate, local = std::fmod (t - 0.1 + 10.0, 0.5);
        bass[i] = (float)(std::sin (6.2831853 * 50.0 * t) * std::exp (-local / 0.1));
    }
    EXPECT_EQ (analyseLowBandPhase (bass.data(), (int)bass.size(), rate, 120.0).phase, -1.0);

    // 80 s of sub-bass thumps (40 ms raised-cosine bumps) 0.1 s into every beat: three spans.
    std::vector<float> longBass ((size_t)(80.0 * rate), 0.0f);
    for (double beat = 0.1; beat < 79.9; beat += 0.5)
        for (int j = 0; j < (int)(0.04 * rate); ++j)
            longBass[(size_t)(beat * rate) + (size_t)j] =
                (float)(0.5 - 0.5 * std::cos (6.2831853 * j / (0.04 * rate)));
    const auto lb = analyseLowBandPhase (longBass.data(), (int)longBass.size(), rate, 120.0);
    ASSERT_GE (lb.phase, 0.0);
    EXPECT_LT (std::abs (circularDifference (lb.phase - 0.1, 0.5)), 0.05);
    EXPECT_GT (lb.confidence, 0.0);
}

TEST (BeatGridPhase, KickConsensus)
{
    EXPECT_EQ (kickPhaseConsensus (evenTimes (11, 0.5, 0.12), 120.0, 0.0).phase, -1.0);
    const auto k = kickPhaseConsensus (evenTimes (12, 0.5, 0.12), 120.0, 0.0);
    EXPECT_NEAR (k.phase, 0.12, 1e-9);
    EXPECT_EQ (k.support, 12);
    EXPECT_GT (k.confidence, 0.9);

    // Two equal clusters: no dominance, no phase.
    auto split = evenTimes (20, 0.5, 0.1);
    const auto other = evenTimes (20, 0.5, 0.35);
    split.insert (split.end(), other.begin(), other.end());
    const auto tie = kickPhaseConsensus (split, 120.0, 0.1);
    EXPECT_EQ (tie.phase, -1.0);
    EXPECT_EQ (tie.support, 20);
}

TEST (BeatGridPhase, GridProfileStartsAfterOneSecond)
{
    std::vector<float> curve (2000, 0.0f);
    auto e = envelopeOf (curve);
    // Mark the frame nearest 1.5 s: only a grid starting there sees it.
    const size_t frame = (size_t)std::lround ((1.5 - e.frameTimes[0]) * rate / 256.0);
    curve[frame] = 2.0f;
    e = envelopeOf (curve);
    const double at = e.frameTimes[frame];
    const auto profile = gridProfile (e, at - 2.0 * 0.6, 100.0, 3.0);
    EXPECT_NEAR (profile.onBeat, 2.0, 1e-4); // one position: 1.5 s (2.1 s is beyond the end)
    EXPECT_EQ (gridProfile (e, -0.1, 100.0, 20.0).onBeat, 0.0);
    EXPECT_EQ (gridProfile (e, 0.3, 100.0, 2.0).onBeat, 0.0);
}

TEST (BeatGridPhase, PriorComparison)
{
    const LowBandPhase none;

    // Exactly max(0.25 beat, 0.13 s) apart disagrees (60 BPM: a quarter beat is 0.25 s).
    const auto edge = comparePriorPhase (0.25, 0.5, none, 60.0, 60.0);
    EXPECT_EQ (edge.code, PhaseDecision::unresolved);
    EXPECT_TRUE (edge.conflict);
    EXPECT_DOUBLE_EQ (edge.distance, 0.25);
    EXPECT_EQ (comparePriorPhase (0.25, 0.49, none, 60.0, 60.0).code, PhaseDecision::phasesAgree);

    // A prior of another tempo never replaces the phase.
    const auto otherTempo = comparePriorPhase (0.1, 0.35, none, 120.0, 121.0);
    EXPECT_EQ (otherTempo.code, PhaseDecision::unresolved);
    EXPECT_TRUE (otherTempo.conflict);
    EXPECT_DOUBLE_EQ (otherTempo.confidence, 0.65);

    // A qualifying low band that sits on the prior adopts it.
    LowBandPhase low;
    low.phase = 0.35;
    low.confidence = 0.8;
    low.strongCount = 40;
    low.resultant = 0.8;
    low.segmentAgreement = 1.0;
    const auto adopted = comparePriorPhase (0.1, 0.35, low, 120.0, 120.0);
    EXPECT_EQ (adopted.code, PhaseDecision::priorAdopted);
    EXPECT_DOUBLE_EQ (adopted.phase, 0.35);
    EXPECT_DOUBLE_EQ (adopted.confidence, 0.9);

    // ...unless the grid at the prior is nearly empty while the new one is strong.
    GridProfile strong, weak;
    strong.onBeat = 1.0;
    weak.onBeat = 0.2;
    const auto back = settlePriorPhase (adopted, 0.1, 0.35, strong, weak, 120.0, 120.0);
    EXPECT_EQ (back.code, PhaseDecision::newPhaseKept);
    EXPECT_DOUBLE_EQ (back.phase, 0.1);
    EXPECT_FALSE (back.usePrior);

    // An off-beat new grid against a clearly stronger prior grid adopts the prior.
    const auto unresolved = comparePriorPhase (0.1, 0.35, none, 120.0, 120.0);
    GridProfile offBeat{ 0.3, 0.3, 0.2, 0.2, 0.6 }, clear{ 0.8, 0.8, 0.6, 0.5, 0.1 };
    const auto settled = settlePriorPhase (unresolved, 0.1, 0.35, offBeat, clear, 120.0, 120.0);
    EXPECT_EQ (settled.code, PhaseDecision::priorAdopted);
    EXPECT_DOUBLE_EQ (settled.phase, 0.35);
    EXPECT_FALSE (settled.conflict);
}

TEST (BeatGridPhase, DownbeatAndSustainedBass)
{
    std::vector<float> curve (4000, 0.0f);
    const auto e0 = envelopeOf (curve);
    std::vector<double> beats;
    for (int i = 0; i < 32; ++i)
    {
        const size_t f = 20 + (size_t)i * 40;
        curve[f] = i % 4 == 2 ? 2.0f : 1.0f;
        beats.push_back (e0.frameTimes[f]);
    }
    auto e = envelopeOf (curve);

    double confidence = -1.0;
    EXPECT_EQ (chooseDownbeat (beats, e, e.low, e.mid, e.high, &confidence), 2);
    EXPECT_GT (confidence, 0.15);

    EXPECT_EQ (chooseDownbeat (std::vector<double> (beats.begin(), beats.begin() + 11), e, e.low, e.mid,
                               e.high, &confidence),
               0);
    EXPECT_EQ (confidence, 0.0);

    // Equal means: the lowest index.
    const auto silent = envelopeOf (std::vector<float> (4000, 0.0f));
    EXPECT_EQ (chooseDownbeat (beats, silent, silent.low, silent.mid, silent.high, &confidence), 0);
    EXPECT_EQ (confidence, 0.0);

    bool found = true;
    const std::vector<float> zeros (4000, 0.0f);
    EXPECT_EQ (findSustainedBassStart (beats, e, zeros, &found), 0);
    EXPECT_FALSE (found);

    // Bass from beat 5 on: the start is beat 5, bar position 1.
    std::vector<float> bass (4000, 0.0f);
    for (size_t f = 20 + 5 * 40 - 2; f < bass.size(); ++f)
        bass[f] = 1.0f;
    EXPECT_EQ (findSustainedBassStart (beats, e, bass, &found), 1);
    EXPECT_TRUE (found);
}

// Bars as plain as they come: a kick on every beat (low 0.5), and on every bar's first beat a
// chord change (mid 1.0 against the kick's 0.25 elsewhere) and a crash (high 2.0 against 0).
// Worked by hand for 32 beats:
//   bar start: e = 0.45 x 1.0 + 1.45 x 0.5 + 0.15 x 2.0 = 1.475, x = 0.5 (0 for beat 0),
//              score = 1.475 + 0.28 x 0.975 = 1.748 (beat 0: 1.475 + 0.28 x 1.475 = 1.888)
//   other beats: e = 0.45 x 0.25 + 0.725 = 0.8375, x = 0.5, score = 0.8375 + 0.28 x 0.3375 = 0.932
//   means: (1.888 + 7 x 1.748) / 8 = 1.7655, then 0.932 three times; best 0, runner-up 0.932
//   confidence = (1.7655 - 0.932) / 1.7655 = 0.4721: short of the 0.5 engine 2.0 asks for.
TEST (BeatGridPhase, DownbeatOfPlainBarsWorkedByHand)
{
    const size_t framesPerBeat = 40;
    constexpr double tolerance = 1e-6;
    std::vector<float> low (1400, 0.0f), mid (1400, 0.0f), high (1400, 0.0f);
    const auto frames = envelopeOf (low);
    std::vector<double> beats;
    for (size_t i = 0; i < 32; ++i)
    {
        const size_t f = 20 + i * framesPerBeat;
        const bool barStart = i % 4 == 0;
        // A plateau of five frames, so that the frames' float times cannot move the reading.
        for (size_t g = f - 2; g <= f + 2; ++g)
        {
            low[g] = 0.5f;
            mid[g] = barStart ? 1.0f : 0.25f;
            high[g] = barStart ? 2.0f : 0.0f;
        }
        beats.push_back (frames.frameTimes[f]);
    }
    auto e = envelopeOf (low);
    e.mid = mid;
    e.high = high;

    const auto d = scoreDownbeats (beats, e, e.low, e.mid, e.high);
    ASSERT_EQ (d.score.size(), beats.size());
    for (size_t i = 0; i < beats.size(); ++i)
    {
        SCOPED_TRACE (i);
        const bool barStart = i % 4 == 0;
        EXPECT_NEAR (d.onset[i], barStart ? 1.475 : 0.8375, tolerance);
        EXPECT_NEAR (d.lowBefore[i], i == 0 ? 0.0 : 0.5, tolerance);
        EXPECT_NEAR (d.score[i], i == 0 ? 1.888 : barStart ? 1.748 : 0.932, tolerance);
    }
    const double means[] = { 1.7655, 0.932, 0.932, 0.932 };
    for (int r = 0; r < 4; ++r)
        EXPECT_NEAR (d.means[r], means[r], tolerance) << "bar position " << r;
    EXPECT_EQ (d.best, 0);
    EXPECT_NEAR (d.runnerUp, 0.932, tolerance);
    EXPECT_NEAR (d.confidence, (1.7655 - 0.932) / 1.7655, tolerance);

    double confidence = -1.0;
    EXPECT_EQ (chooseDownbeat (beats, e, e.low, e.mid, e.high, &confidence), 0);
    EXPECT_DOUBLE_EQ (confidence, d.confidence);
    EXPECT_LT (confidence, 0.5) << "the hand-worked figure";
}
