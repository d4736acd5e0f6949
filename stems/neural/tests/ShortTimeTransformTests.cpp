/*
 * Checks the short-time transforms against values that can be worked out by hand: the 4096-point
 * Hann window, a centred two-channel STFT, and a one-channel framing that starts before the
 * signal. Seeded noise goes through analysis and back through overlap-add, and has to match the
 * input to within 1e-5. Frames are 1024 samples apart in both schemes.
 */
#include "stems/neural/ShortTimeTransforms.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
using neural::Complex;

// Returns 2 * length floats in [-1, 1), the two channels alternating; a fixed seed repeats the
// same samples on each run.
std::vector<float> interleavedNoise (int length, unsigned seed)
{
    juce::Random random ((juce::int64)seed);
    std::vector<float> v (2 * (size_t)length);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

TEST (HannWindow, IsPeriodic)
{
    const auto& w = neural::hannWindow();
    ASSERT_EQ (w.size(), 4096u);
    EXPECT_EQ (w[0], 0.0f);
    // A window of period 4096 peaks exactly at 2048. A symmetric one would peak between 2047 and
    // 2048 and end on zero at 4095, which the last check rules out.
    EXPECT_FLOAT_EQ (w[2048], 1.0f);
    EXPECT_FLOAT_EQ (w[1024], 0.5f);
    EXPECT_FLOAT_EQ (w[1], w[4095]);
    EXPECT_GT (w[4095], 0.0f);
}

TEST (CentredStft, SeparatorLengthHasItsFramesAndRoundTrips)
{
    // 347136 is 339 hops of 1024, so there are 339 + 1 = 340 frames, and the envelope spans 339 *
    // 1024 + 4096 = 351232 positions.
    constexpr int L = 347136;
    neural::CentredStft stft (L);
    EXPECT_EQ (stft.frames(), 340);
    EXPECT_EQ (stft.envelope().size(), 351232u);

    const auto signal = interleavedNoise (L, 3);
    std::vector<Complex> spectrogram (stft.spectrogramSize());
    stft.forward (signal.data(), spectrogram.data());

    const int F = stft.frames();
    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < F; ++j)
        {
            // Values lie by channel, then bin, then frame. Bins 0 and 2048 of a real signal's
            // transform have no imaginary part.
            const auto at = [&] (int b)
            { return spectrogram[((size_t)c * neural::numBins + (size_t)b) * F + (size_t)j]; };
            ASSERT_EQ (at (0).imag(), 0.0f);
            ASSERT_EQ (at (2048).imag(), 0.0f);
        }
    }

    // Imaginary components on the real bins have no effect on the inverse.
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < F; ++j)
        {
            spectrogram[((size_t)c * neural::numBins + 0) * F + (size_t)j].imag (5.0f);
            spectrogram[((size_t)c * neural::numBins + 2048) * F + (size_t)j].imag (-3.0f);
        }

    // The 99 fill makes a sample that the inverse leaves unwritten show up as a large error.
    std::vector<float> back (2 * (size_t)L, 99.0f);
    stft.inverse (spectrogram.data(), back.data(), L);
    float worst = 0.0f;
    for (size_t i = 0; i < back.size(); ++i)
        worst = std::max (worst, std::abs (back[i] - signal[i]));
    EXPECT_LT (worst, 1e-5f);

    // Envelope positions at or below the floor get nothing.
    const auto& acc = stft.lastAccumulator();
    const auto& env = stft.envelope();
    for (size_t p = 0; p < env.size(); ++p)
    {
        if (env[p] <= 1e-8f)
        {
            ASSERT_EQ (acc[p], 0.0f) << p;
        }
    }
    EXPECT_EQ (acc[0], 0.0f);

    // A shorter output is the start of the same signal.
    std::vector<float> shorter (2 * 1000);
    stft.inverse (spectrogram.data(), shorter.data(), 1000);
    for (size_t i = 0; i < shorter.size(); ++i)
        ASSERT_NEAR (shorter[i], signal[i], 1e-5f);
}

TEST (CentredStft, ScalingIsOrthonormal)
{
    // A cosine on bin 64 over a whole frame: |X| = 0.25 x 4096 / 64 = 16 at the frame's middle.
    constexpr int L = 8192;
    neural::CentredStft stft (L);
    std::vector<float> signal (2 * (size_t)L);
    for (int i = 0; i < L; ++i)
        signal[2 * (size_t)i] = signal[2 * (size_t)i + 1] =
            (float)std::cos (2.0 * juce::MathConstants<double>::pi * 64.0 * i / 4096.0);
    std::vector<Complex> spectrogram (stft.spectrogramSize());
    stft.forward (signal.data(), spectrogram.data());
    const int F = stft.frames();
    EXPECT_EQ (F, 9);
    // Frame 4 is centred on 4 * 1024 = 4096, so it covers 2048 to 6143 and touches no padding. A
    // Hann window spreads this tone no further than the neighbouring bins, so bin 100 stays near
    // zero.
    EXPECT_NEAR (std::abs (spectrogram[(size_t)64 * F + 4]), 16.0f, 1e-3f);
    EXPECT_NEAR (std::abs (spectrogram[(size_t)100 * F + 4]), 0.0f, 1e-3f);
}

TEST (OffsetFraming, FrameCountsAndCoverage)
{
    struct Case
    {
        std::int64_t samples, frames;
    };
    // The count is the length in hops, rounded up, plus 3: 1025 samples need 2 + 3 = 5 frames and
    // 44100 need 44 + 3 = 47.
    for (const auto& c : { Case{ 1, 4 }, Case{ 1024, 4 }, Case{ 1025, 5 }, Case{ 44100, 47 } })
        EXPECT_EQ (neural::offsetFrameCount (c.samples), c.frames) << c.samples;

    // Every position is covered by four frames: the envelope is sum w^2 over four phases = 1.5.
    const auto envelope = neural::offsetEnvelope (5000);
    for (size_t p = 0; p < envelope.size(); ++p)
        ASSERT_NEAR (envelope[p], 1.5f, 1e-5f) << p;
}

TEST (OffsetFraming, AnalysisAndOverlapAddReproduceTheSignal)
{
    for (const int n : { 1, 1000, 5000 })
    {
        SCOPED_TRACE (n);
        const auto noise = interleavedNoise (n, 11);
        // Frames are added into out, so it must start at zero. Reading and adding together weight
        // a sample by the squared window, which the division by the envelope takes out again.
        std::vector<float> x ((size_t)n), out ((size_t)n, 0.0f);
        for (int i = 0; i < n; ++i)
            x[(size_t)i] = noise[2 * (size_t)i];
        neural::RealFft4096 fft;
        std::vector<float> frame (4096);
        std::vector<Complex> bins (neural::numBins);
        for (std::int64_t j = 0; j < neural::offsetFrameCount (n); ++j)
        {
            neural::readOffsetFrame (x.data(), n, j, frame.data());
            fft.forward (frame.data(), bins.data());
            fft.inverse (bins.data(), frame.data());
            neural::addOffsetFrame (out.data(), n, j, frame.data());
        }
        const auto envelope = neural::offsetEnvelope (n);
        for (int p = 0; p < n; ++p)
            ASSERT_NEAR (out[(size_t)p] / std::max (envelope[(size_t)p], 1e-8f), x[(size_t)p], 1e-5f) << p;
    }
}
} // namespace
