// The kick phase consensus finds its centre in sorted order; these tests hold it to the pairwise
// comparison it replaced, kept here as the reference, on seeded kick lists of many shapes.

#include "analysis/beatgrid/PhaseChecks.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace beatgrid;

namespace
{
// The reference carries its own copies of these limits. The comparison means something only while
// they match the ones behind kickPhaseConsensus, so a change there has to be repeated here.
constexpr int minKickPhases = 12;
// In beats: at 120 BPM the period is 0.5 s, so a kick supports a candidate up to 55 ms away.
constexpr double clusterBeats = 0.11;
constexpr double spreadEpsilon = 1e-12;
constexpr double minFraction = 0.28;
constexpr double minDominance = 0.6;
constexpr double minKickResultant = 0.9;
constexpr double maxKickSpreadBeats = 0.065;
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
// Frame rate used to round generated kicks; one frame lasts about 11.6 ms.
constexpr double framesPerSecond = 22050.0 / 256.0;

// Every phase against every other, summing each candidate's spread in kick order.
KickPhase pairwiseKickPhase (const std::vector<double>& kickTimes, double bpm, double referencePhase)
{
    KickPhase result;
    // Zero, negative and non-finite tempi leave before the division by bpm. The list length is
    // tested here and again after filtering, because unusable times still count at this point.
    if (!std::isfinite (bpm) || !(bpm > 0.0) || kickTimes.size() < (size_t)minKickPhases)
        return result;

    const double period = 60.0 / bpm;
    std::vector<double> phases;
    for (double t : kickTimes)
        if (std::isfinite (t) && t >= 0.0)
            phases.push_back (wrapPhase (t, period));
    if (phases.size() < (size_t)minKickPhases)
        return result;

    const double tolerance = clusterBeats * period;
    const double reference = wrapPhase (referencePhase, period);
    const int count = (int)phases.size();

    std::vector<int> support ((size_t)count);
    int centre = -1;
    double centreSpread = 0.0;
    // Candidates are visited in kick order, and that order is part of the result: the epsilon
    // comparison below is not transitive, so a chain of near ties can end on another centre if
    // visited differently.
    for (int j = 0; j < count; ++j)
    {
        int supporters = 0;
        double spread = 0.0;
        for (int i = 0; i < count; ++i)
        {
            // The inner loop includes the candidate itself at distance 0. The spread is summed in
            // kick order, since floating-point sums change in their last bits with the order.
            const double d = std::abs (circularDifference (phases[(size_t)i] - phases[(size_t)j], period));
            if (d <= tolerance)
            {
                ++supporters;
                spread += d;
            }
        }
        support[(size_t)j] = supporters;

        // More supporters win. On equal support a spread smaller by more than the epsilon wins,
        // and within the epsilon the candidate nearer the reference phase wins. A complete tie
        // keeps the earlier kick, because the last comparison is strict.
        bool better = centre < 0 || supporters > support[(size_t)centre];
        if (!better && supporters == support[(size_t)centre])
        {
            if (spread < centreSpread - spreadEpsilon)
                better = true;
            else if (std::abs (spread - centreSpread) <= spreadEpsilon)
                better = std::abs (circularDifference (phases[(size_t)j] - reference, period)) <
                         std::abs (circularDifference (phases[(size_t)centre] - reference, period));
        }
        if (better)
        {
            // The spread is stored with the new centre even when it is slightly larger than the
            // old one, as it can be after a win on the reference phase.
            centre = j;
            centreSpread = spread;
        }
    }

    const double centrePhase = phases[(size_t)centre];
    // The strongest rival cluster. Beyond twice the tolerance its window shares no kick with the
    // centre's window, so no supporter is counted on both sides. This needs the support of all
    // candidates, hence the second pass.
    int competitor = 0;
    for (int j = 0; j < count; ++j)
        if (std::abs (circularDifference (phases[(size_t)j] - centrePhase, period)) > 2.0 * tolerance)
            competitor = std::max (competitor, support[(size_t)j]);

    const int h = support[(size_t)centre];
    // Set before the limits are tested, so a rejected consensus still reports its support while
    // its phase keeps the default.
    result.support = h;
    const double fraction = (double)h / count;
    // With 30 supporters against a rival of 20 this is 0.6, which just passes. The max keeps the
    // divisor above zero when nothing supports the centre.
    const double dominance = (double)h / std::max (h + competitor, 1);
    // Twelve supporters among 42 phases give 0.286 and pass the share test; among 43 they give
    // 0.279 and fail. Past this line h is at least 12, so dividing by it is defined.
    if (h < minKickPhases || fraction < minFraction || dominance < minDominance)
        return result;

    // Phases are averaged as unit vectors because they wrap: with a period of 0.5 s, 0.01 and 0.49
    // have the plain mean 0.25, yet both lie next to 0.
    double c = 0.0, s = 0.0;
    std::vector<double> deviations;
    for (double phi : phases)
    {
        const double d = std::abs (circularDifference (phi - centrePhase, period));
        if (d <= tolerance)
        {
            c += std::cos (twoPi * phi / period);
            s += std::sin (twoPi * phi / period);
            deviations.push_back (d);
        }
    }
    std::sort (deviations.begin(), deviations.end());
    const double resultant = std::sqrt (c * c + s * s) / h;
    // The middle deviation, or the upper of the two middle ones for an even count: with 12 values
    // it is the seventh smallest.
    const double typical = deviations[deviations.size() / 2];

    if (resultant >= minKickResultant && typical <= maxKickSpreadBeats * period)
    {
        // atan2 gives an angle from -pi to pi, so half of the results are negative before
        // wrapping. With a period of 0.5 s, -pi/2 is -0.125 s and becomes 0.375 s.
        result.phase = wrapPhase (std::atan2 (s, c) / twoPi * period, period);
        // The weights add up to 1. The last term falls from 1 at no deviation to 0 at the largest
        // spread that is still accepted.
        result.confidence =
            std::clamp (0.3 * dominance + 0.3 * fraction + 0.25 * resultant +
                            0.15 * std::clamp (1.0 - typical / (maxKickSpreadBeats * period), 0.0, 1.0),
                        0.0, 1.0);
    }
    return result;
}

// Comparing bits tells 0.0 from -0.0 and accepts two equal NaN patterns, neither of which == does.
uint64_t bitsOf (double x)
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

void expectSameAsPairwise (const std::vector<double>& times, double bpm, double reference)
{
    const auto want = pairwiseKickPhase (times, bpm, reference);
    const auto got = kickPhaseConsensus (times, bpm, reference);
    EXPECT_EQ (got.support, want.support);
    EXPECT_EQ (bitsOf (got.phase), bitsOf (want.phase)) << got.phase << " vs " << want.phase;
    EXPECT_EQ (bitsOf (got.confidence), bitsOf (want.confidence))
        << got.confidence << " vs " << want.confidence;
}

using Rng = std::mt19937_64;

// The standard fixes the output of mt19937_64 but not of the distributions, so another standard
// library may draw other kicks from the same seed. The tests allow for that: both functions get
// the same list, and no expected values are stored.
double uniform (Rng& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double> (lo, hi) (rng);
}

// Kicks near the beats (and some near the off-beats) of a steady track, with jitter, strays and,
// when asked, rounded to whole detector frames. A late start puts them hours into a mix, where the
// phases of kicks on the same frame offset differ only by rounding.
std::vector<double> beatKicks (Rng& rng, int count, double bpm, double jitter, bool frames, double start)
{
    const double period = 60.0 / bpm;
    const double phase = uniform (rng, 0.0, period);
    std::normal_distribution<double> noise (0.0, jitter);
    std::vector<double> times;
    for (long beat = 0; (int)times.size() < count; ++beat)
    {
        // About 10% of kicks become strays, 25% fall on the off-beat and 65% stay on the beat.
        // Each beat yields one kick, so the loop ends after count beats.
        const double roll = uniform (rng, 0.0, 1.0);
        double t = start + phase + (double)beat * period;
        if (roll < 0.1)
            t += uniform (rng, 0.0, period); // a stray
        else if (roll < 0.35)
            t += 0.5 * period;
        // With start at 0 the jitter can push an early kick below zero, and such a kick is then
        // filtered out as unusable.
        t += noise (rng);
        if (frames)
            t = std::round (t * framesPerSecond) / framesPerSecond;
        times.push_back (t);
    }
    return times;
}

// Kicks placed right at the borders of the tests: exactly the tolerance, one unit of the last place
// inside and outside it, twice the tolerance (the competitor test), half a period, and phases
// just above zero and just below the period.
std::vector<double> edgeKicks (Rng& rng, int count, double bpm)
{
    const double period = 60.0 / bpm;
    const double tolerance = clusterBeats * period;
    const double inf = std::numeric_limits<double>::infinity();
    const double centres[] = { 0.0,       std::nextafter (period, 0.0), 0.5 * period,
                               tolerance, period - tolerance,           uniform (rng, 0.0, period) };
    const double offsets[] = { 0.0,
                               tolerance,
                               -tolerance,
                               std::nextafter (tolerance, 0.0),
                               std::nextafter (tolerance, inf),
                               -std::nextafter (tolerance, inf),
                               2.0 * tolerance,
                               -2.0 * tolerance,
                               std::nextafter (2.0 * tolerance, inf),
                               0.5 * period,
                               std::nextafter (0.5 * period, 0.0) };
    std::vector<double> times;
    // Kicks gather round two centres, which may turn out to be the same one, so that both the
    // support count and the competitor count come into play.
    const double centre = centres[rng() % std::size (centres)];
    const double other = centres[rng() % std::size (centres)];
    while ((int)times.size() < count)
    {
        const double base = (rng() % 2 == 0 ? centre : other);
        const double phase = wrapPhase (base + offsets[rng() % std::size (offsets)], period);
        const auto beat = (double)(rng() % 64);
        // About a third of the kicks keep the phase exactly as built. The others move up to 63
        // beats later, where folding them back adds rounding on top of the border case.
        times.push_back (rng() % 3 == 0 ? phase : beat * period + phase);
    }
    return times;
}

// Few distinct times, each repeated, in shuffled order: equal phases and exact ties.
std::vector<double> repeatedKicks (Rng& rng, int count, double bpm)
{
    // At least one distinct time is made, so the modulo below never divides by zero; 600 kicks
    // repeat 100 distinct times.
    auto distinct = beatKicks (rng, std::max (count / 6, 1), bpm, 0.003, true, 0.0);
    std::vector<double> times;
    while ((int)times.size() < count)
        times.push_back (distinct[rng() % distinct.size()]);
    return times;
}

// Symmetric clusters around two centres, so spreads tie and the reference decides.
std::vector<double> mirroredKicks (Rng& rng, int count, double bpm)
{
    const double period = 60.0 / bpm;
    const double first = uniform (rng, 0.0, period);
    // Up to 0.3 beats apart: the second centre can lie inside the first one's window of 0.11,
    // overlap it, or lie beyond 0.22 and count as a competitor.
    const double second = wrapPhase (first + uniform (rng, 0.0, 0.3) * period, period);
    std::vector<double> times;
    while ((int)times.size() < count)
    {
        const double offset = 0.001 * (double)(rng() % 20);
        // Two times are added per round, so half the size is the pair number and the pairs
        // alternate between the centres.
        const double base = (times.size() / 2) % 2 == 0 ? first : second;
        const auto beat = (double)(rng() % 500);
        times.push_back (beat * period + base + offset);
        times.push_back (beat * period + base - offset);
    }
    // An odd count overshoots by one: 13 becomes 14, and dropping the last time leaves one pair
    // without its mirror.
    times.resize ((size_t)count);
    // A kick on beat 0 can fall below zero when its offset is subtracted. Clamping keeps it usable
    // instead of letting the filter drop it.
    for (auto& t : times)
        t = std::max (t, 0.0);
    return times;
}

// No beat at all, spread over four hours. A window of 0.11 beats to each side holds about 22% of
// such phases, below the 0.28 limit, so long lists mostly test the rejected path and its support
// count.
std::vector<double> scatteredKicks (Rng& rng, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back (uniform (rng, 0.0, 14400.0));
    return times;
}

// Times the consensus skips: not finite or before the start.
void addUnusable (Rng& rng, std::vector<double>& times)
{
    // Negative zero differs from the rest: it compares equal to 0.0, passes the filter and counts
    // as a kick at time zero.
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), -0.25, -0.0 };
    // The position may equal the size, which appends; the + 1 also keeps the modulo valid for an
    // empty list.
    for (const double b : bad)
        times.insert (times.begin() + (long)(rng() % (times.size() + 1)), b);
}
} // namespace

TEST (KickPhaseConsensus, SameAsPairwiseOnSeededKickLists)
{
    // The sizes 11, 12 and 13 surround the minimum of 12 phases.
    const int sizes[] = { 0, 1, 11, 12, 13, 40, 150, 600 };
    const double tempi[] = { 120.0, 126.0, 128.0, 140.0, 174.0, 93.7 };
    for (uint64_t seed = 1; seed <= 12; ++seed)
        for (const int size : sizes)
            for (int shape = 0; shape < 7; ++shape)
            {
                // Each list has its own generator, so a failing case can be rebuilt from the seed,
                // size and shape in the trace without running the ones before it.
                Rng rng (seed * 1000 + (uint64_t)size * 10 + (uint64_t)shape);
                const double bpm = tempi[rng() % std::size (tempi)];
                std::vector<double> times;
                switch (shape)
                {
                case 0:
                    times = beatKicks (rng, size, bpm, 0.004, false, 0.0);
                    break;
                case 1:
                    times = beatKicks (rng, size, bpm, 0.004, true, 14400.0 - size * 0.5);
                    break;
                case 2:
                    times = beatKicks (rng, size, bpm, 0.02, true, uniform (rng, 0.0, 5000.0));
                    break;
                case 3:
                    times = edgeKicks (rng, size, bpm);
                    break;
                case 4:
                    times = repeatedKicks (rng, size, bpm);
                    break;
                case 5:
                    times = mirroredKicks (rng, size, bpm);
                    break;
                default:
                    times = scatteredKicks (rng, size);
                    break;
                }
                // Five more times on every third seed. A list of 11 grows to 16 and passes the
                // first length test, then depends on the second one with at most 12 usable phases.
                if (seed % 3 == 0)
                    addUnusable (rng, times);
                // May lie outside one period on either side, so wrapping the reference is tested
                // too.
                const double reference = uniform (rng, -1.0, 2.0);
                SCOPED_TRACE ("seed " + std::to_string (seed) + ", " + std::to_string (size) +
                              " kicks, shape " + std::to_string (shape) + ", " + std::to_string (bpm) +
                              " BPM");
                expectSameAsPairwise (times, bpm, reference);
            }
}

// Rounded tempi fold frame-aligned kicks from hours into a mix onto phases that differ only by
// rounding: many candidates share the best support with spreads within the epsilon.
TEST (KickPhaseConsensus, SameAsPairwiseOnRoundingTies)
{
    for (uint64_t seed = 1; seed <= 6; ++seed)
        for (const double bpm : { 120.0, 129.19921875, 126.0 })
        {
            // At 129.19921875 BPM a beat is exactly 40 frames, as 60 / bpm * 22050 / 256 shows, so
            // the kicks fold onto few distinct phases. At 120 BPM it is about 43.07 frames and
            // they drift across the beat.
            Rng rng (seed);
            auto times = beatKicks (rng, 1500, bpm, 0.002, true, 10000.0);
            SCOPED_TRACE ("seed " + std::to_string (seed) + ", " + std::to_string (bpm) + " BPM");
            expectSameAsPairwise (times, bpm, uniform (rng, 0.0, 1.0));
        }
}

TEST (KickPhaseConsensus, SameAsPairwiseAtExtremeTempi)
{
    Rng rng (99);
    const auto times = beatKicks (rng, 200, 120.0, 0.004, true, 0.0);
    // 60 / bpm underflows the period, makes it huge, or overflows it to infinity.
    for (const double bpm : { 1e300, 6e4, 1e-3, 1e-300, 1e-306, 1e-308, 4.9e-324 })
    {
        SCOPED_TRACE (bpm);
        // These tempi are all finite and above zero, so they pass the opening guard and reach the
        // phase arithmetic. 1e-306 still has a finite period of 6e307, while 1e-308 does not.
        expectSameAsPairwise (times, bpm, 0.3);
    }
}

TEST (KickPhaseConsensus, CancelledGivesTheDefault)
{
    Rng rng (5);
    const auto times = beatKicks (rng, 400, 126.0, 0.004, true, 0.0);
    // Shows that this list has a consensus, so the -1 below can only come from cancelling. Support
    // 0 also sets it apart from a consensus that was rejected, which keeps its count.
    ASSERT_GE (kickPhaseConsensus (times, 126.0, 0.0).phase, 0.0);
    const auto cancelled = kickPhaseConsensus (times, 126.0, 0.0, [] { return true; });
    EXPECT_EQ (cancelled.phase, -1.0);
    EXPECT_EQ (cancelled.support, 0);
}
