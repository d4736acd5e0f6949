/*
 * Splits a stereo mix into four stereo stems by masking its short-time spectrum. Each analysed
 * frame is compared with two medians, one over neighbouring frames (sustained sound) and one over
 * neighbouring bins (hits); their ratio, the bass and voice curves and the stereo balance give
 * four masks, and the masked spectra are transformed back and overlap-added into eight channels.
 * separate() runs one Pass over a short track, or cuts a long one into chunks with overlapping
 * context, each with its own Pass. Chunks share the input, the output's channel pointers, a
 * failure flag and a frame counter, and write disjoint stretches of the output, so no lock is
 * needed.
 */
#include "stems/StemSeparator.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{
// Keeps the mask divisions defined in silent bins, where both medians or both channel magnitudes
// are zero.
constexpr double maskEpsilon = 1e-9;
// Samples whose summed squared window is no larger than this are left undivided; dividing there
// would blow up rounding noise. The first sample of a track is such a case, since the window
// starts at zero.
constexpr double windowSumFloor = 1e-6;
constexpr double gainFloor = 1e-12;
// Progress is reported at most this often; the cancel query is asked every frame, so that a
// cancelled pass does at most one frame (five transforms) more per thread.
constexpr int progressReportFrames = 64;
// Clearing the output and the closing normalisation ask the cancel query once per this many
// samples.
constexpr int normaliseCancelSamples = 1 << 16;
// The frame loop reports up to this share; the rest is left for the final frames and the
// normalisation. Frame 640 of 1000 reports 0.608.
constexpr float passProgressShare = 0.95f;
// Chunks analyse their margins too, so the summed frames can exceed the track's own count; the cap
// keeps 1.0 for the moment all chunks have ended.
constexpr float chunkedProgressCap = 0.99f;
constexpr int workerPollMs = 2;
constexpr double bassFullFactor = 0.7, bassNoneFactor = 1.4;
constexpr double voiceLowNoneFactor = 0.6, voiceHighNoneFactor = 1.5;

// Raised-cosine step down: 1 up to a, 0 from b on, 0.5 halfway between. With a equal to b one of
// the two early returns is taken, so the division never sees a zero width.
double fade (double f, double a, double b) noexcept
{
    if (f <= a)
        return 1.0;
    if (f >= b)
        return 0.0;
    return (std::cos (juce::MathConstants<double>::pi * (f - a) / (b - a)) + 1.0) / 2.0;
}

// Sorted windows for the running medians: a value enters and leaves in O(window) moves,
// instead of a selection over the whole window for every bin of every frame.
void insertSorted (float* values, int& count, float v) noexcept
{
    // The array needs room for one value more than count, as the tail moves up by one.
    auto* pos = std::upper_bound (values, values + count, v);
    std::move_backward (pos, values + count, values + count + 1);
    *pos = v;
    ++count;
}

// v must be bit for bit the value inserted earlier; among equal values one is removed, so {1, 2,
// 2, 5} without 2 becomes {1, 2, 5}.
void eraseSorted (float* values, int& count, float v) noexcept
{
    if (count <= 0)
        return;
    // The clamp to the last element keeps the erase inside the array even if no element is as
    // large as v; one value goes in any case, so the counts stay in step.
    auto* pos = std::min (std::lower_bound (values, values + count, v), values + count - 1);
    std::move (pos + 1, values + count, pos);
    --count;
}

// Needs count of at least 1. An even count, as at the start and end of a track, averages the two
// middle values.
float medianOfSorted (const float* values, int count) noexcept
{
    const auto mid = count / 2;
    return (count & 1) != 0 ? values[mid] : 0.5f * (values[mid - 1] + values[mid]);
}

// One pass over a stereo stretch of samples. Only samples [keepStart, keepEnd) of the stretch
// are written, to the output at outOffset onwards; the rest is context for the medians.
using Complex = juce::dsp::Complex<float>;

// Holds all working buffers of one pass, so every thread needs its own object. The slots are a
// ring of H frames: frame j lives in slot j % H until frame j + H overwrites it, which is why
// synthesis may trail analysis by h frames.
class Pass
{
public:
    using FrameProgress = std::function<void (float fraction, int framesAnalysed)>;

    Pass (const StemSeparator::Options& options, double rate)
        : H (StemSeparator::effectiveHarmonicFrames (options.harmonicFrames)), h (H / 2),
          p (StemSeparator::effectivePercussiveBins (options.percussiveBins) / 2),
          power (StemSeparator::effectiveMaskPower (options.maskPower)), fft (StemSeparator::fftOrder)
    {
        constexpr auto N = StemSeparator::frameLength;
        constexpr auto bins = StemSeparator::numBins;
        window.resize (N);
        for (int k = 0; k < N; ++k)
            window[(size_t)k] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / N));

        bass.resize (bins);
        voice.resize (bins);
        for (int b = 0; b < bins; ++b)
        {
            const auto f = b * rate / N;
            // With a cutoff of 200 Hz the bass weight is 1 up to 140 Hz, one half at 210 Hz and 0
            // from 280 Hz.
            bass[(size_t)b] =
                (float)fade (f, bassFullFactor * options.bassCutoffHz, bassNoneFactor * options.bassCutoffHz);
            const auto lo = fade (f, voiceLowNoneFactor * options.vocalLowCutHz, options.vocalLowCutHz);
            const auto hi = fade (f, options.vocalHighCutHz, voiceHighNoneFactor * options.vocalHighCutHz);
            // A band-pass: it rises from 0.6 times the low cut to the low cut, and falls from the
            // high cut to 1.5 times the high cut.
            voice[(size_t)b] = (float)juce::jlimit (0.0, 1.0, hi * (1.0 - lo));
        }

        // The transform pair's gain, so that the synthesis does not depend on its scaling.
        std::vector<Complex> impulse (N), spectrum (N);
        // A unit impulse sent forward and back returns as the pair's gain in its first sample; the
        // synthesis multiplies by the inverse of that.
        impulse[0] = 1.0f;
        fft.perform (impulse.data(), spectrum.data(), false);
        fft.perform (spectrum.data(), impulse.data(), true);
        const auto g = (double)impulse[0].real();
        synthesisScale = std::abs (g) <= gainFloor ? 1.0f : (float)(1.0 / g);

        slots.resize ((size_t)H);
        for (auto& s : slots)
        {
            s.left.resize (2 * bins);
            s.right.resize (2 * bins);
            s.magLeft.resize (bins);
            s.magRight.resize (bins);
            s.magSum.resize (bins);
        }
        timeFrame.resize (N);
        freqFrame.resize (N);
        masks.resize (StemSeparator::numOutputChannels / 2, std::vector<float> (bins));
        // The bin window holds up to 2p + 1 values, and synthesise() inserts the next before it
        // erases the oldest, hence one more.
        scratch.resize ((size_t)(2 * p + 2));
        // One row of H values per bin, each row sorted on its own.
        timeSorted.resize ((size_t)bins * (size_t)H);
    }

    // out holds the output's channel pointers, taken by the thread that owns the buffer: asking
    // the buffer for them marks it not clear, a write the parallel passes must not share.
    bool run (const float* left, const float* right, int n, float* const* out, int outOffset, int keepStart,
              int keepEnd, const FrameProgress& progress, const StemSeparator::CancelQuery& cancel)
    {
        numSamples = n;
        inLeft = left;
        inRight = right;
        output = out;
        offset = outOffset;
        keepFrom = keepStart;
        keepTo = keepEnd;
        // Covers the kept samples only, indexed from keepStart; the overlap-add accumulates into
        // it, so it must start at zero.
        windowSum.assign ((size_t)(keepEnd - keepStart), 0.0f);
        for (int i = 0; i < keepTo - keepFrom; i += normaliseCancelSamples)
        {
            if (cancel && cancel())
                return false;
            const auto count = std::min (normaliseCancelSamples, keepTo - keepFrom - i);
            for (int c = 0; c < StemSeparator::numOutputChannels; ++c)
                juce::FloatVectorOperations::clear (out[c] + offset + i, count);
        }

        // Analysis goes on past the last sample: frame n / hop + 1 starts beyond the end and is
        // pure silence.
        const auto F = n / StemSeparator::hop + 2;
        numFrames = F;
        int lastPercent = -1;
        timeCount = 0;
        for (int j = 0; j < F; ++j)
        {
            // Must come before analyse(j), which reuses the slot of frame j - H: the erase needs
            // the old magnitudes to find them in the sorted rows. It also keeps the rows at no
            // more than H values.
            if (j >= H)
                leaveTimeWindow (j - H);
            analyse (j);
            enterTimeWindow (j);
            // Frame j - h is due now, because its time median reaches h frames ahead.
            if (j >= h)
                synthesise (j - h);
            if (cancel && cancel())
                return false;
            if (progress && j % progressReportFrames == 0)
            {
                const auto percent = (int)((juce::int64)j * 100 / std::max (1, F));
                if (percent != lastPercent)
                {
                    lastPercent = percent;
                    progress ((float)j * passProgressShare / (float)F, j);
                }
            }
        }
        // The last h frames have no full look-ahead, so the window only shrinks. With H = 5, h = 2
        // and F = 10 the loop above ends with frames 5..9 held and frame 7 done; here frame 8
        // drops 5 and frame 9 drops 6. The check against F - H skips frames that the first loop
        // has already removed.
        for (int j = std::max (0, F - h); j < F; ++j)
        {
            if (cancel && cancel())
                return false;
            if (j - h - 1 >= 0 && j - h - 1 >= F - H)
                leaveTimeWindow (j - h - 1);
            synthesise (j);
        }

        for (int i = 0; i < keepTo - keepFrom; ++i)
        {
            if (i % normaliseCancelSamples == 0 && cancel && cancel())
                return false;
            const auto sum = windowSum[(size_t)i];
            if (sum > windowSumFloor)
            {
                // The window is applied at analysis and again at synthesis, so overlapping frames
                // add up to the sum of squared windows; dividing by it restores the level.
                const auto scale = 1.0f / sum;
                for (int c = 0; c < StemSeparator::numOutputChannels; ++c)
                    out[c][offset + i] *= scale;
            }
        }
        if (progress)
            progress (1.0f, F);
        return true;
    }

private:
    struct Slot
    {
        std::vector<float> left, right; // bins 0..2048, interleaved re/im
        std::vector<float> magLeft, magRight, magSum;
    };

    // Both channels in one complex transform: left in the real part, right in the imaginary.
    void analyse (int j)
    {
        constexpr auto N = StemSeparator::frameLength;
        auto& s = slots[(size_t)(j % H)];
        const auto start = j * StemSeparator::hop;
        // Zero once the frame starts past the end; the remainder of the frame is filled with
        // zeros, which also clears what the last inverse transform left there.
        const auto count = std::clamp (numSamples - start, 0, N);
        for (int k = 0; k < count; ++k)
            timeFrame[(size_t)k] = { inLeft[start + k] * window[(size_t)k],
                                     inRight[start + k] * window[(size_t)k] };
        std::fill (timeFrame.begin() + count, timeFrame.end(), Complex{});
        fft.perform (timeFrame.data(), freqFrame.data(), false);
        for (int b = 0; b < StemSeparator::numBins; ++b)
        {
            // For real inputs the left spectrum is the conjugate-symmetric part of the combined
            // one and the right spectrum the antisymmetric part, so bin b and its mirror N - b
            // separate them. The modulo makes bin 0 its own mirror.
            const auto z = freqFrame[(size_t)b], m = freqFrame[(size_t)((N - b) % N)];
            const float lr = 0.5f * (z.real() + m.real()), li = 0.5f * (z.imag() - m.imag());
            const float rr = 0.5f * (z.imag() + m.imag()), ri = 0.5f * (m.real() - z.real());
            s.left[(size_t)(2 * b)] = lr;
            s.left[(size_t)(2 * b + 1)] = li;
            s.right[(size_t)(2 * b)] = rr;
            s.right[(size_t)(2 * b + 1)] = ri;
            s.magLeft[(size_t)b] = std::sqrt (lr * lr + li * li);
            s.magRight[(size_t)b] = std::sqrt (rr * rr + ri * ri);
            s.magSum[(size_t)b] = s.magLeft[(size_t)b] + s.magRight[(size_t)b];
        }
    }

    void enterTimeWindow (int j)
    {
        const auto& sums = slots[(size_t)(j % H)].magSum;
        for (int b = 0; b < StemSeparator::numBins; ++b)
        {
            auto count = timeCount;
            insertSorted (timeSorted.data() + (size_t)b * (size_t)H, count, sums[(size_t)b]);
        }
        // All rows hold the same number of values, so each bin works on a copy of the count and
        // the shared one moves once, after the loop.
        ++timeCount;
    }

    void leaveTimeWindow (int j)
    {
        const auto& sums = slots[(size_t)(j % H)].magSum;
        for (int b = 0; b < StemSeparator::numBins; ++b)
        {
            auto count = timeCount;
            eraseSorted (timeSorted.data() + (size_t)b * (size_t)H, count, sums[(size_t)b]);
        }
        --timeCount;
    }

    // Reads the time rows as they stand, so run() must call it exactly when they are centred on
    // frame a. It overwrites timeFrame and freqFrame, which analyse() also uses.
    void synthesise (int a)
    {
        constexpr auto N = StemSeparator::frameLength;
        constexpr auto bins = StemSeparator::numBins;
        const auto start = a * StemSeparator::hop;
        // Frames that touch no kept sample need no synthesis.
        if (start + N <= keepFrom || start >= keepTo)
            return;

        const auto& s = slots[(size_t)(a % H)];
        // The time window holds frames max(0, a - h) .. min(F - 1, a + h) here.
        int freqCount = 0;
        // Seeds the window for bin 0 with bins 0..p. The loop below slides it, so bin b sees b -
        // p..b + p, cut off at both ends of the spectrum.
        for (int q = 0; q <= std::min (p, bins - 1); ++q)
            insertSorted (scratch.data(), freqCount, s.magSum[(size_t)q]);
        for (int b = 0; b < bins; ++b)
        {
            const auto Q = medianOfSorted (scratch.data(), freqCount);
            if (b + p + 1 < bins)
                insertSorted (scratch.data(), freqCount, s.magSum[(size_t)(b + p + 1)]);
            if (b - p >= 0)
                eraseSorted (scratch.data(), freqCount, s.magSum[(size_t)(b - p)]);
            const auto T = medianOfSorted (timeSorted.data() + (size_t)b * (size_t)H, timeCount);
            const auto tp = squarePower ? (double)T * T : std::pow ((double)T, (double)power);
            const auto qp = squarePower ? (double)Q * Q : std::pow ((double)Q, (double)power);
            // Share of sustained sound in the bin: with power 2, T = 3 and Q = 1 it is 9 / 10 =
            // 0.9. A silent bin gives 0, so it falls wholly to the second mask, where it adds
            // nothing.
            const auto Hm = (float)(tp / (qp + tp + maskEpsilon));
            const auto N1 = (1.0f - bass[(size_t)b]) * Hm;
            const auto l = s.magLeft[(size_t)b], r = s.magRight[(size_t)b];
            // 1 when both channels are equally loud, 0 when only one sounds; magnitudes 3 and 1
            // give 0.5. Phase is not considered.
            const auto centre = (float)(1.0 - std::abs (l - r) / ((double)l + r + maskEpsilon));
            const auto vocals = centre * N1 * voice[(size_t)b];
            // The four masks add up to 1 apart from rounding, so the stems sum back to the mix.
            // With Hm = 0.9, bass weight 0.25, centre 0.5 and voice 1 they are 0.3375, 0.1, 0.225
            // and 0.3375.
            masks[0][(size_t)b] = vocals;
            masks[1][(size_t)b] = 1.0f - Hm;
            masks[2][(size_t)b] = bass[(size_t)b] * Hm;
            masks[3][(size_t)b] = std::max (N1 - vocals, 0.0f);
        }

        // Limits the overlap-add to kept samples. Without it a chunk would write into its
        // neighbour's stretch while that one is being computed.
        const auto kFrom = std::max (0, keepFrom - start), kTo = std::min (N, keepTo - start);
        for (int stem = 0; stem < 4; ++stem)
        {
            // Masked left + i * masked right over the full spectrum (mirror bins conjugated), so
            // one inverse transform gives both channels.
            const auto& mask = masks[(size_t)stem];
            for (int b = 0; b < bins; ++b)
            {
                const auto g = mask[(size_t)b];
                const auto lr = s.left[(size_t)(2 * b)] * g, li = s.left[(size_t)(2 * b + 1)] * g;
                const auto rr = s.right[(size_t)(2 * b)] * g, ri = s.right[(size_t)(2 * b + 1)] * g;
                freqFrame[(size_t)b] = { lr - ri, li + rr };
                // The first and last bins have no separate mirror.
                if (b > 0 && b < bins - 1)
                    freqFrame[(size_t)(N - b)] = { lr + ri, rr - li };
            }
            fft.perform (freqFrame.data(), timeFrame.data(), true);
            auto* destLeft = output[2 * stem] + offset - keepFrom + start;
            auto* destRight = output[2 * stem + 1] + offset - keepFrom + start;
            for (int k = kFrom; k < kTo; ++k)
            {
                const auto w = synthesisScale * window[(size_t)k];
                destLeft[k] += timeFrame[(size_t)k].real() * w;
                destRight[k] += timeFrame[(size_t)k].imag() * w;
            }
        }
        for (int k = kFrom; k < kTo; ++k)
            windowSum[(size_t)(start + k - keepFrom)] += window[(size_t)k] * window[(size_t)k];
    }

    // The declaration order matters: h is initialised from H, and squarePower from power.
    const int H, h, p;
    const float power;
    const bool squarePower = power == 2.0f;
    juce::dsp::FFT fft;
    std::vector<float> window, bass, voice, windowSum, scratch, timeSorted;
    int timeCount = 0; // frames in every bin's sorted time window
    std::vector<Complex> timeFrame, freqFrame;
    std::vector<std::vector<float>> masks;
    std::vector<Slot> slots;
    float synthesisScale = 1.0f;

    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    int numSamples = 0, numFrames = 0, offset = 0, keepFrom = 0, keepTo = 0;
    float* const* output = nullptr;
};

// Context on each side of a chunk, in whole hops so that a chunk's frames fall on the same grid as
// those of a single pass.
int marginFor (const StemSeparator::Options& options)
{
    return (StemSeparator::effectiveHarmonicFrames (options.harmonicFrames) + 2) * StemSeparator::hop;
}
} // namespace

LowPriorityWorker::LowPriorityWorker (const juce::String& name, std::function<void()> w)
    : juce::Thread (name), work (std::move (w))
{
}

// Whatever the work refers to must outlive this object, because the destructor blocks until the
// work has returned. It does not ask the work to stop.
LowPriorityWorker::~LowPriorityWorker()
{
    // Never killed: the work polls its cancel query, so waiting ends.
    while (!waitForThreadToExit (1000))
        DBG ("LowPriorityWorker: still waiting for " << getThreadName());
}

void LowPriorityWorker::run()
{
    if (work)
        work();
}

// The result may be 0 for a short track; separate() treats everything below 2 as a single pass. A
// track 2.9 minimum chunks long gives at most 2, so no chunk falls under the minimum by more than
// rounding to hops.
int StemSeparator::chunkCountFor (juce::int64 n, double rate, const Options& options, int maxParallelChunks)
{
    const auto M = (juce::int64)marginFor (options);
    const auto minChunk = std::max (4 * M, (juce::int64)rate * (juce::int64)minChunkSeconds);
    const auto workers =
        juce::jlimit (1, juce::jlimit (1, maxChunks, maxParallelChunks), juce::SystemStats::getNumCpus());
    return (int)std::min ((juce::int64)workers, n / std::max ((juce::int64)1, minChunk));
}

// Nine floats or 36 bytes per sample: a minute at 44100 Hz takes about 95 MB plus the margins. The
// input buffer is not included.
juce::int64 StemSeparator::estimatedBytesFor (juce::int64 n) noexcept
{
    // Eight output channels and the window-square sums, with the chunks' margins.
    constexpr juce::int64 floatsPerSample = numOutputChannels + 1;
    constexpr juce::int64 marginSlack = 2LL * maxChunks * 2 * (19 + 2) * hop;
    return (n + marginSlack) * floatsPerSample * (juce::int64)sizeof (float);
}

std::shared_ptr<juce::AudioBuffer<float>>
StemSeparator::separate (const juce::AudioBuffer<float>& input, double rate, const Options& options,
                         const Progress& progress, const CancelQuery& cancel, int maxParallelChunks)
{
    const auto n = input.getNumSamples();
    // Written as a negation so that a NaN rate is refused as well.
    if (n < 1 || !(rate > 0.0) || input.getNumChannels() < 1)
        return nullptr;

    const auto* left = input.getReadPointer (0);
    // A mono input serves as both channels; every bin then counts as fully centred.
    const auto* right = input.getReadPointer (input.getNumChannels() >= 2 ? 1 : 0);
    // Not cleared here: each pass clears the stretch it writes, between cancel checks.
    auto output = std::make_shared<juce::AudioBuffer<float>> (numOutputChannels, n);
    auto* const* channels = output->getArrayOfWritePointers();

    const auto chunks = chunkCountFor (n, rate, options, maxParallelChunks);
    if (chunks < 2)
    {
        Pass pass (options, rate);
        const auto ok = pass.run (
            left, right, n, channels, 0, 0, n,
            [&progress] (float fraction, int)
            {
                if (progress)
                    progress (fraction);
            },
            cancel);
        // A null result stands for a cancel here and for refused input above; the half-written
        // buffer is dropped.
        return ok ? output : nullptr;
    }

    const auto M = marginFor (options);
    // Hops per chunk, rounded down; the last chunk takes the remainder. With 1003 hops and 4
    // chunks, three get 250 and the last 253.
    const auto B = std::max (1, (n / hop) / chunks);
    const auto totalFrames = (double)n / hop + 2.0;
    std::atomic<bool> failed{ false };
    std::atomic<juce::int64> framesDone{ 0 };

    // Runs on several threads at once, so progress and cancel must allow concurrent calls, and
    // progress values may arrive out of order.
    auto runChunk = [&] (int i)
    {
        const auto start = i * B * hop;
        const auto end = i == chunks - 1 ? n : (i + 1) * B * hop;
        const auto base = std::max (0, start - M);
        const auto stop = std::min (end + M, n);
        const auto length = stop - base;
        try
        {
            // The chunk reads its stretch of the input in place: the input is not written while
            // the chunks run, and a copy would add the whole track's size to the peak.
            Pass pass (options, rate);
            int lastFrames = 0;
            // For a chunk 50000..90000 with a margin of 10000, the pass reads 40000..100000, keeps
            // its samples 10000..50000 and writes them from 50000 on.
            const auto ok = pass.run (
                left + base, right + base, length, channels, start, start - base, end - base,
                [&] (float, int frames)
                {
                    // Each pass reports its running total, so only the increase goes into the
                    // shared counter.
                    framesDone.fetch_add (frames - lastFrames);
                    lastFrames = frames;
                    if (progress)
                        progress (juce::jlimit (0.0f, chunkedProgressCap,
                                                (float)(framesDone.load() / totalFrames)));
                },
                [&] { return failed.load() || (cancel && cancel()); });
            if (!ok)
                failed.store (true);
        }
        catch (const std::bad_alloc&)
        {
            // An exception cannot cross from a worker thread to the caller, so it becomes the
            // shared flag, which also ends the other chunks at their next cancel query.
            failed.store (true);
        }
    };

    // Declared after everything the workers capture by reference, so that leaving the function
    // early destroys, and thereby waits for, the workers first.
    std::vector<std::unique_ptr<LowPriorityWorker>> workers;
    for (int i = 1; i < chunks; ++i)
    {
        auto worker = std::make_unique<LowPriorityWorker> ("stem-chunk-" + juce::String (i),
                                                           [&runChunk, i] { runChunk (i); });
        if (worker->startThread (juce::Thread::Priority::low))
            workers.push_back (std::move (worker));
        else
            runChunk (i);
    }
    runChunk (0);
    for (auto& w : workers)
        while (w->isThreadRunning())
            juce::Thread::sleep (workerPollMs);
    workers.clear();

    // Read only after all workers have ended; a single failed or cancelled chunk discards the
    // whole result.
    if (failed.load())
        return nullptr;
    if (progress)
        progress (1.0f);
    return output;
}
