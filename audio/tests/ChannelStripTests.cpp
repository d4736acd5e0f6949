/*
 * Checks the channel strip by running sine tones through process() in blocks of 256 samples and
 * comparing levels before and after. Steady responses go through steadyGain and toDb; tests of
 * what happens over time render block by block and keep their own phase counter. The strip must be
 * prepared before it processes, and its controls are plain members that the tests set between
 * blocks. process() overwrites the left and right buffers with its output, so they are refilled
 * for each block, and the last two arguments take the cue copy or null when none is wanted.
 */
#include "audio/ChannelStrip.h"
#include "audio/tests/SignalTools.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;

// GoogleTest builds a new fixture for each test, so every test starts with a newly prepared strip
// at its default settings.
struct StripFixture : ::testing::Test
{
    ChannelStrip strip;

    void SetUp() override { strip.prepare (rate, block); }

    // Level change of one tone through the fixture's strip in dB, with whatever controls the test
    // has set before the call.
    float gainDb (double frequency)
    {
        return kelvotest::toDb (kelvotest::steadyGain ([this] (float* l, float* r, int n)
                                                       { strip.process (l, r, n, nullptr, nullptr); },
                                                       frequency, rate, block));
    }
};
} // namespace

TEST_F (StripFixture, BandsAtUnitySumFlat)
{
    for (double f : { 30.0, 120.0, 250.0, 600.0, 1500.0, 2500.0, 6000.0, 15000.0 })
        EXPECT_NEAR (gainDb (f), 0.0f, 0.05f) << f << " Hz";
}

// Each case turns down one band and measures two tones: one inside the band, which must fall below
// maxCutDb, and one well outside it, which must stay within 0.5 dB of its input level.
TEST_F (StripFixture, KillsAndBandGainsCutTheirBand)
{
    struct Case
    {
        const char* what;
        std::function<void (ChannelStrip&)> set;
        double cutHz; // must drop deeply
        float maxCutDb;
        double keptHz; // must stay
    };
    const Case cases[] = {
        { "low kill", [] (ChannelStrip& s) { s.lowOn = 0; }, 50.0, -40.0f, 1000.0 },
        { "mid gain 0", [] (ChannelStrip& s) { s.eqMid = 0.0f; }, 790.0, -30.0f, 40.0 },
        { "mid kill", [] (ChannelStrip& s) { s.midOn = 0; }, 790.0, -30.0f, 12000.0 },
        { "high kill", [] (ChannelStrip& s) { s.highOn = 0; }, 12000.0, -40.0f, 100.0 },
        { "low gain 0", [] (ChannelStrip& s) { s.eqLow = 0.0f; }, 40.0, -40.0f, 5000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A strip per case keeps one case's control and filter memory out of the next.
        ChannelStrip fresh;
        fresh.prepare (rate, block);
        c.set (fresh);
        auto measure = [&] (double f)
        {
            return kelvotest::toDb (kelvotest::steadyGain ([&] (float* l, float* r, int n)
                                                           { fresh.process (l, r, n, nullptr, nullptr); },
                                                           f, rate, block, 0.2, 0.1));
        };
        EXPECT_LT (measure (c.cutHz), c.maxCutDb);
        EXPECT_NEAR (measure (c.keptHz), 0.0f, 0.5f);
    }
}

TEST_F (StripFixture, KillFadesOutWithinTwentyMilliseconds)
{
    const double f = 60.0;
    std::vector<float> l (block), r (block);
    // The counter runs on across blocks, so the sine has no jump at a block edge that would add
    // energy at other frequencies.
    int t = 0;
    auto renderBlock = [&]
    {
        for (int i = 0; i < block; ++i, ++t)
            l[(size_t)i] = r[(size_t)i] =
                0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * f * t / rate);
        strip.process (l.data(), r.data(), block, nullptr, nullptr);
        return kelvotest::rms (l.data(), block);
    };
    // 20 blocks are 5120 samples or 116 ms, time for the filters to settle before the reference
    // level is taken.
    for (int b = 0; b < 20; ++b)
        renderBlock();
    const float before = renderBlock();
    strip.lowOn = 0;
    const float first = renderBlock();
    EXPECT_GT (first, 0.05f);   // a fade, not a cut
    for (int b = 0; b < 4; ++b) // 4 blocks of 256 are more than 20 ms
        renderBlock();
    // -40 dB means less than a hundredth of the level before the kill. Five blocks, about 29 ms,
    // have passed by now, counting the one that was checked for the fade.
    EXPECT_LT (kelvotest::toDb (renderBlock() / before), -40.0f);
}

TEST_F (StripFixture, FilterKnobCutoffsAndDeadZone)
{
    // The measured level must lie between minDb and maxDb. A minDb of -200 leaves only the upper
    // limit to matter, for tones that have to be cut.
    struct Case
    {
        float knob;
        double frequency;
        float minDb;
        float maxDb;
    };
    const Case cases[] = {
        { -1.0f, 30.0, -0.5f, 0.5f }, // 60 Hz low-pass keeps the deep bass
        { -1.0f, 60.0, -3.0f, 0.0f }, // at its cut-off (resonance 0.8: about -1.9 dB)
        { -1.0f, 1000.0, -200.0f, -40.0f }, { 1.0f, 8000.0, -3.0f, 0.0f }, // 8 kHz high-pass
        { 1.0f, 1000.0, -200.0f, -30.0f },  { 1.0f, 18000.0, -0.6f, 0.5f },
        { 0.06f, 40.0, -0.05f, 0.05f }, // dead zone
        { -0.06f, 15000.0, -0.05f, 0.05f }, { 0.0f, 40.0, -0.05f, 0.05f },
    };
    for (const auto& c : cases)
    {
        ChannelStrip fresh;
        fresh.prepare (rate, block);
        fresh.filter = c.knob;
        const float db = kelvotest::toDb (kelvotest::steadyGain (
            [&] (float* l, float* r, int n) { fresh.process (l, r, n, nullptr, nullptr); }, c.frequency, rate,
            block));
        EXPECT_GE (db, c.minDb) << "knob " << c.knob << " at " << c.frequency << " Hz";
        EXPECT_LE (db, c.maxDb) << "knob " << c.knob << " at " << c.frequency << " Hz";
    }

    // The second value is the cut-off in Hz at each end of the knob; the first is 0 inside the
    // dead zone, where no filter is chosen.
    EXPECT_NEAR (ChannelStrip::filterTarget (-1.0f).second, 60.0f, 0.01f);
    EXPECT_NEAR (ChannelStrip::filterTarget (1.0f).second, 8000.0f, 0.1f);
    EXPECT_EQ (ChannelStrip::filterTarget (0.059f).first, 0);
}

// With the knob at -1 the 60 Hz low-pass would take a 2 kHz tone far down, so a flat result shows
// that the switch wins.
TEST_F (StripFixture, FilterSwitchOffBypassesWhateverTheKnobSays)
{
    strip.filter = -1.0f;
    strip.filterOn = 0;
    EXPECT_NEAR (gainDb (2000.0), 0.0f, 0.05f);
}

TEST_F (StripFixture, CrossingTheCentreSwitchesSidesWithoutAGlide)
{
    // Low-pass near 112 Hz, then high-pass near 4.2 kHz: a 1 kHz tone must vanish in the first
    // block after the jump; gliding up from the old cut-off would let it through.
    const double f = 1000.0;
    std::vector<float> l (block), r (block);
    int t = 0;
    // Only the second half of the block is measured, 128 samples or nearly three periods of 1 kHz,
    // which leaves the first 2.9 ms for the switch itself.
    auto renderBlock = [&]
    {
        for (int i = 0; i < block; ++i, ++t)
            l[(size_t)i] = r[(size_t)i] =
                0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * f * t / rate);
        strip.process (l.data(), r.data(), block, nullptr, nullptr);
        return kelvotest::toneMagnitude (l.data() + block / 2, block / 2, f, rate);
    };
    strip.filter = -0.9f;
    for (int b = 0; b < 30; ++b)
        renderBlock();
    strip.filter = 0.9f;
    // -15 dB is a factor of 0.178, so of the 0.5 tone less than 0.089 may remain.
    EXPECT_LT (kelvotest::toDb (renderBlock() / 0.5f), -15.0f);
}

TEST_F (StripFixture, CueCopyIsPreFaderAndIncludesEqualiser)
{
    strip.volume = 0.0f;
    strip.highOn = 0;
    std::vector<float> l (block), r (block), cl (block), cr (block), cue;
    int t = 0;
    for (int b = 0; b < 60; ++b)
    {
        for (int i = 0; i < block; ++i, ++t)
            l[(size_t)i] = r[(size_t)i] =
                0.4f * (float)(std::sin (juce::MathConstants<double>::twoPi * 100.0 * t / rate) +
                               std::sin (juce::MathConstants<double>::twoPi * 10000.0 * t / rate));
        strip.process (l.data(), r.data(), block, cl.data(), cr.data());
        // The first 20 blocks are dropped while the filters settle; the other 40 give 10240
        // samples, enough for the window below.
        if (b >= 20)
            cue.insert (cue.end(), cr.begin(), cr.end());
    }
    // A whole number of periods of both tones.
    const int window = 4410;
    const float* tail = cue.data() + cue.size() - window;
    const float cueLowTone = kelvotest::toneMagnitude (tail, window, 100.0, rate);
    const float cueHighTone = kelvotest::toneMagnitude (tail, window, 10000.0, rate);
    EXPECT_NEAR (cueLowTone, 0.4f, 0.01f);
    // 0.004 is a hundredth of the 0.4 input, so the high kill must act on the cue by 40 dB while
    // the low tone keeps its level even with the fader at 0.
    EXPECT_LT (cueHighTone, 0.004f);
    EXPECT_EQ (kelvotest::rms (l.data(), block), 0.0f);
    EXPECT_EQ (strip.peak.load(), 0.0f);
}

TEST_F (StripFixture, PeakIsTheLargestPostFaderSample)
{
    strip.volume = 0.5f;
    // The returned gain is not needed; the call just feeds the strip. With the fader at 0.5, a
    // peak of 0.25 goes with a tone of 0.5, so the expected number depends on the level steadyGain
    // uses.
    kelvotest::steadyGain ([this] (float* l, float* r, int n) { strip.process (l, r, n, nullptr, nullptr); },
                           1000.0, rate, block);
    EXPECT_NEAR (strip.peak.load(), 0.25f, 0.01f);
}
