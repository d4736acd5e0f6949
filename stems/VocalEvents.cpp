// Vocal events: stretches in which the vocal stem is loud and carries a clear share of the
// energy of all four stems, measured in quarter-second windows.

#include "stems/StemEngine.h"

#include "audiofile/AudioFileAccess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double windowSeconds = 0.25;
constexpr double silentDb = -120.0;
// Equals silentDb once converted: 10 * log10 (1e-12) is -120, so a window of digital silence gets
// a finite level instead of minus infinity.
constexpr double energyFloor = 1e-12;
constexpr double lowPercentile = 0.20, highPercentile = 0.95;
constexpr double minVoiceDb = -48.0;
constexpr double minContrastDb = 6.0;
constexpr double belowPeakDb = 22.0, aboveFloorDb = 9.0, absoluteFloorDb = -45.0;
constexpr double minShare = 0.14;
constexpr int maxGapWindows = 3;
constexpr int minEventWindows = 6;
constexpr double confidenceBase = 0.66, confidenceShareWeight = 0.2, confidenceExcessWeight = 0.12;
constexpr double shareRange = 0.36, excessRangeDb = 12.0;
constexpr double minConfidence = 0.72, maxConfidence = 0.97;
constexpr double envelopeRate = 1.0 / windowSeconds;

// Takes the vector by value, so the sort leaves the caller's levels in time order. The index is
// rounded to the nearest element: 21 values at 0.95 give round (20 * 0.95) = 19, the second
// largest. Needs at least one value.
double percentile (std::vector<double> sorted, double q)
{
    std::sort (sorted.begin(), sorted.end());
    const auto k = (int)sorted.size();
    const auto index = juce::jlimit (0, k - 1, (int)std::round ((k - 1) * q));
    return sorted[(size_t)index];
}
} // namespace

std::vector<StemEngine::VocalEvent> StemEngine::detectVocalEvents (const juce::AudioBuffer<float>& stems,
                                                                   double rate)
{
    const auto n = stems.getNumSamples();
    if (stems.getNumChannels() < numStemChannels || n < 1 || !std::isfinite (rate) || !(rate > 0.0))
        return {};

    // At 44100 Hz a window is 11025 samples. At envelopeRate it is a single one, which lets the
    // cached path pass one value per window.
    const auto W = std::max (1, (int)std::round (rate * windowSeconds));
    const auto K = (n + W - 1) / W;
    std::vector<double> levels ((size_t)K, silentDb), shares ((size_t)K, 0.0);
    for (int k = 0; k < K; ++k)
    {
        const auto from = k * W, m = std::min (n, from + W) - from;
        double energy[4] = {};
        for (int s = 0; s < 4; ++s)
        {
            double sum = 0.0;
            for (int c = 2 * s; c < 2 * s + 2; ++c)
            {
                const auto* x = stems.getReadPointer (c, from);
                for (int i = 0; i < m; ++i)
                    sum += (double)x[i] * x[i];
            }
            // Mean square over both channels. The last window may be short and is divided by its
            // own length, so it is not measured as quieter.
            energy[s] = sum / std::max (1, 2 * m);
        }
        levels[(size_t)k] = 10.0 * std::log10 (std::max (energy[0], energyFloor));
        shares[(size_t)k] = energy[0] / std::max (energy[0] + energy[1] + energy[2] + energy[3], energyFloor);
    }

    // The 95th percentile stands for the singing level and the 20th for the background. A stem
    // that is faint, or whose level hardly varies, yields no events.
    const auto p20 = percentile (levels, lowPercentile), p95 = percentile (levels, highPercentile);
    if (p95 < minVoiceDb || p95 - p20 < minContrastDb)
        return {};
    // The strictest of three limits wins: with p95 at -12 and p20 at -60 they are -34, -51 and
    // -45, so T is -34 dB.
    const auto T = std::max ({ p95 - belowPeakDb, p20 + aboveFloorDb, absoluteFloorDb });

    std::vector<bool> active ((size_t)K);
    for (int k = 0; k < K; ++k)
        active[(size_t)k] = levels[(size_t)k] >= T && shares[(size_t)k] >= minShare;

    // Short pauses between active windows (breaths) belong to the phrase.
    for (int k = 0; k < K;)
    {
        if (active[(size_t)k])
        {
            ++k;
            continue;
        }
        auto end = k;
        while (end < K && !active[(size_t)end])
            ++end;
        // Fills only gaps with active windows on both sides, up to 0.75 s long. Silence at the
        // start or end of the track stays inactive.
        if (k > 0 && end < K && end - k <= maxGapWindows)
            std::fill (active.begin() + k, active.begin() + end, true);
        k = end;
    }

    std::vector<VocalEvent> events;
    for (int a = 0; a < K;)
    {
        if (!active[(size_t)a])
        {
            ++a;
            continue;
        }
        auto b = a;
        while (b + 1 < K && active[(size_t)(b + 1)])
            ++b;
        const auto L = b - a + 1;
        // Six windows are 1.5 s. Filled pauses count towards this length and also enter the
        // averages below, where their low levels can pull E under zero.
        if (L >= minEventWindows)
        {
            double S = 0.0, E = 0.0;
            for (int k = a; k <= b; ++k)
            {
                S += shares[(size_t)k];
                E += levels[(size_t)k] - T;
            }
            S /= L;
            E /= L;
            // A mean share of 0.32 and a mean excess of 6 dB each reach half their range: 0.66 +
            // 0.1 + 0.06 = 0.82.
            const auto confidence =
                confidenceBase +
                confidenceShareWeight * juce::jlimit (0.0, 1.0, (S - minShare) / shareRange) +
                confidenceExcessWeight * juce::jlimit (0.0, 1.0, E / excessRangeDb);
            events.push_back ({ (double)W * a / rate, std::min ((double)W * (b + 1) / rate, n / rate),
                                juce::jlimit (minConfidence, maxConfidence, confidence) });
        }
        a = b + 1;
    }
    return events;
}

// Boils the cached stems down to one RMS value per channel and window, so a long track needs only
// one window of audio in memory, then runs the normal detection on that envelope.
std::vector<StemEngine::VocalEvent> StemEngine::detectVocalEventsFromCache (const juce::File& source)
{
    const auto status = validateCacheForFile (source);
    if (!status.valid)
        return {};
    // Read window by window in order: JUCE's readers decode sequentially without a full pass.
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    const auto reader = audiofile::openReader (manager, status.cacheFile);
    if (reader == nullptr || reader->numChannels < (unsigned int)numStemChannels)
        return {};

    const auto W = std::max (1, (int)std::round (status.sourceSampleRate * windowSeconds));
    const auto length = status.sourceLength;
    const auto K = (int)((length + W - 1) / W);
    juce::AudioBuffer<float> envelope (numStemChannels, K);
    juce::AudioBuffer<float> window (numStemChannels, W);
    for (int k = 0; k < K; ++k)
    {
        const auto count = (int)std::min ((juce::int64)W, length - (juce::int64)k * W);
        // A failed read drops the whole result, as a partly filled envelope would shift the
        // percentiles.
        if (count < 1 ||
            !reader->read (window.getArrayOfWritePointers(), numStemChannels, (juce::int64)k * W, count))
            return {};
        for (int c = 0; c < numStemChannels; ++c)
        {
            double sum = 0.0;
            const auto* x = window.getReadPointer (c);
            for (int i = 0; i < count; ++i)
                sum += (double)x[i] * x[i];
            // detectVocalEvents() squares this again, which restores the window's mean square, so
            // the same thresholds apply.
            envelope.setSample (c, k, (float)std::sqrt (sum / std::max (1, count)));
        }
    }
    return detectVocalEvents (envelope, envelopeRate);
}
