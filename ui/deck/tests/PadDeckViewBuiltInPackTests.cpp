// The built-in drum pack: seeds, lengths and first samples of the table, the order in which the
// recipes draw from the shared random source, the sounds measured by their tones, and the pad deck
// view filling only pads without a sample file.

#include "audio/AudioEngine.h"
#include "audio/PadPlayer.h"
#include "audio/tests/SignalTools.h"
#include "ui/deck/PadDeckView.h"
#include "ui/deck/PadDeckViewBuiltInPack.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

struct PadDeckViewTestAccess
{
    static void holdFile (PadDeckView& view, int bank, int pad, const juce::String& name,
                          const juce::String& file)
    {
        view.sampleNames[(size_t)bank][(size_t)pad] = name;
        view.sampleSources[(size_t)bank][(size_t)pad] = file;
    }
    static juce::String name (PadDeckView& view, int bank, int pad)
    {
        return view.sampleNames[(size_t)bank][(size_t)pad];
    }
    static juce::String source (PadDeckView& view, int bank, int pad)
    {
        return view.sampleSources[(size_t)bank][(size_t)pad];
    }
};

namespace
{
using drumpack::Buffer;

juce::Random advanced (int seed, int draws)
{
    juce::Random r ((juce::int64)seed);
    for (int i = 0; i < draws; ++i)
        r.nextFloat();
    return r;
}

bool same (const Buffer& a, const Buffer& b)
{
    if (a == nullptr || b == nullptr || a->getNumSamples() != b->getNumSamples())
        return false;
    for (int i = 0; i < a->getNumSamples(); ++i)
        if (a->getSample (0, i) != b->getSample (0, i))
            return false;
    return true;
}

// The strongest of the candidate frequencies in a window of the sound.
double strongestFrequency (const Buffer& b, int from, int length, double low, double high, double step)
{
    double best = low, bestMagnitude = -1.0;
    for (double f = low; f <= high; f *= step)
    {
        const double m =
            kelvotest::toneMagnitude (b->getReadPointer (0, from), length, f, drumpack::sampleRate);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = f;
        }
    }
    return best;
}

const std::array<bool, 16> noFiles{};
} // namespace

TEST (BuiltInDrumPack, SeedsTableLengthsAndFirstSamples)
{
    for (const auto& [deck, bank, seed] : { std::tuple{ 0, 0, 24301 }, { 1, 1, 24399 }, { 3, 3, 24595 } })
        EXPECT_EQ (drumpack::seedFor (deck, bank), seed);

    struct Row
    {
        const char* name;
        int samples;
    };
    const Row table[] = { { "Kick", 24255 },     { "Snare", 9702 },   { "Hat", 2646 },
                          { "Open Hat", 13230 }, { "Clap", 12348 },   { "Rim", 2205 },
                          { "Tom Lo", 15434 },   { "Tom Hi", 13230 }, { "Cowbell", 11025 },
                          { "Sub", 26460 },      { "Stab", 15434 },   { "Blip", 5292 },
                          { "Riser", 39690 },    { "Downer", 39690 }, { "Zap", 8820 },
                          { "Perc", 7938 } };
    const auto buffers = drumpack::build (2, 1, noFiles);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_STREQ (drumpack::pack()[(size_t)i].name, table[i].name);
        ASSERT_NE (buffers[(size_t)i], nullptr) << table[i].name;
        EXPECT_EQ (buffers[(size_t)i]->getNumChannels(), 1);
        EXPECT_EQ (buffers[(size_t)i]->getNumSamples(), table[i].samples) << table[i].name;
        EXPECT_EQ (buffers[(size_t)i]->getSample (0, 0), 0.0f) << table[i].name;
    }
    EXPECT_EQ (drumpack::makeBuffer (0)->getNumSamples(), 1);
}

TEST (BuiltInDrumPack, RecipesDrawInPadOrderAndOnlyForGeneratedPads)
{
    const int seed = drumpack::seedFor (0, 0);
    const auto all = drumpack::build (0, 0, noFiles);

    // Snare 9702 draws, hat 2646: the open hat uses draws 12349 to 25578, the clap follows.
    auto r = advanced (seed, 12348);
    EXPECT_TRUE (same (all[3], drumpack::makeNoise (0.3, 0.16, 0.85, r)));
    r = advanced (seed, 25578);
    EXPECT_TRUE (same (all[4], drumpack::makeClap (r)));
    r = advanced (seed, 0);
    EXPECT_TRUE (same (all[1], drumpack::makeSnare (r)));

    // The same deck and bank give the same sounds again; another bank other noise.
    const auto again = drumpack::build (0, 0, noFiles);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (same (all[(size_t)i], again[(size_t)i])) << i;
    EXPECT_FALSE (same (all[2], drumpack::build (0, 1, noFiles)[2]));
    EXPECT_TRUE (same (all[5], drumpack::build (0, 1, noFiles)[5])); // tones draw nothing

    // Pad 2 holding a file: it is not built and the hat starts at draw 1.
    std::array<bool, 16> snareFile{};
    snareFile[1] = true;
    const auto without = drumpack::build (0, 0, snareFile);
    EXPECT_EQ (without[1], nullptr);
    r = advanced (seed, 0);
    EXPECT_TRUE (same (without[2], drumpack::makeNoise (0.06, 0.03, 0.85, r)));
    EXPECT_FALSE (same (without[3], all[3]));
    EXPECT_TRUE (same (without[0], all[0]));
}

TEST (BuiltInDrumPack, EnvelopeFadeAndBursts)
{
    // A 1600 Hz square of 0.05 s: ±0.7 under the decay, faded in over 64 samples.
    const auto rim = drumpack::makeTone (1600.0, 0.05, 0.02, true);
    ASSERT_EQ (rim->getNumSamples(), 2205);
    for (const int i : { 1, 10, 63, 64, 500, 2204 })
    {
        const double expected = 0.7 * std::exp (-i / (0.02 * 44100.0)) * (i < 64 ? i / 64.0 : 1.0);
        EXPECT_NEAR (std::abs (rim->getSample (0, i)), expected, 1e-5) << i;
    }

    // The clap's bursts multiply the noise by 1.6: the third covers 1058 to 1321.
    auto r1 = advanced (77, 0), r2 = advanced (77, 0);
    const auto clap = drumpack::makeClap (r1);
    const auto noise = drumpack::makeNoise (0.28, 0.14, 0.7, r2);
    for (const auto& [i, gain] : { std::pair{ 1, 1.6f },
                                   { 263, 1.6f },
                                   { 264, 1.0f },
                                   { 529, 1.6f },
                                   { 793, 1.0f },
                                   { 1057, 1.0f },
                                   { 1058, 1.6f },
                                   { 1321, 1.6f },
                                   { 1322, 1.0f } })
        EXPECT_FLOAT_EQ (clap->getSample (0, i), gain * noise->getSample (0, i)) << i;

    // Short buffers: no fade below 8 samples, and the envelope leaves a single sample alone.
    auto tiny = drumpack::makeBuffer (5);
    tiny->clear();
    for (int i = 0; i < 5; ++i)
        tiny->setSample (0, i, 1.0f);
    drumpack::applyEnvelope (*tiny, 0.0); // decay 0 counts as one sample
    EXPECT_FLOAT_EQ (tiny->getSample (0, 0), 1.0f);
    EXPECT_NEAR (tiny->getSample (0, 1), std::exp (-1.0), 1e-6);
}

TEST (BuiltInDrumPack, MeasuredPitches)
{
    const auto pack = drumpack::build (0, 0, noFiles);
    // Tom Lo: its strongest tone is 110 Hz.
    EXPECT_NEAR (strongestFrequency (pack[6], 0, 8192, 60.0, 220.0, 1.005), 110.0, 2.0);
    // The kick starts near 120 Hz and falls toward 45 Hz.
    const double kickEarly = strongestFrequency (pack[0], 0, 1024, 30.0, 200.0, 1.01);
    const double kickLate = strongestFrequency (pack[0], 8192, 4096, 30.0, 200.0, 1.01);
    EXPECT_GT (kickEarly, 80.0);
    EXPECT_LT (kickLate, 55.0);
    // The riser rises, the downer falls, under their noise.
    const auto early = [] (const Buffer& b)
    { return strongestFrequency (b, 2000, 4096, 80.0, 6000.0, 1.01); };
    const auto late = [] (const Buffer& b)
    { return strongestFrequency (b, 32000, 4096, 80.0, 6000.0, 1.01); };
    EXPECT_GT (late (pack[12]), 3.0 * early (pack[12]));
    EXPECT_LT (3.0 * late (pack[13]), early (pack[13]));
}

TEST (BuiltInDrumPack, ViewFillsTheCurrentBankAndKeepsFileSamples)
{
    AudioEngine engine{ nullptr };
    PadDeckView view (engine, 1, juce::Colours::orange);
    view.stopTimer();
    auto& player = engine.getPadPlayer (1);
    player.bank = 2;

    auto file = drumpack::makeBuffer (100);
    player.setSample (2, 1, file, 48000.0);
    PadDeckViewTestAccess::holdFile (view, 2, 1, "my snare", "/music/snare.wav");

    view.generateBuiltInPack();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_TRUE (player.hasSample (2, i)) << i;
        EXPECT_FALSE (player.hasSample (1, i)) << i; // other banks stay as they were
        if (i == 1)
            continue;
        EXPECT_EQ (PadDeckViewTestAccess::name (view, 2, i), juce::String (drumpack::pack()[(size_t)i].name));
        EXPECT_TRUE (PadDeckViewTestAccess::source (view, 2, i).isEmpty());
    }
    EXPECT_EQ (PadDeckViewTestAccess::name (view, 2, 1), "my snare");
    EXPECT_EQ (PadDeckViewTestAccess::source (view, 2, 1), "/music/snare.wav");
    // One block takes the hand-overs and the retired buffers go: a replaced file sample would be
    // held by nothing but this test then.
    const auto settle = [&player]
    {
        std::array<float, 16> left{}, right{};
        player.render (left.data(), right.data(), (int)left.size());
        player.releaseRetiredSamples();
    };
    settle();
    EXPECT_EQ (file.use_count(), 3); // this test, the player's view and its audio slot

    // Pressing again rebuilds the built-in pads; the file pad stays.
    view.generateBuiltInPack();
    settle();
    EXPECT_EQ (PadDeckViewTestAccess::source (view, 2, 1), "/music/snare.wav");
    EXPECT_EQ (file.use_count(), 3);
}
