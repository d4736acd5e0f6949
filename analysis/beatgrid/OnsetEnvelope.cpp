/*
 * Turns samples into onset curves and reads a tempo from such a curve. computeOnsetEnvelope
 * measures spectral rises in three bands, levels them with normaliseBand and mixes them into one
 * envelope with frame times. scanTempo correlates a curve with itself over a range of tempos,
 * sampleAt reads a curve between frames, and resampleToTrackerRate converts the input rate. Shared
 * loops are cut into chunks that compute what they need from the input, so the result does not
 * depend on how they are spread over workers. Cancelled stages return an empty or zero result.
 */
#include "analysis/beatgrid/OnsetEnvelope.h"

#include "analysis/AnalysisWorkers.h"

#include "analysis/beatgrid/Fft.h"
#include "analysis/beatgrid/VectorMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace beatgrid
{
namespace
{
constexpr int fftOrder = 11;
constexpr int frameSize = 1 << fftOrder; // 2048
constexpr int hopSize = 256;
constexpr int minSamples = 2304;
// Four frames need 2048 + 3 * 256 = 2816 samples, so this limit is stricter than minSamples.
constexpr int minFrames = 4;

constexpr double lowestHz = 35.0;
constexpr double highestHz = 8000.0;
constexpr double lowBandTopHz = 180.0;
constexpr double midBandTopHz = 800.0;
// Added under the square root that divides each rise. It keeps the divisor at 0.2 or more, so a
// rise out of silence is amplified at most fivefold.
constexpr double riseFloor = 0.04;

constexpr double lowWeight = 1.35;
constexpr double highWeight = 0.72;
constexpr double combinedLow = 0.75;
constexpr double combinedMid = 0.35;
constexpr double combinedHigh = 0.12;

constexpr double halfWindowSeconds = 0.45;
constexpr int minHalfWindow = 8;

// The four shares add up to 1, so a mix of curves within 0..4 stays in that range.
constexpr double envCombined = 0.48;
constexpr double envLow = 0.30;
constexpr double envMid = 0.14;
constexpr double envHigh = 0.08;
constexpr double envelopeMax = 4.0;

constexpr double localMeanFactor = 1.12;
constexpr double scaleQuantile = 0.97;
constexpr int scaleSampleTarget = 20000;

// Frames, samples and tempo steps per chunk of shared work.
constexpr int framesPerChunk = 16 * cancelPollInterval;
constexpr int resampleChunk = 0x10000;
constexpr int tempoStepsPerChunk = 16;

constexpr double bpmStep = 0.25;
constexpr double bpmEpsilon = 1e-6;
constexpr double correlationFloor = 1e-9;

// Sorts the caller's vector and interpolates between the two nearest ranks. Five values with q =
// 0.97 give position 3.88, so the result is 0.12 * v[3] + 0.88 * v[4]. The vector must not be
// empty, since k - 1 would wrap around.
template <typename T>
T interpolatedQuantile (std::vector<T>& v, double q)
{
    std::sort (v.begin(), v.end());
    const auto k = v.size();
    const double x = (double)(k - 1) * q;
    const auto c = (size_t)std::floor (x);
    const double frac = x - (double)c;
    // At q = 1 the position is the last index, and the upper neighbour must not run past it.
    const auto c1 = std::min (c + 1, k - 1);
    return (T)((double)v[c] * (1.0 - frac) + (double)v[c1] * frac);
}

std::int64_t resampledLength (int count, double sampleRate)
{
    if (count <= 0)
        return 0;
    if (sampleRate == trackerSampleRate)
        return count;
    // Rounds down, but gives at least one sample for non-empty input: 1000 samples at twice the
    // tracker's rate become 500.
    return std::max<int64_t> ((int64_t)std::floor ((double)count * trackerSampleRate / sampleRate), 1);
}

// Fills only out[begin, end). Each position is computed from its index rather than by adding up
// steps, so chunks give the same values as one pass and no rounding error builds up.
void resampleRange (const float* samples, int count, double sampleRate, float* out, std::int64_t begin,
                    std::int64_t end)
{
    if (sampleRate == trackerSampleRate)
    {
        std::copy (samples + begin, samples + end, out + begin);
        return;
    }
    const auto n = (int64_t)count;
    const double step = sampleRate / trackerSampleRate;
    for (int64_t i = begin; i < end; ++i)
    {
        // With a step of 1.5, output sample 3 falls at position 4.5 and becomes the mean of input
        // samples 4 and 5.
        const double p = (double)i * step;
        const auto k = (int64_t)std::floor (p);
        const double frac = p - (double)k;
        const double s0 = k < n ? samples[k] : 0.0;
        // After the last input sample its value is held, so the end does not fade towards zero.
        const double s1 = k + 1 < n ? samples[k + 1] : s0;
        out[(size_t)i] = (float)((1.0 - frac) * s0 + frac * s1);
    }
}
} // namespace

SampleBuffer resampleToTrackerRate (const float* samples, int count, double sampleRate,
                                    const CancelQuery& cancel, AnalysisWorkers* workers)
{
    if (samples == nullptr || count <= 0)
        return {};

    // Equal rates still produce a copy, so the caller gets a buffer of its own in either case.
    if (sampleRate == trackerSampleRate)
    {
        SampleBuffer copy ((size_t)count);
        std::copy (samples, samples + count, copy.data());
        return copy;
    }

    const auto m = resampledLength (count, sampleRate);
    SampleBuffer out ((size_t)m);
    std::atomic<bool> stopped{ false };
    analysisworkers::forEachChunk (workers, (int)m, resampleChunk,
                                   [&] (int begin, int end)
                                   {
                                       // One question per chunk, as often as the plain loop asked.
                                       if (stopped.load (std::memory_order_relaxed) || isCancelled (cancel))
                                       {
                                           stopped.store (true, std::memory_order_relaxed);
                                           return;
                                       }
                                       resampleRange (samples, count, sampleRate, out.data(), begin, end);
                                   });
    // A stopped run leaves parts of the buffer unwritten, so none of it is handed out.
    if (stopped.load())
        return {};
    return out;
}

// Levels a band in three steps: smooth it, keep only what stands out from its surroundings, and
// divide by a high quantile of the remainder. Loud and quiet bands thus end up on the same scale,
// within 0..envelopeMax.
std::vector<float> normaliseBand (const std::vector<float>& x, int halfWindow)
{
    const int n = (int)x.size();
    std::vector<float> out ((size_t)n, 0.0f);
    if (n == 0)
        return out;

    // Short smoothing over the last three frames.
    std::vector<double> y ((size_t)n);
    for (int j = 0; j < n; ++j)
    {
        // The first two frames average over the one or two values that exist, rather than being
        // pulled down by missing ones.
        const int from = std::max (j - 2, 0);
        double sum = 0.0;
        for (int i = from; i <= j; ++i)
            sum += x[(size_t)i];
        y[(size_t)j] = sum / (double)(j - from + 1);
    }

    std::vector<double> prefix ((size_t)n + 1, 0.0);
    for (int j = 0; j < n; ++j)
        prefix[(size_t)j + 1] = prefix[(size_t)j] + y[(size_t)j];

    std::vector<float> z ((size_t)n);
    for (int j = 0; j < n; ++j)
    {
        const int a = std::max (j - halfWindow, 0);
        const int b = std::min (j + halfWindow, n - 1);
        const double localMean = (prefix[(size_t)b + 1] - prefix[(size_t)a]) / (double)(b - a + 1);
        // A value must exceed its local mean by 12 percent to count: 2.0 over a mean of 1.0 leaves
        // 0.88, and a steady level leaves 0.
        z[(size_t)j] = (float)std::max (y[(size_t)j] - localMeanFactor * localMean, 0.0);
    }

    // Limits the sorting for long tracks: 100000 frames are read with stride 5, which gives 20000
    // samples. Below 40000 frames the stride is 1 and each value is used.
    const int stride = std::max (n / scaleSampleTarget, 1);
    std::vector<float> sampled;
    sampled.reserve ((size_t)(n / stride + 1));
    for (int j = 0; j < n; j += stride)
        sampled.push_back (z[(size_t)j]);

    double scale = quantile (std::move (sampled), scaleQuantile);
    // The quantile is 0 for a silent band, or one so sparse that nearly all values are 0. Dividing
    // by 1 then leaves the values as they are.
    if (scale <= 0.0)
        scale = 1.0;

    for (int j = 0; j < n; ++j)
        out[(size_t)j] = (float)std::clamp ((double)z[(size_t)j] / scale, 0.0, envelopeMax);
    return out;
}

OnsetEnvelope computeOnsetEnvelope (const float* samples, int count, double sampleRate,
                                    const CancelQuery& cancel, AnalysisWorkers* workers)
{
    OnsetEnvelope result;
    if (samples == nullptr || count < minSamples || sampleRate <= 0.0)
        return result;

    // Only frames that lie wholly inside the input are used, without padding: 44100 samples give
    // 164 + 1 = 165 frames.
    const int frames = std::max ((count - frameSize) / hopSize + 1, 1);
    if (frames < minFrames)
        return result;

    std::vector<float> window (frameSize);
    for (int j = 0; j < frameSize; ++j)
        window[(size_t)j] =
            (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * j / (frameSize - 1)));

    const double binHz = sampleRate / frameSize;
    // The lower limit leaves out the constant part in bin 0; the upper one keeps k inside the
    // arrays of 1024 elements. At 22050 Hz a bin is 10.77 Hz wide, which gives kStart 3, kLow 16,
    // kMid 74 and kEnd 743.
    const int kStart = std::max ((int)std::floor (lowestHz / binHz), 1);
    const int kEnd = std::min ((int)std::floor (highestHz / binHz), frameSize / 2 - 1);
    const int kLow = (int)std::floor (lowBandTopHz / binHz);
    const int kMid = (int)std::floor (midBandTopHz / binHz);
    const int bins = kEnd - kStart + 1;

    std::vector<float> lowSums ((size_t)frames), midSums ((size_t)frames), highSums ((size_t)frames),
        combined ((size_t)frames);

    // Each chunk first recomputes the log spectrum of the frame before it, so that its rises
    // are the ones a single pass would find.
    std::atomic<bool> stopped{ false };
    analysisworkers::forEachChunk (
        workers, frames, framesPerChunk,
        [&] (int firstFrame, int endFrame)
        {
            // The zeros stand in for a frame before the first, so frame 0 counts its whole log
            // spectrum as a rise.
            std::vector<double> previous ((size_t)frameSize / 2, 0.0);
            std::vector<float> buffer ((size_t)frameSize), spectrum ((size_t)frameSize / 2 + 1);
            std::vector<double> rises ((size_t)frameSize / 2, 0.0);
            RealFft fft (fftOrder);
            auto logSpectrum = [&] (int f, double* logs)
            {
                const float* frame = samples + (size_t)f * hopSize;
                for (int j = 0; j < frameSize; ++j)
                    buffer[(size_t)j] = frame[j] * window[(size_t)j];
                fft.magnitudes (buffer.data(), spectrum.data());
                logOfOnePlus (spectrum.data() + kStart, logs, bins);
            };
            if (firstFrame > 0)
                logSpectrum (firstFrame - 1, previous.data() + kStart);

            for (int f = firstFrame; f < endFrame; ++f)
            {
                if (f % sharedCancelPollInterval == 0 &&
                    (stopped.load (std::memory_order_relaxed) || isCancelled (cancel)))
                {
                    stopped.store (true, std::memory_order_relaxed);
                    return;
                }

                // Logs and rises of all bins first (vectorised), then the band sums in bin order.
                double* __restrict logs = rises.data() + kStart;
                double* __restrict before = previous.data() + kStart;
                logSpectrum (f, logs);
                // Works in place: logs enters with the current log spectrum and leaves with the
                // rises, while before takes over the current values for the next frame. The old
                // value p must be saved first. With p = 0.21 and v = 0.71 the rise is 0.5 /
                // sqrt(0.25) = 1.
                for (int i = 0; i < bins; ++i)
                {
                    const double v = logs[i];
                    const double p = before[i];
                    before[i] = v;
                    logs[i] = std::max (v - p, 0.0) / std::sqrt (p + riseFloor);
                }

                double low = 0.0, mid = 0.0, high = 0.0, all = 0.0;
                for (int k = kStart; k <= kEnd; ++k)
                {
                    const double d = rises[(size_t)k];
                    if (k <= kLow)
                        low += lowWeight * d;
                    else if (k <= kMid)
                        mid += d;
                    else
                        high += highWeight * d;
                    all += d;
                }

                lowSums[(size_t)f] = (float)low;
                midSums[(size_t)f] = (float)mid;
                highSums[(size_t)f] = (float)high;
                // Since all already holds every bin once, the band terms are extra weight: a low
                // bin counts 1 + 0.75 * 1.35 = 2.0125 times, a mid bin 1.35 and a high bin 1.0864.
                combined[(size_t)f] =
                    (float)(combinedLow * low + all + combinedMid * mid + combinedHigh * high);
            }
        });
    if (stopped.load())
        return {};

    // At 22050 Hz, 0.45 s is 38.76 frames, rounded to 39, so the local mean spans up to 79 frames.
    // The minimum keeps the window useful at low rates.
    const int halfWindow =
        std::max ((int)std::lround (halfWindowSeconds * sampleRate / hopSize), minHalfWindow);
    std::vector<float> combinedN;
    // The four tasks read separate inputs and write separate outputs, so they can run at the same
    // time. The mix below needs all of them finished.
    analysisworkers::runTogether (workers, { [&] { combinedN = normaliseBand (combined, halfWindow); },
                                             [&] { result.low = normaliseBand (lowSums, halfWindow); },
                                             [&] { result.mid = normaliseBand (midSums, halfWindow); },
                                             [&] { result.high = normaliseBand (highSums, halfWindow); } });

    result.envelope.resize ((size_t)frames);
    result.frameTimes.resize ((size_t)frames);
    for (size_t f = 0; f < (size_t)frames; ++f)
    {
        const double e = envCombined * combinedN[f] + envLow * result.low[f] + envMid * result.mid[f] +
                         envHigh * result.high[f];
        result.envelope[f] = (float)std::clamp (e, 0.0, envelopeMax);
        // A frame's time is its centre: at 22050 Hz frame 0 stands for sample 1024, or 0.046 s.
        result.frameTimes[f] = (float)(((double)f * hopSize + frameSize / 2) / sampleRate);
    }
    result.framesPerSecond = sampleRate / hopSize;
    return result;
}

// Scores each tempo by how well the curve matches itself shifted by one beat and by related lags,
// then returns the best. It gives 0 when cancelled or when the range holds no step.
double scanTempo (const std::vector<float>& e, double framesPerSecond, double minBpm, double maxBpm,
                  const CancelQuery& cancel, AnalysisWorkers* workers)
{
    struct Multiple
    {
        double factor, weight;
    };
    // Factors scale the one-beat lag. Longer lags and the half-beat lag support a tempo with less
    // weight than the beat itself.
    static constexpr Multiple multiples[] = {
        { 1.0, 1.0 }, { 2.0, 0.62 }, { 3.0, 0.38 }, { 4.0, 0.24 }, { 0.5, 0.32 }
    };

    const auto n = (long)e.size();
    int steps = 0;
    // The small tolerance keeps maxBpm in the scan despite rounding: 60 to 61 gives the five steps
    // 60, 60.25, 60.5, 60.75 and 61.
    while (minBpm + steps * bpmStep <= maxBpm + bpmEpsilon)
        ++steps;

    // Every step's score on its own, then the first best one in step order.
    std::vector<double> scores ((size_t)steps, 0.0);
    std::atomic<bool> stopped{ false };
    analysisworkers::forEachChunk (
        workers, steps, tempoStepsPerChunk,
        [&] (int firstStep, int endStep)
        {
            for (int step = firstStep; step < endStep; ++step)
            {
                if (stopped.load (std::memory_order_relaxed) || isCancelled (cancel))
                {
                    stopped.store (true, std::memory_order_relaxed);
                    return;
                }

                const double bpm = minBpm + step * bpmStep;
                const double baseLag = framesPerSecond * 60.0 / bpm;
                double weighted = 0.0, weights = 0.0;
                for (const auto& m : multiples)
                {
                    // At 86.13 frames per second, 120 BPM has a base lag of 43.07, rounded to 43;
                    // twice that is 86.13, rounded to 86. Rounding after scaling keeps the
                    // multiples from doubling the error.
                    const long lag = std::max (std::lround (baseLag * m.factor), 1L);
                    // A lag as long as the curve has no pairs to compare. Its weight is left out
                    // as well, so short curves are scored on the lags that fit.
                    if (lag >= n)
                        continue;

                    double cross = 0.0, lagged = 0.0, plain = 0.0;
                    // Taking every second frame as a starting point halves the work, while the lag
                    // itself keeps full frame resolution.
                    for (long k = 0; k + lag < n; k += 2)
                    {
                        const double a = e[(size_t)k], b = e[(size_t)(k + lag)];
                        cross += a * b;
                        lagged += b * b;
                        plain += a * a;
                    }
                    // Dividing by the energy of both parts makes the score independent of
                    // loudness. The floor avoids a division by zero in silence, where the score
                    // becomes 0.
                    weighted += m.weight * cross / std::sqrt (std::max (lagged * plain, correlationFloor));
                    weights += m.weight;
                }
                scores[(size_t)step] = weights > 0.0 ? weighted / weights : 0.0;
            }
        });
    if (stopped.load())
        return 0.0;

    double bestBpm = 0.0;
    // Starting below 0 lets the first step win when all scores are 0, so a silent curve yields
    // minBpm. The strict comparison keeps the slower tempo on a tie.
    double bestScore = -1.0;
    for (int step = 0; step < steps; ++step)
        if (scores[(size_t)step] > bestScore)
        {
            bestScore = scores[(size_t)step];
            bestBpm = minBpm + step * bpmStep;
        }
    return bestBpm;
}

// Interpolates linearly between frames. It takes the spacing of the first two frame times for the
// whole curve, so the frames must be evenly spaced and curve must belong to the same frames.
double sampleAt (const OnsetEnvelope& onsets, const std::vector<float>& curve, double timeSec)
{
    if (onsets.frameTimes.size() < 2)
        return 0.0;

    const double t0 = onsets.frameTimes[0];
    const double step = (double)onsets.frameTimes[1] - t0;
    if (!(step > 0.0))
        return 0.0;

    const double x = (timeSec - t0) / step;
    const double i = std::floor (x);
    // The negated test also rejects NaN. The strict upper bound keeps index + 1 valid, so a time
    // at or after the last frame reads as 0.
    if (!(i >= 0.0 && i < (double)curve.size() - 1.0))
        return 0.0;

    const auto index = (size_t)i;
    const double frac = x - i;
    return curve[index] * (1.0 - frac) + curve[index + 1] * frac;
}

// Takes a copy because the values are sorted. An empty list gives 0, which normaliseBand treats as
// having no scale.
float quantile (std::vector<float> values, double q)
{
    if (values.empty())
        return 0.0f;
    return interpolatedQuantile (values, q);
}

// Unlike the float version, an empty list gives infinity, so a missing measurement cannot pass for
// a small one.
double quantile (std::vector<double> values, double q)
{
    if (values.empty())
        return std::numeric_limits<double>::infinity();
    return interpolatedQuantile (values, q);
}
} // namespace beatgrid
