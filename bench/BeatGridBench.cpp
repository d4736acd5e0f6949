// Beat-grid tracker cost: analysis time per minute of audio for 3, 10 and 60-minute tracks
// (should stay flat if the cost is linear), and the kick phase consensus, which compares every
// kick phase with every other, on the kicks of a 60-minute track and on growing kick lists.

#include "analysis/beatgrid/BeatGridTracker.h"
#include "analysis/beatgrid/KickEvents.h"
#include "analysis/beatgrid/PhaseChecks.h"
#include "analysis/tests/SyntheticDrums.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace
{
const kelvotest::DrumTrack& trackOfMinutes (int minutes)
{
    static std::map<int, kelvotest::DrumTrack> tracks;
    auto it = tracks.find (minutes);
    if (it == tracks.end())
    {
        kelvotest::DrumTrackSpec spec;
        spec.bpm = 126.0;
        spec.seconds = minutes * 60.0;
        spec.bass = true;
        spec.noise = 0.01;
        it = tracks.emplace (minutes, kelvotest::makeDrumTrack (spec)).first;
    }
    return it->second;
}

void analysePerMinute (benchmark::State& state)
{
    const int minutes = (int)state.range (0);
    const auto& track = trackOfMinutes (minutes);
    beatgrid::Result result;
    for (auto _ : state)
    {
        result = beatgrid::analyse (track.samples.data(), (int)track.samples.size(), track.sampleRate, 90.0,
                                    180.0, -1.0, 0.0);
        benchmark::ClobberMemory();
    }
    if (!result.ok)
        state.SkipWithError (result.error.toRawUTF8());
    state.counters["bpm"] = result.bpm;
    state.counters["confidence"] = result.confidence;
    // Seconds of analysis per minute of audio.
    state.counters["perMinute"] = benchmark::Counter (
        (double)state.iterations() * minutes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (analysePerMinute)
    ->Arg (3)
    ->Arg (10)
    ->Arg (60)
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime();

void kickPhaseOnHour (benchmark::State& state)
{
    const auto& track = trackOfMinutes (60);
    const auto kicks =
        beatgrid::detectKicks (track.samples.data(), (int)track.samples.size(), track.sampleRate);
    const auto times = beatgrid::kickTimes (kicks, 0.7);
    for (auto _ : state)
        benchmark::DoNotOptimize (beatgrid::kickPhaseConsensus (times, 126.0, 0.0).phase);
    state.counters["kickTimes"] = (double)times.size();
    state.counters["allKicks"] = (double)kicks.frames.size();
}
BENCHMARK (kickPhaseOnHour)->Unit (benchmark::kMillisecond)->UseRealTime();

// Worst case: four kicks a second with none cut, i.e. 14,400 kicks per hour.
void kickPhaseGrowth (benchmark::State& state)
{
    std::vector<double> times;
    for (int64_t i = 0; i < state.range (0); ++i)
        times.push_back (i * 0.25 + 0.003 * (double)(i % 7));
    for (auto _ : state)
        benchmark::DoNotOptimize (beatgrid::kickPhaseConsensus (times, 120.0, 0.0).phase);
    state.SetComplexityN (state.range (0));
}
BENCHMARK (kickPhaseGrowth)
    ->RangeMultiplier (2)
    ->Range (1800, 57600)
    ->Unit (benchmark::kMillisecond)
    ->Complexity();
} // namespace
