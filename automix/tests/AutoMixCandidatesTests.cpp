/*
 * Pins down how AutoMix prices and picks its next track from a pool. Library rows become
 * candidates in buildCandidates, candidateCost folds tempo, key and rating into one figure where
 * lower is better, and the pick functions choose from the pool under different rules. They return
 * an index into the pool, or -1 for no choice, while the current track and the exclusions are
 * passed as track ids. With ids counted from 1, an expected index 3 therefore means the candidate
 * with id 4.
 */
#include "automix/AutoMixCandidates.h"
#include "setcreator/BpmTransitionCost.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The path is derived from the id, and key and rating default to values that add nothing to the
// cost against an "Am" reference, so a test names only what it varies.
AutoMixCandidate candidate (std::int64_t id, double bpm, const juce::String& key = "Am", int rating = 0)
{
    return { id, "/music/" + juce::String (id) + ".wav", bpm, key, rating };
}
} // namespace

TEST (AutoMixCandidates, TempoCostFigures)
{
    struct Case
    {
        double a, b;
        bool halfDouble;
        double expected;
    };
    // Up to a 6% deviation the cost rises linearly from 0 to 1; beyond it, it is 1 plus 25 times
    // the excess, so both parts meet at 1. For 128 to 64 that gives (0.5 - 0.06) * 25 + 1 = 12. A
    // zero, negative or NaN tempo on either side costs a flat 5, with or without half/double
    // matching.
    const Case cases[] = {
        { 128.0, 64.0, false, 12.0 },                           // r = 0.5, far outside
        { 128.0, 64.0, true, 0.0 },                             // twice 64 is 128
        { 128.0, 256.0, true, 0.0 },                            // half of 256 is 128
        { 128.0, 135.0, false, 7.0 / 128.0 / 0.06 },            // 0.911, inside the tolerance
        { 128.0, 136.5, false, (8.5 / 128.0 - 0.06) * 25 + 1 }, // 1.16, just outside
        { 128.0, 128.0, false, 0.0 },
        { 0.0, 128.0, false, 5.0 },
        { 128.0, -1.0, true, 5.0 },
        { 128.0, std::nan (""), false, 5.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (bpmTransitionCost (c.a, c.b, automixpool::tempoTolerance, c.halfDouble), c.expected,
                     1e-9)
            << c.a << " -> " << c.b << (c.halfDouble ? " half/double" : "");
}

TEST (AutoMixCandidates, KnownKeysAndCandidateCost)
{
    EXPECT_TRUE (isKnownKey ("Am"));
    EXPECT_TRUE (isKnownKey ("Bbm"));
    // Both an empty key and the literal word count as unknown, which candidateCost charges for
    // instead of comparing.
    EXPECT_FALSE (isKnownKey (""));
    EXPECT_FALSE (isKnownKey ("unknown"));

    // Same tempo and key: only the rating counts, clamped to 0..5.
    EXPECT_NEAR (candidateCost (128.0, "Am", candidate (1, 128.0, "Am", 3), false), -0.3, 1e-9);
    EXPECT_NEAR (candidateCost (128.0, "Am", candidate (1, 128.0, "Am", 9), false), -0.5, 1e-9);
    EXPECT_NEAR (candidateCost (128.0, "Am", candidate (1, 128.0, "Am", -4), false), 0.0, 1e-9);
    // An unknown key costs 3; tempo counts twice.
    EXPECT_NEAR (candidateCost (128.0, "Am", candidate (1, 128.0, ""), false), 3.0, 1e-9);
    // The tempo cost of 12 from the test above is doubled to 24; with half/double matching, 64
    // fits 128 exactly and nothing is left to pay.
    EXPECT_NEAR (candidateCost (128.0, "Am", candidate (1, 64.0, "Am"), false), 24.0, 1e-9);
    EXPECT_NEAR (candidateCost (128.0, "Am", candidate (1, 64.0, "Am"), true), 0.0, 1e-9);
}

TEST (AutoMixCandidates, PoolQueryAndCandidateList)
{
    // A folder takes precedence over a playlist: given both, the query drops the playlist id to 0
    // and keeps the folder. The ascending tempo order matters later, because it decides which of
    // two equally cheap candidates comes first.
    const auto byPlaylist = makePoolQuery (7, {});
    EXPECT_EQ (byPlaylist.sortColumn, "bpm");
    EXPECT_TRUE (byPlaylist.ascending);
    EXPECT_TRUE (byPlaylist.searchText.isEmpty());
    EXPECT_EQ (byPlaylist.playlistId, 7);
    const auto byFolder = makePoolQuery (7, "/music/house");
    EXPECT_EQ (byFolder.playlistId, 0);
    EXPECT_EQ (byFolder.folder, "/music/house");

    std::vector<TrackRow> rows (5);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].id = static_cast<juce::int64> (i + 1);
        rows[i].filePath = "/music/" + juce::String (rows[i].id) + ".wav";
        rows[i].bpm = 120.0 + static_cast<double> (i);
        rows[i].key = "Am";
        rows[i].rating = 4;
        rows[i].gridConfidence = rows[i].downbeatConfidence = 0.9;
    }
    // The rows are spoiled in different ways: row 2 is missing on disk, row 3 has a weak beat grid
    // and row 4 has no downbeat confidence. Rows 1 and 5 stay good.
    rows[1].missing = true;
    rows[2].gridConfidence = 0.49;
    rows[3].downbeatConfidence = TrackRow::unsetConfidence;

    // Mode 0 drops just the missing row and ignores confidences, leaving ids 1, 3, 4 and 5.
    const auto classic = buildCandidates (rows, 0);
    ASSERT_EQ (classic.size(), 4u);
    EXPECT_EQ (classic[0].trackId, 1);
    EXPECT_EQ (classic[1].trackId, 3);
    EXPECT_EQ (classic[3].trackId, 5);
    EXPECT_EQ (classic[3].filePath, "/music/5.wav");
    EXPECT_DOUBLE_EQ (classic[3].bpm, 124.0);
    EXPECT_EQ (classic[3].rating, 4);

    // Mode 1 needs both a confident grid and a confident downbeat, so rows 3 and 4 fall out as
    // well, each for one of the two reasons.
    const auto phrase = buildCandidates (rows, 1);
    ASSERT_EQ (phrase.size(), 2u);
    EXPECT_EQ (phrase[0].trackId, 1);
    EXPECT_EQ (phrase[1].trackId, 5);
}

TEST (AutoMixCandidates, CheapestTakesTheFirstOfEqualCostsAndSkips)
{
    // Pool order is slowest first; 126 and 130 lie equally far from 128.
    const std::vector<AutoMixCandidate> pool = { candidate (1, 0.0), candidate (2, 126.0),
                                                 candidate (3, 130.0), candidate (4, 128.0),
                                                 candidate (5, 128.0) };
    // Ids 4 and 5 both cost 0, and the earlier one wins.
    EXPECT_EQ (pickCheapestCandidate (128.0, "Am", 0, pool, {}, false), 3);
    EXPECT_EQ (pickCheapestCandidate (128.0, "Am", 4, pool, {}, false), 4);           // the current track
    EXPECT_EQ (pickCheapestCandidate (128.0, "Am", 4, pool, { 5 }, false), 1);        // tie: the slower one
    // Id 1 is the only one left, but its tempo is 0. bpmTransitionCost would price that at 5, yet
    // the pick refuses such a candidate outright.
    EXPECT_EQ (pickCheapestCandidate (128.0, "Am", 4, pool, { 5, 2, 3 }, false), -1); // no tempo left
    EXPECT_EQ (pickCheapestCandidate (128.0, "Am", 0, {}, {}, false), -1);
}

TEST (AutoMixCandidates, CompatibleKeepsToTempoToleranceAndKeys)
{
    struct Case
    {
        const char* name;
        double bpm;
        const char* key;
        const char* referenceKey;
        bool halfDouble;
        bool passes;
    };
    // The 6% limit is inclusive: 128 * 1.06 = 135.68 still passes, while 136.5 is 6.6% away and
    // does not. A key that is unknown on either side cannot rule a candidate out.
    const Case cases[] = {
        { "135 inside", 135.0, "Am", "Am", false, true },
        { "tolerance edge", 128.0 * 1.06, "Am", "Am", false, true },
        { "136.5 outside", 136.5, "Am", "Am", false, false },
        { "half tempo off", 64.0, "Am", "Am", false, false },
        { "half tempo on", 64.0, "Am", "Am", true, true },
        { "neighbour key", 128.0, "Em", "Am", false, true },
        { "far key", 128.0, "Bbm", "Am", false, false },
        { "unknown candidate key", 128.0, "", "Am", false, true },
        { "unknown reference key", 128.0, "Bbm", "", false, true },
    };
    for (const auto& c : cases)
    {
        // With a single candidate in the pool, index 0 means it passed and -1 that a limit
        // rejected it.
        const std::vector<AutoMixCandidate> pool = { candidate (1, c.bpm, c.key) };
        EXPECT_EQ (pickCompatibleCandidate (128.0, c.referenceKey, 0, pool, {}, c.halfDouble),
                   c.passes ? 0 : -1)
            << c.name;
        // The cheapest rule has no such limits.
        EXPECT_EQ (pickCheapestCandidate (128.0, c.referenceKey, 0, pool, {}, c.halfDouble), 0) << c.name;
    }
}

TEST (AutoMixCandidates, RandomTopDrawsAmongTheFourCheapest)
{
    // Ten candidates, cheapest in the middle of the pool: 128 is id 5, then 127/129, ...
    std::vector<AutoMixCandidate> pool;
    for (int i = 0; i < 10; ++i)
        pool.push_back (candidate (i + 1, 124.0 + i, "Am", 0));
    // Ranks by cost: 128 (index 4), 127 (3), 129 (5) costing the same, then 126 (2).
    const std::set<int> cheapestFour = { 4, 3, 5, 2 };

    // The last argument is the draw, spread over the ranked choices: 0.99 * 4 = 3.96 lands on the
    // fourth, index 2. Values outside 0 to 1 are held to the first or last choice, and NaN takes
    // the cheapest.
    EXPECT_EQ (pickRandomTopCandidate (128.0, "Am", 0, pool, {}, false, 0.0), 4);
    EXPECT_EQ (pickRandomTopCandidate (128.0, "Am", 0, pool, {}, false, -3.0), 4);
    EXPECT_EQ (pickRandomTopCandidate (128.0, "Am", 0, pool, {}, false, 0.99), 2);
    EXPECT_EQ (pickRandomTopCandidate (128.0, "Am", 0, pool, {}, false, 7.0), 2);
    EXPECT_EQ (pickRandomTopCandidate (128.0, "Am", 0, pool, {}, false, std::nan ("")), 4);

    // Seeded draws reach each of the four cheapest and nothing else.
    juce::Random random (1234);
    std::set<int> seen;
    for (int draw = 0; draw < 200; ++draw)
        seen.insert (pickRandomTopCandidate (128.0, "Am", 0, pool, {}, false, random.nextDouble()));
    EXPECT_EQ (seen, cheapestFour);

    // With three left, all three can come up.
    const std::vector<std::int64_t> excluded = { 1, 2, 3, 4, 5, 6, 7 };
    std::set<int> seenOfThree;
    // The draw scales with what is left: times 3, the values give 0, 1.2 and 2.7, one for each
    // remaining candidate.
    for (const auto u : { 0.0, 0.4, 0.9 })
        seenOfThree.insert (pickRandomTopCandidate (128.0, "Am", 0, pool, excluded, false, u));
    EXPECT_EQ (seenOfThree, (std::set<int>{ 7, 8, 9 }));
    // Id 8 is now the current track, which leaves two choices; 0.9 * 2 = 1.8 picks the second,
    // index 9.
    EXPECT_EQ (pickRandomTopCandidate (128.0, "Am", 8, pool, excluded, false, 0.9), 9);

    // The only candidate is the current track itself, so there is nothing to draw from.
    EXPECT_EQ (pickRandomTopCandidate (128.0, "Am", 1, { candidate (1, 128.0) }, {}, false, 0.5), -1);
}
