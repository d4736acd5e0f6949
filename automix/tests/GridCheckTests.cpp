#include "automix/GridCheck.h"
#include "automix/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace automix;

namespace
{
// A flat peak envelope (no autocorrelation estimate) and an onset list with a fixed interval.
std::shared_ptr<WaveformData> onsetWave (double firstOnset, double interval, int count)
{
    auto w = kelvotest::makeWave (std::vector<kelvotest::BarEnvelope> (10, { 100, 0, 0, 0 }), 100, 86.0);
    for (int i = 0; i < count; ++i)
        w->kickTimes.push_back ((float)(firstOnset + i * interval));
    return w;
}
} // namespace

TEST (GridCheck, AgreementInTempoAndPhase)
{
    // Stored 128 BPM from 0.100 s; onsets every 0.234 s (256.4 BPM, halved to 128.2) from
    // 0.112 s: tempi 0.16 % apart, phases 12 ms: confirmed. From 0.130 s (30 ms): not.
    const auto agree = onsetWave (0.112, 0.234, 12);
    const auto candidates = gridCandidates (agree.get(), 128.0, 0.100);
    ASSERT_EQ (candidates.size(), 2u);
    EXPECT_NEAR (candidates[1].bpm, 60.0 / 0.234 / 2.0, 1e-3);
    EXPECT_TRUE (gridsAgree (candidates, 25.0, 0.5));
    EXPECT_TRUE (storedGridConfirmed (agree.get(), 128.0, 0.100));
    EXPECT_FALSE (storedGridConfirmed (onsetWave (0.130, 0.234, 12).get(), 128.0, 0.100));

    // Phases compare modulo the beat: a first onset 40 beats later still agrees.
    EXPECT_TRUE (
        gridsAgree ({ { 128.0, 0.100, 1.5 }, { 128.2, 0.112 + 40 * 60.0 / 128.0, 1.0 } }, 25.0, 0.5));
    // Tempo folded over octaves; 1 % apart is too far.
    EXPECT_TRUE (gridsAgree ({ { 128.0, 0.1, 1.5 }, { 64.0, 0.1, 1.0 } }, 25.0, 0.5));
    EXPECT_FALSE (gridsAgree ({ { 128.0, 0.1, 1.5 }, { 129.3, 0.1, 1.0 } }, 25.0, 0.5));
    // Phases either side of the beat's wrap point are close.
    EXPECT_TRUE (gridsAgree ({ { 120.0, 0.495, 1.5 }, { 120.0, 0.005, 1.0 } }, 25.0, 0.5));
    // A single usable candidate never agrees; unusable ones are left out.
    EXPECT_FALSE (gridsAgree ({ { 128.0, 0.1, 1.5 } }, 25.0, 0.5));
    EXPECT_FALSE (gridsAgree ({ { 128.0, 0.1, 1.5 }, { NAN, 0.1, 1.0 }, { 128.0, 0.1, 0.0 } }, 25.0, 0.5));
    EXPECT_FALSE (gridsAgree ({}, 25.0, 0.5));

    // Only the stored grid survives: no onsets, a flat envelope.
    EXPECT_FALSE (storedGridConfirmed (onsetWave (0.1, 0.234, 0).get(), 128.0, 0.1));
    // Onset intervals of 5 ms give no candidate.
    EXPECT_EQ (gridCandidates (onsetWave (0.1, 0.005, 20).get(), 128.0, 0.1).size(), 1u);
    EXPECT_TRUE (gridCandidates (nullptr, 128.0, 0.1).empty());
    EXPECT_TRUE (gridCandidates (agree.get(), 0.0, 0.1).empty());
}

TEST (GridCheck, EnvelopeTempoEstimate)
{
    // Pulses every 50 frames at 100 frames per second, from frame 7: 120 BPM, phase 0.07 s.
    std::vector<float> env (2000, 0.0f);
    for (size_t i = 7; i < env.size(); i += 50)
        env[i] = 1.0f;
    const auto t = estimateTempo (env, 100.0, 70.0, 180.0);
    EXPECT_DOUBLE_EQ (t.bpm, 120.0);
    EXPECT_DOUBLE_EQ (t.phase, 0.07);

    EXPECT_EQ (estimateTempo (std::vector<float> (15, 1.0f), 100.0, 70.0, 180.0).bpm, 0.0);
    EXPECT_EQ (estimateTempo (std::vector<float> (2000, 1.0f), 100.0, 70.0, 180.0).bpm, 0.0); // no energy
    EXPECT_EQ (estimateTempo (env, 0.0, 70.0, 180.0).bpm, 0.0);
    EXPECT_EQ (estimateTempo (env, 100.0, 180.0, 70.0).bpm, 0.0);
    const std::vector<float> shortEnv (env.begin(), env.begin() + 80); // the longest lag (86) does not fit
    EXPECT_EQ (estimateTempo (shortEnv, 100.0, 70.0, 180.0).bpm, 0.0);

    // The estimate joins the candidates through the peak envelope's rises.
    auto w = kelvotest::makeWave (std::vector<kelvotest::BarEnvelope> (1, { 10, 0, 0, 0 }), 2000, 100.0);
    for (size_t i = 7; i < w->overviewPeak.size(); i += 50)
        w->overviewPeak[i] = 200;
    const auto c = gridCandidates (w.get(), 120.0, 0.07);
    ASSERT_EQ (c.size(), 2u);
    EXPECT_DOUBLE_EQ (c[1].bpm, 120.0);
    EXPECT_TRUE (storedGridConfirmed (w.get(), 120.0, 0.07));
    EXPECT_FALSE (storedGridConfirmed (w.get(), 120.0, 0.17));
}
