// planSet on small hand-made pools: slot counts, duplicates, windows, the key gate, artist
// rules, mandatory tracks, warnings; then determinism across runs and threads.

#include "setcreator/tests/PlanTestSupport.h"
#include "setcreator/tests/SyntheticLibrary.h"

#include <algorithm>
#include <limits>
#include <thread>

using namespace setplan;

namespace
{
// These must match the planner's texts character for character, because the tests compare whole
// warning lists.
const juce::String noPool{ "Keine passenden Tracks (Analyse/BPM-Fenster/Ausschluesse pruefen)." };
const juce::String relaxedArtists{ "Artist-Abstand an einzelnen Stellen gelockert (Pool zu klein)." };
const juce::String keyClash{ "Ein Pflicht-Track erzeugt einen nicht freigegebenen Key-Uebergang." };

// Tempo is the same for all tracks made here, and power is too unless given, so a test changes
// just the property it is about.
Candidate track (std::int64_t id, const juce::String& artist, const juce::String& key = {},
                 double seconds = 300.0, double power = 0.5)
{
    Candidate c;
    c.id = id;
    c.title = "Track " + juce::String (id);
    c.artist = artist;
    c.key = key;
    c.bpm = 124.0;
    c.power = power;
    c.durationSeconds = seconds;
    return c;
}

// n tracks by n different artists with unreadable keys, so neither gate bites.
std::vector<Candidate> openPool (int n, double seconds = 300.0)
{
    // The track at index i has id i + 1; tests that set list[2] and then ask for id 3 rely on
    // this.
    std::vector<Candidate> list;
    for (int i = 0; i < n; ++i)
        list.push_back (track (i + 1, "Artist " + juce::String (i + 1), {}, seconds));
    return list;
}

std::vector<std::int64_t> plannedIds (const Result& r, const std::vector<Candidate>& list)
{
    std::vector<std::int64_t> ids;
    for (const auto& row : r.rows)
        ids.push_back (list[(size_t)row.candidateIndex].id);
    return ids;
}

// Inverts the slot formula: 10 slots of 300 s are 50 minutes, and 50 x 60 / 300 gives 10 again.
// This holds while the pool's average length equals the seconds given and the pool has enough
// tracks.
Params minutesFor (int slots, double seconds = 300.0)
{
    Params p;
    p.minutes = slots * seconds / 60.0;
    return p;
}
} // namespace

TEST (SetPlanner, EmptyOrFullyRejectedPoolGivesOnlyTheWarning)
{
    // Three tracks, each turned down for its own reason: no tempo, an excluded id, and a tempo
    // above the strict window.
    auto rejected = openPool (3);
    rejected[0].bpm = 0.0;
    rejected[1].id = 99;
    rejected[2].bpm = 300.0;
    Params p;
    p.excludedTrackIds = { 99 };
    p.strictBpmWindow = true;
    p.bpmMax = 200.0;

    // An empty list and a fully rejected one must look the same to the caller: no rows, zero
    // totals and a single warning.
    for (const auto& list : { std::vector<Candidate>{}, rejected })
    {
        const auto r = planSet (p, list);
        EXPECT_TRUE (r.rows.empty());
        EXPECT_EQ (r.warnings, juce::StringArray (noPool));
        EXPECT_EQ (r.keyMoveCounts, (std::array<int, 9>{}));
        EXPECT_EQ (r.totalMinutes, 0.0);
    }
}

TEST (SetPlanner, SlotCountsFromMinutesAndDurations)
{
    struct Case
    {
        const char* what;
        int poolSize;
        double seconds;
        double minutes;
        size_t rows;
        double totalMinutes;
    };
    const auto inf = std::numeric_limits<double>::infinity();
    // Slots are minutes x 60 / average length, rounded, then held between 1 and the pool size.
    // 12.5 minutes of 300 s is 2.5 and rounds to 3. The total adds up real lengths, so two 10 s
    // tracks make 20 s even though they were counted as 30 s each for the slots.
    const Case cases[] = {
        { "60 min of 240 s", 20, 240.0, 60.0, 15, 60.0 },
        { "only 9 in the pool", 9, 240.0, 60.0, 9, 36.0 },
        { "unknown lengths count 300 s", 20, 0.0, 60.0, 12, 60.0 },
        { "averages below 30 s count 30 s", 20, 10.0, 1.0, 2, 20.0 / 60.0 },
        { "zero minutes", 20, 240.0, 0.0, 1, 4.0 },
        { "negative minutes", 20, 240.0, -30.0, 1, 4.0 },
        { "NaN minutes", 20, 240.0, std::numeric_limits<double>::quiet_NaN(), 1, 4.0 },
        { "huge minutes", 20, 240.0, 1e300, 20, 80.0 },
        { "infinite minutes", 20, 240.0, inf, 20, 80.0 },
        { "half a slot rounds up", 20, 300.0, 12.5, 3, 15.0 },
    };
    for (const auto& c : cases)
    {
        Params p;
        p.minutes = c.minutes;
        const auto r = planSet (p, openPool (c.poolSize, c.seconds));
        EXPECT_EQ (r.rows.size(), c.rows) << c.what;
        EXPECT_DOUBLE_EQ (r.totalMinutes, c.totalMinutes) << c.what;
        EXPECT_TRUE (r.warnings.isEmpty()) << c.what << ": " << r.warnings.joinIntoString ("; ");
    }

    // Tracks without a length take the average of the known ones.
    auto mixed = openPool (20, 200.0);
    // The ten known tracks average 200 s, so an hour needs 3600 / 200 = 18 slots. Whichever tracks
    // are chosen, the unknown ones also count 200 s, which makes the total exactly 60 minutes.
    for (int i = 10; i < 20; ++i)
        mixed[(size_t)i].durationSeconds = -1.0;
    Params p;
    p.minutes = 60.0;
    const auto r = planSet (p, mixed);
    EXPECT_EQ (r.rows.size(), 18u);
    EXPECT_DOUBLE_EQ (r.totalMinutes, 60.0);
}

TEST (SetPlanner, OneSlotIsTheOpenerAtTheCurveStart)
{
    Params p;
    p.minutes = 0.0;
    p.curveShape = 1;
    // One slot has no last position to divide by, so it must sit at position 0 of the curve and
    // not at an undefined one.
    const auto r = planSet (p, openPool (5));
    ASSERT_EQ (r.rows.size(), 1u);
    EXPECT_EQ (r.rows[0].role, "Opener");
    EXPECT_EQ (r.rows[0].energyTarget, energyAt (p, 0.0));
}

TEST (SetPlanner, TargetsAndRolesFollowTheCurve)
{
    auto p = minutesFor (10);
    const auto r = planSet (p, openPool (30));
    ASSERT_EQ (r.rows.size(), 10u);
    std::vector<double> targets;
    for (int i = 0; i < 10; ++i)
    {
        // Exact equality on doubles: the planner has to compute the position as i / (slots - 1),
        // since another formula for the same point may differ in the last bit.
        EXPECT_EQ (r.rows[(size_t)i].energyTarget, energyAt (p, i / 9.0)) << i;
        targets.push_back (r.rows[(size_t)i].energyTarget);
    }
    // The roles must be what rolesForTargets returns for these same targets, so this test follows
    // a change in that function, except for the fixed first and last names.
    const auto roles = rolesForTargets (targets);
    for (size_t i = 0; i < roles.size(); ++i)
        EXPECT_EQ (r.rows[i].role, roles[i]);
    EXPECT_EQ (r.rows.front().role, "Opener");
    EXPECT_EQ (r.rows.back().role, "Closing");
}

TEST (SetPlanner, DuplicatesByTitleAndArtistEnterOnce)
{
    std::vector<Candidate> list{ track (1, "DJ X"), track (2, "dj x"), track (3, "DJ X"),
                                 track (4, "DJ X"), track (5, "DJ X"), track (6, "Other") };
    list[0].title = "Deep Night";
    list[1].title = "deep  NIGHT"; // same track: case and spaces differ
    list[2].title = "DeepNight";   // same key once the spaces are gone
    list[3].title = "";            // empty titles are never duplicates
    list[4].title = "";
    list[5].title = "Deep Night"; // another artist
    Params p;
    // Asks for 200 slots of 300 s, far more than the pool holds, so each track that survives the
    // duplicate check must appear.
    p.minutes = 1000.0;
    // The artist rules are opened wide, leaving the duplicate check as the one thing that can
    // remove a track.
    p.maxTracksPerArtist = 10;
    p.artistDistance = 0;
    p.noArtistInARow = false;

    auto ids = plannedIds (planSet (p, list), list);
    // Sorted because the test is about which tracks enter, not about their order.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<std::int64_t>{ 1, 4, 5, 6 }));

    // Fifty thousand copies of one track are one track.
    std::vector<Candidate> copies (50000, track (7, "Same"));
    for (size_t i = 0; i < copies.size(); ++i)
        copies[i].id = (std::int64_t)i + 1;
    const auto r = planSet (p, copies);
    ASSERT_EQ (r.rows.size(), 1u);
    // The first copy in list order is the one that stays.
    EXPECT_EQ (r.rows[0].candidateIndex, 0);
}

TEST (SetPlanner, SoftWindowPenalisesStrictWindowExcludes)
{
    std::vector<Candidate> list{ track (1, "A"), track (2, "B") };
    // Placed first so that winning by list position cannot be mistaken for the effect of the
    // penalty.
    list[0].bpm = 150.0; // first in the list, outside the window
    Params p;
    p.minutes = 100.0;
    p.bpmMin = 120.0;
    p.bpmMax = 130.0;
    p.creativity = 0.0;

    // Soft: both are used, but the penalty (0.05 x 20) puts the inside track first.
    EXPECT_EQ (plannedIds (planSet (p, list), list), (std::vector<std::int64_t>{ 2, 1 }));

    p.strictBpmWindow = true;
    // The outside track leaves the pool altogether, and the slot count shrinks with it to one, so
    // there is no early-end warning to expect.
    EXPECT_EQ (plannedIds (planSet (p, list), list), (std::vector<std::int64_t>{ 2 }));
}

TEST (SetPlanner, KeyGateEndsASetOfUnrelatedKeysAtSlotTwo)
{
    // 8A, 2A and 5B: six steps, a minus-three cross and a mood change (limit 0) between them.
    const std::vector<Candidate> list{ track (1, "A", "Am"), track (2, "B", "Ebm"), track (3, "C", "Eb") };
    const auto r = planSet (minutesFor (3), list);
    EXPECT_EQ (r.rows.size(), 1u);
    EXPECT_EQ (r.warnings, juce::StringArray (
                               "Set vorzeitig beendet: keine Kandidaten mehr ab Slot 2 (Pool erschoepft)."));

    // With clashes allowed the same pool fills the set and the mood change is counted.
    auto p = minutesFor (3);
    p.allowKeyClashes = true;
    const auto open = planSet (p, list);
    EXPECT_EQ (open.rows.size(), 3u);
    EXPECT_TRUE (open.warnings.isEmpty()) << open.warnings.joinIntoString ("; ");

    // Unreadable keys pass the gate from either side.
    const std::vector<Candidate> withUnknown{ track (1, "A", "Am"), track (2, "B", "??"),
                                              track (3, "C", "") };
    EXPECT_EQ (planSet (minutesFor (3), withUnknown).rows.size(), 3u);
}

TEST (SetPlanner, WantedKeyMovesAreCountedAndShortfallsReported)
{
    std::vector<Candidate> list{ track (1, "A", "Am"), track (2, "B", "Em") };
    auto p = minutesFor (2);
    p.preferredTrackIds = { 1 }; // opens the set, so the one move is 8A -> 9A
    // Two tracks allow a single move, so a wish for two has to end one short. The shortfall is a
    // warning and does not shorten the set.
    p.keyMoveLimits[1] = 2;
    const auto r = planSet (p, list);
    EXPECT_EQ (plannedIds (r, list), (std::vector<std::int64_t>{ 1, 2 }));
    EXPECT_EQ (r.keyMoveCounts[1], 1);
    EXPECT_EQ (r.warnings,
               juce::StringArray ("Key-Bewegung +1: nur 1 von 2 gewuenschten Uebergaengen moeglich."));

    // A reached limit closes that move: 9A -> 10A would be a second "+1", and 8A -> 10A is "+2".
    list.push_back (track (3, "C", "Bm"));
    p = minutesFor (3);
    p.preferredTrackIds = { 1 };
    // The limit is now both reached and exhausted by 8A -> 9A: no shortfall is reported, but the
    // third track is locked out and the set ends early.
    p.keyMoveLimits[1] = 1;
    const auto capped = planSet (p, list);
    EXPECT_EQ (plannedIds (capped, list), (std::vector<std::int64_t>{ 1, 2 }));
    EXPECT_EQ (capped.keyMoveCounts[1], 1);
    EXPECT_EQ (
        capped.warnings,
        juce::StringArray ("Set vorzeitig beendet: keine Kandidaten mehr ab Slot 3 (Pool erschoepft)."));
}

TEST (SetPlanner, ArtistDistanceHoldsAndIsRelaxedOnlyWhenNothingElseFits)
{
    // Five tracks of one artist that the planner wants at every slot, and eleven others.
    std::vector<Candidate> list;
    // Ids 1 to 5 belong to X and 11 to 21 to the others, in list order; the smaller pool further
    // down is cut from the front and relies on this.
    for (int i = 1; i <= 5; ++i)
        list.push_back (track (i, "X"));
    for (int i = 11; i <= 21; ++i)
        list.push_back (track (i, "Artist " + juce::String (i)));
    auto p = minutesFor (15);
    // Raised to the number of X tracks, so the distance rule and not the cap decides where they
    // go.
    p.maxTracksPerArtist = 5;
    p.preferredTrackIds = { 1, 2, 3, 4, 5 };

    const auto r = planSet (p, list);
    ASSERT_EQ (r.rows.size(), 15u);
    std::vector<int> slotsOfX;
    for (int n = 0; n < 15; ++n)
        if (list[(size_t)r.rows[(size_t)n].candidateIndex].artist == "X")
            slotsOfX.push_back (n);
    // X returns as soon as the distance allows, every fourth slot; a fifth X would fall on slot
    // 16, past the end. The other 11 slots use up the 11 other tracks exactly.
    EXPECT_EQ (slotsOfX, (std::vector<int>{ 0, 4, 8, 12 }));
    EXPECT_TRUE (r.warnings.isEmpty()) << r.warnings.joinIntoString ("; ");

    // Two others only: from slot 3 on only X is left, so the distance gives way, warned once.
    std::vector<Candidate> small (list.begin(), list.begin() + 7);
    const auto tight = planSet (minutesFor (7), small);
    // Three of X under the default cap plus the two others. The cap is hard and ends the set,
    // unlike the distance, which gives way.
    EXPECT_EQ (tight.rows.size(), 5u); // three of X at most
    auto q = minutesFor (7);
    q.maxTracksPerArtist = 5;
    const auto relaxed = planSet (q, small);
    EXPECT_EQ (relaxed.rows.size(), 7u);
    // Several slots break the distance here, yet the warning appears once.
    EXPECT_EQ (relaxed.warnings, juce::StringArray (relaxedArtists));
}

TEST (SetPlanner, UntaggedTracksShareOneArtistCap)
{
    std::vector<Candidate> list;
    for (int i = 1; i <= 6; ++i)
        list.push_back (track (i, {}));
    // The empty artist counts as one name, so the default cap of three ends the set after three
    // tracks.
    const auto r = planSet (minutesFor (6), list);
    EXPECT_EQ (r.rows.size(), 3u);
    EXPECT_EQ (r.warnings, juce::StringArray (
                               "Set vorzeitig beendet: keine Kandidaten mehr ab Slot 4 (Pool erschoepft)."));

    // Untagged tracks are never kept apart by the artist distance.
    auto p = minutesFor (6);
    p.maxTracksPerArtist = -2; // counts as 1
    EXPECT_EQ (planSet (p, list).rows.size(), 1u);
    // With the cap out of the way, six untagged tracks in a row pass without the relaxed-distance
    // warning.
    p.maxTracksPerArtist = 6;
    const auto all = planSet (p, list);
    EXPECT_EQ (all.rows.size(), 6u);
    EXPECT_TRUE (all.warnings.isEmpty());
}

TEST (SetPlanner, MandatoryTracksArePinnedByPower)
{
    auto list = openPool (10);
    list[2].power = 0.35; // id 3: the start target
    list[6].power = 0.7;  // id 7: the end target
    auto p = minutesFor (10);
    // The end track is named first on purpose: position comes from power, not from the order of
    // this list.
    p.mandatoryTrackIds = { 7, 3 };
    const auto r = planSet (p, list);
    const auto ids = plannedIds (r, list);
    ASSERT_EQ (ids.size(), 10u);
    EXPECT_EQ (ids.front(), 3);
    EXPECT_EQ (ids.back(), 7);
    // A pinned track is also in the pool, so this checks that the filling loop does not use it
    // again.
    EXPECT_EQ (std::count (ids.begin(), ids.end(), 3), 1);
    EXPECT_EQ (std::count (ids.begin(), ids.end(), 7), 1);
    EXPECT_TRUE (r.warnings.isEmpty());
}

TEST (SetPlanner, MandatoryTracksThatCannotBeUsedOrPlaced)
{
    auto list = openPool (10);
    auto p = minutesFor (3);

    // Excluded and unknown ids: not usable, then not placed; an id listed twice counts once.
    p.mandatoryTrackIds = { 5, 999, 4, 4, 5 };
    p.excludedTrackIds = { 5 };
    auto r = planSet (p, list);
    auto ids = plannedIds (r, list);
    EXPECT_EQ (std::count (ids.begin(), ids.end(), 4), 1);
    EXPECT_EQ (std::count (ids.begin(), ids.end(), 5), 0);
    // The unusable ids are reported while pinning and again as not placed after the set is filled,
    // so the two groups follow each other, each in the order of the list.
    EXPECT_EQ (r.warnings, juce::StringArray ({ "Pflicht-Track nicht verwendbar (Regelkonflikt): 5",
                                                "Pflicht-Track nicht verwendbar (Regelkonflikt): 999",
                                                "Pflicht-Track konnte nicht platziert werden: 5",
                                                "Pflicht-Track konnte nicht platziert werden: 999" }));

    // More mandatory tracks than slots: the first ones fill the set, the rest are reported.
    p.excludedTrackIds.clear();
    // Equal powers, so the tracks take the three slots in list order. Ids 4 and 5 are usable and
    // simply find no room, hence the second kind of warning alone.
    p.mandatoryTrackIds = { 1, 2, 3, 4, 5 };
    r = planSet (p, list);
    ids = plannedIds (r, list);
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<std::int64_t>{ 1, 2, 3 }));
    EXPECT_EQ (r.warnings, juce::StringArray ({ "Pflicht-Track konnte nicht platziert werden: 4",
                                                "Pflicht-Track konnte nicht platziert werden: 5" }));
}

TEST (SetPlanner, PinnedTracksMayClashOnceWarned)
{
    // Am, Ebm, Am pinned to slots 0, 1, 2 by their power: two six-step moves, one warning.
    std::vector<Candidate> list{ track (1, "A", "Am", 300.0, 0.35), track (2, "B", "Ebm", 300.0, 0.73),
                                 track (3, "C", "Am", 300.0, 0.7) };
    auto p = minutesFor (3);
    // Pins bypass the key gate, so the set keeps its full length and the clash shows up as a
    // warning only.
    p.mandatoryTrackIds = { 1, 2, 3 };
    const auto r = planSet (p, list);
    EXPECT_EQ (plannedIds (r, list), (std::vector<std::int64_t>{ 1, 2, 3 }));
    EXPECT_EQ (r.warnings, juce::StringArray (keyClash));
    // Refused moves have no type to count, so the counters stay at zero although two moves were
    // made.
    EXPECT_EQ (r.keyMoveCounts, (std::array<int, 9>{}));
}

TEST (SetPlanner, BadLimitsAndWeightsNeverFail)
{
    auto list = setplan::testing::makeSyntheticLibrary (300, 5);
    Params p;
    // Mixes negative limits, which leave a move open, with zeros, which forbid it, and one too
    // large to be reached. Warnings are therefore expected and not checked.
    p.keyMoveLimits = { -7, -1, -3, 1000000, -1, 0, 0, -1, 0 };
    p.artistDistance = -5;
    p.maxTracksPerArtist = std::numeric_limits<int>::min();
    p.peaks = std::numeric_limits<int>::max();
    p.harmonicWeight = std::numeric_limits<double>::quiet_NaN();
    p.energyMax = std::numeric_limits<double>::infinity();
    // NaN fails a test such as bpmMin > 0.0, so it acts as an unset bound; the same goes for the
    // two tempo ends set below.
    p.bpmMin = std::numeric_limits<double>::quiet_NaN();
    p.startBpm = -1.0;
    p.endBpm = std::numeric_limits<double>::quiet_NaN();
    p.seed = std::numeric_limits<int>::min();
    p.character = std::numeric_limits<int>::max();
    p.variantTargets = { 1000, -1000, 50, std::numeric_limits<int>::max(), 0 };
    const auto r = planSet (p, list);
    EXPECT_FALSE (r.rows.empty());
    // Even with an infinite energy maximum the targets must stay within 0 and 1.
    for (const auto& row : r.rows)
    {
        EXPECT_GE (row.energyTarget, 0.0);
        EXPECT_LE (row.energyTarget, 1.0);
    }
    // The unknown character above does not read the variant targets; this second run puts their
    // extreme values through the custom costs.
    p.character = characterCustom;
    EXPECT_FALSE (planSet (p, list).rows.empty());
}

TEST (SetPlanner, EqualInputsGiveEqualSetsAndTheSeedVariesThem)
{
    const auto list = setplan::testing::makeSyntheticLibrary (2000, 11);
    Params p;
    p.minutes = 120.0;
    p.seed = 1;
    const auto first = planSet (p, list);
    EXPECT_TRUE (setplan::testing::sameResult (first, planSet (p, list)));

    // Asks for one different set among nine seeds. A single seed may happen to give the same set,
    // so demanding a change from each would be too strict.
    int differing = 0;
    for (int seed = 2; seed <= 10; ++seed)
    {
        p.seed = seed;
        const auto other = planSet (p, list);
        differing += setplan::testing::sameResult (first, other) ? 0 : 1;
    }
    EXPECT_GT (differing, 0);
}

TEST (SetPlanner, EveryThreadPlansTheSameSet)
{
    const auto list = setplan::testing::makeSyntheticLibrary (10000, 3);
    // One built-in character and the custom one, as the two take different cost paths.
    for (const int character : { 1, 3 })
    {
        Params p;
        p.minutes = 180.0;
        p.character = character;
        p.seed = 99;
        p.variantTargets = { 80, 70, 60, 50, 90 };
        const auto expected = planSet (p, list);

        constexpr int threadCount = 4;
        // Sized before the threads start. Each thread writes its own element and shares the inputs
        // read-only, so no lock is needed; growing the vector meanwhile would move the elements
        // under them.
        std::vector<Result> results (threadCount);
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back ([&, t] { results[(size_t)t] = planSet (p, list); });
        // Joining comes before the comparison, because the results may be read only once the
        // writers are done.
        for (auto& t : threads)
            t.join();
        for (const auto& r : results)
            EXPECT_TRUE (setplan::testing::sameResult (expected, r)) << "character " << character;
        // Guards against a trivial pass in which all threads agree on a nearly empty set.
        EXPECT_GT (expected.rows.size(), 20u);
    }
}

// A set that ends below its length names what stopped it; a full one names nothing.
TEST (SetPlanner, AShortSetNamesTheRuleThatStoppedIt)
{
    // Eight tracks for eight slots, so the pool is large enough and the default cap of three must
    // be what stops the set.
    std::vector<Candidate> oneArtist;
    for (int i = 1; i <= 8; ++i)
        oneArtist.push_back (track (i, "Solo"));
    const std::vector<Candidate> unrelatedKeys{ track (1, "A", "Am"), track (2, "B", "Ebm"),
                                                track (3, "C", "Eb") };
    struct Case
    {
        const char* name;
        std::vector<Candidate> list;
        int slots;
        size_t rows;
        Shortfall shortfall;
    };
    // With 3 tracks and 12 slots wanted, the slot count itself drops to 3 and all of them are
    // filled, yet the set still counts as short of the requested length. The last two cases have
    // enough tracks and end early on a rule.
    const Case cases[] = {
        { "full set", openPool (6), 6, 6, Shortfall::none },
        { "pool smaller than the length", openPool (3), 12, 3, Shortfall::tooFewTracks },
        { "artist limit", oneArtist, 8, 3, Shortfall::artistLimit },
        { "key gate", unrelatedKeys, 3, 1, Shortfall::keyRules },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = planSet (minutesFor (c.slots), c.list);
        EXPECT_EQ (r.rows.size(), c.rows);
        EXPECT_EQ (r.shortfall, c.shortfall);
    }
}
