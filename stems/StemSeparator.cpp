#include "stems/StemSeparator.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{
constexpr double maskEpsilon = 1e-9;
constexpr double windowSumFloor = 1e-6;
constexpr double gainFloor = 1e-12;
constexpr int cancelCheckFrames = 64;
constexpr float passProgressShare = 0.95f;
constexpr float chunkedProgressCap = 0.99f;
constexpr int workerPollMs = 2;
constexpr double bassFullFactor = 0.7, bassNoneFactor = 1.4;
constexpr double voiceLowNoneFactor = 0.6, voiceHighNoneFactor = 1.5;

double fade (double f, double a, double b) noexcept
{
    if (f <= a)
        return 1.0;
    if (f >= b)
        return 0.0;
    return (std::cos (juce::MathConstants<double>::pi * (f - a) / (b - a)) + 1.0) / 2.0;
}

float medianOf (float* values, int count) noexcept
{
    const auto mid = count / 2;
    std::nth_element (values, values + mid, values + count);
    const auto upper = values[mid];
    if ((count & 1) != 0)
        return upper;
    const auto lower = *std::max_element (values, values + mid);
    return 0.5f * (lower + upper);
}

// One pass over a stereo stretch of samples. Only samples [keepStart, keepEnd) of the stretch
// are written, to the output at outOffset onwards; the rest is context for the medians.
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
            bass[(size_t)b] =
                (float)fade (f, bassFullFactor * options.bassCutoffHz, bassNoneFactor * options.bassCutoffHz);
            const auto lo = fade (f, voiceLowNoneFactor * options.vocalLowCutHz, options.vocalLowCutHz);
            const auto hi = fade (f, options.vocalHighCutHz, voiceHighNoneFactor * options.vocalHighCutHz);
            voice[(size_t)b] = (float)juce::jlimit (0.0, 1.0, hi * (1.0 - lo));
        }

        // The transform pair's gain, so that the synthesis does not depend on its scaling.
        std::vector<float> impulse (2 * N, 0.0f);
        impulse[0] = 1.0f;
        fft.performRealOnlyForwardTransform (impulse.data(), false);
        fft.performRealOnlyInverseTransform (impulse.data());
        const auto g = (double)impulse[0];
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
        frameBuffer.resize (2 * N);
        masks.resize (StemSeparator::numOutputChannels / 2, std::vector<float> (bins));
        scratch.resize ((size_t)std::max (H, 2 * p + 1));
        timeMedian.resize (bins);
    }

    bool run (const float* left, const float* right, int n, juce::AudioBuffer<float>& out, int outOffset,
              int keepStart, int keepEnd, const FrameProgress& progress,
              const StemSeparator::CancelQuery& cancel)
    {
        numSamples = n;
        inLeft = left;
        inRight = right;
        output = &out;
        offset = outOffset;
        keepFrom = keepStart;
        keepTo = keepEnd;
        windowSum.assign ((size_t)(keepEnd - keepStart), 0.0f);

        const auto F = n / StemSeparator::hop + 2;
        numFrames = F;
        int lastPercent = -1;
        for (int j = 0; j < F; ++j)
        {
            analyse (j);
            if (j >= h)
                synthesise (j - h);
            if (j % cancelCheckFrames == 0)
            {
                if (cancel && cancel())
                    return false;
                if (progress)
                {
                    const auto percent = (int)((juce::int64)j * 100 / std::max (1, F));
                    if (percent != lastPercent)
                    {
                        lastPercent = percent;
                        progress ((float)j * passProgressShare / (float)F, j);
                    }
                }
            }
        }
        for (int j = std::max (0, F - h); j < F; ++j)
        {
            if (cancel && cancel())
                return false;
            synthesise (j);
        }

        for (int i = 0; i < keepTo - keepFrom; ++i)
        {
            const auto sum = windowSum[(size_t)i];
            if (sum > windowSumFloor)
            {
                const auto scale = 1.0f / sum;
                for (int c = 0; c < out.getNumChannels(); ++c)
                    out.getWritePointer (c)[offset + i] *= scale;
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

    void transformFrame (const float* in, int j, std::vector<float>& spectrum, std::vector<float>& magnitudes)
    {
        constexpr auto N = StemSeparator::frameLength;
        const auto start = j * StemSeparator::hop;
        std::fill (frameBuffer.begin(), frameBuffer.end(), 0.0f);
        const auto count = std::clamp (numSamples - start, 0, N);
        for (int k = 0; k < count; ++k)
            frameBuffer[(size_t)k] = in[start + k] * window[(size_t)k];
        fft.performRealOnlyForwardTransform (frameBuffer.data(), true);
        std::copy (frameBuffer.begin(), frameBuffer.begin() + 2 * StemSeparator::numBins, spectrum.begin());
        for (int b = 0; b < StemSeparator::numBins; ++b)
            magnitudes[(size_t)b] = std::hypot (spectrum[(size_t)(2 * b)], spectrum[(size_t)(2 * b + 1)]);
    }

    void analyse (int j)
    {
        auto& s = slots[(size_t)(j % H)];
        transformFrame (inLeft, j, s.left, s.magLeft);
        transformFrame (inRight, j, s.right, s.magRight);
        for (int b = 0; b < StemSeparator::numBins; ++b)
            s.magSum[(size_t)b] = s.magLeft[(size_t)b] + s.magRight[(size_t)b];
    }

    void synthesise (int a)
    {
        constexpr auto N = StemSeparator::frameLength;
        constexpr auto bins = StemSeparator::numBins;
        const auto start = a * StemSeparator::hop;
        // Frames that touch no kept sample need no synthesis.
        if (start + N <= keepFrom || start >= keepTo)
            return;

        const auto& s = slots[(size_t)(a % H)];
        const auto firstFrame = std::max (0, a - h), lastFrame = std::min (numFrames - 1, a + h);
        for (int b = 0; b < bins; ++b)
        {
            int count = 0;
            for (int f = firstFrame; f <= lastFrame; ++f)
                scratch[(size_t)count++] = slots[(size_t)(f % H)].magSum[(size_t)b];
            timeMedian[(size_t)b] = medianOf (scratch.data(), count);
        }

        for (int b = 0; b < bins; ++b)
        {
            const auto lo = std::max (0, b - p), hi = std::min (bins - 1, b + p);
            int count = 0;
            for (int q = lo; q <= hi; ++q)
                scratch[(size_t)count++] = s.magSum[(size_t)q];
            const auto Q = medianOf (scratch.data(), count);
            const auto T = timeMedian[(size_t)b];
            const auto tp = std::pow ((double)T, (double)power), qp = std::pow ((double)Q, (double)power);
            const auto Hm = (float)(tp / (qp + tp + maskEpsilon));
            const auto N1 = (1.0f - bass[(size_t)b]) * Hm;
            const auto l = s.magLeft[(size_t)b], r = s.magRight[(size_t)b];
            const auto centre = (float)(1.0 - std::abs (l - r) / ((double)l + r + maskEpsilon));
            const auto vocals = centre * N1 * voice[(size_t)b];
            masks[0][(size_t)b] = vocals;
            masks[1][(size_t)b] = 1.0f - Hm;
            masks[2][(size_t)b] = bass[(size_t)b] * Hm;
            masks[3][(size_t)b] = std::max (N1 - vocals, 0.0f);
        }

        const auto kFrom = std::max (0, keepFrom - start), kTo = std::min (N, keepTo - start);
        for (int stem = 0; stem < 4; ++stem)
        {
            for (int side = 0; side < 2; ++side)
            {
                const auto& spectrum = side == 0 ? s.left : s.right;
                const auto& mask = masks[(size_t)stem];
                for (int b = 0; b < bins; ++b)
                {
                    const auto re = spectrum[(size_t)(2 * b)] * mask[(size_t)b];
                    const auto im = spectrum[(size_t)(2 * b + 1)] * mask[(size_t)b];
                    frameBuffer[(size_t)(2 * b)] = re;
                    frameBuffer[(size_t)(2 * b + 1)] = im;
                    if (b > 0 && b < bins - 1)
                    {
                        // The mirror bin of a real signal's spectrum is the conjugate.
                        frameBuffer[(size_t)(2 * (N - b))] = re;
                        frameBuffer[(size_t)(2 * (N - b) + 1)] = -im;
                    }
                }
                fft.performRealOnlyInverseTransform (frameBuffer.data());
                auto* dest = output->getWritePointer (2 * stem + side) + offset - keepFrom + start;
                for (int k = kFrom; k < kTo; ++k)
                    dest[k] += frameBuffer[(size_t)k] * synthesisScale * window[(size_t)k];
            }
        }
        for (int k = kFrom; k < kTo; ++k)
            windowSum[(size_t)(start + k - keepFrom)] += window[(size_t)k] * window[(size_t)k];
    }

    const int H, h, p;
    const float power;
    juce::dsp::FFT fft;
    std::vector<float> window, bass, voice, frameBuffer, windowSum, scratch, timeMedian;
    std::vector<std::vector<float>> masks;
    std::vector<Slot> slots;
    float synthesisScale = 1.0f;

    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    int numSamples = 0, numFrames = 0, offset = 0, keepFrom = 0, keepTo = 0;
    juce::AudioBuffer<float>* output = nullptr;
};

int marginFor (const StemSeparator::Options& options)
{
    return (StemSeparator::effectiveHarmonicFrames (options.harmonicFrames) + 2) * StemSeparator::hop;
}
} // namespace

LowPriorityWorker::LowPriorityWorker (const juce::String& name, std::function<void()> w)
    : juce::Thread (name), work (std::move (w))
{
}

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

int StemSeparator::chunkCountFor (juce::int64 n, double rate, const Options& options, int maxParallelChunks)
{
    const auto M = (juce::int64)marginFor (options);
    const auto minChunk = std::max (4 * M, (juce::int64)rate * (juce::int64)minChunkSeconds);
    const auto workers =
        juce::jlimit (1, juce::jlimit (1, maxChunks, maxParallelChunks), juce::SystemStats::getNumCpus());
    return (int)std::min ((juce::int64)workers, n / std::max ((juce::int64)1, minChunk));
}

juce::int64 StemSeparator::estimatedBytesFor (juce::int64 n) noexcept
{
    // Eight output channels, the window-square sums and two-channel chunk copies with margins.
    constexpr juce::int64 floatsPerSample = numOutputChannels + 1 + 2;
    constexpr juce::int64 marginSlack = 2LL * maxChunks * 2 * (19 + 2) * hop;
    return (n + marginSlack) * floatsPerSample * (juce::int64)sizeof (float);
}

std::shared_ptr<juce::AudioBuffer<float>>
StemSeparator::separate (const juce::AudioBuffer<float>& input, double rate, const Options& options,
                         const Progress& progress, const CancelQuery& cancel, int maxParallelChunks)
{
    const auto n = input.getNumSamples();
    if (n < 1 || !(rate > 0.0) || input.getNumChannels() < 1)
        return nullptr;

    const auto* left = input.getReadPointer (0);
    const auto* right = input.getReadPointer (input.getNumChannels() >= 2 ? 1 : 0);
    auto output = std::make_shared<juce::AudioBuffer<float>> (numOutputChannels, n);
    output->clear();

    const auto chunks = chunkCountFor (n, rate, options, maxParallelChunks);
    if (chunks < 2)
    {
        Pass pass (options, rate);
        const auto ok = pass.run (
            left, right, n, *output, 0, 0, n,
            [&progress] (float fraction, int)
            {
                if (progress)
                    progress (fraction);
            },
            cancel);
        return ok ? output : nullptr;
    }

    const auto M = marginFor (options);
    const auto B = std::max (1, (n / hop) / chunks);
    const auto totalFrames = (double)n / hop + 2.0;
    std::atomic<bool> failed{ false };
    std::atomic<juce::int64> framesDone{ 0 };

    auto runChunk = [&] (int i)
    {
        const auto start = i * B * hop;
        const auto end = i == chunks - 1 ? n : (i + 1) * B * hop;
        const auto base = std::max (0, start - M);
        const auto stop = std::min (end + M, n);
        const auto length = stop - base;
        try
        {
            // The chunk's own copy keeps each thread's reads local.
            std::vector<float> l (left + base, left + stop), r (right + base, right + stop);
            Pass pass (options, rate);
            int lastFrames = 0;
            const auto ok = pass.run (
                l.data(), r.data(), length, *output, start, start - base, end - base,
                [&] (float, int frames)
                {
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
            failed.store (true);
        }
    };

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

    if (failed.load())
        return nullptr;
    if (progress)
        progress (1.0f);
    return output;
}
