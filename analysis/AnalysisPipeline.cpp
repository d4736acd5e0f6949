// AnalysisEngine::analyseFile: one decoding pass that yields every feature, then the tempo
// estimate, the beat-grid tracker, the first bar and the beat anchors.

#include "analysis/AnalysisEngine.h"
#include "analysis/AnalysisWorkers.h"
#include "analysis/BeatAnchors.h"
#include "analysis/BeatThis.h"
#include "analysis/FirstBarStart.h"
#include "analysis/KeyDetection.h"
#include "analysis/PartDecoder.h"
#include "analysis/TempoEstimate.h"
#include "analysis/beatgrid/BeatGridTracker.h"
#include "analysis/beatgrid/Fft.h"
#include "analysis/beatgrid/VectorMath.h"
#include "audiofile/AudioFileAccess.h"
#include "settings/Settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>

namespace
{
constexpr double maxAnalysedSeconds = 60.0 * 60.0 * 4.0;
constexpr int blockSize = 512;
constexpr int halfBlock = blockSize / 2;
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;
constexpr int fftBins = fftSize / 2; // magnitudes of bins 0 .. fftBins
constexpr int historyBlocks = fftSize / blockSize;
constexpr double frameTimeOffsetSamples = 1536.0; // centre of the frame's 2048-sample window
constexpr double lowBandEdgeTimesFft = 409600.0;  // 200 Hz x 2048
constexpr double midBandEdgeTimesFft = 4096000.0; // 2000 Hz x 2048
constexpr double chromaMinHz = 150.0;
constexpr double chromaMaxHz = 5000.0;
constexpr double concertA = 440.0;
constexpr double midiOfConcertA = 69.0;
constexpr double detailPointsPerSecond = 441.0;
constexpr double smootherCutoffHz = 80.0;
// How often the stages after the decoder ask the cancel query.
constexpr int blocksPerCancelPoll = 4;
// Spectral frames per chunk of shared work, and how far a chunk may run ahead of the oldest one
// whose chroma peaks are not added yet (this bounds the peaks held).
constexpr int framesPerSpectralChunk = 128;
constexpr int spectralChunksAhead = 32;
constexpr double decodeProgressStart = 0.02;
constexpr double decodeProgressSpan = 0.6;
constexpr double waveformProgress = 0.64;
constexpr double trackerProgress = 0.78;
constexpr double neuralProgress = 0.84;
constexpr double minFramesSeconds = 2.0;
constexpr double levelFloor = 1e-9;
constexpr double trackerMinBpm = 90.0;
constexpr double trackerMaxBpm = 180.0;

constexpr double bandSplitLowHz = 600.0;
constexpr double bandSplitHighHz = 4000.0;
constexpr double butterworthQ1 = 0.5411961;
constexpr double butterworthQ2 = 1.306563;
constexpr double butterworthQ = 0.7071068;

const char* const unreadableText = "Datei nicht lesbar";
const char* const tooShortText = "Datei zu kurz für eine Analyse";

// Peak memory of the pass and the tracker for each sample of the file: the mono signal, the
// tracker's padded copy of it and the per-frame lists, with room to spare.
constexpr std::int64_t analysisBytesPerSample = 12;

// An unreadable file keeps the analysis's own text; every other refusal takes the loader's.
juce::String failureText (audiofile::Problem problem)
{
    if (problem == audiofile::Problem::unreadable || problem == audiofile::Problem::empty)
        return juce::String::fromUTF8 (unreadableText);
    return juce::String::fromUTF8 (audiofile::loaderText (problem));
}

AnalysisEngine::Result failed (audiofile::Problem problem)
{
    AnalysisEngine::Result result;
    result.error = failureText (problem);
    return result;
}

// Direct-form I biquad with cookbook coefficients; cut-offs above Nyquist are pulled below it
// so that low sample rates still get a usable filter.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad make (bool highPass, double sampleRate, double hz, double q)
    {
        constexpr double maxShareOfRate = 0.45;
        hz = std::min (hz, maxShareOfRate * sampleRate);
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
        const double alpha = std::sin (w) / (2.0 * q);
        const double c = std::cos (w);
        const double a0 = 1.0 + alpha;
        Biquad f;
        if (highPass)
        {
            f.b0 = (1.0 + c) / 2.0 / a0;
            f.b1 = -(1.0 + c) / a0;
        }
        else
        {
            f.b0 = (1.0 - c) / 2.0 / a0;
            f.b1 = (1.0 - c) / a0;
        }
        f.b2 = f.b0;
        f.a1 = -2.0 * c / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }

    float process (float in) noexcept
    {
        const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return (float)out;
    }
};

// The waveform's three bands, each two biquads in a row, filtered a block at a time. The
// filters run on local copies inside one loop, so that their states stay in registers and the
// three independent chains overlap.
struct BandFilters
{
    Biquad lowA, lowB, midA, midB, highA, highB;
    float low[blockSize], mid[blockSize], high[blockSize];

    void run (const float* in, int count) noexcept
    {
        auto la = lowA, lb = lowB, ma = midA, mb = midB, ha = highA, hb = highB;
        for (int i = 0; i < count; ++i)
        {
            low[i] = lb.process (la.process (in[i]));
            mid[i] = mb.process (ma.process (in[i]));
            high[i] = hb.process (ha.process (in[i]));
        }
        lowA = la, lowB = lb, midA = ma, midB = mb, highA = ha, highB = hb;
    }
};

// The chroma is one sum over the frames in frame order. Chunks of frames computed side by side
// hand in their peaks, which are added here in chunk order, so every sum is the one a single
// pass makes.
class ChromaInOrder
{
public:
    ChromaInOrder (Chroma& sums, const std::vector<int>& pitchClassOfBin, int firstBin, int binCount)
        : chroma (sums), pitchClass (pitchClassOfBin), first (firstBin), bins (binCount)
    {
    }

    // Holds a chunk back while it is too far ahead of the oldest one not added yet. That one was
    // taken before it and never waits, so this cannot deadlock. False once stopped.
    bool waitForTurn (int chunk)
    {
        std::unique_lock<std::mutex> guard (lock);
        turn.wait (guard, [&] { return stopped || chunk < nextChunk + spectralChunksAhead; });
        return !stopped;
    }

    // A chunk's peaks, frame by frame and bin by bin, 0 where a bin is no peak.
    void add (int chunk, std::vector<float> peaks)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            waiting.emplace (chunk, std::move (peaks));
            for (auto next = waiting.find (nextChunk); next != waiting.end(); next = waiting.find (nextChunk))
            {
                addInOrder (next->second);
                waiting.erase (next);
                ++nextChunk;
            }
        }
        turn.notify_all();
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopped = true;
        }
        turn.notify_all();
    }

private:
    void addInOrder (const std::vector<float>& peaks)
    {
        for (size_t at = 0; at < peaks.size(); at += (size_t)bins)
            for (int k = 0; k < bins; ++k)
                if (const float m = peaks[at + (size_t)k]; m != 0.0f)
                    chroma[(size_t)pitchClass[(size_t)(first + k)]] += (double)m * m;
    }

    Chroma& chroma;
    const std::vector<int>& pitchClass;
    const int first, bins;
    std::mutex lock;
    std::condition_variable turn;
    int nextChunk = 0;                         // guarded by lock
    std::map<int, std::vector<float>> waiting; // guarded by lock
    bool stopped = false;                      // guarded by lock
};

std::uint8_t toByte (double v)
{
    return (std::uint8_t)std::clamp ((int)std::lround (v * 255.0), 0, 255);
}

struct Pass
{
    // Per frame.
    std::vector<float> flux, framePeak, low, mid, high;
    // Per half block.
    std::vector<float> rms, rms80;
    // Per detail point.
    std::vector<std::uint8_t> detailPeak, detailLow, detailMid, detailHigh;
    Chroma chroma{};
    std::vector<float> mono;
};
} // namespace

namespace
{
AnalysisEngine::Result analyse (juce::AudioFormatManager& formatManager, const juce::File& file,
                                const AnalysisEngine::CancelCallback& shouldCancel,
                                const AnalysisEngine::ProgressCallback& onProgress, AnalysisWorkers* workers)
{
    using Result = AnalysisEngine::Result;
    constexpr int decodingStage = AnalysisEngine::decodingStage;
    constexpr int waveformStage = AnalysisEngine::waveformStage;
    constexpr int beatTrackingStage = AnalysisEngine::beatTrackingStage;

    Result result;

    auto cancelled = [&] { return shouldCancel && shouldCancel(); };
    auto progress = [&] (double value, int stage)
    {
        if (onProgress)
            onProgress (value, stage);
    };

    // The loader's checks, so that a file it refuses is never stored as a good analysis.
    auto opened =
        audiofile::open (formatManager, file, analysisBytesPerSample, audiofile::readAvailableMemory());
    if (opened.problem != audiofile::Problem::none)
    {
        result.error = failureText (opened.problem);
        return result;
    }
    auto& reader = opened.reader;
    result.ok = true;

    const double R = opened.sampleRate;
    result.durationSeconds = R > 0.0 ? (double)opened.length / R : 0.0;
    const auto T = std::min<std::int64_t> (opened.length, (std::int64_t) (R * maxAnalysedSeconds));
    const double F = R / blockSize;
    const int d = std::max (1, (int)std::lround (R / detailPointsPerSecond));

    const int lowLimit = std::clamp ((int)(lowBandEdgeTimesFft / R), 1, fftBins);
    const int midLimit = std::clamp ((int)(midBandEdgeTimesFft / R), lowLimit + 1, fftBins);
    const double binHz = R / fftSize;
    const double chromaLow = std::max (chromaMinHz, binHz / (std::pow (2.0, 1.0 / 12.0) - 1.0));
    std::vector<int> pitchClassOfBin (fftBins, -1);
    for (int k = 1; k < fftBins; ++k)
    {
        const double f = k * binHz;
        if (f >= chromaLow && f <= chromaMaxHz)
        {
            const auto note = std::lround (12.0 * std::log2 (f / concertA) + midiOfConcertA);
            pitchClassOfBin[(size_t)k] = (int)(((note % 12) + 12) % 12);
        }
    }

    // The chroma bins form one run; peaks need a neighbour on both sides.
    int chromaFirstBin = fftBins, chromaLastBin = 0;
    for (int k = 1; k < fftBins - 1; ++k)
        if (pitchClassOfBin[(size_t)k] >= 0)
        {
            chromaFirstBin = std::min (chromaFirstBin, k);
            chromaLastBin = k;
        }

    std::vector<float> window (fftSize);
    {
        double sum = 0.0;
        for (int i = 0; i < fftSize; ++i)
        {
            window[(size_t)i] =
                (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1)));
            sum += window[(size_t)i];
        }
        for (auto& w : window)
            w = (float)(w * fftSize / sum);
    }

    Pass pass;
    const auto expectedFrames = (size_t)(T / blockSize + 1);
    const auto expectedDetail = (size_t)(T / d + 1);
    pass.rms.reserve (2 * expectedFrames);
    pass.rms80.reserve (2 * expectedFrames);
    for (auto* v : { &pass.detailPeak, &pass.detailLow, &pass.detailMid, &pass.detailHigh })
        v->reserve (expectedDetail);
    // Written by the decoder; the stages below read it once it is complete.
    pass.mono.resize ((size_t)T);
    const float* mono = pass.mono.data();
    const std::int64_t blocks = (T + blockSize - 1) / blockSize;
    // Mono sample x of the FFT history: zero before the start and past the analysed length.
    auto monoAt = [mono, T] (std::int64_t x) { return x >= 0 && x < T ? mono[x] : 0.0f; };

    // The decoder reads the track in parts on the workers, with the samples of a read from the
    // start.
    bool decodeFailed = false, decodeComplete = false;
    const int channels = reader->numChannels >= 2 ? 2 : 1;
    const int decodeThreads = workers != nullptr ? workers->getWorkerCount() + 1 : 1;
    PartDecoder decoder (
        std::move (reader), [&formatManager, &file] { return audiofile::openReader (formatManager, file); },
        T, PartDecoder::settingsFor (R, decodeThreads));
    auto decode = [&]
    {
        const auto report = decoder.run (
            workers,
            [&pass, channels] (std::int64_t at, const juce::AudioBuffer<float>& block, int count)
            {
                const float* left = block.getReadPointer (0);
                const float* right = block.getReadPointer (channels - 1);
                float* incoming = pass.mono.data() + at;
                for (int i = 0; i < count; ++i)
                    incoming[i] = channels == 2 ? (left[i] + right[i]) * 0.5f : left[i];
            },
            [] (std::int64_t) {},
            [&] (std::int64_t decoded) {
                progress ((double)decoded * decodeProgressSpan / (double)T + decodeProgressStart,
                          decodingStage);
            },
            shouldCancel);
        decodeFailed =
            report.outcome == PartDecoder::Outcome::failed; // cut or damaged: the loader refuses it too
        decodeComplete = report.outcome == PartDecoder::Outcome::complete;
    };

    // The stages ask the cancel query every few blocks, and all stop once one of them has seen it.
    std::atomic<bool> stagesCancelled{ false };
    auto goOn = [&] (std::int64_t b)
    {
        if (b % blocksPerCancelPoll == 0 && (stagesCancelled.load (std::memory_order_relaxed) || cancelled()))
        {
            stagesCancelled.store (true, std::memory_order_relaxed);
            return false;
        }
        return true;
    };

    // The waveform's detail level: the band filters and the running maxima, sample by sample.
    auto detailLevel = [&]
    {
        BandFilters bands;
        bands.lowA = Biquad::make (false, R, bandSplitLowHz, butterworthQ1);
        bands.lowB = Biquad::make (false, R, bandSplitLowHz, butterworthQ2);
        bands.midA = Biquad::make (true, R, bandSplitLowHz, butterworthQ);
        bands.midB = Biquad::make (false, R, bandSplitHighHz, butterworthQ);
        bands.highA = Biquad::make (true, R, bandSplitHighHz, butterworthQ1);
        bands.highB = Biquad::make (true, R, bandSplitHighHz, butterworthQ2);
        float maxPeak = 0.0f, maxLow = 0.0f, maxMid = 0.0f, maxHigh = 0.0f;
        int detailFill = 0;
        for (std::int64_t at = 0; at < T; at += blockSize)
        {
            const int count = (int)std::min<std::int64_t> (blockSize, T - at);
            if (!goOn (at / blockSize))
                return;
            const float* incoming = mono + at;
            bands.run (incoming, count);
            for (int i = 0; i < count; ++i)
            {
                maxPeak = std::max (maxPeak, std::abs (incoming[i]));
                maxLow = std::max (maxLow, std::abs (bands.low[(size_t)i]));
                maxMid = std::max (maxMid, std::abs (bands.mid[(size_t)i]));
                maxHigh = std::max (maxHigh, std::abs (bands.high[(size_t)i]));
                if (++detailFill == d)
                {
                    pass.detailPeak.push_back (toByte (std::min (maxPeak, 1.0f)));
                    pass.detailLow.push_back (toByte (std::min (maxLow, 1.0f)));
                    pass.detailMid.push_back (toByte (std::min (maxMid, 1.0f)));
                    pass.detailHigh.push_back (toByte (std::min (maxHigh, 1.0f)));
                    maxPeak = maxLow = maxMid = maxHigh = 0.0f;
                    detailFill = 0;
                }
            }
        }
        if (detailFill > 0)
        {
            pass.detailPeak.push_back (toByte (std::min (maxPeak, 1.0f)));
            pass.detailLow.push_back (toByte (std::min (maxLow, 1.0f)));
            pass.detailMid.push_back (toByte (std::min (maxMid, 1.0f)));
            pass.detailHigh.push_back (toByte (std::min (maxHigh, 1.0f)));
        }
    };

    // Per half block: the RMS of the signal and of its 80 Hz low-pass; positions past the end
    // count as zeros.
    auto halfBlockLevels = [&]
    {
        const double smootherA = std::exp (-2.0 * juce::MathConstants<double>::pi * smootherCutoffHz / R);
        double smooth1 = 0.0, smooth2 = 0.0;
        for (std::int64_t b = 0; b < blocks; ++b)
        {
            if (!goOn (b))
                return false;
            double halfSums[2]{}, halfSums80[2]{};
            for (int i = 0; i < blockSize; ++i)
            {
                const float value = monoAt (b * blockSize + i);
                const int half = i < halfBlock ? 0 : 1;
                halfSums[half] += (double)value * value;
                smooth1 = smootherA * smooth1 + (1.0 - smootherA) * value;
                smooth2 = (1.0 - smootherA) * smooth1 + smootherA * smooth2;
                halfSums80[half] += smooth2 * smooth2;
            }
            if (b < historyBlocks)
                continue;
            for (int h = 0; h < 2; ++h)
            {
                pass.rms.push_back ((float)std::sqrt (halfSums[h] / halfBlock));
                pass.rms80.push_back ((float)std::sqrt (halfSums80[h] / halfBlock));
            }
        }
        return true;
    };

    // One frame per block once the history is full: the block's peak, spectral flux, band sums
    // and the chroma peaks, over the newest 2048 samples. The frames are cut into chunks that run
    // side by side; each chunk first recomputes the spectrum of the frame before it, so that its
    // flux is the one a single pass finds, and hands its chroma peaks on to be added in order.
    const std::int64_t frameCount = std::max<std::int64_t> (blocks - historyBlocks, 0);
    for (auto* v : { &pass.flux, &pass.framePeak, &pass.low, &pass.mid, &pass.high })
        v->resize ((size_t)frameCount);
    const int chromaBinCount = std::max (chromaLastBin - chromaFirstBin + 1, 0);
    ChromaInOrder chromaInOrder (pass.chroma, pitchClassOfBin, chromaFirstBin, chromaBinCount);
    std::atomic<bool> spectralStopped{ false };
    auto spectralChunk = [&] (int firstFrame, int endFrame)
    {
        const int chunk = firstFrame / framesPerSpectralChunk;
        if (spectralStopped.load (std::memory_order_relaxed) || !chromaInOrder.waitForTurn (chunk))
        {
            spectralStopped.store (true, std::memory_order_relaxed);
            chromaInOrder.stop();
            return;
        }
        beatgrid::RealFft fft (fftOrder);
        std::vector<float> windowed (fftSize), magnitudes (fftBins + 1), previousLog (fftBins, 0.0f),
            logMagnitudes (fftBins, 0.0f), rises (fftBins, 0.0f);
        std::vector<float> chromaPeaks ((size_t)(endFrame - firstFrame) * (size_t)chromaBinCount, 0.0f);
        auto spectrumOfBlock = [&] (std::int64_t b)
        {
            const std::int64_t historyStart = (b + 1) * blockSize - fftSize;
            for (int i = 0; i < fftSize; ++i)
                windowed[(size_t)i] = monoAt (historyStart + i) * window[(size_t)i];
            fft.magnitudes (windowed.data(), magnitudes.data());
            beatgrid::log1pOf (magnitudes.data() + 1, logMagnitudes.data() + 1, fftBins - 1);
        };
        if (firstFrame > 0)
        {
            spectrumOfBlock (firstFrame - 1 + historyBlocks);
            std::copy (logMagnitudes.begin(), logMagnitudes.end(), previousLog.begin());
        }
        for (int f = firstFrame; f < endFrame; ++f)
        {
            const std::int64_t b = f + historyBlocks;
            const std::int64_t blockEnd = std::min (T, (b + 1) * blockSize);
            if (!goOn (b))
            {
                spectralStopped.store (true, std::memory_order_relaxed);
                chromaInOrder.stop();
                return;
            }

            float blockPeak = 0.0f;
            for (std::int64_t x = b * blockSize; x < blockEnd; ++x)
                blockPeak = std::max (blockPeak, std::abs (mono[x]));
            spectrumOfBlock (b);

            // Rises of the log spectrum as one vector loop, then the sums, then the chroma peaks.
            for (int k = 1; k < fftBins; ++k)
            {
                rises[(size_t)k] = std::max (0.0f, logMagnitudes[(size_t)k] - previousLog[(size_t)k]);
                previousLog[(size_t)k] = logMagnitudes[(size_t)k];
            }
            float* peaks = chromaPeaks.data() + (size_t)(f - firstFrame) * (size_t)chromaBinCount;
            for (int k = chromaFirstBin; k <= chromaLastBin; ++k)
            {
                const float m = magnitudes[(size_t)k];
                if (m > magnitudes[(size_t)(k - 1)] && m > magnitudes[(size_t)(k + 1)])
                    peaks[k - chromaFirstBin] = m;
            }
            const auto i = (size_t)f;
            pass.flux[i] = (float)beatgrid::sumOf (rises.data() + 1, fftBins - 1);
            pass.framePeak[i] = blockPeak;
            pass.low[i] = (float)beatgrid::sumOf (magnitudes.data() + 1, lowLimit - 1);
            pass.mid[i] = (float)beatgrid::sumOf (magnitudes.data() + lowLimit, midLimit - lowLimit);
            pass.high[i] = (float)beatgrid::sumOf (magnitudes.data() + midLimit, fftBins - midLimit);
        }
        chromaInOrder.add (chunk, std::move (chromaPeaks));
    };
    // A chunk that fails must not leave later ones waiting for their turn.
    auto spectralChunkOrStop = [&] (int firstFrame, int endFrame)
    {
        try
        {
            spectralChunk (firstFrame, endFrame);
        }
        catch (...)
        {
            spectralStopped.store (true);
            chromaInOrder.stop();
            throw;
        }
    };
    auto spectralFrames = [&]
    {
        analysisworkers::forEachChunk (workers, (int)frameCount, framesPerSpectralChunk, spectralChunkOrStop);
        return !spectralStopped.load();
    };

    // What the tempo estimate reads: the onset novelty (flux above its trailing one-second
    // mean) and the levels. The overview still needs the mid band, so it is copied.
    auto makeFeatures = [&]
    {
        TempoFeatures made;
        made.sampleRate = R;
        const auto frames = pass.flux.size();
        made.novelty.resize (frames);
        const auto span = std::max<size_t> ((size_t)F, 1);
        double running = 0.0;
        for (size_t i = 0; i < frames; ++i)
        {
            running += pass.flux[i];
            if (i >= span)
                running -= pass.flux[i - span];
            const double mean = running / (double)std::min (i + 1, span);
            made.novelty[i] = (float)std::max (0.0, pass.flux[i] - mean);
        }
        made.rms = std::move (pass.rms);
        made.rms80 = std::move (pass.rms80);
        made.midBand = pass.mid;
        return made;
    };
    auto longEnough = [&] { return (double)pass.flux.size() >= std::trunc (minFramesSeconds * F); };

    // With workers, the estimate needs nothing of the tracker: the later of the two stages it
    // reads starts it, so that it runs beside the tracker's work.
    TempoFeatures features;
    TempoEstimate estimate;
    bool estimated = false;
    std::atomic<int> featureStagesLeft{ 2 };
    std::atomic<bool> featureStageStopped{ false };
    auto featureStageDone = [&] (bool complete)
    {
        if (!complete)
            featureStageStopped.store (true);
        if (featureStagesLeft.fetch_sub (1, std::memory_order_acq_rel) != 1 || featureStageStopped.load() ||
            !longEnough())
            return;
        features = makeFeatures();
        estimate = estimateTempo (features, shouldCancel);
        estimated = true;
    };

    // The tracker's first half needs nothing of the estimate: with workers it runs beside the
    // other stages; alone, it starts only when the estimate has found a tempo.
    const int trackerCount = (int)std::min<std::int64_t> (T, std::numeric_limits<int>::max());
    beatgrid::Groundwork groundwork;
    auto prepareTracker = [&]
    {
        groundwork =
            beatgrid::prepare (mono, trackerCount, R, trackerMinBpm, trackerMaxBpm, shouldCancel, workers);
    };

    // The decoder stays on this thread (it reports the progress) and takes every worker for the
    // parts of the track; the stages start when it is done. Stages that followed the decoder
    // held workers that the parts needed and made the whole slower.
    decode();
    if (decodeComplete)
    {
        if (workers != nullptr)
            analysisworkers::runTogether (workers, { detailLevel, prepareTracker,
                                                     [&] { featureStageDone (spectralFrames()); },
                                                     [&] { featureStageDone (halfBlockLevels()); } });
        else
        {
            spectralFrames();
            detailLevel();
            halfBlockLevels();
        }
    }
    if (decodeFailed)
        return failed (audiofile::Problem::damaged);
    if (!decodeComplete || stagesCancelled.load()) // cancelled
        return result;

    result.key = keyFromChroma (pass.chroma);

    if (!longEnough())
    {
        result.error = juce::String::fromUTF8 (tooShortText);
        return result;
    }

    auto waveform = std::make_shared<WaveformData>();
    waveform->overviewRate = F;
    waveform->overviewOffset = frameTimeOffsetSamples / R;
    auto normalised = [] (const std::vector<float>& values, bool root, std::vector<std::uint8_t>& out)
    {
        double top = 0.0;
        for (float v : values)
            top = std::max (top, (double)v);
        top = std::max (top, levelFloor);
        out.reserve (values.size());
        for (float v : values)
            out.push_back (toByte (root ? std::sqrt (v / top) : v / top));
    };
    normalised (pass.framePeak, false, waveform->overviewPeak);
    normalised (pass.low, true, waveform->overviewLow);
    normalised (pass.mid, true, waveform->overviewMid);
    normalised (pass.high, true, waveform->overviewHigh);
    waveform->detailRate = R / d;
    waveform->detailPeak = std::move (pass.detailPeak);
    waveform->detailLow = std::move (pass.detailLow);
    waveform->detailMid = std::move (pass.detailMid);
    waveform->detailHigh = std::move (pass.detailHigh);
    result.waveform = waveform;
    progress (waveformProgress, waveformStage);

    if (!estimated)
    {
        features = makeFeatures();
        estimate = estimateTempo (features, shouldCancel);
    }
    pass.mid = {};
    if (estimate.cancelled)
        return result;
    if (estimate.error.isNotEmpty())
    {
        result.error = estimate.error;
        return result;
    }
    result.bpm = estimate.bpm;
    result.firstBeat = estimate.firstBeat;
    result.confidence = estimate.confidence;
    result.firstDownbeat = estimate.firstDownbeat;
    result.downbeatConfidence = estimate.downbeatConfidence;

    if (cancelled())
        return result;
    progress (trackerProgress, beatTrackingStage);

    if (workers == nullptr)
        prepareTracker();
    const auto grid = beatgrid::finish (groundwork, trackerMinBpm, trackerMaxBpm, estimate.firstBeat,
                                        estimate.bpm, shouldCancel, workers);
    groundwork = {};
    if (cancelled())
        return result;
    if (grid.ok && grid.bpm > 0.0)
    {
        result.bpm = grid.bpm;
        result.firstBeat = grid.firstBeat;
        result.confidence = std::clamp (grid.confidence, 0.0, 1.0);
        if (grid.firstDownbeat >= 0.0)
        {
            result.firstDownbeat = grid.firstDownbeat;
            result.downbeatConfidence = std::clamp (grid.downbeatConfidence, 0.0, 1.0);
        }
        else
        {
            result.firstDownbeat = -1.0;
            result.downbeatConfidence = 0.0;
        }
        waveform->kickTimes.assign (grid.kickTimes.begin(), grid.kickTimes.end());
    }

    if (neuralBeatsEnabled.load (std::memory_order_relaxed) && result.bpm > 0.0)
    {
        progress (neuralProgress, beatTrackingStage);
        const auto neural = runBeatThis (pass.mono.data(), (std::int64_t)pass.mono.size(), R,
                                         settings::isAnalysisQualityHigh(), shouldCancel);
        if (cancelled())
            return result;
        // Without a tracker result its low-band phase is unknown.
        mergeNeuralBeats (result, neural, grid.ok ? grid.lowBandPhase : -1.0,
                          grid.ok ? grid.lowBandConfidence : 0.0);
    }
    pass.mono = {};

    const double duration = (double)T / R;
    if (result.bpm > 0.0 && result.firstDownbeat >= 0.0)
        result.barOrigin =
            findFirstBarStart (waveform.get(), result.bpm, result.firstBeat, result.firstDownbeat, duration);

    computeBeatAnchors (result, duration, features.novelty, F, frameTimeOffsetSamples / R);
    return result;
}
} // namespace

AnalysisEngine::Result AnalysisEngine::analyseFile (juce::AudioFormatManager& formatManager,
                                                    const juce::File& file,
                                                    const CancelCallback& shouldCancel,
                                                    const ProgressCallback& onProgress)
{
    return analyseFile (formatManager, file, shouldCancel, onProgress, nullptr);
}

AnalysisEngine::Result AnalysisEngine::analyseFile (juce::AudioFormatManager& formatManager,
                                                    const juce::File& file,
                                                    const CancelCallback& shouldCancel,
                                                    const ProgressCallback& onProgress,
                                                    AnalysisWorkers* workers)
{
    try
    {
        return analyse (formatManager, file, shouldCancel, onProgress, workers);
    }
    catch (const std::bad_alloc&)
    {
        // The memory check is made before the pass, but other work may take memory meanwhile.
        return failed (audiofile::Problem::outOfMemory);
    }
}
