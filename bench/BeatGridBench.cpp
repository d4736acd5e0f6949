// Beat-grid tracker cost: analysis time per minute of audio for 3, 10 and 60-minute tracks
// (should stay flat if the cost is linear), and the kick phase consensus on the kicks of a
// 60-minute track, on growing kick lists and on long mixes of up to 57,600 kicks (four hours
// at the densest four kicks a second).

#include "analysis/beatgrid/BeatGridTracker.h"
#include "analysis/beatgrid/KickEvents.h"
#include "analysis/beatgrid/PhaseChecks.h"
#include "analysis/tests/SyntheticDrums.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>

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

// Kicks of a long mix as the detector gives them: whole frames at 22050 / 256 frames a second,
// one near every beat with a few milliseconds of jitter and one on half the off-beats.
std::vector<double> mixKickTimes (int count, double bpm)
{
    constexpr double framesPerSecond = 22050.0 / 256.0;
    std::mt19937 rng (7);
    std::normal_distribution<double> jitter (0.0, 0.004);
    std::bernoulli_distribution offBeat (0.5);
    const double period = 60.0 / bpm;
    std::vector<double> times;
    for (long beat = 0; (int)times.size() < count; ++beat)
    {
        const double at = 0.2 + (double)beat * period;
        times.push_back (std::round ((at + jitter (rng)) * framesPerSecond) / framesPerSecond);
        if (offBeat (rng) && (int)times.size() < count)
            times.push_back (std::round ((at + 0.5 * period + jitter (rng)) * framesPerSecond) /
                             framesPerSecond);
    }
    return times;
}

// range(1) is the tempo: 126 BPM spreads the frame grid over the beat, 120 BPM folds it onto a
// few hundred phases that differ only by rounding, where the tie between centres is hardest.
void kickPhaseMix (benchmark::State& state)
{
    const auto times = mixKickTimes ((int)state.range (0), (double)state.range (1));
    beatgrid::KickPhase result;
    for (auto _ : state)
    {
        result = beatgrid::kickPhaseConsensus (times, (double)state.range (1), 0.1);
        benchmark::DoNotOptimize (result.phase);
    }
    state.counters["support"] = result.support;
    state.counters["phase"] = result.phase;
}
BENCHMARK (kickPhaseMix)
    ->ArgsProduct ({ { 1000, 10000, 57600 }, { 126, 120 } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
