#include "audio/DeckStemMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int numStems = DeckStemMixer::numStems;
// Each stem's own level on the left and the right, all sums distinct.
constexpr float stemLeft[numStems] = { 0.1f, 0.2f, 0.4f, 0.8f };
constexpr float stemRight[numStems] = { 0.05f, 0.15f, 0.3f, 0.6f };

juce::AudioBuffer<float> constantStems (int numSamples, int channels = DeckStemMixer::minChannels)
{
    juce::AudioBuffer<float> stems (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            stems.setSample (ch, i,
                             ch / 2 < numStems ? (ch % 2 == 0 ? stemLeft[ch / 2] : stemRight[ch / 2]) : 0.0f);
    return stems;
}

DeckStemMixer preparedMixer()
{
    DeckStemMixer mixer;
    mixer.prepare (rate, { 1.0f, 1.0f, 1.0f, 1.0f });
    return mixer;
}

DeckStemMixer::Settings withGains (std::array<float, numStems> gains,
                                   std::array<float, numStems> balances = {})
{
    DeckStemMixer::Settings s;
    s.gains = gains;
    s.balances = balances;
    return s;
}
} // namespace

TEST (DeckStemMixer, EachStemPlaysAtItsClampedGainAndBalance)
{
    struct Case
    {
        const char* name;
        std::array<float, numStems> gains, balances;
        float left, right;
    };
    const float l = 0.1f + 0.2f + 0.4f + 0.8f, r = 0.05f + 0.15f + 0.3f + 0.6f;
    const Case cases[] = {
        { "every stem at 1, centred", { 1, 1, 1, 1 }, { 0, 0, 0, 0 }, l, r },
        { "the second stem muted", { 1, 0, 1, 1 }, { 0, 0, 0, 0 }, l - 0.2f, r - 0.15f },
        { "the third stem alone", { 0, 0, 1, 0 }, { 0, 0, 0, 0 }, 0.4f, 0.3f },
        { "the first stem panned right", { 1, 1, 1, 1 }, { 1, 0, 0, 0 }, l - 0.1f, r },
        { "the fourth stem panned left", { 1, 1, 1, 1 }, { 0, 0, 0, -1 }, l, r - 0.6f },
        { "the third stem half left", { 1, 1, 1, 1 }, { 0, 0, -0.5f, 0 }, l, r - 0.15f },
        { "the second stem a quarter right", { 1, 1, 1, 1 }, { 0, 0.25f, 0, 0 }, l - 0.05f, r },
        { "a gain of 6 plays as 4", { 0, 0, 0, 6 }, { 0, 0, 0, 0 }, 3.2f, 2.4f },
        { "a negative gain plays as 0", { -1, 1, 1, 1 }, { 0, 0, 0, 0 }, l - 0.1f, r - 0.05f },
        { "a balance beyond 1 plays as 1", { 0, 2, 0, 0 }, { 0, 3, 0, 0 }, 0.0f, 0.3f },
        { "a balance below -1 plays as -1", { 0, 2, 0, 0 }, { 0, -3, 0, 0 }, 0.4f, 0.0f },
    };

    auto stems = constantStems (64);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto mixer = preparedMixer();
        mixer.setBuffer (&stems);
        // Coming in, the stems play at the asked gains from the first sample.
        ASSERT_TRUE (mixer.begin (true, withGains (c.gains, c.balances)));
        EXPECT_TRUE (mixer.isPlaying());
        float left = 0, right = 0;
        mixer.read (10.0, DeckStemMixer::playheadVoice, left, right);
        EXPECT_NEAR (left, c.left, 1e-6f);
        EXPECT_NEAR (right, c.right, 1e-6f);
    }
}

TEST (DeckStemMixer, PlaysOnlyAUsableBufferWithTheMixOn)
{
    auto stems = constantStems (64);
    auto tooFewChannels = constantStems (64, DeckStemMixer::minChannels - 1);
    auto noSamples = constantStems (0);
    auto moreChannels = constantStems (64, DeckStemMixer::minChannels + 2);
    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>* buffer;
        bool mixOn, plays;
    };
    const Case cases[] = {
        { "stems and the mix on", &stems, true, true },
        { "more channels than stems", &moreChannels, true, true },
        { "the mix off", &stems, false, false },
        { "no buffer", nullptr, true, false },
        { "fewer channels than four stereo stems", &tooFewChannels, true, false },
        { "an empty buffer", &noSamples, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto mixer = preparedMixer();
        mixer.setBuffer (c.buffer);
        EXPECT_EQ (mixer.hasBuffer(), c.buffer != nullptr);
        EXPECT_EQ (mixer.begin (c.mixOn, {}), c.plays);
        EXPECT_EQ (mixer.isPlaying(), c.plays);
        mixer.stop();
        EXPECT_FALSE (mixer.isPlaying());
    }
}

TEST (DeckStemMixer, AGainChangeWhilePlayingRampsOverTwentyMillisecondsAndStemsComingInDoNot)
{
    auto stems = constantStems (64);
    auto mixer = preparedMixer();
    mixer.setBuffer (&stems);
    ASSERT_TRUE (mixer.begin (true, withGains ({ 1, 1, 1, 1 })));
    const int rampLength = (int)std::floor (0.02 * rate);

    // The first stem is muted while the stems play: it glides out, the others stay.
    ASSERT_TRUE (mixer.begin (true, withGains ({ 0, 1, 1, 1 })));
    const float full = 1.5f;
    float last = full;
    int samples = 0;
    float left = 0, right = 0;
    for (; samples < 10 * rampLength; ++samples)
    {
        // A fading voice reads at the gains as they stand and does not move the ramp on.
        float voiceLeft = 0, voiceRight = 0;
        mixer.read (10.0, 0, voiceLeft, voiceRight);
        ASSERT_FLOAT_EQ (voiceLeft, last) << "sample " << samples;
        mixer.read (10.0, DeckStemMixer::playheadVoice, left, right);
        ASSERT_LE (std::abs (left - last), 0.1f / (float)rampLength + 1e-6f) << "sample " << samples;
        ASSERT_LT (left, last) << "sample " << samples;
        last = left;
        if (std::abs (left - (full - 0.1f)) < 1e-6f)
            break;
    }
    EXPECT_EQ (samples + 1, rampLength);
    EXPECT_NEAR (right, 1.05f, 1e-6f);

    // Silent for a while, then back with the stem asked up again: no ramp from the old gain.
    mixer.stop();
    ASSERT_TRUE (mixer.begin (true, withGains ({ 1, 1, 1, 1 })));
    mixer.read (10.0, DeckStemMixer::playheadVoice, left, right);
    EXPECT_NEAR (left, full, 1e-6f);
}

TEST (DeckStemMixer, OnlyTheFilteredStemIsLowPassedAndAFadingVoiceGoesOnFromThePlayheadsFilter)
{
    // Stem 2 (channels 2, 3) alternates at the highest frequency; the others are constant.
    constexpr int length = 4096;
    auto stems = constantStems (length);
    for (int i = 0; i < length; ++i)
        for (int ch : { 2, 3 })
            stems.setSample (ch, i, (i % 2 == 0 ? 0.5f : -0.5f));
    const float others = 0.1f + 0.4f + 0.8f;

    struct Case
    {
        const char* name;
        int filtered;
        float alternating; // of stem 2 left in the output
        float constant;    // of the constant stems
    };
    const Case cases[] = {
        { "none", -1, 0.5f, others },
        { "the alternating stem", 1, 0.0f, others },
        // A low-pass keeps a constant level.
        { "a constant stem", 2, 0.5f, others },
        { "out of range", 7, 0.5f, others },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto mixer = preparedMixer();
        mixer.setBuffer (&stems);
        DeckStemMixer::Settings settings;
        settings.filteredStem = c.filtered;
        ASSERT_TRUE (mixer.begin (true, settings));
        float a = 0, b = 0, right = 0;
        for (int i = 0; i < 2000; i += 2)
        {
            mixer.read (i, DeckStemMixer::playheadVoice, a, right);
            mixer.read (i + 1, DeckStemMixer::playheadVoice, b, right);
        }
        // Two neighbouring samples: their mean is the constant part, half their difference the
        // alternating one.
        EXPECT_NEAR ((a + b) / 2.0f, c.constant, 2e-3f);
        EXPECT_NEAR ((a - b) / 2.0f, c.alternating, 2e-3f);
    }

    // A voice forked from the playhead's read filters on from the same state, so the old
    // position sounds as it did; an unforked voice would start from silence.
    // Stem 0 steps from silence to its level at sample 0: its filter is still rising.
    auto steps = constantStems (64);
    auto mixer = preparedMixer();
    mixer.setBuffer (&steps);
    DeckStemMixer::Settings settings;
    settings.filteredStem = 0;
    ASSERT_TRUE (mixer.begin (true, settings));
    float left = 0, right = 0;
    for (int i = 0; i < 20; ++i)
        mixer.read (i, DeckStemMixer::playheadVoice, left, right);
    mixer.forkVoice (1);
    float voiceLeft = 0, voiceRight = 0;
    mixer.read (20.0, 1, voiceLeft, voiceRight);
    mixer.read (20.0, DeckStemMixer::playheadVoice, left, right);
    EXPECT_FLOAT_EQ (voiceLeft, left);
    EXPECT_FLOAT_EQ (voiceRight, right);
    EXPECT_LT (left, 1.5f - 1e-3f) << "the filter is still rising";
}

TEST (DeckStemMixer, AStemBufferShorterThanTheTrackHoldsItsLastSample)
{
    auto stems = constantStems (64);
    for (int ch = 0; ch < DeckStemMixer::minChannels; ++ch)
    {
        stems.setSample (ch, 62, 0.0f);
        stems.setSample (ch, 63, 0.25f);
    }
    auto mixer = preparedMixer();
    mixer.setBuffer (&stems);
    ASSERT_TRUE (mixer.begin (true, {}));
    for (const double position : { 63.0, 63.5, 100.0, 1.0e6 })
    {
        float left = 0, right = 0;
        mixer.read (position, DeckStemMixer::playheadVoice, left, right);
        EXPECT_FLOAT_EQ (left, 4 * 0.25f) << position;
        EXPECT_FLOAT_EQ (right, 4 * 0.25f) << position;
    }
}

// The stem view's FX switched while the stems play: to the low-pass, away from it, and from one
// stem to another. The stem cross-fades between its plain and its filtered sound over a few
// milliseconds without a step; the low-pass ran all along, so once the fade is over the mix is
// exactly that of a mixer that had the new setting from the start.
TEST (DeckStemMixer, SwitchingTheLowPassWhileTheStemsPlayCrossFadesWithTheFilterRunning)
{
    // A 150 Hz tone at 0.5 on the first stem, the second a quieter 300 Hz one.
    constexpr int length = 16384;
    constexpr int block = 256;
    constexpr int switchAt = 40 * block;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    juce::AudioBuffer<float> stems (DeckStemMixer::minChannels, length);
    stems.clear();
    for (int i = 0; i < length; ++i)
        for (int ch : { 0, 1 })
        {
            stems.setSample (ch, i, 0.5f * (float)std::sin (twoPi * 150.0 * i / rate));
            stems.setSample (2 + ch, i, 0.1f * (float)std::sin (twoPi * 300.0 * i / rate));
        }
    float ownStep = 0.0f;
    for (int i = 1; i < length; ++i)
        ownStep = std::max (ownStep, std::abs (stems.getSample (0, i) + stems.getSample (2, i) -
                                               stems.getSample (0, i - 1) - stems.getSample (2, i - 1)));

    // The mix of the stems, block by block, with the filtered stem before and from the switch.
    const auto play = [&stems] (int before, int after)
    {
        auto mixer = preparedMixer();
        mixer.setBuffer (&stems);
        std::vector<float> out;
        for (int i = 0; i < length; ++i)
        {
            if (i % block == 0)
            {
                DeckStemMixer::Settings settings;
                settings.filteredStem = i < switchAt ? before : after;
                EXPECT_TRUE (mixer.begin (true, settings));
            }
            float left = 0, right = 0;
            mixer.read (i, DeckStemMixer::playheadVoice, left, right);
            out.push_back (left);
        }
        return out;
    };
    const int fadeLength = (int)std::floor (DeckStemMixer::filterFadeSeconds * rate);
    const std::pair<int, int> switches[] = { { -1, 0 }, { 0, -1 }, { 0, 1 }, { 1, 0 } };
    for (const auto& [before, after] : switches)
    {
        SCOPED_TRACE (juce::String ("filtered stem ") + juce::String (before) + " to " +
                      juce::String (after));
        const auto switched = play (before, after);
        const auto settled = play (after, after);
        float largestStep = 0.0f;
        for (int i = 1; i < length; ++i)
            largestStep = std::max (largestStep, std::abs (switched[(size_t)i] - switched[(size_t)i - 1]));
        EXPECT_LT (largestStep, 1.2f * ownStep);
        for (int i = switchAt + fadeLength; i < length; ++i)
            ASSERT_NEAR (switched[(size_t)i], settled[(size_t)i], 1e-5f) << "sample " << i;
    }
}
