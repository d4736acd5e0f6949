// Stem separation speed (as a multiple of real time) with 1, 2 and 4 chunks in parallel, the
// memory of a deck stem job (the peak above input and output, and what stays resident once the
// stems are let go), and the cost of writing, validating and reading the cache of a five-minute
// track.

#include "core/FreedMemory.h"
#include "core/LoadedTrack.h"
#include "stems/StemEngine.h"
#include "stems/StemSeparator.h"
#include "stems/tests/StemTestSignals.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <fstream>
#include <string>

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

long statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        long value = 0;
        if (key == field && status >> value)
            return value;
    }
    return 0;
}

// Resident memory of one deck stem job that separates (4 chunks; the cache is emptied first):
// peakExtraMB is the high-water mark above the resident size before the request, less the
// eight-channel result; retainedMB is what stays resident once the result is released (work
// buffers that the allocator kept for the job's threads).
void deckJobMemory (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI gui; // the job posts its result to the message thread
    // As the program sets it at start-up; KELVO_BENCH_DEFAULT_MALLOC=1 measures without it.
    if (std::getenv ("KELVO_BENCH_DEFAULT_MALLOC") == nullptr)
        freedmemory::returnLargeBlocksToSystem();
    const auto& input = mix().mix;
    auto track = std::make_shared<LoadedTrack>();
    track->audio.makeCopyOf (input);
    track->sampleRate = rate;
    track->numSamples = input.getNumSamples();
    track->durationSeconds = track->numSamples / rate;
    track->file = benchHome.getChildFile ("deck-job-source.wav");
    track->file.replaceWithText ("stands in for the track; only its identity is hashed");
    StemEngine engine;
    const double outputMb = 8.0 * input.getNumSamples() * sizeof (float) / 1.0e6;
    double peakExtra = 0.0, retained = 0.0;
    for (auto _ : state)
    {
        StemEngine::cacheDirectory().deleteRecursively();
        StemEngine::cacheDirectory().createDirectory();
        const long before = statusKb ("VmRSS:");
        std::ofstream ("/proc/self/clear_refs") << "5"; // resets the high-water mark
        {
            std::shared_ptr<juce::AudioBuffer<float>> stems;
            bool done = false;
            StemEngine::JobCallbacks callbacks;
            callbacks.onDone = [&] (std::shared_ptr<juce::AudioBuffer<float>> b)
            {
                stems = std::move (b);
                done = true;
            };
            callbacks.onError = [&] (juce::String) { done = true; };
            engine.requestStems (0, track, callbacks, true);
            while (!done)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            if (stems == nullptr)
                state.SkipWithError ("no stems");
            // The job posts its result before it ends: give it time to finish.
            juce::Thread::sleep (500);
        }
        const long peak = statusKb ("VmHWM:");
        const long after = statusKb ("VmRSS:");
        peakExtra = std::max (peakExtra, (double)(peak - before) / 1000.0 - outputMb);
        retained = std::max (retained, (double)(after - before) / 1000.0);
    }
    state.counters["inputMB"] = 2.0 * input.getNumSamples() * sizeof (float) / 1.0e6;
    state.counters["outputMB"] = outputMb;
    state.counters["peakExtraMB"] = peakExtra;
    state.counters["retainedMB"] = retained;
}
BENCHMARK (deckJobMemory)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (4);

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
