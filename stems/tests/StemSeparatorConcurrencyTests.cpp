// The separator's parallel path, also built and run under ThreadSanitizer: the chunk workers of
// two separations at once (a deck job and the library batch can overlap) write one shared output
// buffer each.

#include "stems/StemSeparator.h"
#include "stems/tests/StemTestSignals.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// 20 s minimum chunks at 8 kHz keep a run with several chunk workers short.
constexpr double lowRate = 8000.0;

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float diff = 0.0f;
    for (int c = 0; c < StemSeparator::numOutputChannels; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            diff = std::max (diff, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return diff;
}
} // namespace

TEST (StemSeparatorConcurrency, TwoChunkedSeparationsAtOnceMatchOnePass)
{
    const auto n = (int)(lowRate * 61);
    const auto sources = stemtest::makeSources (lowRate, n, 11);
    ASSERT_GE (StemSeparator::chunkCountFor (n, lowRate, {}, StemSeparator::maxChunks), 2);

    const auto reference = StemSeparator().separate (sources.mix, lowRate, {}, {}, {}, 1);
    ASSERT_NE (reference, nullptr);

    std::shared_ptr<juce::AudioBuffer<float>> first, second;
    std::thread other ([&] { second = StemSeparator().separate (sources.mix, lowRate, {}, {}, {}); });
    first = StemSeparator().separate (sources.mix, lowRate, {}, {}, {});
    other.join();

    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_FALSE (first->hasBeenCleared());
    EXPECT_LT (maxDifference (*first, *reference), 1e-5f);
    EXPECT_LT (maxDifference (*second, *reference), 1e-5f);
}
