// Stem separation speed (as a multiple of real time) with 1, 2 and 4 chunks in parallel, and
// the cost of writing, validating and reading the cache of a five-minute track.

#include "stems/StemEngine.h"
#include "stems/StemSeparator.h"
#include "stems/tests/StemTestSignals.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr double rate = 44100.0;
constexpr double separationSeconds = 120.0; // long enough for four 20-second chunks
constexpr double cacheSeconds = 300.0;

// The cache folder follows XDG_CONFIG_HOME: keep the benchmark out of the user's own.
const juce::File benchHome = []
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("kelvo-stems-bench", "");
    folder.createDirectory();
    setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}();

const stemtest::Sources& mix()
{
    static const auto sources = stemtest::makeSources (rate, (int)(rate * separationSeconds));
    return sources;
}

void separation (benchmark::State& state)
{
    const auto& input = mix().mix;
    const auto chunks = (int)state.range (0);
    for (auto _ : state)
    {
        StemSeparator separator;
        auto out = separator.separate (input, rate, {}, {}, {}, chunks);
        benchmark::DoNotOptimize (out);
    }
    state.counters["chunks"] = StemSeparator::chunkCountFor (input.getNumSamples(), rate, {}, chunks);
    state.counters["xRealTime"] =
        benchmark::Counter (separationSeconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (separation)
    ->Arg (1)
    ->Arg (2)
    ->Arg (4)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime (3.0);

struct CacheFixture
{
    juce::File source;
    juce::AudioBuffer<float> stems;
    juce::int64 length = 0;

    CacheFixture()
    {
        length = (juce::int64) (rate * cacheSeconds);
        // Stems of real music-like content, tiled to five minutes.
        const auto& s = mix();
        stems.setSize (8, (int)length);
        for (int st = 0; st < 4; ++st)
            for (int c = 0; c < 2; ++c)
                for (int pos = 0; pos < (int)length; pos += s.mix.getNumSamples())
                    stems.copyFrom (2 * st + c, pos, s.stems[(size_t)st], c, 0,
                                    std::min (s.mix.getNumSamples(), (int)length - pos));
        source = benchHome.getChildFile ("source.wav");
        source.replaceWithText ("stands in for the track; only its identity is hashed");
    }
};

CacheFixture& cacheFixture()
{
    static CacheFixture f;
    return f;
}

void cacheWrite (benchmark::State& state)
{
    auto& f = cacheFixture();
    const auto file = StemEngine::cacheFileFor (f.source, rate, f.length);
    for (auto _ : state)
        benchmark::DoNotOptimize (StemEngine::writeStemCache (file, f.stems, rate));
    state.counters["MB"] = (double)file.getSize() / 1.0e6;
}
BENCHMARK (cacheWrite)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

void cacheValidate (benchmark::State& state)
{
    auto& f = cacheFixture();
    StemEngine::writeStemCache (StemEngine::cacheFileFor (f.source, rate, f.length), f.stems, rate);
    for (auto _ : state)
    {
        const auto status = StemEngine::validateCache (f.source, rate, f.length);
        if (!status.valid)
            state.SkipWithError (status.message.toRawUTF8());
        benchmark::DoNotOptimize (status);
    }
}
BENCHMARK (cacheValidate)->Unit (benchmark::kMillisecond)->UseRealTime();

void cacheRead (benchmark::State& state)
{
    auto& f = cacheFixture();
    const auto file = StemEngine::cacheFileFor (f.source, rate, f.length);
    StemEngine::writeStemCache (file, f.stems, rate);
    for (auto _ : state)
        benchmark::DoNotOptimize (StemEngine::readStemCache (file, f.length));
}
BENCHMARK (cacheRead)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace
