// The analysis stages on their own: first bar start, beat anchors and tempo stability, and the
// first tempo estimate on generated feature curves.

#include "analysis/BeatAnchors.h"
#include "analysis/FirstBarStart.h"
#include "analysis/TempoEstimate.h"
#include "analysis/WaveformData.h"
#include "analysis/beatgrid/Fft.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A detail level at 441 points per second: silent until soundFrom, loud after.
WaveformData waveformWithSoundFrom (double soundFrom, double seconds)
{
    WaveformData w;
    w.overviewRate = 86.1328125;
    w.detailRate = 441.0;
    const auto points = (size_t)(seconds * w.detailRate);
    for (size_t i = 0; i < points; ++i)
    {
        const std::uint8_t v = (double)i / w.detailRate >= soundFrom ? 200 : 0;
        w.detailPeak.push_back (v);
        w.detailLow.push_back (v);
        w.detailMid.push_back (v);
        w.detailHigh.push_back (v);
    }
    w.overviewPeak.assign (1, 0);
    w.overviewLow = w.overviewMid = w.overviewHigh = w.overviewPeak;
    return w;
}
} // namespace

TEST (FirstBarStart, UnusableGridAndContentCases)
{
    const auto music = waveformWithSoundFrom (1.5, 60.0);
    EXPECT_EQ (findFirstBarStart (&music, 120.0, 0.0, -1.0, 60.0), -1.0);
    EXPECT_EQ (findFirstBarStart (&music, 0.0, 0.0, 1.0, 60.0), -1.0);
    EXPECT_EQ (findFirstBarStart (nullptr, 120.0, 0.0, 1.0, 60.0), -1.0);
    EXPECT_EQ (findFirstBarStart (&music, 120.0, std::nan (""), 1.0, 60.0), -1.0);

    // Downbeat 9.7 s at 120 BPM: phase 1.7 s, and the sound starts at 1.5 s.
    EXPECT_NEAR (findFirstBarStart (&music, 120.0, 0.2, 9.7, 60.0), 1.7, 1e-9);

    // 20 s of silence, no kicks: the first bar start at or after 20 - P/4 on the downbeat phase.
    const auto late = waveformWithSoundFrom (20.0, 60.0);
    const double got = findFirstBarStart (&late, 120.0, 0.2, 9.7, 60.0);
    EXPECT_NEAR (std::fmod (got - 1.7, 2.0), 0.0, 1e-6);
    EXPECT_GE (got, 20.0 - 0.125 - 1e-9);
    EXPECT_LT (got, 20.0 - 0.125 + 2.0);

    // Nothing audible: the downbeat phase itself.
    const auto silent = waveformWithSoundFrom (1000.0, 30.0);
    EXPECT_NEAR (findFirstBarStart (&silent, 120.0, 0.0, 9.7, 0.0), 1.7, 1e-9);
}

TEST (FirstBarStart, KicksChooseTheFirstBarWithAKickOnItsDownbeat)
{
    // Sound from 10 s, bars every 2 s on phase 0; the candidate bar starts at 10 s.
    auto w = waveformWithSoundFrom (10.0, 60.0);
    // Bar at 10: kicks on beats 2..4 only. Bar at 12: kicks on beats 1 and 3.
    w.kickTimes = { 10.5f, 11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 14.5f };
    EXPECT_NEAR (findFirstBarStart (&w, 120.0, 0.0, 0.0, 60.0), 12.0, 1e-9);

    // Overview fallback with its offset when the detail level is empty.
    WaveformData o;
    o.overviewRate = 100.0;
    o.overviewOffset = 0.04;
    for (int i = 0; i < 6000; ++i)
        o.overviewPeak.push_back (i >= 1000 ? 255 : 0); // sound from 10.04 s
    o.overviewLow = o.overviewMid = o.overviewHigh = o.overviewPeak;
    EXPECT_NEAR (findFirstBarStart (&o, 120.0, 0.0, 0.0, 0.0), 10.0, 1e-9);

    // Very quiet material: the threshold stays at 3 of 255, so values of 2 are not content.
    WaveformData quiet = waveformWithSoundFrom (1000.0, 30.0);
    for (size_t i = 0; i < quiet.detailPeak.size(); ++i)
        quiet.detailPeak[i] = (std::uint8_t) (i >= 441 * 8 ? 3 : 2);
    EXPECT_NEAR (findFirstBarStart (&quiet, 120.0, 0.0, 0.5, 0.0), 8.5, 1e-9);
}

TEST (FirstBarStart, AnalysisQualitySetting)
{
    for (auto [value, high] : { std::pair{ -3, false }, { 0, false }, { 1, true }, { 7, true } })
    {
        settings::analysisQuality.store (value);
        EXPECT_EQ (settings::isAnalysisQualityHigh(), high) << value;
    }
    settings::analysisQuality.store (settings::builtin::analysisQuality);
}

namespace
{
constexpr double frameRate = 44100.0 / 512.0;
constexpr double frameOffset = 1536.0 / 44100.0;

// Novelty with an onset at each of the given times.
std::vector<float> noveltyWithOnsets (const std::vector<double>& times, double seconds)
{
    std::vector<float> nov ((size_t)(seconds * frameRate), 0.0f);
    for (double t : times)
    {
        const auto j = (long)std::lround ((t - frameOffset) * frameRate);
        if (j >= 0 && j < (long)nov.size())
            nov[(size_t)j] = 1.0f;
    }
    return nov;
}

AnalysisEngine::Result gridOf (double bpm, double firstBeat, double firstDownbeat, double downbeatConfidence)
{
    AnalysisEngine::Result r;
    r.bpm = bpm;
    r.firstBeat = firstBeat;
    r.confidence = 0.8;
    r.firstDownbeat = firstDownbeat;
    r.downbeatConfidence = downbeatConfidence;
    return r;
}
} // namespace

TEST (BeatAnchors, NoTempoOrTooLittleNoveltyKeepsOnlyTheOrigin)
{
    auto none = gridOf (0.0, 0.0, -1.0, 0.0);
    none.tempoDrift = 5.0;
    computeBeatAnchors (none, 60.0, noveltyWithOnsets ({ 1.0, 2.0 }, 60.0), frameRate, frameOffset);
    EXPECT_TRUE (none.beatAnchors.empty());
    EXPECT_EQ (none.tempoDrift, 0.0);

    auto sparse = gridOf (120.0, 0.25, 0.25, 0.5);
    std::vector<float> few (1000, 0.0f);
    for (int i = 0; i < 7; ++i)
        few[(size_t)(100 * i + 10)] = 1.0f;
    computeBeatAnchors (sparse, 60.0, few, frameRate, frameOffset);
    ASSERT_EQ (sparse.beatAnchors.size(), 1u);
    EXPECT_TRUE (sparse.beatAnchors[0].isOrigin);
    EXPECT_TRUE (sparse.beatAnchors[0].isDownbeat);
    EXPECT_DOUBLE_EQ (sparse.beatAnchors[0].time, 0.25);
    EXPECT_DOUBLE_EQ (sparse.beatAnchors[0].confidence, 0.8);
}

TEST (BeatAnchors, SteadyIrregularAndOffGridTracks)
{
    constexpr double seconds = 120.0;
    const double e = 0.5;

    // Steady: an onset on every beat.
    {
        std::vector<double> onsets;
        for (double t = 0.3; t < seconds; t += e)
            onsets.push_back (t);
        auto r = gridOf (120.0, 0.3, 0.3 + 2 * e, 0.6);
        computeBeatAnchors (r, seconds, noveltyWithOnsets (onsets, seconds), frameRate, frameOffset);
        EXPECT_GT (r.anchorCoverage, 0.95);
        EXPECT_LT (r.tempoDrift, 0.5);
        EXPECT_EQ (r.tempoClass, AnalysisEngine::steadyTempo);
        ASSERT_FALSE (r.beatAnchors.empty());
        EXPECT_TRUE (r.beatAnchors[0].isOrigin);
        for (const auto& a : r.beatAnchors)
            EXPECT_EQ (a.isDownbeat, ((long)a.beatIndex - 2) % 4 == 0) << a.beatIndex;
    }

    // A tempo that drifts from 114 to 126 BPM against a fixed 120 BPM grid: confirmed beats
    // are only those the drifting onsets still meet, and the local tempi spread wide.
    {
        std::vector<double> onsets;
        double t = 0.3;
        for (int i = 0; t < seconds; ++i)
        {
            onsets.push_back (t);
            const double bpm = 114.0 + 12.0 * t / seconds;
            t += 60.0 / bpm;
        }
        // Grid on the first 20 s only, so the stability step sees the drift.
        auto r = gridOf (116.5, 0.3, -1.0, 0.0);
        computeBeatAnchors (r, 20.0, noveltyWithOnsets (onsets, seconds), frameRate, frameOffset);
        EXPECT_GT (r.anchorCoverage, 0.35);
        EXPECT_GT (r.tempoDrift, 0.5);
    }

    // Onsets halfway between the beats lie outside the search window: nothing is confirmed.
    {
        std::vector<double> onsets;
        for (double t = 0.3 + e / 2; t < seconds; t += e)
            onsets.push_back (t);
        auto r = gridOf (120.0, 0.3, -1.0, 0.0);
        computeBeatAnchors (r, seconds, noveltyWithOnsets (onsets, seconds), frameRate, frameOffset);
        EXPECT_LT (r.anchorCoverage, 0.05);
        ASSERT_EQ (r.beatAnchors.size(), 1u);
        EXPECT_TRUE (r.beatAnchors[0].isOrigin);
        EXPECT_EQ (r.tempoClass, AnalysisEngine::steadyTempo);
        EXPECT_EQ (r.tempoVariability, 0.0);
    }
}

TEST (BeatAnchors, FewConfirmedBeatsLeaveStabilityUntouched)
{
    // Tempo jumping between 108 and 132 BPM every 16 beats.
    constexpr double seconds = 60.0;
    std::vector<double> onsets;
    double t = 0.2;
    for (int i = 0; t < seconds; ++i)
    {
        onsets.push_back (t);
        t += 60.0 / ((i / 16) % 2 == 0 ? 108.0 : 132.0);
    }
    auto r = gridOf (120.0, 0.2, -1.0, 0.0);
    computeBeatAnchors (r, 8.0, noveltyWithOnsets (onsets, seconds), frameRate, frameOffset);
    // Fewer than 16 confirmed beats in 8 s: stability stays untouched however irregular.
    EXPECT_EQ (r.tempoVariability, 0.0);
    EXPECT_EQ (r.tempoClass, AnalysisEngine::steadyTempo);
}

TEST (BeatAnchors, QuantileInterpolates)
{
    EXPECT_EQ (quantile ({}, 0.5), 0.0);
    EXPECT_DOUBLE_EQ (quantile ({ 4.0, 1.0, 3.0, 2.0 }, 0.5), 2.5);
    EXPECT_DOUBLE_EQ (quantile ({ 1.0, 2.0 }, 2.0), 2.0);
}

namespace
{
// Feature curves of a pulse train at bpm: novelty spikes on the beats, a low-band level that
// swells on beats 1 (bar) and a smaller one on the others.
TempoFeatures pulseFeatures (double bpm, double seconds, double firstBeat, double sampleRate = 44100.0)
{
    TempoFeatures f;
    f.sampleRate = sampleRate;
    const double F = sampleRate / 512.0;
    const auto n = (size_t)(seconds * F);
    f.novelty.assign (n, 0.0f);
    f.midBand.assign (n, 1.0f);
    f.rms.assign (2 * n, 0.01f);
    f.rms80.assign (2 * n, 0.01f);
    const double period = 60.0 / bpm;
    int beat = 0;
    for (double t = firstBeat; t < seconds; t += period, ++beat)
    {
        const double frame = (t * sampleRate - 2176.0) / 512.0;
        const auto j = (long)std::lround (frame);
        const float accent = beat % 4 == 0 ? 1.0f : 0.5f;
        if (j >= 0 && j < (long)n)
        {
            f.novelty[(size_t)j] = accent;
            f.midBand[(size_t)j] = 3.0f;
        }
        for (int h = 0; h < 8; ++h)
        {
            const auto k = (long)std::lround (2.0 * frame) + h;
            if (k >= 0 && k < (long)(2 * n))
            {
                f.rms[(size_t)k] = 0.3f * accent * (float)(8 - h) / 8.0f;
                f.rms80[(size_t)k] = 0.3f * accent * (float)(8 - h) / 8.0f;
            }
        }
    }
    return f;
}
} // namespace

TEST (TempoEstimate, FindsTempoPhaseAndDownbeatOfPulseTrains)
{
    struct Case
    {
        double bpm, firstBeat, expectedBpm;
    } cases[]{ { 120.0, 0.31, 120.0 }, { 128.0, 0.05, 128.0 }, { 70.0, 0.4, 140.0 }, { 174.0, 0.2, 174.0 } };
    for (const auto& c : cases)
    {
        const auto est = estimateTempo (pulseFeatures (c.bpm, 120.0, c.firstBeat));
        ASSERT_TRUE (est.error.isEmpty()) << est.error;
        EXPECT_NEAR (est.bpm, c.expectedBpm, 0.01 * c.expectedBpm) << c.bpm;
        const double period = 60.0 / est.bpm;
        const double phaseError = std::remainder (est.firstBeat - c.firstBeat, period);
        EXPECT_LT (std::abs (phaseError), 0.03) << c.bpm;
        EXPECT_GE (est.firstBeat, 0.0);
        EXPECT_GT (est.confidence, 0.0);
        if (c.bpm == c.expectedBpm)
        {
            const double barError = std::remainder (est.firstDownbeat - c.firstBeat, 4.0 * period);
            EXPECT_LT (std::abs (barError), 0.03) << c.bpm;
            EXPECT_GT (est.downbeatConfidence, 0.0);
        }
    }
}

TEST (TempoEstimate, ShortSilentAndCancelledInput)
{
    // Window not longer than two of the longest lags.
    const auto shortOne = estimateTempo (pulseFeatures (120.0, 1.5, 0.1));
    EXPECT_EQ (shortOne.error, juce::String::fromUTF8 ("Zu wenig Material für die Tempoerkennung"));
    EXPECT_EQ (shortOne.bpm, 0.0);

    auto silent = pulseFeatures (120.0, 30.0, 0.1);
    std::fill (silent.novelty.begin(), silent.novelty.end(), 0.0f);
    EXPECT_EQ (estimateTempo (silent).error, juce::String ("Keine erkennbaren Beats"));

    // Seven seconds: fewer than 16 beats per segment, so the phase comes from the comb with
    // confidence 0, and fewer than 32 beats leave the downbeat on the first beat.
    const auto sevenSeconds = estimateTempo (pulseFeatures (120.0, 7.0, 0.3));
    ASSERT_TRUE (sevenSeconds.error.isEmpty());
    EXPECT_EQ (sevenSeconds.confidence, 0.0);
    EXPECT_EQ (sevenSeconds.firstDownbeat, sevenSeconds.firstBeat);
    EXPECT_EQ (sevenSeconds.downbeatConfidence, 0.0);
    EXPECT_NEAR (sevenSeconds.bpm, 120.0, 1.2);

    const auto cancelled = estimateTempo (pulseFeatures (120.0, 60.0, 0.1), [] { return true; });
    EXPECT_TRUE (cancelled.cancelled);
    EXPECT_EQ (cancelled.bpm, 0.0);
}

TEST (RealFft, MatchesADirectTransform)
{
    for (int order : { 1, 2, 3, 6, 11 })
    {
        const int n = 1 << order;
        std::vector<float> x ((size_t)n);
        for (int i = 0; i < n; ++i)
            x[(size_t)i] = (float)std::sin (0.37 * i * i + 1.3) + (i % 3 == 0 ? 0.5f : -0.25f);
        std::vector<float> re ((size_t)n / 2 + 1), im ((size_t)n / 2 + 1), mag ((size_t)n / 2 + 1);
        beatgrid::RealFft fft (order);
        fft.forward (x.data(), re.data(), im.data());
        fft.magnitudes (x.data(), mag.data());
        for (int k = 0; k <= n / 2; ++k)
        {
            double dr = 0.0, di = 0.0;
            for (int i = 0; i < n; ++i)
            {
                dr += x[(size_t)i] * std::cos (2.0 * M_PI * k * i / n);
                di -= x[(size_t)i] * std::sin (2.0 * M_PI * k * i / n);
            }
            const double tolerance = 1e-4 * n;
            EXPECT_NEAR (re[(size_t)k], dr, tolerance) << order << " " << k;
            EXPECT_NEAR (im[(size_t)k], di, tolerance) << order << " " << k;
            EXPECT_NEAR (mag[(size_t)k], std::hypot (dr, di), tolerance) << order << " " << k;
        }
    }
}
