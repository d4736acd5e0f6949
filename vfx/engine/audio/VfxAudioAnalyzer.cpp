/*
 * Turns blocks of master audio into smoothed features and hands them to other threads without a
 * lock. Each pass drains the tap into a block that may fill over several passes, analyses every
 * full block into the working frame, then adds deck and mixer values to a copy and publishes it.
 * The working frame, the band peaks and the previous spectrum carry over from block to block, so
 * the smoothing and decay constants count in blocks, not in seconds. Publishing alternates between
 * two slots guarded by sequence counters, which lets readers copy a whole frame at any time.
 */
#include "vfx/engine/audio/VfxAudioAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vfx
{
namespace
{
// Starting reference for each band, so a quiet opening is not scaled to full: a first band value
// of 0.01 gives about 0.2.
constexpr float initialBandPeak = 0.05f;
// The lower limit belongs to the band and the upper does not, so no bin counts twice. Bin 0 and
// bins from 20 kHz up are in no band.
constexpr std::array<std::pair<double, double>, FeatureSnapshot::numBands> bandLimits{ { { 20.0, 60.0 },
                                                                                         { 60.0, 120.0 },
                                                                                         { 120.0, 500.0 },
                                                                                         { 500.0, 2000.0 },
                                                                                         { 2000.0, 6000.0 },
                                                                                         { 6000.0,
                                                                                           20000.0 } } };
// Applied per block: at 44.1 kHz an old peak halves after about 1386 blocks, roughly 32 seconds.
constexpr float bandPeakDecay = 0.9995f;
constexpr float bandRise = 0.2f, bandFall = 0.85f;
constexpr float levelRise = 0.3f, levelFall = 0.8f;
constexpr float shapeRise = 0.3f, shapeFall = 0.7f;
constexpr float fluxRise = 0.1f, fluxFall = 0.6f;
constexpr float fluxScale = 8.0f, onsetScale = 12.0f, transientScale = 10.0f;
constexpr float onsetDecay = 0.85f, transientDecay = 0.8f;
constexpr float rolloffShare = 0.85f;
constexpr float minSpectrumMax = 0.000001f;
constexpr double minMagnitudeSum = 0.000000001;
constexpr float minBandPeak = 0.000001f;
constexpr float minStereoSum = 0.000001f, widthFloor = 0.00001f;

// The factor is the share of the old value that is kept, so a smaller one reacts faster. With the
// band factors a step from 0 to 1 gives 0.8 after one block, and a step from 1 to 0 gives 0.85.
float smooth (float old, float target, float rise, float fall) noexcept
{
    const float c = target > old ? rise : fall;
    return old + (target - old) * (1.0f - c);
}

float clamp01 (float x) noexcept
{
    return juce::jlimit (0.0f, 1.0f, x);
}

// At 44.1 kHz the bins lie about 43.07 Hz apart.
double binFrequency (int bin, double rate) noexcept
{
    return (double)(float)(bin * rate / VfxAudioAnalyzer::blockSize);
}
} // namespace

// The FFT buffers are twice the block size because JUCE's frequency-only transform uses the second
// half as working space.
VfxAudioAnalyzer::VfxAudioAnalyzer (AudioEngine& engine, VfxAudioTap* audioTap)
    : juce::Thread ("vfx-audio-analyzer"), audioEngine (engine), tap (audioTap),
      blockLeft ((size_t)blockSize), blockRight ((size_t)blockSize), windowedLeft ((size_t)blockSize),
      windowedRight ((size_t)blockSize), fftLeft ((size_t)blockSize * 2), fftRight ((size_t)blockSize * 2),
      previousSpectrum ((size_t)FeatureSnapshot::spectrumBins),
      slots (std::make_unique<std::array<Slot, 2>>())
{
    bandPeaks.fill (initialBandPeak);
    // Each publish fills one slot and flips the index, so two calls put a whole default frame into
    // both slots and bring the index back to 0.
    publish (FeatureSnapshot{});
    publish (FeatureSnapshot{});
    publicationCounter = 0;
}

// The thread uses the members of this class, so it has to end before they are destroyed.
VfxAudioAnalyzer::~VfxAudioAnalyzer()
{
    stop();
}

void VfxAudioAnalyzer::start()
{
    if (!isThreadRunning())
        startThread (juce::Thread::Priority::normal);
}

void VfxAudioAnalyzer::stop()
{
    // The flag goes up before the wake-up, so a loop roused from its wait finds it at the next
    // check.
    signalThreadShouldExit();
    notify();
    // The loop checks the exit flag between blocks, so it ends well within the time-out; it is
    // never killed.
    while (!waitForThreadToExit (stopTimeoutMs))
        DBG ("vfx-audio-analyzer still running");
}

void VfxAudioAnalyzer::run()
{
    while (!threadShouldExit())
    {
        runPass();
        // Each pass publishes even without a full block, so tempo and mixer values stay fresh
        // while no audio arrives.
        wait (lastPassAnalysed ? waitAfterBlockMs : waitIdleMs);
    }
}

void VfxAudioAnalyzer::runPass()
{
    const double rate = audioEngine.getSampleRate();
    // A rate of zero or less keeps the previous one, so sampleRate stays positive for the
    // divisions in analyseBlock.
    if (rate > 0.0)
        sampleRate = rate;

    lastPassAnalysed = false;
    if (tap != nullptr)
    {
        // At most one ring's worth per pass: audio arriving faster than it is analysed (a loaded
        // machine, a device driven faster than real time) must not keep the pass from publishing.
        int framesThisPass = 0;
        while (!threadShouldExit() && framesThisPass < VfxAudioTap::ringFrames)
        {
            // Asks only for the rest of the block: with 300 frames held it requests at most 724.
            // After a short read, fill keeps the place for the next read or pass.
            const int n = tap->read (blockLeft.data() + fill, blockRight.data() + fill, blockSize - fill);
            if (n <= 0)
                break;
            fill += n;
            framesThisPass += n;
            if (fill == blockSize)
            {
                analyseBlock();
                fill = 0;
                lastPassAnalysed = true;
            }
        }
    }

    // Deck and mixer values go into a copy, so working holds nothing but the analysis that the
    // next block continues.
    FeatureSnapshot frame = working;
    addDeckAndMixer (frame);
    publish (frame);
}

void VfxAudioAnalyzer::addDeckAndMixer (FeatureSnapshot& frame)
{
    const int master = audioEngine.getSyncMaster();
    // Any value outside 1 to 3 selects deck 0, which keeps the index within 0 to 3.
    auto& deck = audioEngine.getDeck (master >= 1 && master <= 3 ? master : 0);
    const auto& published = deck.published;

    const double bpm = published.effectiveBpm.load (std::memory_order_relaxed);
    frame.bpm = bpm > 0.0 ? (float)bpm : 0.0f;
    addBeatClock (frame, tap != nullptr ? tap->getBeatClock() : VfxAudioTap::BeatClock{});
    frame.playing = deck.getState() == Deck::State::Playing;
    frame.crossfader = audioEngine.crossfader.load (std::memory_order_relaxed);
    frame.masterVolume = audioEngine.masterGain.load (std::memory_order_relaxed);
    // Counts passes, not analysed blocks, so frames with different indexes can carry the same
    // audio features.
    frame.frameIndex = publicationCounter++;
}

void VfxAudioAnalyzer::addBeatClock (FeatureSnapshot& frame, const VfxAudioTap::BeatClock& clock) noexcept
{
    frame.beatPhase = clock.beatPhase < 0.0 ? 0.0f : (float)clock.beatPhase;
    // A negative bar phase falls back on the beat phase, which therefore has to be set first.
    frame.barPhase = clock.barPhase < 0.0 ? frame.beatPhase : (float)clock.barPhase;
    // A cubic fall over the beat: 1 at phase 0, 0.125 at 0.5 and 0 at 1.
    frame.beatPulse = std::pow (1.0f - clamp01 (frame.beatPhase), 3.0f);
    frame.beatCount = clock.beats;
    frame.barCount = clock.bars;
}

// Measures the raw block first, then its spectrum, and only at the end blends the results into the
// working frame. Both blocks must be full, since the sums run over all 1024 samples.
void VfxAudioAnalyzer::analyseBlock()
{
    constexpr int bins = FeatureSnapshot::spectrumBins;
    auto& s = working;

    auto rmsOf = [] (const std::vector<float>& block)
    {
        double sum = 0.0;
        for (float x : block)
            sum += (double)x * (double)x;
        return (float)std::sqrt (sum / blockSize);
    };
    auto peakOf = [] (const std::vector<float>& block)
    {
        float p = 0.0f;
        for (float x : block)
            p = std::max (p, std::abs (x));
        return p;
    };
    const float rawRmsL = rmsOf (blockLeft), rawRmsR = rmsOf (blockRight);
    const float rawPeakL = peakOf (blockLeft), rawPeakR = peakOf (blockRight);

    auto transform =
        [this] (const std::vector<float>& block, std::vector<float>& windowed, std::vector<float>& work)
    {
        // The window is applied to a copy, because the untouched block is still needed as the
        // waveform.
        std::copy (block.begin(), block.end(), windowed.begin());
        window.multiplyWithWindowingTable (windowed.data(), (size_t)blockSize);
        std::fill (work.begin(), work.end(), 0.0f);
        std::copy (windowed.begin(), windowed.end(), work.begin());
        fft.performFrequencyOnlyForwardTransform (work.data());
    };
    transform (blockLeft, windowedLeft, fftLeft);
    transform (blockRight, windowedRight, fftRight);

    // One maximum for both channels keeps their proportion to each other. The floor avoids a
    // division by zero, so silence stays at 0.
    float largest = minSpectrumMax;
    for (int i = 0; i < bins; ++i)
        largest = std::max ({ largest, fftLeft[(size_t)i], fftRight[(size_t)i] });
    for (int i = 0; i < bins; ++i)
    {
        // The square root lifts quiet bins: a quarter of the maximum shows as 0.5.
        s.spectrumLeft[(size_t)i] = std::sqrt (clamp01 (fftLeft[(size_t)i] / largest));
        s.spectrumRight[(size_t)i] = std::sqrt (clamp01 (fftRight[(size_t)i] / largest));
    }
    std::copy (blockLeft.begin(), blockLeft.end(), s.waveformLeft.begin());
    std::copy (blockRight.begin(), blockRight.end(), s.waveformRight.begin());

    std::array<float, FeatureSnapshot::numBands> rawBands{};
    for (size_t k = 0; k < bandLimits.size(); ++k)
    {
        double sumL = 0.0, sumR = 0.0;
        int count = 0;
        for (int i = 0; i < bins; ++i)
        {
            const double f = binFrequency (i, sampleRate);
            if (f >= bandLimits[k].first && f < bandLimits[k].second)
            {
                sumL += fftLeft[(size_t)i];
                sumR += fftRight[(size_t)i];
                ++count;
            }
        }
        // Mean over the band's bins, then over both channels. At 96 kHz the bins are 93.75 Hz
        // apart, so the lowest band contains none and gives 0.
        rawBands[k] = count == 0 ? 0.0f : (float)((sumL / count + sumR / count) * 0.5);
    }

    double magnitudeSum = 0.0, weighted = 0.0;
    for (int i = 0; i < bins; ++i)
    {
        magnitudeSum += fftLeft[(size_t)i];
        weighted += binFrequency (i, sampleRate) * fftLeft[(size_t)i];
    }
    const double nyquist = sampleRate / 2.0;
    float centroid = 0.0f;
    // Mean frequency weighted by magnitude, as a share of half the sample rate. Energy in bin 100
    // alone gives 100 / 512, about 0.195, at any rate.
    if (magnitudeSum > minMagnitudeSum && sampleRate > 0.0)
        centroid = clamp01 ((float)(weighted / magnitudeSum / nyquist));

    float rolloff = 0.0f;
    if (magnitudeSum > minMagnitudeSum && sampleRate > 0.0)
    {
        rolloff = 1.0f;
        double running = 0.0;
        for (int i = 0; i < bins; ++i)
        {
            running += fftLeft[(size_t)i];
            // The first bin at which the running sum reaches 85 percent: with magnitudes 6, 3 and
            // 1 in bins 0 to 2 the threshold is 8.5, and bin 1 reaches it with 9.
            if (running >= rolloffShare * magnitudeSum)
            {
                rolloff = clamp01 ((float)(binFrequency (i, sampleRate) / nyquist));
                break;
            }
        }
    }

    float flux = 0.0f;
    for (int i = 0; i < bins; ++i)
    {
        // Only growth counts, so a sound that fades adds nothing. The comparison has to come
        // before the old value is overwritten.
        flux += std::max (0.0f, fftLeft[(size_t)i] - previousSpectrum[(size_t)i]);
        previousSpectrum[(size_t)i] = fftLeft[(size_t)i];
    }
    flux /= (float)bins;

    float* bands = s.bands();
    for (size_t k = 0; k < rawBands.size(); ++k)
    {
        // The peak sinks a little and is then raised to the current value if needed, so the ratio
        // below cannot exceed 1.
        bandPeaks[k] = std::max (bandPeaks[k] * bandPeakDecay, rawBands[k]);
        const float n = bandPeaks[k] <= minBandPeak ? 0.0f : clamp01 (rawBands[k] / bandPeaks[k]);
        bands[k] = smooth (bands[k], n, bandRise, bandFall);
    }

    s.rmsLeft = smooth (s.rmsLeft, clamp01 (rawRmsL), levelRise, levelFall);
    s.rmsRight = smooth (s.rmsRight, clamp01 (rawRmsR), levelRise, levelFall);
    s.rms = (s.rmsLeft + s.rmsRight) / 2.0f;
    // Peaks are neither smoothed nor limited, so samples beyond full scale show as values above 1.
    s.peakLeft = rawPeakL;
    s.peakRight = rawPeakR;
    s.peak = std::max (rawPeakL, rawPeakR);

    s.spectralCentroid = smooth (s.spectralCentroid, centroid, shapeRise, shapeFall);
    s.spectralRolloff = smooth (s.spectralRolloff, rolloff, shapeRise, shapeFall);
    s.spectralFlux = smooth (s.spectralFlux, clamp01 (flux * fluxScale), fluxRise, fluxFall);
    // Jumps up at once and fades by a fixed factor per block: a flux of 0.05 gives an onset of
    // 0.6, and the next block without flux gives 0.51.
    s.onset = std::max (clamp01 (flux * onsetScale), s.onset * onsetDecay);
    s.transient = std::max (clamp01 (flux * transientScale), s.transient * transientDecay);

    const float levelSum = rawRmsL + rawRmsR;
    // 0 is all left, 1 all right, and near silence counts as the middle. Levels of 0.3 left and
    // 0.1 right give a balance of 0.25 and a width of 0.5.
    s.stereoBalance = levelSum <= minStereoSum ? 0.5f : clamp01 (rawRmsR / levelSum);
    s.stereoWidth = clamp01 (std::abs (rawRmsL - rawRmsR) / std::max (levelSum, widthFloor));
}

// Allows one writer at a time: the index and the sequence are read and then written back in
// separate steps.
void VfxAudioAnalyzer::publish (const FeatureSnapshot& frame) noexcept
{
    std::array<std::uint32_t, snapshotWords> raw{};
    std::memcpy (raw.data(), &frame, sizeof (FeatureSnapshot));
    // Takes the slot that is not published, so readers of the current frame are undisturbed.
    auto& slot = (*slots)[(size_t)(1 - publishedIndex.load (std::memory_order_relaxed))];
    const auto seq = slot.sequence.load (std::memory_order_relaxed);
    slot.sequence.store (seq + 1, std::memory_order_relaxed);
    // Keeps the word stores from becoming visible before the odd sequence number that marks them
    // as unfinished.
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t i = 0; i < snapshotWords; ++i)
        slot.words[i].store (raw[i], std::memory_order_relaxed);
    slot.sequence.store (seq + 2, std::memory_order_release);
    // Flipped last, so the index leads readers to a slot whose words are complete.
    publishedIndex.store (1 - publishedIndex.load (std::memory_order_relaxed), std::memory_order_release);
}

void VfxAudioAnalyzer::getLatest (FeatureSnapshot& destination) const noexcept
{
    std::array<std::uint32_t, snapshotWords> raw{};
    for (;;)
    {
        // Loaded anew on each try. A copy is disturbed only when the writer comes round to the
        // same slot, which takes a second publish.
        const auto& slot = (*slots)[(size_t)publishedIndex.load (std::memory_order_acquire)];
        const auto before = slot.sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        for (size_t i = 0; i < snapshotWords; ++i)
            raw[i] = slot.words[i].load (std::memory_order_relaxed);
        // Keeps the word loads ahead of the second look at the sequence; an unchanged number then
        // proves that the copy is one whole frame.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (slot.sequence.load (std::memory_order_relaxed) == before)
            break;
    }
    std::memcpy (&destination, raw.data(), sizeof (FeatureSnapshot));
}
} // namespace vfx
