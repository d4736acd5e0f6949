/*
 * Turns a stereo signal into smoothed band levels for a display. push() mixes it to mono on the
 * audio thread and leaves it in a ring; readBands() drains the ring into a history of the last
 * fftSize samples, transforms that, and takes a level for each band and an average for low, mid
 * and high. prepare() lays out the bands and rewrites the ring, history and levels without a lock,
 * so neither of the other two may run meanwhile.
 */
#include "audio/DeckSpectrumTap.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lowestFrequency = 30.0;
constexpr double topFraction = 0.475; // of the sample rate
constexpr double topFrequencyCap = 20000.0;
constexpr double lowGroupBelow = 250.0;
constexpr double midGroupBelow = 4000.0;

// Tied to fftOrder: with a window that sums to fftSize, such a sine peaks at fftSize / 2 in its
// bin.
constexpr float magnitudeScale = 1.0f / 1024.0f; // a full-scale sine reads 1 through the window
constexpr float floorDb = -90.0f;
constexpr float displayFloorDb = -72.0f;
constexpr float displayRangeDb = 66.0f;
constexpr float maxSmoothing = 0.95f;
constexpr float idleDecay = 0.9f;
constexpr float minRise = 0.12f, riseSmoothing = 0.82f;
constexpr float minFall = 0.025f, fallSpeed = 0.42f;
} // namespace

struct DeckSpectrumTap::DspParts
{
    juce::dsp::FFT fft{ DeckSpectrumTap::fftOrder };
};

// fft is taken from dspParts, so dspParts has to be declared before it. work is twice fftSize
// because JUCE's frequency-only transform needs that room.
DeckSpectrumTap::DeckSpectrumTap()
    : history ((size_t)fftSize), dspParts (std::make_unique<DspParts>()), fft (dspParts->fft),
      window ((size_t)fftSize), work ((size_t)(2 * fftSize))
{
    // Hann window scaled so that its values sum to fftSize.
    double sum = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (fftSize - 1));
        window[(size_t)i] = (float)w;
        sum += w;
    }
    const auto scale = (float)(fftSize / sum);
    for (auto& w : window)
        w *= scale;

    prepare (defaultSampleRate);
}

// Defined here, where DspParts is complete, as its unique_ptr requires.
DeckSpectrumTap::~DeckSpectrumTap() = default;

void DeckSpectrumTap::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    fifo.reset();
    std::fill (history.begin(), history.end(), 0.0f);
    historyWrite = 0;
    received = 0;

    constexpr int lastBin = fftSize / 2;
    const double top = std::min (topFraction * sampleRate, topFrequencyCap);
    const double base = top / lowestFrequency;
    for (int k = 0; k < numBands; ++k)
    {
        auto& band = bandInfo[(size_t)k];
        // Band edges are spaced by equal ratios, as pitch is heard. At 48000 Hz the top is capped
        // to 20000, and the edge halfway through the bands lies at 30 * sqrt(20000 / 30), about
        // 775 Hz.
        const double f0 = lowestFrequency * std::pow (base, (double)k / numBands);
        const double f1 = lowestFrequency * std::pow (base, (double)(k + 1) / numBands);
        band.level = 0.0f;
        // Starts at bin 1 to leave out the constant part. Each band keeps at least one bin, so low
        // bands narrower than a bin share one.
        band.firstBin = juce::jlimit (1, lastBin, (int)std::floor (f0 * fftSize / sampleRate));
        band.endBin =
            std::max (std::min ((int)std::ceil (f1 * fftSize / sampleRate), lastBin + 1), band.firstBin + 1);
        const double centre = std::sqrt (f0 * f1);
        band.group = centre < lowGroupBelow ? lowGroup : (centre < midGroupBelow ? midGroup : highGroup);
    }
}

void DeckSpectrumTap::push (const float* left, const float* right, int numSamples) noexcept
{
    // Audio thread: copies only.
    if (left == nullptr || numSamples <= 0)
        return;
    if (right == nullptr)
        right = left;

    fifo.write (numSamples, kelvo::SpscRing<float>::Fit::whatFits,
                [&] (float* run, int size, int done)
                {
                    // p counts within this run of the ring, i within the input, going on after the
                    // samples that earlier runs took.
                    for (int p = 0, i = done; p < size; ++p, ++i)
                        run[p] = (left[i] + right[i]) * 0.5f;
                });
}

// Gives an empty frame and false until fftSize samples have arrived since prepare().
bool DeckSpectrumTap::readBands (DeckSpectrumFrame& out, float smoothing) noexcept
{
    const float s = juce::jlimit (0.0f, maxSmoothing, smoothing);

    const int newSamples = fifo.read (fifo.numReady(),
                                      [&] (const float* run, int size, int)
                                      {
                                          for (int p = 0; p < size; ++p)
                                          {
                                              history[(size_t)historyWrite] = run[p];
                                              historyWrite = (historyWrite + 1) % fftSize;
                                          }
                                      });
    received = std::min (fftSize, received + newSamples);

    if (received < fftSize)
    {
        out = {};
        return false;
    }

    if (newSamples == 0)
    {
        // Without new samples the levels sink by a tenth per call, so a display falls to rest
        // instead of freezing.
        for (auto& band : bandInfo)
            band.level *= idleDecay;
    }
    else
    {
        // The oldest sample sits at the write index once the ring is full.
        std::fill (work.begin(), work.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
            work[(size_t)i] = history[(size_t)((historyWrite + i) % fftSize)] * window[(size_t)i];
        fft.performFrequencyOnlyForwardTransform (work.data());

        // Levels rise faster than they fall: a smoothing of 0.5 gives steps of 0.59 up and 0.21
        // down. The minimums keep a band moving at the strongest smoothing.
        const float rise = std::max (minRise, 1.0f - riseSmoothing * s);
        const float fall = std::max (minFall, fallSpeed * (1.0f - s));
        for (auto& band : bandInfo)
        {
            float m = 0.0f;
            for (int bin = band.firstBin; bin < band.endBin; ++bin)
                m = std::max (m, work[(size_t)bin]);
            m *= magnitudeScale;
            // Silence takes the floor, as log10 of 0 is not finite. The display then maps -72 dB
            // to 0, -39 dB to 0.5 and -6 dB to 1.
            const float db = m > 0.0f ? std::max (floorDb, 20.0f * std::log10 (m)) : floorDb;
            const float v = juce::jlimit (0.0f, 1.0f, (db - displayFloorDb) / displayRangeDb);
            band.level += (v - band.level) * (v > band.level ? rise : fall);
        }
    }

    std::array<float, 3> groupSum{};
    std::array<int, 3> groupCount{};
    out.maximum = 0.0f;
    for (int k = 0; k < numBands; ++k)
    {
        const auto& band = bandInfo[(size_t)k];
        out.bands[(size_t)k] = band.level;
        out.maximum = std::max (out.maximum, band.level);
        groupSum[(size_t)band.group] += band.level;
        ++groupCount[(size_t)band.group];
    }
    // At a low sample rate a group may hold no band at all; it then reads 0 instead of dividing by
    // zero.
    auto average = [&] (Group g)
    { return groupCount[(size_t)g] > 0 ? groupSum[(size_t)g] / (float)groupCount[(size_t)g] : 0.0f; };
    out.low = average (lowGroup);
    out.mid = average (midGroup);
    out.high = average (highGroup);
    return true;
}
