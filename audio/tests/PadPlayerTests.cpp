/*
 * Drives PadPlayer without an audio device: a test loads generated samples, presses pads, renders
 * a block and then inspects the output or the pads' state. Constant samples let gains, fades and
 * pan be read straight off single output values, while sines serve where frequency or filtering is
 * measured. The fixture shares one player at full volume and centre pan; tests that vary pitch,
 * pan or tone build a fresh player per case, so no voice or setting carries over.
 */
#include "audio/PadPlayer.h"
#include "audio/tests/SignalTools.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double rate = 44100.0;

PadPlayer::Sample constantSample (int frames, float value, int channels = 2)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b->getWritePointer (ch), value, frames);
    return b;
}

// Mono at amplitude 0.5, so at centre pan a channel is expected to carry 0.5 * 0.7071, about
// 0.354.
PadPlayer::Sample sineSample (int frames, double frequency, double sampleRate)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (1, frames);
    for (int i = 0; i < frames; ++i)
        b->setSample (
            0, i, 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
    return b;
}

struct PadFixture : ::testing::Test
{
    PadPlayer pads;
    std::vector<float> left, right;

    void SetUp() override
    {
        pads.prepare (rate);
        pads.volume = 1.0f;
    }

    void render (int n)
    {
        // Zeroed on each call, so an earlier block can't leak into the values checked.
        left.assign ((size_t)n, 0.0f);
        right.assign ((size_t)n, 0.0f);
        pads.render (left.data(), right.data(), n);
    }
};
} // namespace

TEST_F (PadFixture, ThreeHundredEventsInOneBlockKeepTheFirst255)
{
    // A slot is bank * 16 + pad: slot 50 is bank 3, pad 2.
    for (int s = 0; s < PadPlayer::numSlots; ++s)
        pads.setSample (s / 16, s % 16, constantSample (10000, 0.01f), rate);
    // Event i presses slot i / 5: the first 255 events reach slots 0..50.
    for (int i = 0; i < 300; ++i)
        pads.postEvent ({ 0, i / 5 });
    render (64);
    for (int s = 0; s < 60; ++s)
    {
        pads.bank = s / 16;
        EXPECT_EQ (pads.isPadActive (s % 16), s <= 50) << "slot " << s;
    }
}

TEST_F (PadFixture, PressAndReleaseInOneBlockFadeOverFifteenMilliseconds)
{
    pads.setSample (0, 3, constantSample (44100, 1.0f), rate);
    pads.pressPad (3);
    pads.releasePad (3);
    render (1024);
    const float centre = 0.70710677f;
    EXPECT_NEAR (left[0], centre, 1e-4f);
    // 0.015 * 44100 is 661.5, rounded up to 662: sample 331 is then about half way down and sample
    // 663 is past the end.
    const int fade = (int)std::ceil (0.015 * rate);
    EXPECT_NEAR (left[(size_t)fade / 2], centre * 0.5f, 0.01f);
    EXPECT_EQ (left[(size_t)fade + 1], 0.0f);
    EXPECT_FALSE (pads.isPadActive (3));
}

TEST_F (PadFixture, EmptyOneFrameAndOutOfRangePadsStaySilent)
{
    pads.setSample (0, 0, constantSample (1, 1.0f), rate);
    pads.setSample (0, 16, constantSample (100, 1.0f), rate); // pad out of range: ignored
    pads.setSample (4, 0, constantSample (100, 1.0f), rate);  // bank out of range: ignored
    EXPECT_TRUE (pads.hasSample (0, 0));
    EXPECT_FALSE (pads.hasSample (0, 16));
    EXPECT_FALSE (pads.hasSample (4, 0));
    for (int pad : { 0, 1, 16, -1 })
        pads.pressPad (pad);
    // Slots run from 0 to 63, so 64 is the first one beyond the last bank.
    pads.postEvent ({ 0, 64 });
    render (256);
    EXPECT_EQ (kelvotest::rms (left.data(), 256), 0.0f);
    EXPECT_FALSE (pads.isPadActive (0));
}

TEST_F (PadFixture, PlaybackRateFollowsSampleRateAndPitch)
{
    struct Case
    {
        float semitones;
        double expectedHz;
        double expectedSeconds;
    };
    const double recordedHz = 441.0;
    for (const auto c : { Case{ 0.0f, recordedHz, 1.0 }, Case{ 12.0f, 2 * recordedHz, 0.5 },
                          Case{ -12.0f, recordedHz / 2, 2.0 } })
    {
        SCOPED_TRACE (c.semitones);
        PadPlayer p;
        p.prepare (rate);
        p.volume = 1.0f;
        p.pitch = c.semitones;
        // Half the output rate, so unpitched playback advances half a frame per output sample; an
        // octave up advances a whole frame and ends after 22050 output samples, half a second.
        p.setSample (0, 0, sineSample (22050, recordedHz, 22050.0), 22050.0); // 1 s at 22050 Hz
        p.pressPad (0);
        std::vector<float> l ((size_t)rate * 3), r ((size_t)rate * 3);
        p.render (l.data(), r.data(), (int)l.size());
        const int window = 4410;
        EXPECT_NEAR (kelvotest::toneMagnitude (l.data(), window, c.expectedHz, rate), 0.5f * 0.7071f, 0.02f);
        // A probe half as high again must find almost nothing, so the tone sits at the expected
        // pitch rather than merely being loud.
        EXPECT_LT (kelvotest::toneMagnitude (l.data(), window, c.expectedHz * 1.5, rate), 0.02f);
        const int endedAt = (int)(c.expectedSeconds * rate);
        EXPECT_GT (kelvotest::rms (l.data() + endedAt - window, window), 0.1f);
        // The four samples allow for a slightly late end; the window before the end must still
        // sound, so ending early fails too.
        EXPECT_EQ (kelvotest::rms (l.data() + endedAt + 4, window), 0.0f);
    }
}

TEST_F (PadFixture, PanLaw)
{
    struct Case
    {
        float pan, left, right;
    };
    // Left and right gains squared add up to 1 at each position, and -3 must act like -1, the end
    // of the range.
    for (const auto c : { Case{ -1.0f, 1.0f, 0.0f }, Case{ 0.0f, 0.70710677f, 0.70710677f },
                          Case{ 1.0f, 0.0f, 1.0f }, Case{ -3.0f, 1.0f, 0.0f } })
    {
        PadPlayer p;
        p.prepare (rate);
        p.volume = 1.0f;
        p.pan = c.pan;
        p.setSample (0, 0, constantSample (1000, 1.0f), rate);
        p.pressPad (0);
        float l = 0.0f, r = 0.0f;
        // A single frame is enough because a pressed pad starts at full gain, without a fade-in.
        p.render (&l, &r, 1);
        EXPECT_NEAR (l, c.left, 1e-6f) << c.pan;
        EXPECT_NEAR (r, c.right, 1e-6f) << c.pan;
    }
}

TEST_F (PadFixture, ToneOpenLeavesTheSoundToneZeroIsAFortyHertzLowPass)
{
    for (float t : { 1.0f, 0.0f })
    {
        PadPlayer p;
        p.prepare (rate);
        p.volume = 1.0f;
        p.tone = t;
        p.setSample (0, 0, sineSample (44100, 1000.0, rate), rate);
        p.pressPad (0);
        std::vector<float> l (8820), r (8820);
        p.render (l.data(), r.data(), (int)l.size());
        // Skips the first 0.1 s so the filter's start-up has died away; the 4410 samples measured
        // hold exactly 100 cycles of 1 kHz.
        const float magnitude = kelvotest::toneMagnitude (l.data() + 4410, 4410, 1000.0, rate);
        if (t == 1.0f)
            EXPECT_NEAR (magnitude, 0.5f * 0.70710677f, 1e-3f);
        else
            // A second-order low-pass at 40 Hz is (1000 / 40)^2 down at 1 kHz: -55.9 dB.
            EXPECT_NEAR (kelvotest::toDb (magnitude / (0.5f * 0.70710677f)), -55.9f, 1.5f);
    }
}

TEST_F (PadFixture, ReplacedSampleFinishesAndIsFreedOnTheMessageThread)
{
    auto old = constantSample (2000, 0.5f);
    // Watches without owning; with the pointer moved into the player, expiry shows that the player
    // has let go of the sample.
    std::weak_ptr<juce::AudioBuffer<float>> oldWatch = old;
    pads.setSample (0, 0, std::move (old), rate);
    pads.pressPad (0);
    render (500);

    pads.setSample (0, 0, constantSample (2000, -0.5f), rate);
    // The voice has used 500 of its 2000 frames when the sample is replaced, so it is still
    // sounding at the end of this block.
    render (500);
    EXPECT_GT (left[499], 0.0f); // the sounding voice keeps the old sample
    EXPECT_FALSE (oldWatch.expired());

    pads.pressPad (0);
    render (100);
    EXPECT_LT (left[50], 0.0f);        // the next press plays the new one
    EXPECT_FALSE (oldWatch.expired()); // handed to the retire queue, not freed by the audio thread
    pads.releaseRetiredSamples();
    EXPECT_TRUE (oldWatch.expired());
}
