/*
 * Checks the detection of vocal phrases on eight-channel stem buffers whose loud and quiet windows
 * are known, both from memory and from a stem cache file. Windows last a quarter of a second and
 * phrases are given as window pairs with the end excluded, so an expected time is the window
 * number divided by 4. The first two channels are the vocals; the other six carry a steady bed to
 * compare them with.
 */
#include "stems/StemEngine.h"
#include "stems/tests/StemTestSignals.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 1000.0; // 250 samples per window
constexpr int W = 250;

// Stems of `windows` windows: a quiet bed on all stems, loud vocals in the given windows.
juce::AudioBuffer<float> makeStems (int windows, const std::vector<std::pair<int, int>>& phrases,
                                    float level = 0.5f)
{
    juce::AudioBuffer<float> b (8, windows * W);
    // The sign flips on each sample while the size stays constant, so the RMS of a window equals
    // the amplitude: 0.001 on the vocals and 0.05 on the rest.
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (c < 2 ? 0.001f : 0.05f) * ((i & 1) ? 1.0f : -1.0f));
    // Phrases replace the bed instead of adding to it, so level is the exact amplitude. Pairs must
    // lie within the window count, or the writes go past the buffer.
    for (auto [from, to] : phrases)
        for (int c = 0; c < 2; ++c)
            for (int i = from * W; i < to * W; ++i)
                b.setSample (c, i, level * ((i & 1) ? 1.0f : -1.0f));
    return b;
}
} // namespace

TEST (VocalEvents, PhrasesGapsAndLimits)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> phrases;
        std::vector<std::pair<double, double>> expected; // seconds
    };
    // Windows 10 to 16 give 10 * 0.25 = 2.5 s to 16 * 0.25 = 4.0 s, and those 1.5 s are the
    // shortest phrase that counts. A gap of 0.75 s is bridged while one of 1 s splits the phrase.
    // The last case has no quiet window after it, so the end of the buffer must close the event.
    const Case cases[] = {
        { "5 windows give nothing", { { 10, 15 } }, {} },
        { "6 windows give one event", { { 10, 16 } }, { { 2.5, 4.0 } } },
        { "a 3-window gap is bridged", { { 10, 18 }, { 21, 30 } }, { { 2.5, 7.5 } } },
        { "a 4-window gap is not", { { 10, 18 }, { 22, 30 } }, { { 2.5, 4.5 }, { 5.5, 7.5 } } },
        { "a phrase to the end", { { 30, 40 } }, { { 7.5, 10.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto events = StemEngine::detectVocalEvents (makeStems (40, c.phrases), rate);
        ASSERT_EQ (events.size(), c.expected.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (events[i].start, c.expected[i].first);
            EXPECT_DOUBLE_EQ (events[i].end, c.expected[i].second);
            EXPECT_GE (events[i].confidence, 0.72);
            EXPECT_LE (events[i].confidence, 0.97);
        }
    }
}

TEST (VocalEvents, NothingWithoutVoiceOrContrast)
{
    // Without phrases the vocals still hold the 0.001 bed, so both channels are cleared for true
    // silence while the other stems go on sounding.
    auto silent = makeStems (40, {});
    silent.clear (0, 0, silent.getNumSamples());
    silent.clear (1, 0, silent.getNumSamples());
    EXPECT_TRUE (StemEngine::detectVocalEvents (silent, rate).empty());
    EXPECT_TRUE (StemEngine::detectVocalEvents (makeStems (40, { { 0, 40 } }), rate).empty()); // constant
    // Six channels cannot hold four stereo stems, and a rate of 0 gives no window length. Both
    // must return an empty list.
    EXPECT_TRUE (StemEngine::detectVocalEvents (juce::AudioBuffer<float> (6, 1000), rate).empty());
    EXPECT_TRUE (StemEngine::detectVocalEvents (makeStems (40, { { 10, 20 } }), 0.0).empty());
}

TEST (VocalEvents, ConfidenceGrowsWithShareAndLevel)
{
    // 0.06 lies just above the 0.05 bed of the other stems and 0.9 far above it, enough to reach
    // the upper limit of 0.97.
    const auto weak = StemEngine::detectVocalEvents (makeStems (40, { { 10, 20 } }, 0.06f), rate);
    const auto strong = StemEngine::detectVocalEvents (makeStems (40, { { 10, 20 } }, 0.9f), rate);
    ASSERT_EQ (weak.size(), 1u);
    ASSERT_EQ (strong.size(), 1u);
    EXPECT_LT (weak[0].confidence, strong[0].confidence);
    EXPECT_DOUBLE_EQ (strong[0].confidence, 0.97);
}

TEST (VocalEvents, FromTheCacheFileAgreeWithTheBuffer)
{
    constexpr double sourceRate = 8000.0;
    // 2000 samples at 8 kHz are again a quarter of a second.
    const auto windows = 40, w = 2000;
    juce::AudioBuffer<float> stems (8, windows * w);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < stems.getNumSamples(); ++i)
        {
            const auto k = i / w;
            // Runs of 9 and 8 windows with 8 quiet ones between them are long enough to count and
            // too far apart to be bridged, so two events are expected.
            const auto loud = c < 2 && ((k >= 8 && k < 17) || (k >= 25 && k < 33));
            stems.setSample (c, i, (loud ? 0.4f : (c < 2 ? 0.001f : 0.05f)) * ((i & 1) ? 1.0f : -1.0f));
        }
    const auto source = kelvotest::freshFolder ("vocal-source").getChildFile ("song.wav");
    // The source itself is silent, so events reported for it must come from the stems in the
    // cache.
    juce::AudioBuffer<float> mix (2, stems.getNumSamples());
    mix.clear();
    ASSERT_TRUE (stemtest::writeWav (source, mix, sourceRate, 16));
    ASSERT_TRUE (StemEngine::writeStemCache (
        StemEngine::cacheFileFor (source, sourceRate, mix.getNumSamples()), stems, sourceRate));

    const auto fromBuffer = StemEngine::detectVocalEvents (stems, sourceRate);
    const auto fromCache = StemEngine::detectVocalEventsFromCache (source);
    ASSERT_EQ (fromBuffer.size(), 2u);
    ASSERT_EQ (fromCache.size(), fromBuffer.size());
    for (size_t i = 0; i < fromCache.size(); ++i)
    {
        // Times may differ by one window between the two paths, but a start from the cache must
        // still fall on the quarter-second grid.
        EXPECT_NEAR (fromCache[i].start, fromBuffer[i].start, 0.25);
        EXPECT_NEAR (fromCache[i].end, fromBuffer[i].end, 0.25);
        EXPECT_DOUBLE_EQ (std::fmod (fromCache[i].start, 0.25), 0.0);
    }
    EXPECT_TRUE (StemEngine::detectVocalEventsFromCache (source.getSiblingFile ("none.wav")).empty());
}
