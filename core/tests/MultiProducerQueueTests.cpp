/*
 * Fills a queue past its limit and drains it on one thread, to fix how much it holds, in which
 * order, and that drained room can be used again.
 */
#include "core/realtime/MultiProducerQueue.h"

#include <gtest/gtest.h>

#include <vector>

TEST (MultiProducerQueue, KeepsCapacityLessOneRecordsInOrderDropsTheNextAndDrainsThemAll)
{
    struct Record
    {
        int a = 0;
        double b = 0.0;
    };
    // Size 16 holds 15 records: of the 20 pushes, 0 to 14 are accepted and 15 to 19 return false.
    kelvo::MultiProducerQueue<Record> queue (16);
    int accepted = 0;
    for (int i = 0; i < 20; ++i)
        accepted += queue.push ({ i, i * 0.5 }) ? 1 : 0;
    EXPECT_EQ (accepted, 15);
    EXPECT_EQ (queue.numWaiting(), 15);

    std::vector<int> seen;
    EXPECT_EQ (queue.drain (
                   [&] (const Record& r)
                   {
                       EXPECT_EQ (r.b, r.a * 0.5);
                       seen.push_back (r.a);
                   }),
               15);
    ASSERT_EQ (seen.size(), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (seen[(size_t)i], i) << "the records that came first are kept, the last dropped";
    EXPECT_EQ (queue.numWaiting(), 0);
    EXPECT_TRUE (queue.push ({ 99, 0.0 })) << "room again after the drain";
}
