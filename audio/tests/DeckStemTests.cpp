#include "audio/Deck.h"
#include "audio/tests/SignalTools.h"
#include "audio/tests/ToneTrack.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr double trackHz = 7000.0;
constexpr int measureSamples = 8192;

using StemBuffer = juce::AudioBuffer<float>;

// Each stem holds the sum of its (frequency, amplitude) tones on both channels.
struct StemTone
{
    double frequency;
    float amplitude;
};

std::shared_ptr<StemBuffer> makeStems (int length,
                                       const std::array<std::vector<StemTone>, Deck::numStems>& tones)
{
    auto stems = std::make_shared<StemBuffer> (Deck::minStemChannels, length);
    stems->clear();
    for (int s = 0; s < Deck::numStems; ++s)
        for (const auto& tone : tones[(size_t)s])
            for (int i = 0; i < length; ++i)
            {
                const auto v = tone.amplitude * (float)std::sin (juce::MathConstants<double>::twoPi *
                                                                 tone.frequency * i / rate);
                stems->addSample (2 * s, i, v);
                stems->addSample (2 * s + 1, i, v);
            }
    return stems;
}

struct StemFixture : ::testing::Test
{
    Deck deck{ 0 };
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    std::vector<float> outLeft, outRight;

    void SetUp() override { deck.prepare (rate, block); }

    void render()
    {
        ThreadRole::mark (ThreadRole::audio);
        deck.render (left.data(), right.data(), block);
        outLeft.insert (outLeft.end(), left.begin(), left.end());
        outRight.insert (outRight.end(), right.begin(), right.end());
    }

    // Renders the given time; the last measureSamples are what the magnitudes look at.
    void renderFor (double seconds)
    {
        outLeft.clear();
        outRight.clear();
        for (int b = 0; b < (int)std::ceil (seconds * rate / block); ++b)
            render();
    }

    float magnitude (const std::vector<float>& out, double frequency) const
    {
        return kelvotest::toneMagnitude (out.data() + out.size() - measureSamples, measureSamples, frequency,
                                         rate);
    }

    void playTone (double seconds = 3.0)
    {
        deck.installTrack (kelvotest::makeToneTrack (seconds, trackHz, 0.3f));
        deck.togglePlay();
    }
};
} // namespace

TEST_F (StemFixture, GainsAndBalancesSetEachStemsLevelOnBothSides)
{
    constexpr float a = 0.1f;
    const double hz[] = { 400.0, 900.0, 1700.0, 3100.0 };
    struct Case
    {
        float gain, balance, expectedLeft, expectedRight;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, 0.0f, a },            // right only
        { 1.0f, -0.5f, a, 0.5f * a },       // left full, right half
        { 6.0f, 0.0f, 4.0f * a, 4.0f * a }, // gains above 4 play as 4
        { 0.5f, -3.0f, 0.5f * a, 0.0f },    // balance clamped to -1
    };

    playTone();
    deck.setStemBuffer (makeStems (
        3 * (int)rate, { { { { hz[0], a } }, { { hz[1], a } }, { { hz[2], a } }, { { hz[3], a } } } }));
    EXPECT_TRUE (deck.areStemsReady());
    for (int s = 0; s < Deck::numStems; ++s)
    {
        deck.stemControls.gains[(size_t)s] = cases[s].gain;
        deck.stemControls.balances[(size_t)s] = cases[s].balance;
    }

    // Stem mix off: the track plays, no stem sounds.
    renderFor (0.3);
    EXPECT_NEAR (magnitude (outLeft, trackHz), 0.3f, 0.01f);
    EXPECT_LT (magnitude (outLeft, hz[2]), 0.005f);

    deck.stemControls.mixOn = true;
    renderFor (0.3);
    EXPECT_LT (magnitude (outLeft, trackHz), 0.005f);
    EXPECT_LT (magnitude (outRight, trackHz), 0.005f);
    for (int s = 0; s < Deck::numStems; ++s)
    {
        SCOPED_TRACE ("stem " + juce::String (s));
        EXPECT_NEAR (magnitude (outLeft, hz[s]), cases[s].expectedLeft, 0.01f);
        EXPECT_NEAR (magnitude (outRight, hz[s]), cases[s].expectedRight, 0.01f);
    }
}

TEST_F (StemFixture, GainChangesRampOverTwentyMilliseconds)
{
    playTone();
    // A constant stem shows the gain directly.
    auto stems = makeStems (3 * (int)rate, {});
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (stems->getWritePointer (ch), 0.25f, stems->getNumSamples());
    deck.setStemBuffer (stems);
    deck.stemControls.mixOn = true;
    renderFor (0.1);
    ASSERT_NEAR (outLeft.back(), 0.25f, 1e-5f);

    deck.stemControls.gains[0] = 3.0f; // 0.25 -> 0.75 within 882 samples
    renderFor (5 * block / rate);
    constexpr int rampSamples = 882;
    EXPECT_NEAR (outLeft[rampSamples / 2], 0.5f, 0.01f);
    EXPECT_LT (outLeft[rampSamples - 20], 0.75f - 0.005f);
    EXPECT_NEAR (outLeft[rampSamples + 1], 0.75f, 1e-5f);
    EXPECT_NEAR (outLeft.back(), 0.75f, 1e-5f);
}

TEST_F (StemFixture, OnlyTheFilteredStemIsLowPassed)
{
    constexpr float a = 0.1f;
    // Stem 0 and stem 1 each carry one low and one high tone at their own frequencies.
    playTone();
    deck.setStemBuffer (makeStems (
        3 * (int)rate, { { { { 300.0, a }, { 4000.0, a } }, { { 150.0, a }, { 5000.0, a } }, {}, {} } }));
    deck.stemControls.mixOn = true;

    struct Case
    {
        int filtered;
        float stem1High; // level of stem 1's 5 kHz tone
    };
    for (const auto c : { Case{ -1, a }, Case{ 1, 0.02f * a }, Case{ 3, a } })
    {
        SCOPED_TRACE (c.filtered);
        deck.stemControls.filteredStem = c.filtered;
        renderFor (0.3);
        EXPECT_NEAR (magnitude (outLeft, 4000.0), a, 0.005f); // stem 0 never filtered
        EXPECT_NEAR (magnitude (outLeft, 300.0), a, 0.005f);
        EXPECT_NEAR (magnitude (outLeft, 150.0), a, 0.1f * a); // the pass band keeps its level
        EXPECT_NEAR (magnitude (outRight, 150.0), a, 0.1f * a);
        if (c.filtered == 1)
        {
            EXPECT_LT (magnitude (outLeft, 5000.0), c.stem1High);
            EXPECT_LT (magnitude (outRight, 5000.0), c.stem1High);
        }
        else
        {
            EXPECT_NEAR (magnitude (outLeft, 5000.0), c.stem1High, 0.005f);
        }
    }
}

TEST_F (StemFixture, AShortStemBufferHoldsItsLastSample)
{
    playTone();
    auto stems = makeStems (1000, {});
    for (int i = 0; i < 1000; ++i)
        stems->setSample (2, i, 0.3f * (float)i / 999.0f); // stem 1 left rises to 0.3
    deck.setStemBuffer (stems);
    deck.stemControls.mixOn = true;
    renderFor (0.2);
    for (size_t i = 2000; i < outLeft.size(); i += 97)
        ASSERT_NEAR (outLeft[i], 0.3f, 1e-6f) << i;
    EXPECT_NEAR (kelvotest::rms (outRight.data(), (int)outRight.size()), 0.0f, 1e-7f);
}

TEST_F (StemFixture, BuffersWithoutFourStereoStemsAreIgnored)
{
    playTone();
    for (const int channels : { 2, 7 })
    {
        deck.setStemBuffer (std::make_shared<StemBuffer> (channels, 1000));
        EXPECT_FALSE (deck.areStemsReady());
        EXPECT_EQ (deck.getNumRetainedStemBuffers(), 0u);
    }
    deck.setStemBuffer (nullptr);
    deck.stemControls.mixOn = true;
    renderFor (0.2);
    EXPECT_NEAR (magnitude (outLeft, trackHz), 0.3f, 0.01f); // the track plays on
}

TEST_F (StemFixture, ANewTrackOrAnEjectStopsTheStemsAtOnce)
{
    constexpr double stemHz = 600.0;
    for (const bool byEject : { false, true })
    {
        SCOPED_TRACE (byEject ? "eject" : "new track");
        deck.eject();
        renderFor (block / rate);
        playTone();
        deck.setStemBuffer (makeStems (3 * (int)rate, { { { { stemHz, 0.2f } }, {}, {}, {} } }));
        deck.stemControls.mixOn = true;
        renderFor (0.3);
        ASSERT_NEAR (magnitude (outLeft, stemHz), 0.2f, 0.01f);

        if (byEject)
            deck.eject();
        else
            deck.installTrack (kelvotest::makeToneTrack (3.0, trackHz, 0.3f));
        EXPECT_FALSE (deck.areStemsReady());
        renderFor (block / rate); // what was heard fades out first, within the block
        renderFor (block / rate);
        EXPECT_FALSE (deck.areStemsReady());
        EXPECT_EQ (kelvotest::rms (outLeft.data(), block), 0.0f);

        if (!byEject)
        {
            // The new track plays its own audio although the stem mix is still on.
            deck.togglePlay();
            renderFor (0.3);
            EXPECT_TRUE (deck.stemControls.mixOn.load());
            EXPECT_NEAR (magnitude (outLeft, trackHz), 0.3f, 0.01f);
            EXPECT_LT (magnitude (outLeft, stemHz), 0.005f);
        }
    }
}

TEST_F (StemFixture, ClearingWithdrawsTheStemsAndTheCleanUpFreesWhatNobodyUses)
{
    playTone();
    auto first = makeStems (2000, {});
    auto second = makeStems (2000, {});
    std::weak_ptr<StemBuffer> firstAlive = first, secondAlive = second;
    deck.setStemBuffer (std::move (first));
    deck.stemControls.mixOn = true;
    renderFor (block / rate);

    // The buffer in use survives the clean-up; once replaced it is freed.
    deck.releaseUnusedStemBuffers();
    EXPECT_FALSE (firstAlive.expired());
    deck.setStemBuffer (std::move (second));
    deck.releaseUnusedStemBuffers();
    EXPECT_FALSE (firstAlive.expired()); // still in use until the next block
    EXPECT_EQ (deck.getNumRetainedStemBuffers(), 2u);
    renderFor (block / rate);
    deck.releaseUnusedStemBuffers();
    EXPECT_TRUE (firstAlive.expired());
    EXPECT_FALSE (secondAlive.expired());

    deck.clearStemBuffer();
    EXPECT_FALSE (deck.areStemsReady());
    EXPECT_FALSE (deck.stemControls.mixOn.load());
    deck.releaseUnusedStemBuffers();
    EXPECT_FALSE (secondAlive.expired()); // the audio thread has not let go yet
    renderFor (0.2);
    EXPECT_NEAR (magnitude (outLeft, trackHz), 0.3f, 0.01f);

    // A single buffer that nobody uses any more is freed too, not kept until the next stems.
    deck.releaseUnusedStemBuffers();
    EXPECT_TRUE (secondAlive.expired());
    EXPECT_EQ (deck.getNumRetainedStemBuffers(), 0u);
}

TEST_F (StemFixture, ANewerBufferSetBeforeTheBlockWins)
{
    playTone();
    auto constant = [] (float v)
    {
        auto stems = makeStems (2000, {});
        juce::FloatVectorOperations::fill (stems->getWritePointer (0), v, 2000);
        return stems;
    };
    deck.stemControls.mixOn = true;
    deck.setStemBuffer (constant (0.1f));
    deck.setStemBuffer (constant (0.2f));
    renderFor (0.05);
    EXPECT_NEAR (outLeft.back(), 0.2f, 1e-6f);

    // Cleared and set again before the audio thread saw either: the new one plays.
    deck.clearStemBuffer();
    deck.stemControls.mixOn = true;
    deck.setStemBuffer (constant (0.3f));
    renderFor (0.05);
    EXPECT_TRUE (deck.areStemsReady());
    EXPECT_NEAR (outLeft.back(), 0.3f, 1e-6f);
}

// Separated stems never add up to the track exactly: switching between the two while the deck is
// heard must not step, and stems switched on again come in at the gains asked for now, not from
// where their gains were left (a track mixed out to silence long before).
TEST_F (StemFixture, SwitchingBetweenTrackAndStemsWhileHeardNeitherStepsNorDips)
{
    constexpr double hz = 100.0;
    deck.installTrack (kelvotest::makeToneTrack (3.0, hz, 0.5f));
    deck.togglePlay();
    // The stems hold the tone at a lower level and a quarter period late.
    auto stems = makeStems (3 * (int)rate, {});
    for (int i = 0; i < stems->getNumSamples(); ++i)
    {
        const auto v =
            0.3f * (float)std::sin (juce::MathConstants<double>::twoPi * hz * (i - rate / hz / 4) / rate);
        stems->setSample (2, i, v);
        stems->setSample (3, i, v);
    }
    deck.setStemBuffer (stems);
    // A natural sample step of the louder tone: 0.5 x 2 pi x 100 / 44100.
    const float naturalStep = 0.5f * (float)(juce::MathConstants<double>::twoPi * hz / rate);
    renderFor (0.1);
    // The largest sample step from the last sample heard on, over 0.1 s after the change.
    auto largestStepAfter = [this] (const std::function<void()>& change)
    {
        const float before = outLeft.back();
        change();
        renderFor (0.1);
        float largest = std::abs (outLeft.front() - before);
        for (size_t i = 1; i < outLeft.size(); ++i)
            largest = std::max (largest, std::abs (outLeft[i] - outLeft[i - 1]));
        return largest;
    };

    EXPECT_LT (largestStepAfter (
                   [this]
                   {
                       deck.stemControls.gains[1] = 0.0f; // the stem mixed out
                       deck.stemControls.mixOn = true;
                   }),
               2.0f * naturalStep)
        << "track to silent stems";
    EXPECT_LT (largestStepAfter (
                   [this]
                   {
                       deck.stemControls.mixOn = false;
                       deck.stemControls.gains[1] = 1.0f; // back to full while not played
                   }),
               2.0f * naturalStep)
        << "silent stems to track";
    EXPECT_LT (largestStepAfter ([this] { deck.stemControls.mixOn = true; }), 2.0f * naturalStep)
        << "track to stems";
    // From 6 ms on the stems play at full gain: their peak within the next period.
    float peak = 0.0f;
    for (size_t i = 264; i < 264 + 441; ++i)
        peak = std::max (peak, std::abs (outLeft[i]));
    EXPECT_GT (peak, 0.29f);
    EXPECT_LT (largestStepAfter ([this] { deck.stemControls.mixOn = false; }), 2.0f * naturalStep)
        << "stems to track";
}

// Track and stems that differ most: the same low tone, inverted. A switch at the tone's peak must
// fade without leaving the levels played, whether the deck plays on or a pause closes it in the
// same block, and with both sides alike.
TEST_F (StemFixture, ASwitchBetweenOppositeTrackAndStemsStaysWithinTheLevelsPlayed)
{
    constexpr double hz = 100.0;
    constexpr float amplitude = 0.5f;
    constexpr int switchAt = 8 * block;
    struct Case
    {
        bool toStems, pause;
    };
    const Case cases[] = { { true, false }, { false, false }, { true, true }, { false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.toStems ? "to stems" : "to the track") + (c.pause ? ", pausing" : ""));
        Deck d (0);
        d.prepare (rate, block);
        const int length = 2 * (int)rate;
        // Both peak where the switch comes, the track up and the stems down.
        auto tone = [&] (int i, float a) {
            return a *
                   (float)std::cos (juce::MathConstants<double>::twoPi * hz * (i - (switchAt - 1)) / rate);
        };
        auto track = std::make_shared<LoadedTrack>();
        track->audio.setSize (2, length);
        auto stems = std::make_shared<StemBuffer> (Deck::minStemChannels, length);
        stems->clear();
        for (int i = 0; i < length; ++i)
        {
            track->audio.setSample (0, i, tone (i, amplitude));
            track->audio.setSample (1, i, tone (i, amplitude));
            stems->setSample (0, i, tone (i, -amplitude));
            stems->setSample (1, i, tone (i, -amplitude));
        }
        track->numSamples = length;
        track->durationSeconds = length / rate;
        d.installTrack (track);
        d.setStemBuffer (stems);
        d.stemControls.mixOn = !c.toStems;
        d.togglePlay();

        ThreadRole::mark (ThreadRole::audio);
        std::vector<float> l (block), r (block);
        for (int b = 0; b < switchAt / block; ++b)
            d.render (l.data(), r.data(), block);
        ASSERT_NEAR (std::abs (l.back()), amplitude, 1e-3f) << "the switch comes at a peak";

        d.stemControls.mixOn = c.toStems;
        if (c.pause)
            d.togglePlay();
        float largest = 0.0f;
        bool sidesAlike = true;
        for (int b = 0; b < 4; ++b)
        {
            d.render (l.data(), r.data(), block);
            for (int i = 0; i < block; ++i)
            {
                largest = std::max (largest, std::abs (l[(size_t)i]));
                sidesAlike = sidesAlike && l[(size_t)i] == r[(size_t)i];
            }
        }
        EXPECT_LE (largest, amplitude + 1e-6f);
        EXPECT_TRUE (sidesAlike);
    }
}
