// Where the grid puts the beats against the true onsets of generated tracks: a click on every
// beat over a tone, and kicks with soft, filtered and plain attacks. Every beat of a grid that sits early
// or late moves quantised cues, sync and the beat-phase meter by the same amount, and two tracks
// with different attacks then drift apart under sync.

#include "analysis/AnalysisEngine.h"
#include "analysis/beatgrid/AttackAlignment.h"
#include "testing/BeatClicks.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double seconds = 40.0;
constexpr double firstOnset = 0.4839; // the first event's start, off the analysis frames
constexpr double meanTolerance = 0.005;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

enum class Attack
{
    sharpClick,   // a 1.5 kHz click that decays in 5 ms
    softKick,     // a falling sine that rises over 6 ms
    filteredKick, // a hard kick through a low-pass at 120 Hz
    houseKick     // a 55 Hz sine that starts at full level wherever its cycle is, over a little noise
};

const char* nameOf (Attack a)
{
    switch (a)
    {
    case Attack::sharpClick:
        return "sharp click";
    case Attack::softKick:
        return "soft kick";
    case Attack::filteredKick:
        return "filtered kick";
    case Attack::houseKick:
        return "house kick";
    }
    return "";
}

// One event, starting at sample 0.
std::vector<float> event (Attack attack)
{
    std::vector<float> e ((size_t)(0.25 * rate), 0.0f);
    if (attack == Attack::sharpClick)
    {
        for (size_t i = 0; i < (size_t)(0.04 * rate); ++i)
        {
            const double x = (double)i / rate;
            e[i] = (float)(0.8 * std::exp (-x / 0.005) * std::sin (twoPi * 1500.0 * x));
        }
        return e;
    }
    if (attack == Attack::houseKick)
        return e; // made in place: its cycle runs on from the track's start
    const double rise = attack == Attack::softKick ? 0.006 : 0.0005;
    double phase = 0.0;
    for (size_t i = 0; i < e.size(); ++i)
    {
        const double x = (double)i / rate;
        const double hz = 50.0 + 100.0 * std::exp (-x / 0.03);
        phase += twoPi * hz / rate;
        const double envelope = std::min (x / rise, 1.0) * std::exp (-x / 0.12);
        e[i] = (float)(0.9 * envelope * std::sin (phase));
    }
    if (attack == Attack::filteredKick)
    {
        // Two one-pole low-passes in a row.
        const double a = std::exp (-twoPi * 120.0 / rate);
        double y1 = 0.0, y2 = 0.0;
        for (auto& v : e)
        {
            y1 = (1.0 - a) * v + a * y1;
            y2 = (1.0 - a) * y1 + a * y2;
            v = (float)(2.0 * y2);
        }
    }
    return e;
}

struct Track
{
    std::vector<float> samples;
    std::vector<double> onsets;
};

// Events on every beat from firstOnset, over a quiet tone that changes every half bar.
Track makeTrack (Attack attack, double bpm)
{
    Track track;
    track.samples.assign ((size_t)(seconds * rate), 0.0f);
    const double period = 60.0 / bpm;
    for (size_t i = 0; i < track.samples.size(); ++i)
    {
        const double t = (double)i / rate;
        const bool first = std::fmod (t, 4.0 * period) < 2.0 * period;
        track.samples[i] = (float)(0.1 * std::sin (twoPi * (first ? 440.0 : 660.0) * t));
    }
    const auto one = event (attack);
    juce::Random noise (7);
    for (double t = firstOnset; t + 0.25 < seconds; t += period)
    {
        track.onsets.push_back (t);
        if (attack == Attack::houseKick)
        {
            const auto start = (size_t)std::lround (t * rate);
            for (size_t i = 0; i < (size_t)(period * rate) && start + i < track.samples.size(); ++i)
            {
                const double x = (double)i / rate, at = (double)(start + i) / rate;
                track.samples[start + i] +=
                    (float)(0.6 * std::sin (twoPi * 55.0 * at) * std::exp (-10.0 * x) +
                            0.05 * (noise.nextDouble() - 0.5));
            }
            continue;
        }
        const auto start = (size_t)std::lround (t * rate);
        for (size_t i = 0; i < one.size(); ++i)
            track.samples[start + i] += one[i];
    }
    return track;
}

// Mean of (grid beat - true onset) over the onsets, each against its nearest grid beat.
double meanOffset (const std::vector<double>& onsets, double firstBeat, double bpm)
{
    const double period = 60.0 / bpm;
    double sum = 0.0;
    for (const double t : onsets)
    {
        const double beat = firstBeat + std::round ((t - firstBeat) / period) * period;
        sum += beat - t;
    }
    return sum / (double)onsets.size();
}
} // namespace

TEST (BeatOnsets, TheGridSitsOnTheOnsetsForEveryKindOfAttack)
{
    const Attack attacks[] = { Attack::sharpClick, Attack::softKick, Attack::filteredKick,
                               Attack::houseKick };
    const double tempos[] = { 122.0, 124.0, 126.0, 128.0 };
    const auto folder = kelvotest::freshFolder ("beat-onsets");
    for (const auto attack : attacks)
        for (const double bpm : tempos)
        {
            SCOPED_TRACE (testing::Message() << nameOf (attack) << " at " << bpm << " BPM");
            const auto track = makeTrack (attack, bpm);

            const auto file = kelvotest::writeWav (folder.getChildFile ("t.wav"), track.samples, rate);
            const auto result = AnalysisEngine::analyseFile (kelvotest::basicFormats(), file, {}, {});
            ASSERT_TRUE (result.ok) << result.error;
            ASSERT_NEAR (result.bpm, bpm, 0.05);
            const double stored = meanOffset (track.onsets, result.firstBeat, result.bpm);

            std::printf ("%-14s %5.1f BPM: beats %+5.1f ms from the onsets\n", nameOf (attack), bpm,
                         1000.0 * stored);
            EXPECT_NEAR (stored, 0.0, meanTolerance);
            // The downbeat is one of the grid's beats.
            if (result.firstDownbeat >= 0.0)
                EXPECT_NEAR (std::remainder (result.firstDownbeat - result.firstBeat, 60.0 / result.bpm), 0.0,
                             1e-6);
        }
}

// The alignment step alone, at the tracker's rate: it finds where clicks sit against a grid that
// is off by a known amount, and keeps out of the way where the beats have no attack or the attacks
// do not agree.
TEST (BeatOnsets, AttacksAreFoundOnlyWhereEnoughBeatsAgree)
{
    constexpr double trackerRate = 22050.0, bpm = 125.0, clickAt = 0.3;
    const double period = 60.0 / bpm;
    const auto clicks = [&] (double jitter, double length)
    {
        auto buffer = kelvotest::makeBeatClicks (length, bpm, clickAt, trackerRate);
        std::vector<float> mono (buffer.getReadPointer (0),
                                 buffer.getReadPointer (0) + buffer.getNumSamples());
        if (jitter > 0.0)
        {
            // Each click moved by up to jitter either way.
            std::vector<float> moved (mono.size(), 0.0f);
            juce::Random r (3);
            const auto clickLength = (size_t)(0.04 * trackerRate);
            for (double t = clickAt; t + 0.1 < length; t += period)
            {
                const auto from = (size_t)std::lround (t * trackerRate);
                const auto to =
                    (size_t)std::lround ((t + jitter * (2.0 * r.nextDouble() - 1.0)) * trackerRate);
                for (size_t i = 0; i < clickLength && to + i < moved.size(); ++i)
                    moved[to + i] = mono[from + i];
            }
            mono.swap (moved);
        }
        return mono;
    };
    auto damaged = clicks (0.0, 30.0);
    for (size_t i = 0; i < damaged.size(); i += 997)
        damaged[i] =
            i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    std::vector<float> tone ((size_t)(30.0 * trackerRate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * (float)std::sin (twoPi * 220.0 * (double)i / trackerRate);

    const struct
    {
        const char* what;
        std::vector<float> signal;
        double gridOff; // the grid's phase minus the clicks'
        bool found;
    } cases[] = {
        { "grid 20 ms early", clicks (0.0, 30.0), -0.020, true },
        { "grid 35 ms late", clicks (0.0, 30.0), 0.035, true },
        { "grid on the clicks", clicks (0.0, 30.0), 0.0, true },
        { "a tone without attacks", tone, 0.0, false },
        { "attacks scattered by 30 ms", clicks (0.030, 30.0), 0.0, false },
        { "too few beats", clicks (0.0, 8.0), -0.020, false },
        // Windows with a sample that is not a number count as silent; the rest still agree.
        { "samples that are not numbers", damaged, -0.020, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto a = beatgrid::alignToAttacks (c.signal.data(), (int)c.signal.size(), trackerRate,
                                                 clickAt + c.gridOff, bpm);
        EXPECT_EQ (a.found, c.found);
        if (c.found)
        {
            EXPECT_NEAR (a.offset, -c.gridOff, 0.002);
            EXPECT_GE (a.beats, 16);
        }
        else
            EXPECT_EQ (a.offset, 0.0);
    }
}
