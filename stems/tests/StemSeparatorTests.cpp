/*
 * Runs the separator on generated signals and checks its results: which stem a known source lands
 * in, whether the stems add back up to the input, and whether a chunked run equals one pass.
 * Further tests cover refused input, option limits, and the progress and cancel callbacks. A
 * result is one buffer of eight channels in which stem s takes channels 2s and 2s+1, in the order
 * vocals, drums, bass, melody, and the tests index by that order. The tests share no mutable
 * state, as each builds its own input and separator.
 */
#include "stems/StemSeparator.h"
#include "stems/tests/StemTestSignals.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
constexpr double rate = 44100.0;
const char* stemNames[] = { "vocals", "drums", "bass", "melody" };

// Each call uses a new separator without progress or cancel callbacks. Passing 1 for maxChunks
// forces the single pass that a chunked run is compared with.
std::shared_ptr<juce::AudioBuffer<float>> separate (const juce::AudioBuffer<float>& in, double sr = rate,
                                                    int maxChunks = StemSeparator::maxChunks)
{
    StemSeparator separator;
    return separator.separate (in, sr, {}, {}, {}, maxChunks);
}

// The dot product of a stem with itself is the sum of its squared samples over both sides. It is
// not divided by the length, so compare only values taken over the same range.
double stemEnergy (const juce::AudioBuffer<float>& out, int stem, int from, int to)
{
    return stemtest::dot (out, 2 * stem, out, 2 * stem, from, to);
}
} // namespace

TEST (StemSeparator, KnownSourcesLandInTheirStems)
{
    const auto n = (int)(rate * 8);
    const auto sources = stemtest::makeSources (rate, n);
    const auto out = separate (sources.mix);
    ASSERT_NE (out, nullptr);
    ASSERT_EQ (out->getNumChannels(), 8);
    ASSERT_EQ (out->getNumSamples(), n);

    // Away from the edges, where the medians see fewer frames.
    const int from = (int)rate, to = n - (int)rate;
    for (int s = 0; s < 4; ++s)
    {
        const auto& src = sources.stems[(size_t)s];
        const auto sourceEnergy = stemtest::dot (src, 0, src, 0, from, to);
        // How much of the source the stem reproduces, and how much of the stem is that source.
        const auto captured = stemtest::dot (*out, 2 * s, src, 0, from, to) / sourceEnergy;
        // Captured alone would miss leakage: a stem holding its whole source plus an unrelated
        // signal of equal energy still has captured near 1, while purity drops to about 0.5.
        const auto purity = stemtest::dot (*out, 2 * s, src, 0, from, to) / stemEnergy (*out, s, from, to);
        SCOPED_TRACE (stemNames[s]);
        EXPECT_GT (captured, 0.7);
        EXPECT_GT (purity, 0.7);
    }
}

TEST (StemSeparator, SimpleSignalsAndTheSumOfTheStems)
{
    struct Case
    {
        const char* name;
        int expectedStem;
        std::function<void (juce::AudioBuffer<float>&)> make;
    };
    const auto n = (int)(rate * 3);
    auto sine = [] (double f, float left, float right)
    {
        // Captures by value, because the returned function runs after the call that holds f, left
        // and right has ended.
        return [=] (juce::AudioBuffer<float>& b)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const auto v = (float)(0.5 * std::sin (juce::MathConstants<double>::twoPi * f * i / rate));
                b.setSample (0, i, v * left);
                b.setSample (1, i, v * right);
            }
        };
    };
    // The two 1 kHz cases differ only in stereo position: the centred tone must go to vocals (0),
    // the same tone on the left alone to melody (3).
    const Case cases[] = {
        { "100 Hz sine", 2, sine (100.0, 1.0f, 1.0f) },
        { "1 kHz sine centred", 0, sine (1000.0, 1.0f, 1.0f) },
        { "1 kHz sine on the left", 3, sine (1000.0, 1.0f, 0.0f) },
        { "single click", 1,
          [] (juce::AudioBuffer<float>& b)
          {
              // The buffer's constructor leaves the samples uninitialised and this case writes
              // just two of them, so the rest must be cleared first. The sine cases overwrite
              // every sample.
              b.clear();
              b.setSample (0, b.getNumSamples() / 2, 1.0f);
              b.setSample (1, b.getNumSamples() / 2, 1.0f);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> in (2, n);
        c.make (in);
        const auto out = separate (in);
        ASSERT_NE (out, nullptr);
        double energies[4];
        double total = 0.0;
        // The inner assignment stores the stem's energy and the outer one adds it to the total, so
        // both are ready for the share check below.
        for (int s = 0; s < 4; ++s)
            total += energies[s] = stemEnergy (*out, s, 0, n);
        EXPECT_GT (energies[c.expectedStem] / total, 0.8);

        // The stems add up to the input after the first samples, where no window reaches.
        double maxError = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 64; i < n; ++i)
            {
                double sum = 0.0;
                for (int s = 0; s < 4; ++s)
                    sum += out->getSample (2 * s + ch, i);
                maxError = std::max (maxError, std::abs (sum - in.getSample (ch, i)));
            }
        EXPECT_LT (maxError, 1e-4);
    }
}

TEST (StemSeparator, MonoInputGivesEqualSides)
{
    const auto n = (int)(rate * 2);
    const auto sources = stemtest::makeSources (rate, n);
    juce::AudioBuffer<float> mono (1, n);
    // Takes only the left side of the mix, where the melody is at full level. With a single
    // channel its panning is gone, which the last check of this test relies on.
    mono.copyFrom (0, 0, sources.mix, 0, 0, n);
    const auto out = separate (mono);
    ASSERT_NE (out, nullptr);
    // Stepping by 97 compares 910 of the 88200 samples per stem, which keeps the number of
    // assertions small.
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < n; i += 97)
            ASSERT_NEAR (out->getSample (2 * s, i), out->getSample (2 * s + 1, i),
                         1e-5f); // one transform for both sides
    // Centred, so the voice-band harmonics go to the vocals rather than the melody.
    EXPECT_GT (stemEnergy (*out, 0, 0, n), stemEnergy (*out, 3, 0, n));
}

TEST (StemSeparator, RefusesEmptyInputAndBadRate)
{
    juce::AudioBuffer<float> empty (2, 0), some (2, 1000);
    some.clear();
    EXPECT_EQ (separate (empty), nullptr);
    EXPECT_EQ (separate (some, 0.0), nullptr);
    EXPECT_EQ (separate (some, -1.0), nullptr);
}

TEST (StemSeparator, OptionsAndChunkCounts)
{
    // Even sizes go up to the next odd one (4 becomes 5), sizes that are too small go up to 3, and
    // 17 stays as it is. The mask power is held between 0.5 and 4.
    EXPECT_EQ (StemSeparator::effectiveHarmonicFrames (4), 5);
    EXPECT_EQ (StemSeparator::effectiveHarmonicFrames (1), 3);
    EXPECT_EQ (StemSeparator::effectiveHarmonicFrames (17), 17);
    EXPECT_EQ (StemSeparator::effectivePercussiveBins (0), 3);
    EXPECT_FLOAT_EQ (StemSeparator::effectiveMaskPower (8.0f), 4.0f);
    EXPECT_FLOAT_EQ (StemSeparator::effectiveMaskPower (0.1f), 0.5f);

    const StemSeparator::Options options;
    // 30 s stays in one piece, while 600 s is long enough to reach the limit. That limit depends
    // on the machine, so the expected value does too: 4 chunks with eight CPUs, 2 with two.
    EXPECT_EQ (StemSeparator::chunkCountFor ((juce::int64) (30 * rate), rate, options), 1);
    EXPECT_EQ (StemSeparator::chunkCountFor ((juce::int64) (600 * rate), rate, options),
               juce::jlimit (1, 4, juce::SystemStats::getNumCpus()));
    EXPECT_EQ (StemSeparator::chunkCountFor ((juce::int64) (600 * rate), rate, options, 2),
               juce::jmin (2, juce::SystemStats::getNumCpus()));
}

// A low rate keeps the chunked input short: 20 s minimum chunks at 8 kHz.
TEST (StemSeparator, ChunkedRunMatchesOnePass)
{
    constexpr double lowRate = 8000.0;
    const auto n = (int)(lowRate * 61);
    const auto sources = stemtest::makeSources (lowRate, n, 7);
    // 61 s holds three 20 s chunks, but a machine with fewer CPUs gets fewer chunks, hence the
    // lower bound taken from the CPU count.
    ASSERT_GE (StemSeparator::chunkCountFor (n, lowRate, {}),
               juce::jmin (3, juce::SystemStats::getNumCpus()));
    const auto whole = separate (sources.mix, lowRate, 1);
    const auto chunked = separate (sources.mix, lowRate);
    ASSERT_NE (whole, nullptr);
    ASSERT_NE (chunked, nullptr);
    float maxDiff = 0.0f;
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < n; ++i)
            maxDiff = std::max (maxDiff, std::abs (whole->getSample (c, i) - chunked->getSample (c, i)));
    EXPECT_LT (maxDiff, 1e-5f);
}

TEST (StemSeparator, CancelStopsEveryChunk)
{
    constexpr double lowRate = 8000.0;
    const auto n = (int)(lowRate * 61);
    const auto sources = stemtest::makeSources (lowRate, n, 3);
    // Atomic because the callbacks may be called from several chunk workers at the same time.
    std::atomic<int> progressCalls{ 0 };
    std::atomic<float> lastProgress{ 0.0f };
    StemSeparator separator;
    // The query says yes from the second progress report on, so the cancel arrives in the middle
    // of the work. A cancelled run returns null instead of a partial buffer, and must not have
    // reported 1 last.
    const auto out = separator.separate (
        sources.mix, lowRate, {},
        [&] (float p)
        {
            ++progressCalls;
            lastProgress = p;
        },
        [&] { return progressCalls.load() >= 2; });
    EXPECT_EQ (out, nullptr);
    EXPECT_LT (lastProgress.load(), 1.0f);
}

TEST (StemSeparator, AsksTheCancelQueryEveryFrameAndStopsAtTheFirstYes)
{
    // One pass (too short for chunks): the query is the only thing between two frames' work.
    const auto n = (int)(rate * 3);
    ASSERT_LT (StemSeparator::chunkCountFor (n, rate, {}), 2);
    const auto sources = stemtest::makeSources (rate, n, 4);
    const auto frames = n / StemSeparator::hop + 2;
    StemSeparator separator;
    int questions = 0;
    // The counter is positive after the increment, so this query never says yes. The full run only
    // counts how often it is asked.
    ASSERT_NE (separator.separate (sources.mix, rate, {}, {}, [&] { return ++questions < 0; }), nullptr);
    EXPECT_GE (questions, frames);

    // Stops at the first question, a third of the way through and near the end. The exact count
    // also catches a query that is asked again after its yes.
    for (const int stopAt : { 1, frames / 3, frames - 1 })
    {
        int asked = 0;
        EXPECT_EQ (separator.separate (sources.mix, rate, {}, {}, [&] { return ++asked >= stopAt; }),
                   nullptr);
        EXPECT_EQ (asked, stopAt) << "nothing more is done, or asked, after the first yes";
    }
}

TEST (StemSeparator, ProgressRisesToOne)
{
    const auto n = (int)(rate * 3);
    const auto sources = stemtest::makeSources (rate, n);
    // A plain vector is enough here: the test above asserts that this length runs without chunks,
    // so no two workers report at once.
    std::vector<float> reports;
    StemSeparator separator;
    ASSERT_NE (separator.separate (sources.mix, rate, {}, [&] (float p) { reports.push_back (p); }, {}),
               nullptr);
    ASSERT_GE (reports.size(), 2u);
    // Equal neighbouring reports pass; only a step backwards fails.
    EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()));
    EXPECT_FLOAT_EQ (reports.back(), 1.0f);
}
