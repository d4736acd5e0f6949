#pragma once

// Seeded synthetic libraries for the planner's tests and benchmarks: key names in several
// spellings (some unreadable), tempi clustered the way dance music is, durations with some
// unknown, artists with a few prolific ones and some untagged, a few duplicate titles.

#include "setcreator/SetPlanner.h"

#include <cstdint>
#include <vector>

namespace setplan::testing
{
// The same seed gives the same list on every machine (no standard distributions involved).
std::vector<Candidate> makeSyntheticLibrary (int count, std::uint32_t seed);

// A small deterministic generator.
struct Rng
{
    std::uint64_t state;

    explicit Rng (std::uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    std::uint64_t next()
    {
        auto z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    int below (int n) { return (int)(next() % (std::uint64_t)n); }
    double unit() { return (double)(next() >> 11) / 9007199254740992.0; }
    double between (double lo, double hi) { return lo + (hi - lo) * unit(); }
    bool chance (double p) { return unit() < p; }
};
} // namespace setplan::testing
