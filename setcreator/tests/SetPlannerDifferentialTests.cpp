// The fast planner against a plain, step-by-step planner written here from the rules alone:
// key texts converted at every use, linear searches, no precomputation. Both must agree bit
// for bit on seeded random inputs.

#include "analysis/KeyNotation.h"
#include "setcreator/BpmTransitionCost.h"
#include "setcreator/tests/PlanTestSupport.h"
#include "setcreator/tests/SyntheticLibrary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

using namespace setplan;
using setplan::testing::Rng;

namespace
{
bool listHas (const std::vector<std::int64_t>& ids, std::int64_t id)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

// Works in fixed phases: build the pool, set one energy target per slot, pin the mandatory tracks,
// fill the free slots greedily from left to right, then add roles and shortfall warnings. The
// comparison is bit for bit, so the order in which cost terms are added is part of the contract:
// regrouping a sum can change the last bits and make a correct planner look different.
Result plainPlanSet (const Params& params, const std::vector<Candidate>& candidates)
{
    Result result;
    const auto w = characterWeights (params.character, params.harmonicWeight, params.creativity);
    const bool custom = params.character == 3;

    // Pool.
    std::vector<int> pool;
    // Keys of accepted candidates only. A copy that acceptsCandidate turned down has not been
    // recorded, so it cannot block a later copy that passes.
    juce::StringArray seen;
    double durationSum = 0.0;
    int durationCount = 0;
    for (int i = 0; i < (int)candidates.size(); ++i)
    {
        const auto& c = candidates[(size_t)i];
        if (!acceptsCandidate (c, params))
            continue;
        // "Deep Night" by "DJ X" becomes "deepnight|djx", so case and spacing do not tell two
        // copies apart.
        const auto key = (c.title + "|" + c.artist).toLowerCase().removeCharacters (" ");
        const bool wasSeen = seen.contains (key);
        seen.add (key);
        // The first copy wins because the pool keeps candidate order. Tracks with an empty title
        // stay in even when their key was seen, since a missing title proves nothing about
        // identity.
        if (c.title.isNotEmpty() && wasSeen)
            continue;
        pool.push_back (i);
        // Unknown lengths (zero or negative) stay out of the average instead of dragging it down.
        if (c.durationSeconds > 0.0)
        {
            durationSum += c.durationSeconds;
            ++durationCount;
        }
    }
    // Leaves before the mandatory tracks are looked at, so an empty pool yields this one warning
    // and no complaint about pins.
    if (pool.empty())
    {
        result.warnings.add ("Keine passenden Tracks (Analyse/BPM-Fenster/Ausschluesse pruefen).");
        return result;
    }

    // The 30-second floor applies to the slot count alone: tracks averaging 10 s give 60 / 30 = 2
    // slots for one minute, while the unfloored average still serves later as the length of tracks
    // without one.
    const double average = durationCount > 0 ? durationSum / durationCount : 300.0;
    const double raw = std::round (params.minutes * 60.0 / std::max (average, 30.0));
    int slots = 1;
    // The comparisons come before the cast. NaN fails raw >= 1.0 and leaves one slot; infinity or
    // 1e300 exceeds the pool size and is replaced by it, so no out-of-range double is converted to
    // int.
    if (raw >= 1.0)
        slots = raw > (double)pool.size() ? (int)pool.size() : (int)raw;

    std::vector<double> targets;
    // The first slot sits at 0 and the last at 1 on the curve. A single slot takes position 0,
    // which also avoids dividing by slots - 1 = 0.
    for (int i = 0; i < slots; ++i)
        targets.push_back (energyAt (params, slots == 1 ? 0.0 : (double)i / (double)(slots - 1)));

    // Mandatory tracks; each id once.
    std::vector<int> pinned ((size_t)slots, -1);
    std::vector<bool> used (candidates.size(), false);
    // Keeps the first mention of an id and the order of the list, because earlier ids choose their
    // slots first.
    std::vector<std::int64_t> mandatory;
    for (const auto id : params.mandatoryTrackIds)
        if (!listHas (mandatory, id))
            mandatory.push_back (id);
    for (const auto id : mandatory)
    {
        // Searches the full candidate list and not the pool, so a mandatory track that lost out as
        // a duplicate can still be pinned. If an id occurs more than once, the first entry counts.
        int found = -1;
        for (int i = 0; i < (int)candidates.size() && found < 0; ++i)
            if (candidates[(size_t)i].id == id)
                found = i;
        if (found < 0 || !acceptsCandidate (candidates[(size_t)found], params))
        {
            result.warnings.add ("Pflicht-Track nicht verwendbar (Regelkonflikt): " + juce::String (id));
            continue;
        }
        // Picks the free slot whose target lies nearest to the track's power. The strict
        // comparison gives a tie to the earlier slot.
        int best = -1;
        for (int s = 0; s < slots; ++s)
            if (pinned[(size_t)s] < 0 &&
                (best < 0 || std::abs (targets[(size_t)s] - candidates[(size_t)found].power) <
                                 std::abs (targets[(size_t)best] - candidates[(size_t)found].power)))
                best = s;
        // With no slot left the track is passed over silently here; the check after the main loop
        // reports it as not placed.
        if (best >= 0)
        {
            pinned[(size_t)best] = found;
            // Marked before the greedy loop starts, otherwise an earlier slot could take the same
            // track a second time.
            used[(size_t)found] = true;
        }
    }

    // Caps and distances go by the exact artist text, so "A" and "a" are two artists here, whereas
    // the list of distinct artists below folds case and counts them as one.
    std::map<juce::String, int> artistCount, artistLast;
    juce::StringArray distinct; // lower-cased
    int previous = -1;
    double seconds = 0.0;

    for (int n = 0; n < slots; ++n)
    {
        const double x = targets[(size_t)n];
        const double p = slots == 1 ? 0.0 : (double)n / (double)(slots - 1);
        // Zero means no tempo target. With just one end given, the line is flat at that value;
        // from 120 to 130 the middle of the set aims at 125.
        double tempo = 0.0;
        if (params.startBpm > 0.0 || params.endBpm > 0.0)
        {
            const double f = params.startBpm > 0.0 ? params.startBpm : params.endBpm;
            const double t = params.endBpm > 0.0 ? params.endBpm : params.startBpm;
            tempo = f + (t - f) * p;
        }

        // A pinned track skips the artist cap, the key gate and the costs below, and goes straight
        // to the bookkeeping at the end of the loop.
        int chosen = pinned[(size_t)n];
        if (chosen < 0)
        {
            // Two separate running winners: candidates that respect the artist distance, and those
            // that break it. Both use a strict comparison, so equal costs go to the candidate that
            // comes first in the pool.
            int normal = -1, relaxed = -1;
            double normalCost = 0.0, relaxedCost = 0.0;
            for (const int i : pool)
            {
                const auto& c = candidates[(size_t)i];
                if (used[(size_t)i])
                    continue;
                // A cap below 1 counts as 1. The empty artist is counted like a name, so untagged
                // tracks share one cap.
                if (artistCount[c.artist] >= std::max (params.maxTracksPerArtist, 1))
                    continue;
                // Stays -1 for the opening slot, which has no move to judge. Below, -2 is a
                // refused move and values from 0 upwards index the limits and counts.
                int t = -1;
                if (previous >= 0)
                {
                    t = keyMoveType (candidates[(size_t)previous].key, c.key);
                    if (!params.allowKeyClashes)
                    {
                        if (t == -2)
                            continue;
                        // A negative limit leaves the move open, 0 forbids it, and n closes it
                        // after n uses. With clashes allowed, neither this cap nor the -2 rule
                        // applies.
                        if (t >= 0 && params.keyMoveLimits[(size_t)t] >= 0 &&
                            result.keyMoveCounts[(size_t)t] >= params.keyMoveLimits[(size_t)t])
                            continue;
                    }
                }
                const int gap = std::max (params.artistDistance, params.noArtistInARow ? 1 : 0);
                // With a distance of 4, an artist last heard in slot 0 is still too close in slot
                // 3 (3 < 4) and free again in slot 4. Untagged tracks are exempt. The count test
                // comes first so that the lookup does not insert an entry.
                const bool isRelaxed = c.artist.isNotEmpty() && artistLast.count (c.artist) > 0 &&
                                       n - artistLast[c.artist] < gap;

                const double r = (double)std::clamp (c.rating, 0, 5);
                double cost = 0.0;
                double kd = 0.0, prevBpm = 0.0;
                if (previous >= 0)
                {
                    kd = keyDistance (candidates[(size_t)previous].key, c.key);
                    prevBpm = candidates[(size_t)previous].bpm;
                }
                // The transition terms need a predecessor, so the opener is judged without them.
                // Custom sets replace them with the variant targets below.
                if (!custom && previous >= 0)
                {
                    const double tc = bpmTransitionCost (prevBpm, c.bpm, 0.06, params.allowHalfDouble);
                    cost += w.harmonic * kd * 0.2 + w.transition * (2.0 * tc + kd - 0.1 * r);
                    // A positive limit is a wish as well as a cap: the move earns this bonus until
                    // its count reaches the limit, and the final check warns if it falls short.
                    if (t >= 0 && params.keyMoveLimits[(size_t)t] >= 1 &&
                        result.keyMoveCounts[(size_t)t] < params.keyMoveLimits[(size_t)t])
                        cost += -0.85;
                }
                if (custom)
                {
                    const auto& v = params.variantTargets;
                    // Targets are percentages clamped to 0..1, so 110 acts as 100. A negative
                    // entry switches its term off, which is why each use tests v[k] first.
                    auto target = [&] (int k) { return std::clamp ((double)v[(size_t)k] / 100.0, 0.0, 1.0); };
                    // A negative energy means unknown, and power stands in for it. Unknown
                    // danceability has no substitute, so that term is dropped for the track.
                    if (v[0] >= 0)
                        cost += 5.0 * std::abs ((c.energy >= 0.0 ? c.energy : c.power) - target (0));
                    if (v[1] >= 0 && c.danceability >= 0.0)
                        cost += 5.0 * std::abs (c.danceability - target (1));
                    // Falls from 1 at distance 0 to 0 at distance 3 and beyond. Without a
                    // predecessor kd is 0, which would read as a perfect match, hence the previous
                    // >= 0 tests on the two terms that use it.
                    const double h = std::clamp (1.0 - kd / 3.0, 0.0, 1.0);
                    if (v[2] >= 0 && previous >= 0)
                        cost += 5.0 * std::abs (h - target (2));
                    if (v[3] >= 0 && previous >= 0)
                    {
                        // Tempo closeness reaches 0 at 12 BPM apart. Same key and 6 BPM apart
                        // gives 0.6 x 1 + 0.4 x 0.5 = 0.8 to compare with the target.
                        const double b = std::clamp (1.0 - std::abs (prevBpm - c.bpm) / 12.0, 0.0, 1.0);
                        cost += 5.0 * std::abs (0.6 * h + 0.4 * b - target (3));
                    }
                    if (v[4] >= 0)
                    {
                        // Share of different artists if this candidate were taken. In the third
                        // slot after two artists, a new one gives 3/3 and a repeated one 2/3.
                        int d = distinct.size();
                        if (c.artist.isNotEmpty() && !distinct.contains (c.artist.toLowerCase()))
                            ++d;
                        cost += 4.0 * std::abs ((double)d / (double)(n + 1) - target (4));
                    }
                }
                else
                    cost += w.energy * std::abs (c.power - x);
                // Relative deviation: 124 BPM against a target of 120 costs 6 x 4 / 120 = 0.2.
                if (tempo > 0.0)
                    cost += 6.0 * std::abs (c.bpm - tempo) / std::max (tempo, 1.0);
                // A soft window costs 0.05 per BPM outside it, so 150 against an upper bound of
                // 130 adds 1.0. A bound of zero or less is no bound.
                if (!params.strictBpmWindow && params.bpmMin > 0.0 && c.bpm < params.bpmMin)
                    cost += 0.05 * (params.bpmMin - c.bpm);
                if (!params.strictBpmWindow && params.bpmMax > 0.0 && c.bpm > params.bpmMax)
                    cost += 0.05 * (c.bpm - params.bpmMax);
                // Compared as wheel codes, because the preferred keys are given as codes such as
                // "8A" while a track may spell its key "Am".
                if (params.preferredKeys.contains (keyToWheelCode (c.key)))
                    cost += -0.6;
                if (listHas (params.preferredTrackIds, c.id))
                    cost += -1.2;
                cost += -0.08 * r;
                // Maps the hash to the range from -w.jitter to +w.jitter. It depends on seed,
                // character, slot and candidate index rather than on a running generator, so
                // skipping candidates or visiting them in another order does not change it.
                cost += ((double)jitterHash (params.seed, params.character, n, i) / 4294967295.0 - 0.5) *
                        2.0 * w.jitter;

                if (isRelaxed)
                {
                    if (relaxed < 0 || cost < relaxedCost)
                    {
                        relaxed = i;
                        relaxedCost = cost;
                    }
                }
                else if (normal < 0 || cost < normalCost)
                {
                    normal = i;
                    normalCost = cost;
                }
            }

            // A track that breaks the artist distance is taken only when no other is left, however
            // cheap it was.
            if (normal >= 0)
                chosen = normal;
            else if (relaxed >= 0)
            {
                chosen = relaxed;
                result.warnings.addIfNotAlreadyThere (
                    "Artist-Abstand an einzelnen Stellen gelockert (Pool zu klein).");
            }
            else
            {
                // The slot is reported counting from 1. Leaving the loop also drops the pins of
                // later slots, which the final check then reports.
                result.warnings.add ("Set vorzeitig beendet: keine Kandidaten mehr ab Slot " +
                                     juce::String (n + 1) + " (Pool erschoepft).");
                break;
            }
        }

        const auto& c = candidates[(size_t)chosen];
        used[(size_t)chosen] = true;
        // Counts the moves of pinned tracks too, so a pin can push a count past its limit. With
        // clashes off, a refused move can only come from a pin, since the gate above has skipped
        // such candidates.
        if (previous >= 0)
        {
            const int t = keyMoveType (candidates[(size_t)previous].key, c.key);
            if (t >= 0)
                ++result.keyMoveCounts[(size_t)t];
            if (t == -2 && !params.allowKeyClashes)
                result.warnings.addIfNotAlreadyThere (
                    "Ein Pflicht-Track erzeugt einen nicht freigegebenen Key-Uebergang.");
        }
        artistLast[c.artist] = n;
        ++artistCount[c.artist];
        if (c.artist.isNotEmpty())
            distinct.addIfNotAlreadyThere (c.artist.toLowerCase());
        // The role stays empty for now, as it depends on the targets of the finished set.
        result.rows.push_back ({ chosen, {}, x });
        seconds += c.durationSeconds > 0.0 ? c.durationSeconds : average;
        previous = chosen;
    }

    // Uses the rows that were really placed, so a set that ended early gets roles for its actual
    // length.
    std::vector<double> rowTargets;
    for (const auto& row : result.rows)
        rowTargets.push_back (row.energyTarget);
    const auto roles = rolesForTargets (rowTargets);
    for (size_t i = 0; i < roles.size(); ++i)
        result.rows[i].role = roles[i];

    // An id that was already unusable is reported again here, after the warnings from the filling
    // loop. That order shows in the warning list.
    for (const auto id : mandatory)
    {
        bool placed = false;
        for (const auto& row : result.rows)
            placed = placed || candidates[(size_t)row.candidateIndex].id == id;
        if (!placed)
            result.warnings.add ("Pflicht-Track konnte nicht platziert werden: " + juce::String (id));
    }

    // Limits of 0 or less express no wish and cannot fall short.
    for (int t = 0; t < 9; ++t)
        if (params.keyMoveLimits[(size_t)t] > 0 &&
            result.keyMoveCounts[(size_t)t] < params.keyMoveLimits[(size_t)t])
            result.warnings.add ("Key-Bewegung " + keyMoveName (t) + ": nur " +
                                 juce::String (result.keyMoveCounts[(size_t)t]) + " von " +
                                 juce::String (params.keyMoveLimits[(size_t)t]) +
                                 " gewuenschten Uebergaengen moeglich.");

    result.totalMinutes = seconds / 60.0;
    return result;
}

// Random parameters that reach every rule: characters (one unknown), shapes, limits, windows,
// tempo targets, preferences, exclusions, mandatory ids (some unknown, some twice), artist rules.
Params randomParams (Rng& r, const std::vector<Candidate>& list)
{
    auto someId = [&]
    {
        // Now and then an arbitrary number that the list may not contain. The empty test comes
        // first, so an empty list is not indexed.
        return list.empty() || r.chance (0.1) ? (std::int64_t)r.below (100000)
                                              : list[(size_t)r.below ((int)list.size())].id;
    };
    const char* const codes[] = { "8A", "9A", "8B", "1B", "12A", "5B", "" };

    Params p;
    p.minutes = r.chance (0.1) ? r.between (-10.0, 5.0) : r.between (5.0, 200.0);
    p.character = r.chance (0.1) ? 7 : r.below (4);
    p.curveShape = r.below (6);
    p.peaks = r.below (4);
    p.reliefDepth = r.between (0.0, 0.8);
    p.energyStart = r.unit();
    p.energyMax = r.unit();
    p.energyEnd = r.unit();
    p.creativity = r.between (0.0, 1.5);
    p.harmonicWeight = r.between (-0.2, 1.2);
    // The conversion to int lets negative seeds occur as well.
    p.seed = (int)(r.next() & 0xffffffffu);
    p.strictBpmWindow = r.chance (0.3);
    p.allowHalfDouble = r.chance (0.7);
    p.allowKeyClashes = r.chance (0.2);
    if (r.chance (0.5))
    {
        // The lower bound can be negative and the upper one zero, so windows open on one side or
        // both turn up too.
        p.bpmMin = r.between (-5.0, 125.0);
        p.bpmMax = r.chance (0.2) ? 0.0 : p.bpmMin + r.between (0.0, 30.0);
    }
    if (r.chance (0.4))
        p.startBpm = r.chance (0.3) ? 0.0 : r.between (90.0, 140.0);
    if (r.chance (0.4))
        p.endBpm = r.between (90.0, 175.0);
    // Gives limits from -1 to 3: open, forbidden, or a wish with a cap.
    for (auto& limit : p.keyMoveLimits)
        if (r.chance (0.3))
            limit = r.below (5) - 1;
    // The bound is drawn anew at each check, so this adds at most two keys. Changing the loop
    // shifts the later draws and gives other inputs for the same seed.
    for (int k = 0; k < r.below (3); ++k)
        p.preferredKeys.add (codes[r.below ((int)std::size (codes))]);
    if (r.chance (0.2))
        p.excludedKeys.add (codes[r.below ((int)std::size (codes))]);
    for (int k = 0; k < r.below (4); ++k)
        p.preferredTrackIds.push_back (someId());
    for (int k = 0; k < r.below (4); ++k)
        p.excludedTrackIds.push_back (someId());
    if (r.chance (0.5))
        for (int k = 0; k < 1 + r.below (5); ++k)
            p.mandatoryTrackIds.push_back (someId());
    // Repeats the first mandatory id to reach the once-only rule; the step after it excludes the
    // last one to force a rule conflict.
    if (!p.mandatoryTrackIds.empty() && r.chance (0.3))
        p.mandatoryTrackIds.push_back (p.mandatoryTrackIds.front());
    if (!p.mandatoryTrackIds.empty() && r.chance (0.2))
        p.excludedTrackIds.push_back (p.mandatoryTrackIds.back());
    p.noArtistInARow = r.chance (0.8);
    p.artistDistance = r.below (7) - 1;
    p.maxTracksPerArtist = r.below (5) - 1;
    // Values from -10 to 110, so both the switched-off case and the clamp above 100 occur.
    for (auto& v : p.variantTargets)
        v = r.chance (0.6) ? r.below (121) - 10 : -1;
    return p;
}

// Libraries small enough for the plain planner, some with only a few artists and keys so that
// the artist rules and the key gate bite.
std::vector<Candidate> randomLibrary (Rng& r)
{
    const auto size = r.chance (0.05) ? 0 : 1 + r.below (120);
    auto list = setplan::testing::makeSyntheticLibrary (size, (std::uint32_t)r.next());
    if (r.chance (0.4))
    {
        // "A" and "a" separate the exact-text artist rules from the case-folding ones, and the
        // empty name covers untagged tracks.
        const char* const artists[] = { "A", "a", "B", "", "C" };
        for (auto& c : list)
            c.artist = artists[r.below ((int)std::size (artists))];
    }
    if (r.chance (0.3))
    {
        const char* const keys[] = { "Am", "Em", "C", "Ebm", "", "A" };
        for (auto& c : list)
            c.key = keys[r.below ((int)std::size (keys))];
    }
    // Blank titles switch off duplicate detection for about half the tracks.
    if (r.chance (0.2))
        for (auto& c : list)
            c.title = r.chance (0.5) ? juce::String() : c.title;
    if (r.chance (0.2)) // ties on everything but the jitter
        for (auto& c : list)
        {
            c.power = 0.5;
            c.rating = 3;
            c.bpm = 124.0;
        }
    return list;
}
} // namespace

TEST (SetPlannerDifferential, FastPlannerEqualsThePlainOneOnSeededInputs)
{
    constexpr int runs = 400;
    constexpr std::uint64_t baseSeed = 20240601;
    int withRows = 0, withWarnings = 0;
    for (int run = 0; run < runs; ++run)
    {
        const auto seed = baseSeed + (std::uint64_t)run;
        // One generator feeds the library first and the parameters second. Keep that order, or a
        // reported seed no longer reproduces its inputs.
        Rng r (seed);
        const auto list = randomLibrary (r);
        const auto params = randomParams (r, list);

        const auto fast = planSet (params, list);
        const auto plain = plainPlanSet (params, list);
        // Stops at the first mismatch and prints the seed, which is enough to replay that run
        // alone.
        ASSERT_TRUE (setplan::testing::sameResult (fast, plain)) << "seed " << seed;
        withRows += fast.rows.size() > 1 ? 1 : 0;
        withWarnings += fast.warnings.isEmpty() ? 0 : 1;
    }
    // The inputs must exercise the planner, not just its early exits.
    EXPECT_GT (withRows, runs / 2);
    EXPECT_GT (withWarnings, runs / 4);
}

TEST (SetPlannerDifferential, LargerLibrariesWithDefaultsAndCustomTargets)
{
    for (const std::uint32_t seed : { 7u, 8u })
    {
        // Too large for hundreds of runs with linear searches, so two seeds and the four
        // characters have to do.
        const auto list = setplan::testing::makeSyntheticLibrary (1500, seed);
        for (const int character : { 0, 1, 2, 3 })
        {
            Params p;
            p.minutes = 120.0;
            p.character = character;
            p.seed = (int)seed;
            // Read for character 3 only; the other characters run with the same values and must
            // ignore them.
            p.variantTargets = { 70, 60, 80, 50, 90 };
            p.keyMoveLimits[1] = 3;
            p.mandatoryTrackIds = { list[10].id, list[500].id };
            ASSERT_TRUE (setplan::testing::sameResult (planSet (p, list), plainPlanSet (p, list)))
                << "seed " << seed << " character " << character;
        }
    }
}
