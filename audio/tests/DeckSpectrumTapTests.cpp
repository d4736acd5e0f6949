/*
 * Feeds sine tones and silence into a spectrum tap and checks the frames it returns. Samples
 * pushed into the tap wait in a fifo until readBands takes them out, analyses the newest window
 * and fills a frame with 96 band levels, their maximum and three group averages. Most tests drive
 * the tap directly, without an audio device; the last one goes through the engine and a test
 * device. Expected bands come from a formula of the tests' own rather than from the tap.
 */
#include "audio/AudioEngine.h"
#include "audio/DeckSpectrumTap.h"
#include "audio/tests/ToneTrack.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int numBands = DeckSpectrumTap::numBands;

std::vector<float> sine (double frequency, double rate, int count, float amplitude = 0.25f)
{
    std::vector<float> s ((size_t)count);
    for (int i = 0; i < count; ++i)
        s[(size_t)i] =
            amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
    return s;
}

void push (DeckSpectrumTap& tap, const std::vector<float>& mono)
{
    tap.push (mono.data(), mono.data(), (int)mono.size());
}

// The band a frequency falls in: 96 equal steps of the logarithm from 30 Hz to the top.
int bandOf (double frequency, double rate)
{
    // At 44100 Hz, 0.475 * rate would be 20947 Hz, so the cap of 20000 applies. 1000 Hz then gives
    // 96 * 3.507 / 6.502 = 51.8, band 51. Nothing is clamped: the frequency has to lie from 30 Hz
    // to below the top, or the result is no valid index.
    const double top = std::min (0.475 * rate, 20000.0);
    return (int)std::floor (numBands * std::log (frequency / 30.0) / std::log (top / 30.0));
}

// On a tie the lowest band wins, which happens when narrow neighbours share a bin.
int loudestBand (const DeckSpectrumFrame& frame)
{
    int best = 0;
    for (int k = 1; k < numBands; ++k)
        if (frame.bands[(size_t)k] > frame.bands[(size_t)best])
            best = k;
    return best;
}
} // namespace

TEST (DeckSpectrumTap, BandsCoverThirtyHertzToTheCappedTopWithoutBinZero)
{
    struct Case
    {
        double rate;
        // For example 20000 * 2048 / 44100 = 928.8, so 929. A rate of 0 has to give the same bins
        // as 44100.
        int topEndBin; // ceil (top Hz * 2048 / rate)
    };
    // 44.1 and 48 kHz: the top is capped at 20 kHz; 32 kHz: 0.475 * 32000 = 15200 Hz.
    for (const auto c :
         { Case{ 44100.0, 929 }, Case{ 48000.0, 854 }, Case{ 32000.0, 973 }, Case{ 0.0, 929 } })
    {
        SCOPED_TRACE (c.rate);
        auto tap = std::make_unique<DeckSpectrumTap>();
        tap->prepare (c.rate);
        EXPECT_EQ (tap->getEndBin (numBands - 1), c.topEndBin);
        EXPECT_EQ (tap->getFirstBin (0), 1); // 30 Hz is below the first bin
        int groupChanges = 0;
        for (int k = 0; k < numBands; ++k)
        {
            EXPECT_GE (tap->getFirstBin (k), 1);
            EXPECT_GT (tap->getEndBin (k), tap->getFirstBin (k)); // narrow low bands keep one bin
            // The end bin is exclusive, and a real FFT of 2048 samples has 1025 bins, 0 to 1024.
            EXPECT_LE (tap->getEndBin (k), 1025);
            if (k > 0)
            {
                EXPECT_GE (tap->getFirstBin (k), tap->getFirstBin (k - 1));
                EXPECT_GE ((int)tap->getGroup (k), (int)tap->getGroup (k - 1));
                // Groups never step back, so exactly two changes mean three unbroken runs: low,
                // mid, high.
                groupChanges += tap->getGroup (k) != tap->getGroup (k - 1) ? 1 : 0;
            }
        }
        EXPECT_EQ (groupChanges, 2);
        EXPECT_EQ (tap->getGroup (0), DeckSpectrumTap::lowGroup);
        EXPECT_EQ (tap->getGroup (numBands - 1), DeckSpectrumTap::highGroup);
        // bandOf has no fallback for a rate of 0, so the rate the tap falls back to is passed
        // instead.
        EXPECT_EQ (tap->getGroup (bandOf (1000.0, c.rate > 0.0 ? c.rate : 44100.0)),
                   DeckSpectrumTap::midGroup);
    }
}

TEST (DeckSpectrumTap, TonesLandInTheirBandAt44And48Kilohertz)
{
    auto tap = std::make_unique<DeckSpectrumTap>();
    for (const double rate : { 44100.0, 48000.0 })
        for (const double nominal : { 100.0, 440.0, 1000.0, 3000.0, 8000.0, 15000.0 })
        {
            // On the centre of an FFT bin: the low bands are narrower than a bin, and a tone between
            // two bins peaks in whichever is nearer, which may belong to the next band.
            const double binHz = rate / DeckSpectrumTap::fftSize;
            // At 44100 Hz a bin is 21.53 Hz wide: 440 Hz lies at 20.43 bins and becomes bin 20,
            // 430.7 Hz.
            const double hz = std::round (nominal / binHz) * binHz;
            SCOPED_TRACE (juce::String (rate) + " Hz rate, tone " + juce::String (hz));
            // Also clears the previous tone, so one tap serves all cases.
            tap->prepare (rate);
            push (*tap, sine (hz, rate, 4096));
            DeckSpectrumFrame frame;
            ASSERT_TRUE (tap->readBands (frame, 0.0f));

            const int expected = bandOf (hz, rate);
            // Neighbours narrower than a bin share the loudest bin.
            EXPECT_NEAR (frame.bands[(size_t)expected], frame.maximum, 1e-6f);
            EXPECT_GT (frame.maximum, 0.7f); // -12 dB reads (72 - 12) / 66
            // Twelve bands span a factor of about 2.25 in frequency, which leaves room for leakage
            // around the tone. Farther away a band has to be 0.3 lower, about 20 dB on a scale
            // where 66 dB make 1.
            for (int k = 0; k < numBands; ++k)
                EXPECT_TRUE (std::abs (k - expected) <= 12 || frame.bands[(size_t)k] < frame.maximum - 0.3f)
                    << "band " << k << " reads " << frame.bands[(size_t)k];

            const auto group = tap->getGroup (expected);
            const float groupLevel = group == DeckSpectrumTap::lowGroup
                                         ? frame.low
                                         : (group == DeckSpectrumTap::midGroup ? frame.mid : frame.high);
            EXPECT_GT (groupLevel, 0.0f);
        }

    // A loud low tone raises the low average above the high one.
    tap->prepare (44100.0);
    push (*tap, sine (100.0, 44100.0, 2048));
    DeckSpectrumFrame frame;
    ASSERT_TRUE (tap->readBands (frame, 0.0f));
    EXPECT_GT (frame.low, frame.high + 0.2f);
    // 100 Hz is not moved to a bin centre here, so the loudest band may be a few away from the
    // computed one.
    EXPECT_LE (std::abs (loudestBand (frame) - bandOf (100.0, 44100.0)), 4);
}

TEST (DeckSpectrumTap, NothingIsShownBeforeAFullWindowArrived)
{
    auto tap = std::make_unique<DeckSpectrumTap>();
    tap->prepare (44100.0);
    const auto tone = sine (1000.0, 44100.0, 2048);
    DeckSpectrumFrame frame;
    // Values no reading would give: the zeros below prove that readBands clears the frame even
    // when it returns false.
    frame.maximum = 5.0f;
    frame.bands.fill (5.0f);

    tap->push (nullptr, tone.data(), 2048); // no left channel: nothing
    tap->push (tone.data(), tone.data(), 0);
    // One sample short of a window. Had either call before it counted, the read below would
    // succeed.
    tap->push (tone.data(), tone.data(), 2047);
    EXPECT_FALSE (tap->readBands (frame, 0.5f));
    for (const float b : frame.bands)
        ASSERT_EQ (b, 0.0f);
    EXPECT_EQ (frame.maximum, 0.0f);

    // This single sample completes the 2048, so the failed read must have kept the 2047 before it.
    tap->push (tone.data() + 2047, nullptr, 1); // the right channel defaults to the left
    EXPECT_TRUE (tap->readBands (frame, 0.0f));
    EXPECT_GT (frame.maximum, 0.5f);

    // prepare starts over.
    tap->prepare (48000.0);
    // A full window had arrived before prepare, so the read can fail only if those samples were
    // forgotten.
    tap->push (tone.data(), tone.data(), 2047);
    EXPECT_FALSE (tap->readBands (frame, 0.0f));
    EXPECT_EQ (frame.maximum, 0.0f);
}

TEST (DeckSpectrumTap, SmoothingSetsHowFastBandsRiseAndFall)
{
    constexpr double rate = 44100.0;
    const auto tone = sine (1000.0, rate, 2048);
    const std::vector<float> silence (2048, 0.0f);
    const int band = bandOf (1000.0, rate);

    // The unsmoothed level of the tone.
    auto reference = std::make_unique<DeckSpectrumTap>();
    DeckSpectrumFrame frame;
    // Without a prepare call the tap works as if at 44100 Hz, the rate the tone and its band are
    // computed for.
    push (*reference, tone);
    ASSERT_TRUE (reference->readBands (frame, 0.0f));
    const float v = frame.bands[(size_t)band];
    ASSERT_GT (v, 0.5f);
    ASSERT_LT (v, 1.0f);

    struct Case
    {
        // The share of the distance to the new level covered by one read, upwards and downwards.
        // The rows fit rise = 1 - 0.82 * smoothing and fall = 0.42 * (1 - smoothing), but at least
        // 0.025. Smoothing is limited to 0 to 0.95: 3 acts like 0.95 and -1 like 0.
        float smoothing, rise, fall;
    };
    for (const auto c :
         { Case{ 0.95f, 0.221f, 0.025f }, Case{ 0.0f, 1.0f, 0.42f }, Case{ 3.0f, 0.221f, 0.025f },
           Case{ -1.0f, 1.0f, 0.42f }, Case{ 0.5f, 0.59f, 0.21f } })
    {
        SCOPED_TRACE (c.smoothing);
        auto tap = std::make_unique<DeckSpectrumTap>();
        push (*tap, tone);
        ASSERT_TRUE (tap->readBands (frame, c.smoothing));
        const float risen = frame.bands[(size_t)band];
        EXPECT_NEAR (risen, v * c.rise, 1e-4f);

        // A whole window of silence pushes the tone out, so the band falls towards 0. With
        // smoothing 0.5 and v = 0.9 it rises to 0.531, falls to 0.419 and then decays to 0.378.
        push (*tap, silence);
        ASSERT_TRUE (tap->readBands (frame, c.smoothing));
        EXPECT_NEAR (frame.bands[(size_t)band], risen * (1.0f - c.fall), 1e-4f);

        // No new samples: a plain decay, whatever the smoothing.
        const float before = frame.bands[(size_t)band];
        ASSERT_TRUE (tap->readBands (frame, c.smoothing));
        EXPECT_NEAR (frame.bands[(size_t)band], before * 0.9f, 1e-6f);
    }
}

TEST (DeckSpectrumTap, AFullFifoDropsWhatDoesNotFit)
{
    constexpr double rate = 44100.0;
    auto tap = std::make_unique<DeckSpectrumTap>();
    push (*tap, sine (500.0, rate, 8191));  // one slot stays free
    // The fifo keeps what it already holds instead of overwriting the oldest samples, so the next
    // read still finds the 500 Hz tone.
    push (*tap, sine (6000.0, rate, 4096)); // dropped
    DeckSpectrumFrame frame;
    ASSERT_TRUE (tap->readBands (frame, 0.0f));
    EXPECT_NEAR (frame.bands[(size_t)bandOf (500.0, rate)], frame.maximum, 1e-6f);
    EXPECT_LT (frame.bands[(size_t)bandOf (6000.0, rate)], 0.2f);

    // Room again after the read: the newest window is analysed.
    push (*tap, sine (6000.0, rate, 4096));
    // The previous read emptied the fifo, so all 4096 samples fit, and they fill the 2048 sample
    // window without a trace of the old tone.
    ASSERT_TRUE (tap->readBands (frame, 0.0f));
    EXPECT_NEAR (frame.bands[(size_t)bandOf (6000.0, rate)], frame.maximum, 1e-6f);
}

TEST (DeckSpectrumTap, TheEngineFeedsAPlayingDecksTapOnlyWhileItIsSwitchedOn)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256, 48000.0 });
    ASSERT_NE (device, nullptr);
    auto& deck = engine.getDeck (2);
    deck.installTrack (kelvotest::makeToneTrack (2.0, 2000.0, 0.4f, 48000.0));
    deck.togglePlay();

    DeckSpectrumFrame frame;
    for (int b = 0; b < 20; ++b)
        device->process (256);
    // The deck has played 20 * 256 = 5120 samples, more than two windows, so only the switch can
    // explain the empty tap.
    EXPECT_FALSE (deck.getSpectrumTap().readBands (frame, 0.0f));

    deck.controls.spectrumTapOn = true;
    for (int b = 0; b < 20; ++b)
        device->process (256);
    ASSERT_TRUE (deck.getSpectrumTap().readBands (frame, 0.0f));
    EXPECT_NEAR (frame.bands[(size_t)bandOf (2000.0, 48000.0)], frame.maximum, 1e-6f);
    EXPECT_GT (frame.maximum, 0.7f);
    // Deck 1 has no track and its tap was never switched on: the samples of deck 2 must not end up
    // there.
    EXPECT_FALSE (engine.getDeck (1).getSpectrumTap().readBands (frame, 0.0f));
}
