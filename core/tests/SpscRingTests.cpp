/*
 * Checks the ring buffers from a single thread, so it covers index arithmetic and the handling of
 * values, not concurrent use. Several tests first push and drain a few values, which moves both
 * positions away from slot 0, so that later data lies in two runs: one up to the end of the
 * storage, one from its start. Callbacks note the runs they are given, and a drain afterwards
 * shows what the ring really holds. The generic ring and the planar audio ring share the Fit
 * choice between a partial write and all or nothing.
 */
#include "core/realtime/SpscRing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Fit = kelvo::SpscRingIndex::Fit;

namespace
{
// Empties the ring as a side effect, so tests also call it just to move the read position up to
// the write position.
std::vector<int> drained (kelvo::SpscRing<int>& ring)
{
    std::vector<int> out;
    ring.drain ([&] (int v) { out.push_back (v); });
    return out;
}
} // namespace

TEST (SpscRing, HoldsOneLessThanItsCapacityAndKeepsOrderAcrossItsEnd)
{
    kelvo::SpscRing<int> ring (8);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE (ring.push (i));
    EXPECT_FALSE (ring.push (7)) << "one slot stays free";
    EXPECT_EQ (ring.numReady(), 7);
    EXPECT_EQ (ring.freeSpace(), 0);
    EXPECT_EQ (drained (ring), (std::vector<int>{ 0, 1, 2, 3, 4, 5, 6 }));

    // Five at a time: every round after the first crosses the end of the storage.
    int next = 100;
    for (int round = 0; round < 6; ++round)
    {
        std::vector<int> expected;
        // next runs on from round to round, so a value left over from an earlier round can never
        // pass for an expected one.
        for (int i = 0; i < 5; ++i, ++next)
        {
            ASSERT_TRUE (ring.push (next));
            expected.push_back (next);
        }
        ASSERT_EQ (drained (ring), expected) << "round " << round;
    }
    EXPECT_EQ (ring.numReady(), 0);
}

TEST (SpscRing, AWriteTakesWhatFitsOrTheWholeOrNothing)
{
    struct Case
    {
        int waiting; // values already in a ring of 8 (7 free at most)
        int count;
        Fit fit;
        // What write must return: count or 0 for Fit::whole, and the smaller of count and the free
        // slots for Fit::whatFits.
        int written;
    };
    const Case cases[] = {
        { 0, 7, Fit::whole, 7 },    { 0, 8, Fit::whole, 0 },    { 0, 8, Fit::whatFits, 7 },
        { 4, 3, Fit::whole, 3 },    { 4, 4, Fit::whole, 0 },    { 4, 5, Fit::whatFits, 3 },
        { 7, 1, Fit::whatFits, 0 }, { 2, 0, Fit::whatFits, 0 },
    };
    for (const auto& c : cases)
    {
        // Each case gets a fresh ring, so the positions do not depend on the cases before it.
        kelvo::SpscRing<int> ring (8);
        // Start part-way into the storage, so a write falls into two runs.
        for (int i = 0; i < 5; ++i)
            ring.push (-1);
        // With both positions at slot 5, the seven free slots are split: a write of 7 fills 5, 6,
        // 7 and then 0 to 3.
        drained (ring);
        for (int i = 0; i < c.waiting; ++i)
            ring.push (i);

        std::vector<int> runDone;
        const int written = ring.write (c.count, c.fit,
                                        [&] (int* run, int size, int done)
                                        {
                                            // done is the number of values placed by earlier runs
                                            // of the same write: 0 for the first run, 3 for a
                                            // second one after slots 5 to 7.
                                            runDone.push_back (done);
                                            // Numbering from done makes the values continue over
                                            // the break, so a second run after three values starts
                                            // at 1003.
                                            for (int i = 0; i < size; ++i)
                                                run[i] = 1000 + done + i;
                                        });
        EXPECT_EQ (written, c.written) << c.waiting << " waiting, " << c.count << " offered";
        if (written == 0)
            EXPECT_TRUE (runDone.empty()) << "nothing written, nothing filled";

        // The waiting values must come out first and unchanged, also when the write was refused or
        // cut short.
        std::vector<int> expected;
        for (int i = 0; i < c.waiting; ++i)
            expected.push_back (i);
        for (int i = 0; i < written; ++i)
            expected.push_back (1000 + i);
        EXPECT_EQ (drained (ring), expected) << c.waiting << " waiting, " << c.count << " offered";
    }
}

TEST (SpscRing, AReaderThatStopsKeepsTheRestWaitingAndFrontLeavesAValueInPlace)
{
    kelvo::SpscRing<int> ring (8);
    for (int i = 0; i < 6; ++i)
        ring.push (-1);
    drained (ring);
    for (int i = 0; i < 5; ++i) // slots 6, 7, then 0, 1, 2: two runs
        ring.push (i);

    int runs = 0;
    const int taken = ring.read (5,
                                 [&] (int*, int size, int)
                                 {
                                     ++runs;
                                     // The return value decides whether the run just shown is
                                     // consumed.
                                     return runs == 1 && size == 2; // refuse the second run
                                 });
    // The accepted run stays consumed although the read as a whole stopped early: 0 and 1 are
    // gone, while 2, 3 and 4 wait.
    EXPECT_EQ (taken, 2);
    EXPECT_EQ (ring.numReady(), 3);

    // An empty ring gives a null front, so this has to hold before the pointer is used.
    ASSERT_NE (ring.front(), nullptr);
    EXPECT_EQ (*ring.front(), 2);
    *ring.front() = 20; // in place, as a chunk is filled or consumed part by part
    EXPECT_EQ (ring.numReady(), 3);
    ring.pop();
    // The changed 20 left with pop and does not show up again.
    EXPECT_EQ (drained (ring), (std::vector<int>{ 3, 4 }));
    EXPECT_EQ (ring.front(), nullptr);
}

TEST (SpscRing, HoldsOwningValuesThatLeaveByMove)
{
    kelvo::SpscRing<std::shared_ptr<int>> ring (4);
    auto value = std::make_shared<int> (7);
    ASSERT_TRUE (ring.push (value));
    // One reference is held here and one by the copy in the ring.
    EXPECT_EQ (value.use_count(), 2);
    // The drain hands out a reference the consumer may modify; had the ring kept a copy of its
    // own, the count would stay at 2.
    ring.drain ([&] (std::shared_ptr<int>& v) { v.reset(); });
    EXPECT_EQ (value.use_count(), 1) << "the consumer released the ring's reference";
}

TEST (SpscAudioRing, CopiesPlanarChannelsAcrossItsEndAndDropsWhatDoesNotFit)
{
    constexpr int capacity = 16;
    kelvo::SpscAudioRing ring (2, capacity);
    std::vector<float> left (40), right (40);
    // Each sample equals its index, negated on the right, so a shifted sample or swapped channels
    // show up in the comparison.
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (float)i;
        right[i] = -(float)i;
    }
    const float* in[] = { left.data(), right.data() };
    std::vector<float> outLeft (40), outRight (40);
    float* out[] = { outLeft.data(), outRight.data() };

    ASSERT_EQ (ring.write (in, 10, Fit::whole), 10);
    ASSERT_EQ (ring.read (out, 6), 6);
    // 4 wait, 11 are free: a whole block of 12 is refused, the first 11 of it go in otherwise.
    const float* more[] = { left.data() + 10, right.data() + 10 };
    EXPECT_EQ (ring.write (more, 12, Fit::whole), 0);
    EXPECT_EQ (ring.write (more, 12, Fit::whatFits), 11);
    EXPECT_EQ (ring.numReady(), 15);

    // Continues behind the six samples already read, so both reads together form one sequence.
    float* rest[] = { outLeft.data() + 6, outRight.data() + 6 };
    // Asking for more than is waiting returns what there is.
    ASSERT_EQ (ring.read (rest, 40), 15);
    // 6 samples from the first read and 15 from the second make 21; the refused block must have
    // left no trace between them.
    for (int i = 0; i < 21; ++i)
    {
        EXPECT_EQ (outLeft[(size_t)i], (float)i) << i;
        EXPECT_EQ (outRight[(size_t)i], -(float)i) << i;
    }
}

TEST (SpscAudioRing, ReadsInPlaceRunByRunAndKeepsARunItsReaderRefuses)
{
    kelvo::SpscAudioRing ring (2, 8);
    std::vector<float> left{ 1, 2, 3, 4, 5, 6 }, right{ 11, 12, 13, 14, 15, 16 };
    const float* in[] = { left.data(), right.data() };
    ring.write (in, 5, Fit::whole);
    std::vector<float> sink (8);
    // These samples only serve to move the positions to slot 5, so both channels may overwrite the
    // same buffer.
    float* out[] = { sink.data(), sink.data() };
    ring.read (out, 5);
    ring.write (in, 6, Fit::whole); // slots 5, 6, 7, then 0, 1, 2

    std::vector<float> seenLeft, seenRight;
    int runs = 0;
    const int taken =
        ring.readInPlace (6,
                          [&] (const float* const* channels, int size)
                          {
                              if (++runs == 2)
                                  return false;
                              seenLeft.insert (seenLeft.end(), channels[0], channels[0] + size);
                              seenRight.insert (seenRight.end(), channels[1], channels[1] + size);
                              return true;
                          });
    // Refusing the second run leaves the count at the three frames of the first, slots 5 to 7.
    EXPECT_EQ (taken, 3);
    EXPECT_EQ (seenLeft, (std::vector<float>{ 1, 2, 3 }));
    EXPECT_EQ (seenRight, (std::vector<float>{ 11, 12, 13 }));
    EXPECT_EQ (ring.numReady(), 3) << "the refused run still waits";
}
