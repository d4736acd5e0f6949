/*
 * Drives a PlaylistPlayer with made-up frame times and beat and bar counters, so that each
 * transition is exact and needs no clock. A test fills the show, marks the start as pending and
 * calls advance once to enter the first node; each later call is one frame and returns a Step
 * telling whether a node was entered. Settings and requests go in through the player's fields
 * before the call that should see them. The random modes are compared with a second generator of
 * the same seed, and the last test pins that generator's arithmetic.
 */
#include "vfx/engine/show/PlaylistPlayer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using vfx::PlaylistItem;
using vfx::PlaylistPlayer;

namespace
{
// The cases below show what the unit numbers do: 0 counts seconds, 1 beats, 2 bars, 3 phrases of
// four bars, and 4 waits for a skip.
PlaylistItem node (const juce::String& sceneId, double duration, int unit, bool quantize = false,
                   int repeats = 1, int transition = 1)
{
    PlaylistItem item;
    item.sceneId = sceneId;
    item.duration = duration;
    item.unit = unit;
    item.quantize = quantize;
    item.repeats = repeats;
    item.transition = transition;
    // Differs from the 1.0 of a step that changes nothing, so a test can tell that the value came
    // from the node.
    item.transitionSeconds = 0.5;
    return item;
}

// Starts the player the way its owners do and takes the entering step.
PlaylistPlayer::Step start (PlaylistPlayer& player, std::vector<PlaylistItem> items, int mode,
                            std::int64_t beat = 0, std::int64_t bar = 0)
{
    player.show.items = std::move (items);
    player.show.mode = mode;
    // Without this flag advance would treat node 0 as already running and report no entry.
    player.startPending = true;
    player.currentIndex = 0;
    player.passCount = 0;
    // A player that is not playing ignores advance, so an empty list starts nothing.
    player.playing = !player.show.items.empty();
    // No time passes in this step. The beat and bar given here become the point from which the
    // first pass is counted.
    return player.advance (0.0, beat, bar);
}

// The seconds are the length of one frame and add up, while beat and bar are running counters and
// are compared with their value at the start of the pass.
struct Tick
{
    double seconds;
    std::int64_t beat;
    std::int64_t bar;
    bool skip;
    int enters; // index entered by this tick, -1 for none
};

struct Case
{
    const char* name;
    std::vector<PlaylistItem> items;
    int mode;
    std::int64_t startBeat, startBar;
    std::vector<Tick> ticks;
    bool playingAfter;
};
} // namespace

// Each case plays a list of frames on a new player. The units differ in what they count, but a
// finished pass goes through the same questions: are passes left, does the node wait for a beat,
// and which node does the mode choose.
TEST (PlaylistPlayer, StepsFollowUnitsRepeatsQuantiseAndModes)
{
    // Eight bars from bar 100 end at 108; with two repeats the second pass starts at 108 and ends
    // at 116. One phrase from bar 10 ends at 14. A quantised node of 2 s has counted 2.5 s after
    // two frames but leaves when beat 5 becomes 6. That wait compares with the beat at which the
    // time ran out: in the case entered at beat 7, the jump to 0 does not release the node, the
    // move from 0 to 1 does. A skip needs no beat.
    const std::vector<Case> cases = {
        { "eight bars entered at bar 100 end at 108",
          { node ("a", 8, 2), node ("b", 8, 2) },
          1,
          0,
          100,
          { { 0.1, 1, 101, false, -1 }, { 0.1, 2, 107, false, -1 }, { 0.1, 3, 108, false, 1 } },
          true },
        { "two passes of eight bars: the first end is no change",
          { node ("a", 8, 2, false, 2), node ("b", 8, 2) },
          1,
          0,
          100,
          { { 0.1, 1, 108, false, -1 }, { 0.1, 2, 115, false, -1 }, { 0.1, 3, 116, false, 1 } },
          true },
        { "quantised seconds wait for the beat counter to move",
          { node ("a", 2, 0, true), node ("b", 2, 0) },
          1,
          5,
          0,
          { { 1.0, 5, 0, false, -1 },
            { 1.5, 5, 0, false, -1 },
            { 1.0, 5, 0, false, -1 },
            { 0.1, 6, 0, false, 1 } },
          true },
        { "with the beat standing still a skip still leaves a quantised node",
          { node ("a", 2, 0, true), node ("b", 2, 0) },
          1,
          5,
          0,
          { { 1.0, 5, 0, false, -1 }, { 5.0, 5, 0, false, -1 }, { 0.0, 5, 0, true, 1 } },
          true },
        { "one phrase is four bars",
          { node ("a", 1, 3), node ("b", 1, 3) },
          1,
          0,
          10,
          { { 0.1, 1, 13, false, -1 }, { 0.1, 2, 14, false, 1 } },
          true },
        { "beats count from the pass start",
          { node ("a", 4, 1), node ("b", 4, 1) },
          1,
          20,
          0,
          { { 0.1, 23, 0, false, -1 }, { 0.1, 24, 0, false, 1 } },
          true },
        { "manual with three repeats needs three skips",
          { node ("a", 1, 4, false, 3), node ("b", 1, 4) },
          1,
          0,
          0,
          { { 100.0, 50, 50, false, -1 },
            { 0.1, 51, 51, true, -1 },
            { 0.1, 52, 52, true, -1 },
            { 100.0, 53, 53, false, -1 },
            { 0.1, 54, 54, true, 1 } },
          true },
        { "an unknown unit counts as manual",
          { node ("a", 1, 9), node ("b", 1, 0) },
          1,
          0,
          0,
          { { 100.0, 99, 99, false, -1 }, { 0.0, 99, 99, true, 1 } },
          true },
        { "mode 0 ends after the last node",
          { node ("a", 1, 0), node ("b", 1, 0) },
          0,
          0,
          0,
          { { 1.0, 0, 0, false, 1 }, { 0.5, 0, 0, false, -1 }, { 0.5, 0, 0, false, -1 } },
          false },
        { "mode 1 with one node enters it again",
          { node ("a", 1, 0) },
          1,
          0,
          0,
          { { 1.0, 0, 0, false, 0 }, { 1.0, 0, 0, false, 0 } },
          true },
        { "mode 2 with one node enters it again",
          { node ("a", 1, 0) },
          2,
          0,
          0,
          { { 1.0, 0, 0, false, 0 } },
          true },
        { "a negative duration ends the first counting step",
          { node ("a", -3, 0), node ("b", 1, 0) },
          1,
          0,
          0,
          { { 0.0, 0, 0, false, 1 } },
          true },
        { "a negative duration still waits for the beat when quantised",
          { node ("a", -3, 0, true), node ("b", 1, 0) },
          1,
          7,
          0,
          { { 0.0, 0, 0, false, -1 }, { 0.0, 0, 0, false, -1 }, { 0.0, 1, 0, false, 1 } },
          true },
        { "negative and not-a-number frame times add nothing",
          { node ("a", 1, 0), node ("b", 1, 0) },
          1,
          0,
          0,
          { { -5.0, 0, 0, false, -1 },
            { std::numeric_limits<double>::quiet_NaN(), 0, 0, false, -1 },
            { 0.99, 0, 0, false, -1 },
            { 0.01, 0, 0, false, 1 } },
          true },
        { "repeats below one count as one",
          { node ("a", 1, 0, false, 0), node ("b", 1, 0) },
          1,
          0,
          0,
          { { 1.0, 0, 0, false, 1 } },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlaylistPlayer player;
        const auto first = start (player, c.items, c.mode, c.startBeat, c.startBar);
        ASSERT_TRUE (first.changed);
        EXPECT_EQ (first.index, 0);
        EXPECT_EQ (first.sceneId, c.items[0].sceneId);

        int tickNumber = 0;
        for (const auto& tick : c.ticks)
        {
            SCOPED_TRACE (tickNumber++);
            // A request counts for one pass: in the manual case with three repeats, the frame
            // after the second skip changes nothing.
            if (tick.skip)
                player.skipRequested = true;
            const auto step = player.advance (tick.seconds, tick.beat, tick.bar);
            EXPECT_EQ (step.changed, tick.enters >= 0);
            // A frame without a change reports -1, the same marker the table uses.
            EXPECT_EQ (step.index, tick.enters);
            if (tick.enters >= 0)
            {
                EXPECT_EQ (step.sceneId, c.items[(size_t)tick.enters].sceneId);
                EXPECT_EQ (step.transition, c.items[(size_t)tick.enters].transition);
                EXPECT_EQ (step.transitionSeconds, 0.5);
            }
            else
            {
                // Without a change the step keeps its neutral values and does not repeat those of
                // the running node.
                EXPECT_TRUE (step.sceneId.isEmpty());
                EXPECT_EQ (step.transition, 1);
                EXPECT_EQ (step.transitionSeconds, 1.0);
            }
        }
        EXPECT_EQ (player.playing, c.playingAfter);
    }
}

TEST (PlaylistPlayer, IdleAndEmptiedShowsChangeNothing)
{
    PlaylistPlayer idle;
    idle.show.items = { node ("a", 1, 0) };
    idle.startPending = true;
    // The list is filled but playing was not set. The pending start must survive, so that it still
    // takes effect once playing is switched on.
    EXPECT_FALSE (idle.advance (10.0, 1, 1).changed);
    EXPECT_TRUE (idle.startPending);

    PlaylistPlayer player;
    start (player, { node ("a", 1, 0), node ("b", 1, 0) }, 1);
    // Emptied while running: there is no node to index, so advance must return early. It leaves
    // playing set, so the show can be filled again without a new start.
    player.show.items.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (player.advance (5.0, i, i).changed);
    EXPECT_TRUE (player.playing);
}

TEST (PlaylistPlayer, EditingTheShowKeepsTheRunningNodeAndAShortenedShowGoesOnAtItsFirstNode)
{
    PlaylistPlayer player;
    start (player, { node ("a", 2, 0), node ("b", 2, 0), node ("c", 2, 0) }, 1);
    // The skip enters node 1 without any time passing, so its count starts at zero.
    player.skipRequested = true;
    EXPECT_EQ (player.advance (0.0, 0, 0).index, 1);
    EXPECT_FALSE (player.advance (1.5, 0, 0).changed);

    // A label change keeps node 1 and its counted time.
    auto edited = player.show;
    edited.items[1].label = "neu";
    player.show = edited;
    // 1.5 s from before the edit plus 0.5 s make the full 2 s. Had the assignment reset the count,
    // this frame would change nothing.
    EXPECT_EQ (player.advance (0.5, 0, 0).index, 2);

    // Node 2 is deleted under the player.
    player.show.items.pop_back();
    // The current index is 2 but two nodes are left. The player enters node 0 at once and does not
    // wait for the removed node's time.
    const auto step = player.advance (0.1, 0, 0);
    EXPECT_TRUE (step.changed);
    EXPECT_EQ (step.index, 0);
    EXPECT_EQ (step.sceneId, "a");
    EXPECT_EQ (player.currentIndex, 0);
    // The count began anew with node 0: 1 s is too short, and the second one completes its 2 s.
    EXPECT_FALSE (player.advance (1.0, 0, 0).changed);
    EXPECT_EQ (player.advance (1.0, 0, 0).index, 1);
}

TEST (PlaylistPlayer, RandomModesNeverRepeatTheCurrentNodeAndFollowTheSeed)
{
    for (const int mode : { 2, 3 })
    {
        SCOPED_TRACE (mode);
        PlaylistPlayer player;
        // Seeded before the start. The reference begins from the same seed after it, so the
        // entering step must not draw a number, or the two orders would drift apart.
        player.random.setSeed (1234);
        start (player, { node ("a", 1, 0), node ("b", 1, 0), node ("c", 1, 0) }, mode);

        // A second generator with the same seed gives the order the player must follow.
        juce::Random reference (1234);

        int previous = 0;
        int seen[3] = {};
        for (int i = 0; i < 300; ++i)
        {
            const auto step = player.advance (1.0, 0, 0);
            ASSERT_TRUE (step.changed);
            EXPECT_NE (step.index, previous);
            int expected;
            // A draw that hits the current node is thrown away and repeated. The player has to
            // discard in the same way, because each discarded draw also moves the generator on.
            do
                expected = reference.nextInt (3);
            while (expected == previous);
            EXPECT_EQ (step.index, expected);
            ++seen[step.index];
            previous = step.index;
        }
        // 300 steps over three nodes give about 100 each, so 50 leaves ample room while still
        // catching a node that is hardly chosen.
        EXPECT_GT (seen[0], 50);
        EXPECT_GT (seen[1], 50);
        EXPECT_GT (seen[2], 50);
        EXPECT_TRUE (player.playing);
    }
}

TEST (PlaylistPlayer, GeneratorIsTheFortyEightBitCongruentialOne)
{
    // The index is drawn as (upper 32 bits of the 48-bit state) * n / 2^32.
    std::uint64_t state = 42;
    // The seed is the starting state as it stands, with no mixing beforehand.
    juce::Random generator (42);
    for (int i = 0; i < 1000; ++i)
    {
        // The product may wrap at 64 bits; the lower 48 bits that the mask keeps are still right.
        state = (state * 25214903917ULL + 11) & ((1ULL << 48) - 1);
        const auto value = (std::uint32_t) (state >> 16);
        // Runs through the ranges 1 to 17. With 1 the result has to be 0.
        const int n = 1 + i % 17;
        // Scaling replaces a remainder: with a value of 2^31 and n = 3 the product over 2^32 is
        // 1.5, which gives 1. The result stays below n because the value is below 2^32.
        EXPECT_EQ (generator.nextInt (n), (int)(((std::uint64_t)value * (std::uint64_t)n) >> 32));
    }
}
