// AutoMix's pool answers at 10,000 and 100,000 tracks. The message thread only hands the rows
// to the worker; measured here is the worker's part: the track-by-track choice (classic and
// PhraseMix), the planner's candidates with planSet for a 180-minute set, and the stem cache
// check of one chosen file, which stays on the message thread.

#include "automix/AutoMixCandidates.h"
#include "setcreator/SetPlanner.h"
#include "setcreator/tests/SyntheticLibrary.h"
#include "stems/StemEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>

namespace
{
// Pool rows in the library's tempo order, made from the planner's synthetic library.
const std::vector<TrackRow>& poolRows (int size)
{
    static std::map<int, std::vector<TrackRow>> cache;
    auto& rows = cache[size];
    if (rows.empty())
    {
        for (const auto& c : setplan::testing::makeSyntheticLibrary (size, 20261214u + (std::uint32_t)size))
        {
            TrackRow r;
            r.id = c.id;
            r.filePath = c.filePath;
            r.title = c.title;
            r.artist = c.artist;
            r.key = c.key;
            r.genre = c.genre;
            r.bpm = c.bpm;
            r.powerScore = c.power;
            r.duration = c.durationSeconds;
            r.rating = c.rating;
            r.gridConfidence = r.downbeatConfidence = c.gridConfidence;
            rows.push_back (std::move (r));
        }
        std::stable_sort (rows.begin(), rows.end(),
                          [] (const TrackRow& a, const TrackRow& b) { return a.bpm < b.bpm; });
    }
    return rows;
}

void chooseNext (benchmark::State& state)
{
    const auto& rows = poolRows ((int)state.range (0));
    const int algorithm = (int)state.range (1);
    const std::vector<std::int64_t> history (300, 0);
    juce::Random random (7);
    for (auto _ : state)
    {
        const auto choice =
            chooseNextTrack (rows, algorithm, 126.0, "8A", rows.front().id, false, history, {}, random);
        benchmark::DoNotOptimize (choice);
    }
}
BENCHMARK (chooseNext)->ArgsProduct ({ { 10'000, 100'000 }, { 0, 1 } })->Unit (benchmark::kMillisecond);

void planFromPool (benchmark::State& state)
{
    const auto& rows = poolRows ((int)state.range (0));
    AutoMixPlanOptions options;
    options.enabled = true;
    options.startEndBpm = 126.0;
    size_t planned = 0;
    for (auto _ : state)
    {
        const auto candidates = makePlanCandidates (rows, 0);
        const auto result = setplan::planSet (setplan::paramsForAutoMix (options, {}, 42), candidates);
        planned = result.rows.size();
        benchmark::DoNotOptimize (result);
    }
    state.counters["rows"] = (double)planned;
}
BENCHMARK (planFromPool)->Arg (10'000)->Arg (100'000)->Unit (benchmark::kMillisecond);

// The candidate list alone, of the planning above.
void planCandidates (benchmark::State& state)
{
    const auto& rows = poolRows ((int)state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (makePlanCandidates (rows, 0));
}
BENCHMARK (planCandidates)->Arg (10'000)->Arg (100'000)->Unit (benchmark::kMillisecond);

void stemCacheCheck (benchmark::State& state)
{
    // A real five-minute file without a cache: the check opens and reads its header.
    const auto file = juce::File::createTempFile (".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> block (2, 44100);
        block.clear();
        for (int s = 0; s < 300; ++s)
            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (StemEngine::validateCacheForFile (file).valid);
    file.deleteFile();
}
BENCHMARK (stemCacheCheck)->Unit (benchmark::kMillisecond);
} // namespace
