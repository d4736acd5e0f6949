// planSet over seeded synthetic libraries of 1,000, 10,000 and 50,000 candidates, for sets of
// 60 and 180 minutes, with the balanced character (1) and the custom targets (3). AutoMix plans
// on the message thread, so 10,000 x 180 minutes should stay within one frame (16 ms).

#include "setcreator/SetPlanner.h"
#include "setcreator/tests/SyntheticLibrary.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
const std::vector<setplan::Candidate>& library (int size)
{
    static std::map<int, std::vector<setplan::Candidate>> cache;
    auto& list = cache[size];
    if (list.empty())
        list = setplan::testing::makeSyntheticLibrary (size, 20240601u + (std::uint32_t)size);
    return list;
}

void planSetBench (benchmark::State& state)
{
    const auto size = (int)state.range (0);
    const auto& list = library (size);
    setplan::Params p;
    p.minutes = (double)state.range (1);
    p.character = (int)state.range (2);
    p.seed = 42;
    if (p.character == setplan::characterCustom)
        p.variantTargets = { 75, 70, 60, 55, 80 };

    size_t rows = 0;
    for (auto _ : state)
    {
        auto result = setplan::planSet (p, list);
        rows = result.rows.size();
        benchmark::DoNotOptimize (result);
    }
    state.counters["rows"] = (double)rows;
}
} // namespace

BENCHMARK (planSetBench)
    ->ArgNames ({ "candidates", "minutes", "character" })
    ->ArgsProduct ({ { 1000, 10000, 50000 }, { 60, 180 }, { 1, 3 } })
    ->Unit (benchmark::kMillisecond);
