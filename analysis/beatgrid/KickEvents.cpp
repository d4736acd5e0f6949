/*
 * Finds kicks in a sample buffer and gives their times. detectKicks drives the work:
 * computeKickOnsetStrength reduces the samples to a curve of level rises and a low-frequency level
 * per frame, pickPeaks finds the peaks of that curve, and each is moved back to a trough from
 * findValleys. kickTimes later keeps the stronger kicks and turns their frames into seconds. The
 * strength stage makes two passes over the frames, shared among workers that write to distinct
 * elements. The second pass needs the loudest value of the first, so the order is fixed.
 */
#include "analysis/beatgrid/KickEvents.h"
#include "analysis/AnalysisWorkers.h"
#include "analysis/beatgrid/OnsetEnvelope.h"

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
constexpr int halfFrame = frameSize / 2;
constexpr int hopSize = 256;
constexpr int minSamples = 8192;
constexpr double lowSumTopHz = 130.0;
constexpr double melTopHz = 11025.0;
constexpr double powerFloor = 1e-10;
constexpr double dynamicRangeDb = 80.0;
constexpr int onsetLag = 5;
// Frames per chunk of shared work.
constexpr int framesPerChunk = 16 * cancelPollInterval;

constexpr int minOnsetFrames = 32;
constexpr int peakPreMax = 3;
constexpr int peakPostMax = 3;
constexpr int peakPreAvg = 5;
constexpr int peakPostAvg = 5;
constexpr double peakWaitSeconds = 0.25;
constexpr double maxKickQuantile = 0.98;

constexpr double melLinearHz = 200.0 / 3.0;
constexpr double melBreakHz = 1000.0;
constexpr double melBreak = melBreakHz / melLinearHz; // 15
// Above the break, 27 mel span a factor of 6.4, so mel 15 + 27 = 42 lies at 6400 Hz.
const double melLogStep = std::log (6.4) / 27.0;

// Linear below 1000 Hz and logarithmic above. Both branches give 15 at the break, so the scale has
// no jump there, and melToHz inverts it branch by branch.
double hzToMel (double hz)
{
    return hz < melBreakHz ? hz / melLinearHz : melBreak + std::log (hz / melBreakHz) / melLogStep;
}

double melToHz (double mel)
{
    return mel < melBreak ? mel * melLinearHz : melBreakHz * std::exp ((mel - melBreak) * melLogStep);
}

} // namespace

// Places melBandCount + 2 corners evenly on the mel scale from 0 to maxHz. Band j rises from
// corner j to j + 1 and falls to j + 2, so neighbours overlap. For 11025 Hz the lowest corners are
// about 25.8 Hz apart.
std::vector<float> melFilterBank (double sampleRate, double maxHz)
{
    std::vector<float> weights ((size_t)melBandCount * melBinCount, 0.0f);
    const double topMel = hzToMel (maxHz);
    std::vector<double> hz (melBandCount + 2);
    for (int i = 0; i < melBandCount + 2; ++i)
        hz[(size_t)i] = melToHz (topMel * i / (melBandCount + 1));

    const double binHz = sampleRate / frameSize;
    for (int j = 0; j < melBandCount; ++j)
    {
        const double lo = hz[(size_t)j], centre = hz[(size_t)j + 1], hi = hz[(size_t)j + 2];
        // A triangle of height 1 has the area (hi - lo) / 2, so this factor gives each band unit
        // area over frequency and wide upper bands do not outweigh narrow lower ones.
        const double norm = 2.0 / (hi - lo);
        // Outside lo..hi the triangle is zero, as the bank already holds: only the band's own
        // bins are worked out (the whole bank took milliseconds that nothing could interrupt).
        const int firstBin = std::max (0, (int)std::floor (lo / binHz));
        // The cap keeps the row inside its 1025 bins. A band that lies wholly above half the
        // sample rate gets lastBin below firstBin and stays zero.
        const int lastBin = std::min (melBinCount - 1, (int)std::ceil (hi / binHz));
        for (int k = firstBin; k <= lastBin; ++k)
        {
            const double f = k * sampleRate / frameSize;
            const double w = std::max (0.0, std::min ((f - lo) / (centre - lo), (hi - f) / (hi - centre)));
            weights[(size_t)j * melBinCount + (size_t)k] = (float)(w * norm);
        }
    }
    return weights;
}

// The first pass fills the dB spectrogram and lowSum, the second turns dB rises into onset. Null
// or short input, a rate that is not positive (NaN included) and cancellation all give an empty
// result, which callers detect by the size of onset.
KickOnsetStrength computeKickOnsetStrength (const float* x, int n, double sampleRate,
                                            const CancelQuery& cancel, AnalysisWorkers* workers)
{
    KickOnsetStrength result;
    if (x == nullptr || n < minSamples || !(sampleRate > 0.0))
        return result;

    // Frames are centred on multiples of the hop, the first on sample 0. 44100 samples give 172 +
    // 1 = 173 frames, the last centred on sample 44032.
    const int frames = n / hopSize + 1;
    std::vector<float> window (frameSize);
    for (int j = 0; j < frameSize; ++j)
        window[(size_t)j] =
            (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * j / frameSize));

    // At 44100 Hz a bin is 21.53 Hz wide, so 130 Hz gives bin 6, and bins 0 to 6 are summed.
    const int lowTop = std::min ((int)std::floor (lowSumTopHz / (sampleRate / frameSize)), melBinCount - 1);

    // Each band is summed only over its non-zero bins.
    const auto bank = melFilterBank (sampleRate, melTopHz);
    // A last bin of -1 marks a band without weights: its sum loop runs zero times, and the band
    // then sits at the power floor in each frame.
    std::vector<int> bandFirst (melBandCount, 0), bandLast (melBandCount, -1);
    for (int m = 0; m < melBandCount; ++m)
        for (int k = 0; k < melBinCount; ++k)
            if (bank[(size_t)m * melBinCount + (size_t)k] != 0.0f)
            {
                if (bandLast[(size_t)m] < 0)
                    bandFirst[(size_t)m] = k;
                bandLast[(size_t)m] = k;
            }

    if (isCancelled (cancel))
        return {};

    // The dB floor depends on the loudest value of the whole track, so the spectrogram is kept.
    // Frames are independent of each other; the loudest value is the largest of the chunks'.
    SampleBuffer melDb ((size_t)frames * melBandCount);
    result.lowSum.resize ((size_t)frames);
    if (isCancelled (cancel))
        return {};
    const int chunks = (frames + framesPerChunk - 1) / framesPerChunk;
    // One slot per chunk lets workers record their maximum without a lock. Minus infinity is
    // neutral when the slots are merged.
    std::vector<float> chunkLoudest ((size_t)chunks, -std::numeric_limits<float>::infinity());
    std::atomic<bool> stopped{ false };
    auto isStopped = [&]
    {
        // The flag is read first, so once one worker has been told to stop, the others follow
        // without asking the query again. Relaxed order is enough because the flag guards no other
        // data.
        if (stopped.load (std::memory_order_relaxed) || isCancelled (cancel))
        {
            stopped.store (true, std::memory_order_relaxed);
            return true;
        }
        return false;
    };

    analysisworkers::forEachChunk (
        workers, frames, framesPerChunk,
        [&] (int firstFrame, int endFrame)
        {
            // Scratch buffers and the FFT belong to one chunk, because RealFft writes into its own
            // buffers during a transform and must not be shared by threads running at once.
            std::vector<float> buffer ((size_t)frameSize), spectrum ((size_t)frameSize / 2 + 1);
            std::vector<double> powers (melBandCount);
            RealFft fft (fftOrder);
            float loudest = -std::numeric_limits<float>::infinity();
            // Half a frame reflected at both ends, so that frame f is centred on input sample 256 f.
            for (int f = firstFrame; f < endFrame; ++f)
            {
                if (f % sharedCancelPollInterval == 0 && isStopped())
                    return;

                const auto start = (std::int64_t)f * hopSize;
                // Here start counts in the padded signal, where the input begins at halfFrame. A
                // frame that lies wholly inside the input, from f = 4 on, is read directly; the
                // others go through the slower reflection.
                if (start >= halfFrame && start + frameSize <= halfFrame + (std::int64_t)n)
                {
                    const float* frame = x + (start - halfFrame);
                    for (int j = 0; j < frameSize; ++j)
                        buffer[(size_t)j] = frame[j] * window[(size_t)j];
                }
                else
                {
                    for (int j = 0; j < frameSize; ++j)
                        buffer[(size_t)j] = reflectedAt (x, n, halfFrame, start + j) * window[(size_t)j];
                }
                fft.magnitudes (buffer.data(), spectrum.data());

                double low = 0.0;
                for (int k = 0; k <= lowTop; ++k)
                    low += spectrum[(size_t)k];
                result.lowSum[(size_t)f] = (float)low;

                for (int m = 0; m < melBandCount; ++m)
                {
                    double power = 0.0;
                    const float* w = bank.data() + (size_t)m * melBinCount;
                    for (int k = bandFirst[(size_t)m]; k <= bandLast[(size_t)m]; ++k)
                        power += (double)w[k] * spectrum[(size_t)k] * spectrum[(size_t)k];
                    // The floor keeps the logarithm finite for silent bands: 1e-10 becomes -100
                    // dB.
                    powers[(size_t)m] = std::max (power, powerFloor);
                }
                log10InPlace (powers.data(), melBandCount);
                for (int m = 0; m < melBandCount; ++m)
                {
                    const auto db = (float)(10.0 * powers[(size_t)m]);
                    melDb[(size_t)f * melBandCount + (size_t)m] = db;
                    loudest = std::max (loudest, db);
                }
            }
            // The division gives the chunk's own slot only while chunks start at multiples of
            // framesPerChunk. A chunk that stopped early leaves its slot untouched, but then the
            // whole result is dropped.
            chunkLoudest[(size_t)(firstFrame / framesPerChunk)] = loudest;
        });
    if (stopped.load())
        return {};

    float loudest = -std::numeric_limits<float>::infinity();
    for (const float l : chunkLoudest)
        loudest = std::max (loudest, l);

    // Levels more than 80 dB below the loudest value are raised to this floor before they are
    // compared. With a loudest value of 40 dB the floor is -40 dB, so a change from -60 to -45 dB
    // counts as no rise.
    const float floorDb = loudest - (float)dynamicRangeDb;
    result.onset.assign ((size_t)frames, 0.0f);
    analysisworkers::forEachChunk (
        workers, frames, framesPerChunk,
        [&] (int firstFrame, int endFrame)
        {
            std::vector<float> rises (melBandCount);
            // Frame 0 has no predecessor. The first frame of a later chunk reads a row written by
            // another chunk, which is why the first pass must be complete.
            for (int f = std::max (firstFrame, 1); f < endFrame; ++f)
            {
                if (f % sharedCancelPollInterval == 0 && isStopped())
                    return;

                const float* now = melDb.data() + (size_t)f * melBandCount;
                const float* before = now - melBandCount;
                for (int m = 0; m < melBandCount; ++m)
                    rises[(size_t)m] =
                        std::max (std::max (now[m], floorDb) - std::max (before[m], floorDb), 0.0f);

                // The median of 128 values is the mean of the 64th and 65th smallest. nth_element
                // puts the 65th in place with nothing larger before it, so the 64th is the maximum
                // of the first half. If fewer than 64 bands rise, the median is 0.
                std::nth_element (rises.begin(), rises.begin() + melBandCount / 2, rises.end());
                const float upper = rises[melBandCount / 2];
                const float lower = *std::max_element (rises.begin(), rises.begin() + melBandCount / 2);
                const float median = 0.5f * (lower + upper);

                // The rise from frame f - 1 to f is stored at f + 4, so entries 0 to 4 stay zero
                // and rises that would land past the end are dropped. Each f has its own target,
                // so chunks never write the same element.
                const int target = f - 1 + onsetLag;
                if (target < frames)
                    result.onset[(size_t)target] = median;
            }
        });
    if (stopped.load())
        return {};

    result.framesPerSecond = sampleRate / hopSize;
    return result;
}

// Scans from left to right and accepts a sample that is the maximum of its neighbourhood and
// reaches the local mean plus delta. An accepted peak blocks the next wait samples, even if a
// higher one is among them.
std::vector<int> pickPeaks (const std::vector<float>& x, int preMax, int postMax, int preAvg, int postAvg,
                            float delta, int wait)
{
    const int n = (int)x.size();
    // Prefix sums give the mean of a window from two lookups, whatever its width.
    std::vector<double> prefix ((size_t)n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[(size_t)i + 1] = prefix[(size_t)i] + x[(size_t)i];

    std::vector<int> peaks;
    for (int i = 0; i < n; ++i)
    {
        const float v = x[(size_t)i];
        if (!peaks.empty() && i - peaks.back() <= wait)
            continue;

        bool isMax = true;
        // Equal neighbours do not disqualify a sample, so on a plateau the first one that passes
        // is taken and wait holds back the rest.
        for (int j = std::max (i - preMax, 0); j <= std::min (i + postMax, n - 1) && isMax; ++j)
            isMax = x[(size_t)j] <= v;
        if (!isMax)
            continue;

        // At the ends the window shrinks, and the mean is divided by the number of samples really
        // in it.
        const int a = std::max (i - preAvg, 0);
        const int b = std::min (i + postAvg, n - 1);
        const double mean = (prefix[(size_t)b + 1] - prefix[(size_t)a]) / (double)(b - a + 1);
        if ((double)v >= mean + (double)delta)
            peaks.push_back (i);
    }
    return peaks;
}

std::vector<int> findValleys (const std::vector<float>& x)
{
    std::vector<int> valleys;
    if (x.empty())
        return valleys;

    // Index 0 always counts as a valley, so a search for the last valley at or before a peak
    // cannot come up empty.
    valleys.push_back (0);
    // The uneven comparisons pick the last sample of a flat floor, where the rise begins: 3, 1, 1,
    // 4 gives index 2.
    for (size_t i = 1; i + 1 < x.size(); ++i)
        if (x[i] <= x[i - 1] && x[i] < x[i + 1])
            valleys.push_back ((int)i);
    return valleys;
}

KickEvents detectKicks (const float* samples, int count, double sampleRate, const CancelQuery& cancel,
                        AnalysisWorkers* workers)
{
    KickEvents result;
    // Less than one second of input gives no kicks.
    if (samples == nullptr || count <= 0 || count < (int)sampleRate)
        return result;

    const auto strength = computeKickOnsetStrength (samples, count, sampleRate, cancel, workers);
    // A cancelled or refused strength stage arrives here with an empty onset and ends as an empty
    // result too.
    if (strength.onset.size() < (size_t)minOnsetFrames || !(strength.framesPerSecond > 0.0))
        return result;

    // At 44100 Hz there are 172.27 frames per second, so a quarter of a second is 43 frames. The
    // lower bound of 1 still separates neighbouring frames at very low rates.
    const int wait = std::max ((int)std::lround (peakWaitSeconds * strength.framesPerSecond), 1);
    const auto peaks =
        pickPeaks (strength.onset, peakPreMax, peakPostMax, peakPreAvg, peakPostAvg, 0.0f, wait);
    const auto valleys = findValleys (strength.onset);

    for (int peak : peaks)
    {
        // The kick starts where its rise starts: the last valley at or before the peak.
        const auto it = std::upper_bound (valleys.begin(), valleys.end(), peak);
        // With valleys at 0, 40 and 90, a peak at 47 finds 90 as the first later valley and steps
        // back to 40. The step is valid because the list starts with 0.
        const int frame = *(it - 1);
        result.frames.push_back (frame);
        result.strengths.push_back (frame < (int)strength.lowSum.size() ? strength.lowSum[(size_t)frame]
                                                                        : 0.0f);
    }
    result.framesPerSecond = strength.framesPerSecond;
    return result;
}

std::vector<double> kickTimes (const KickEvents& kicks, double q)
{
    std::vector<double> times;
    if (kicks.frames.empty() || !(kicks.framesPerSecond > 0.0))
        return times;

    // Strengths 1, 2, 3, 4 with q = 0.5 give the threshold 2.5 and keep the last two kicks; q = 0
    // keeps them all. The cap holds the threshold a little below the maximum when q is 1.
    const float threshold = quantile (kicks.strengths, std::clamp (q, 0.0, maxKickQuantile));
    for (size_t i = 0; i < kicks.frames.size(); ++i)
        if (kicks.strengths[i] >= threshold)
            times.push_back (kicks.frames[i] / kicks.framesPerSecond);
    // Frames are centred on multiples of the hop, so frame / framesPerSecond is already the centre
    // time and needs no half-frame offset.
    return times;
}
} // namespace beatgrid
