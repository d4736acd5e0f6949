/*
 * Sharpens a rough tempo and finds where the beat falls within its period, from kick times or from
 * a low-frequency onset curve. Both tempo refiners turn their material into times in seconds and
 * share one scan, which scores nearby tempos by how tightly the times fold onto a single beat. The
 * onset curve is computed once and then feeds the peak-based refiner and the beat path, whose
 * frames are averaged on a circle to give the phase. Cancelled work returns the same neutral value
 * as too little material, so callers that must tell the two apart have to ask the cancel query
 * themselves.
 */
#include "analysis/beatgrid/TempoRefinement.h"
#include "analysis/AnalysisWorkers.h"
#include "analysis/beatgrid/KickEvents.h"

#include "analysis/beatgrid/Fft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace beatgrid
{
namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

constexpr int minKickTimes = 24;
constexpr double kickRange = 0.03;
constexpr double kickStep = 0.005;
constexpr double minKickCoherence = 0.5;

constexpr int complexOrder = 9;
constexpr int complexFrame = 1 << complexOrder; // 512
constexpr int complexHalf = complexFrame / 2;
constexpr int complexHop = 256;
constexpr int minComplexSamples = 2048;
// 128000 is 250 Hz times 512 points, so dividing by the sample rate gives the bin number: 44100 Hz
// gives 2.9, hence bins 0 to 2.
constexpr double binLimitNumerator = 128000.0; // bins up to 250 Hz of a 512-point transform
constexpr int maxComplexBin = 256;
// Frames per chunk of shared work.
constexpr int complexFramesPerChunk = 16 * cancelPollInterval;

constexpr int minPeakFrames = 64;
constexpr int minPeakCount = 24;
constexpr double peakRange = 0.015;
constexpr double peakStep = 0.002;

constexpr double pathAlpha = 0.9;
constexpr double pathTightness = 4.0;
constexpr int minPathFrames = 32;
constexpr int minPathBeats = 8;
constexpr double pathLatency = 0.032;
constexpr double pathMargin = 1.0;
constexpr double minPathCoherence = 0.5;

// Absorbs rounding in the limit comparisons, so that the last scan step is not lost and a tempo
// lying on a limit is not doubled or halved.
constexpr double scanEpsilon = 1e-9;
constexpr int scanCancelPollSteps = 64;
constexpr int scanStepsPerChunk = 4 * scanCancelPollSteps;
constexpr double flatEpsilon = 1e-12;

void debugLine (const char* tag, const char* countName, size_t count, double from, double to,
                double coherence)
{
    if (std::getenv ("KELVO_SNAP_DBG") == nullptr)
        return;
    std::ostringstream line;
    line << tag << " " << countName << "=" << count << " seed=" << from << " -> " << to
         << " conc=" << coherence << "\n";
    std::cerr << line.str();
}

// Best tempo on a fixed grid around the seed, then one parabolic step between its neighbours.
struct Scan
{
    double best;
    double coherence;
    double refined;
};

// Range is a fraction of the seed but step is in BPM: a seed of 120 with 0.03 and 0.005 scans
// 116.4 to 123.6 in about 1440 steps. A cancelled scan returns the seed with coherence -1, which
// no finished scan yields.
Scan scanCoherence (const std::vector<double>& times, double seed, double range, double step,
                    const CancelQuery& cancel, AnalysisWorkers* workers)
{
    const double lo = (1.0 - range) * seed;
    const double hi = (1.0 + range) * seed;
    Scan scan{ seed, -1.0, seed };
    // Tempos are computed as lo + i * step, not by repeated addition, so rounding does not build
    // up and a step's tempo is the same whichever chunk handles it.
    int steps = 0;
    while (lo + steps * step <= hi + scanEpsilon)
        ++steps;

    // Every step's coherence on its own, then the first best one in step order.
    std::vector<double> coherences ((size_t)steps);
    // Once one chunk sees the cancel, the others stop at their next poll without asking the query
    // again.
    std::atomic<bool> stopped{ false };
    analysisworkers::forEachChunk (
        workers, steps, scanStepsPerChunk,
        [&] (int firstStep, int endStep)
        {
            for (int i = firstStep; i < endStep; ++i)
            {
                if (i % scanCancelPollSteps == 0 &&
                    (stopped.load (std::memory_order_relaxed) || isCancelled (cancel)))
                {
                    stopped.store (true, std::memory_order_relaxed);
                    return;
                }
                // Each step writes only its own slot, so the chunks need no lock.
                coherences[(size_t)i] = phaseCoherence (times, lo + i * step);
            }
        });
    // The slots of skipped steps still hold zero, so a partly filled table must not be searched.
    if (stopped.load())
        return { seed, -1.0, seed };
    for (int i = 0; i < steps; ++i)
        if (coherences[(size_t)i] > scan.coherence)
        {
            scan.coherence = coherences[(size_t)i];
            scan.best = lo + i * step;
        }

    // Vertex of the parabola through the best step and its neighbours. With 0.80, 0.90 and 0.86
    // the denominator is -0.14, and a step of 0.005 moves the tempo up by about 0.001, towards the
    // higher neighbour. Three nearly collinear values have no usable vertex and keep the grid
    // tempo; the clamp matters at the ends of the range, where the best step need not be a true
    // peak.
    scan.refined = scan.best;
    const double below = phaseCoherence (times, scan.best - step);
    const double above = phaseCoherence (times, scan.best + step);
    const double den = below - 2.0 * scan.coherence + above;
    if (std::abs (den) > flatEpsilon)
        scan.refined = std::clamp (scan.best - (above - below) * 0.5 * step / den, lo, hi);
    return scan;
}
} // namespace

// Adds one unit vector per time, its angle being the position within the beat. At 120 BPM the
// times 0.1, 0.6 and 1.1 s share one angle and give 1, while 0 and 0.25 s point in opposite
// directions and give 0. The phase itself does not affect the result.
double phaseCoherence (const std::vector<double>& times, double bpm)
{
    if (times.empty() || !(bpm > 0.0))
        return 0.0;

    const double period = 60.0 / bpm;
    double c = 0.0, s = 0.0;
    for (double t : times)
    {
        const double theta = twoPi * std::fmod (t, period) / period;
        c += std::cos (theta);
        s += std::sin (theta);
    }
    return std::sqrt (c * c + s * s) / (double)times.size();
}

double refineTempoFromKicks (const std::vector<double>& kickTimes, double bpm, double minBpm, double maxBpm,
                             const CancelQuery& cancel, AnalysisWorkers* workers)
{
    if (!(bpm > 0.0) || kickTimes.size() < (size_t)minKickTimes)
        return 0.0;

    const auto scan = scanCoherence (kickTimes, bpm, kickRange, kickStep, cancel, workers);
    if (isCancelled (cancel))
        return 0.0;
    debugLine ("[tempo]", "kicks", kickTimes.size(), bpm, scan.best, scan.coherence);
    if (scan.coherence < minKickCoherence)
        return 0.0;

    // Folds by octaves into the allowed range: 70 becomes 140 for 80 to 160. Halving comes last,
    // so the upper limit wins if the range is narrower than an octave.
    double b = scan.refined;
    while (b < minBpm - scanEpsilon)
        b *= 2.0;
    while (b > maxBpm + scanEpsilon)
        b *= 0.5;
    return b;
}

ComplexOnset computeComplexOnset (const float* x, int n, double sampleRate, const CancelQuery& cancel,
                                  AnalysisWorkers* workers)
{
    ComplexOnset result;
    if (x == nullptr || n < minComplexSamples || !(sampleRate > 0.0))
        return result;

    const int topBin = std::clamp ((int)std::floor (binLimitNumerator / sampleRate), 1, maxComplexBin);

    std::vector<float> window (complexFrame);
    // Hann window divided by the full frame length, which is the periodic form used for spectra.
    for (int j = 0; j < complexFrame; ++j)
        window[(size_t)j] = (float)(0.5 - 0.5 * std::cos (twoPi * j / complexFrame));

    const int frames = n / complexHop + 1;
    result.values.assign ((size_t)frames, 0.0f);
    const auto pi = juce::MathConstants<float>::pi;
    const auto twoPiF = juce::MathConstants<float>::twoPi;

    // A frame compares with the two before it: each chunk first runs those two again without
    // keeping their values, which leaves its state as a single pass would have it.
    std::atomic<bool> stopped{ false };
    analysisworkers::forEachChunk (
        workers, frames, complexFramesPerChunk,
        [&] (int firstFrame, int endFrame)
        {
            // History and scratch space belong to the chunk, since chunks may run on different
            // threads.
            std::vector<float> lastMagnitude ((size_t)topBin + 1, 0.0f), phase1 ((size_t)topBin + 1, 0.0f),
                phase2 ((size_t)topBin + 1, 0.0f);
            std::vector<float> buffer ((size_t)complexFrame), re ((size_t)complexHalf + 1),
                im ((size_t)complexHalf + 1);
            RealFft fft (complexOrder);

            // Half a frame reflected at both ends, so that frame f is centred on input sample 256 f.
            for (int f = std::max (firstFrame - 2, 0); f < endFrame; ++f)
            {
                const bool kept = f >= firstFrame;
                if (kept && f % sharedCancelPollInterval == 0 &&
                    (stopped.load (std::memory_order_relaxed) || isCancelled (cancel)))
                {
                    stopped.store (true, std::memory_order_relaxed);
                    return;
                }

                // 64-bit, because the start plus a frame length could overflow an int near the end
                // of a very long input.
                const auto start = (std::int64_t)f * complexHop;
                // True when the whole frame lies inside the input, so it can be read directly.
                // With 2048 samples that holds for frames 1 to 7, while 0 and 8 need reflected
                // samples.
                if (start >= complexHalf && start + complexFrame <= complexHalf + (std::int64_t)n)
                {
                    const float* frame = x + (start - complexHalf);
                    for (int j = 0; j < complexFrame; ++j)
                        buffer[(size_t)j] = frame[j] * window[(size_t)j];
                }
                else
                {
                    for (int j = 0; j < complexFrame; ++j)
                        buffer[(size_t)j] = reflectedAt (x, n, complexHalf, start + j) * window[(size_t)j];
                }
                fft.forward (buffer.data(), re.data(), im.data());

                float value = 0.0f;
                for (int k = 0; k <= topBin; ++k)
                {
                    const float real = re[(size_t)k], imag = im[(size_t)k];
                    const float magnitude = std::sqrt (real * real + imag * imag);
                    const float phase = std::atan2 (imag, real);

                    // The first two frames of the signal have no full history and keep the value
                    // 0.
                    if (kept && f >= 2)
                    {
                        // A steady tone advances by the same phase each hop, so its expected phase
                        // is 2 * phase1 - phase2: after 0.5 and 1.5 comes 2.5, a deviation of 0.
                        // The result is wrapped to lie around zero.
                        float deviation =
                            std::fmod (phase - 2.0f * phase1[(size_t)k] + phase2[(size_t)k] + pi, twoPiF);
                        if (deviation < 0.0f)
                            deviation += twoPiF;
                        deviation -= pi;
                        const float a1 = lastMagnitude[(size_t)k];
                        // Law of cosines: the squared distance between this bin and the one
                        // predicted from the last magnitude and the expected phase. Magnitudes 3
                        // and 4 are 1 apart when the phase fits and 7 apart when it is opposite.
                        // Rounding can push the square just below zero, hence the max before the
                        // root.
                        const float distance2 =
                            a1 * a1 + magnitude * magnitude - 2.0f * magnitude * a1 * std::cos (deviation);
                        value += std::sqrt (std::max (distance2, 0.0f));
                    }

                    lastMagnitude[(size_t)k] = magnitude;
                    // The older phase has to be saved before phase1 is overwritten.
                    phase2[(size_t)k] = phase1[(size_t)k];
                    phase1[(size_t)k] = phase;
                }
                if (kept)
                    result.values[(size_t)f] = value;
            }
        });
    // An empty result has a frame rate of 0, which the functions taking the curve reject.
    if (stopped.load())
        return {};
    result.framesPerSecond = sampleRate / complexHop;
    return result;
}

// Coherence stays 0 whenever the input tempo is returned for lack of material or on cancel. After
// a full scan the refined tempo is returned however low the coherence, so the caller has to weigh
// it.
double refineTempoFromPeaks (const ComplexOnset& onset, double bpm, double& coherence,
                             const CancelQuery& cancel, AnalysisWorkers* workers)
{
    coherence = 0.0;
    if (!(bpm > 0.0) || !(onset.framesPerSecond > 0.0) || onset.values.size() < (size_t)minPeakFrames)
        return bpm;

    // At 44100 Hz and 120 BPM a beat is about 86 frames, so this is 43.
    const int halfBeat = std::max ((int)std::lround (onset.framesPerSecond * 60.0 / bpm * 0.5), 1);
    const auto peaks = pickPeaks (onset.values, halfBeat, halfBeat, 0, 0, 0.0f, halfBeat);
    if (peaks.size() < (size_t)minPeakCount)
        return bpm;

    std::vector<double> times;
    times.reserve (peaks.size());
    for (int p : peaks)
        times.push_back (p / onset.framesPerSecond);

    const auto scan = scanCoherence (times, bpm, peakRange, peakStep, cancel, workers);
    if (isCancelled (cancel))
        return bpm;
    coherence = scan.coherence;
    debugLine ("[tempo2]", "peaks", peaks.size(), bpm, scan.refined, scan.coherence);
    return scan.refined;
}

// Dynamic programming over frames: each score mixes the frame's own onset with the best weighted
// score half a period to two periods earlier, and the links are then followed back from the end.
// The period p is in frames. Returns ascending frame indices, or nothing on cancel, for up to 3
// frames or for a period of 1 or less.
std::vector<int> dynamicBeatPath (const std::vector<float>& o, double p, double alpha, double tightness,
                                  const CancelQuery& cancel)
{
    const int n = (int)o.size();
    if (n <= 3 || !(p > 1.0))
        return {};

    const int first = (int)std::trunc (-2.0 * p);
    const int last = (int)std::lround (-p / 2.0);
    const int positions = last - first + 1;
    const double span = (double)std::lround (2.0 * p);
    std::vector<double> weights ((size_t)std::max (positions, 0));
    for (int k = 0; k < positions; ++k)
    {
        // Log-Gaussian weight of the gap to the previous beat. For p = 10 the gaps run from 20
        // down to 5: a gap of 10 weighs 1, and both 20 and 5 weigh about 0.02, as half and double
        // tempo are penalised alike.
        const double l = tightness * std::log ((span - k) / p);
        weights[(size_t)k] = std::exp (-0.5 * l * l);
    }

    std::vector<double> score ((size_t)n);
    std::vector<int> backlink ((size_t)n);
    for (int j = 0; j < n; ++j)
    {
        if (j % (cancelPollInterval * 16) == 0 && isCancelled (cancel))
            return {};

        double best = 0.0;
        int bestPosition = 0;
        // Skips predecessors before frame 0. The nearest one is still at least one frame back, so
        // its score is already final.
        for (int k = std::max (0, -(j + first)); k < positions; ++k)
        {
            const double candidate = score[(size_t)(j + first + k)] * weights[(size_t)k];
            if (candidate > best)
            {
                best = candidate;
                bestPosition = k;
            }
        }
        score[(size_t)j] = (1.0 - alpha) * o[(size_t)j] + alpha * best;
        // Without a positive candidate the link goes back the full two periods, or to a negative
        // index near the start, which ends the trace.
        backlink[(size_t)j] = j + first + bestPosition;
    }

    // The path ends at the best score within the last period, the earliest on a tie.
    int end = std::max (n - (int)std::trunc (p), 0);
    for (int j = end + 1; j < n; ++j)
        if (score[(size_t)j] > score[(size_t)end])
            end = j;

    std::vector<int> path{ end };
    for (int frame = end; backlink[(size_t)frame] > 0 && backlink[(size_t)frame] != frame;)
    {
        frame = backlink[(size_t)frame];
        path.push_back (frame);
    }
    std::reverse (path.begin(), path.end());
    return path;
}

double phaseFromBeatPath (const ComplexOnset& onset, double bpm, double durationSec,
                          const CancelQuery& cancel)
{
    if (!(bpm > 0.0) || !(onset.framesPerSecond > 0.0) || onset.values.size() < (size_t)minPathFrames)
        return -1.0;

    const auto path =
        dynamicBeatPath (onset.values, onset.framesPerSecond * 60.0 / bpm, pathAlpha, pathTightness, cancel);
    if (path.size() < (size_t)minPathBeats)
        return -1.0;

    const double period = 60.0 / bpm;
    double c = 0.0, s = 0.0;
    int counted = 0;
    for (int b : path)
    {
        const double t = b / onset.framesPerSecond - pathLatency;
        // Beats within a second of either end of the track do not count towards the phase.
        if (t < pathMargin || t > durationSec - pathMargin)
            continue;
        const double theta = twoPi * std::fmod (t, period) / period;
        c += std::cos (theta);
        s += std::sin (theta);
        ++counted;
    }

    // The count is checked again because the margins drop beats; testing it first also keeps the
    // division from seeing zero.
    if (counted < minPathBeats || std::sqrt (c * c + s * s) / counted < minPathCoherence)
        return -1.0;

    // The mean angle may be negative: a quarter turn back at 120 BPM is -0.125 s, which becomes
    // 0.375 s. A valid phase is therefore never mistaken for -1.
    double phase = std::atan2 (s, c) / twoPi * period;
    if (phase < 0.0)
        phase += period;
    return phase;
}
} // namespace beatgrid
