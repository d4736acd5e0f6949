// Waveform blob codec and power score on a ten-minute track at 44.1 kHz.

#include "analysis/PowerScore.h"
#include "analysis/WaveformData.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double trackSeconds = 600.0;
constexpr double sampleRate = 44100.0;
constexpr double trackBpm = 126.0;

// Random bytes from a fixed seed fill the eight band arrays, so each run gets the same data. The
// lengths are seconds times rate, cut to whole entries: 600 * 44100 / 512 = 51679.69 gives 51679
// overview bytes per array, and 600 * 441 gives 264600 detail bytes.
WaveformData tenMinuteTrack()
{
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> byte (0, 255);
    auto fill = [&] (std::vector<std::uint8_t>& v, std::size_t n)
    {
        v.resize (n);
        for (auto& b : v)
            b = (std::uint8_t)byte (rng);
    };

    WaveformData wf;
    wf.overviewRate = sampleRate / 512.0;
    wf.overviewOffset = 1536.0 / sampleRate;
    const auto n = (std::size_t) (trackSeconds * wf.overviewRate);
    for (auto* v : { &wf.overviewPeak, &wf.overviewLow, &wf.overviewMid, &wf.overviewHigh })
        fill (*v, n);
    wf.detailRate = 441.0;
    const auto m = (std::size_t) (trackSeconds * wf.detailRate);
    for (auto* v : { &wf.detailPeak, &wf.detailLow, &wf.detailMid, &wf.detailHigh })
        fill (*v, m);
    // One kick per beat: 60 / 126 is about 0.476 s, so the list gets about 1260 times.
    const auto beat = 60.0 / trackBpm;
    for (double t = 0.0; t < trackSeconds; t += beat)
        wf.kickTimes.push_back ((float)t);
    return wf;
}

void BM_WaveformToBlob (benchmark::State& state)
{
    // Built ahead of the loop, so the timing covers the encoding alone.
    const auto wf = tenMinuteTrack();
    for (auto _ : state)
        benchmark::DoNotOptimize (wf.toBlob());
}

void BM_WaveformFromBlob (benchmark::State& state)
{
    // The blob has to outlive the loop, because every decode reads it through its raw pointer and
    // size.
    const auto blob = tenMinuteTrack().toBlob();
    for (auto _ : state)
        benchmark::DoNotOptimize (WaveformData::fromBlob (blob.getData(), blob.getSize()));
}

void BM_PowerScore (benchmark::State& state)
{
    const auto wf = tenMinuteTrack();
    // Worked out once here, which leaves only computeContributors in the timing.
    const auto duration = power::waveformDuration (wf);
    for (auto _ : state)
        benchmark::DoNotOptimize (power::computeContributors (wf, trackBpm, duration));
}
} // namespace

BENCHMARK (BM_WaveformToBlob)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WaveformFromBlob)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PowerScore)->Unit (benchmark::kMicrosecond);
