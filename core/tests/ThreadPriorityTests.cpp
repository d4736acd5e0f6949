#include "core/ThreadPriority.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <thread>

#include <unistd.h>

namespace tp = kelvo::threadpriority;

namespace
{
struct Seen
{
    tp::Setting own, child;
};

// Lowers a thread of its own at the level and reads it back there, and in a thread that the
// lowered one starts through the framework, which sets the normal class explicitly.
Seen lowerInThread (tp::Level level)
{
    Seen seen;
    std::thread worker (
        [&]
        {
            EXPECT_TRUE (tp::lowerCurrentThread (level));
            seen.own = tp::ofCurrentThread();
            juce::WaitableEvent read;
            juce::Thread::launch (juce::Thread::Priority::low,
                                  [&]
                                  {
                                      seen.child = tp::ofCurrentThread();
                                      read.signal();
                                  });
            EXPECT_TRUE (read.wait (10000));
        });
    worker.join();
    return seen;
}
} // namespace

#if defined(__linux__)
TEST (ThreadPriority, EachLevelLowersTheCallingThreadOnlyInTheNormalClassAndItsChildrenKeepTheNiceValue)
{
    const auto before = tp::ofCurrentThread();
    ASSERT_TRUE (before.valid);
    ASSERT_FALSE (before.idleClass);
    ASSERT_LT (before.nice, tp::requestNice) << "the test must start above the nice values it sets";

    struct Case
    {
        tp::Level level;
        int nice;
        bool idleClass;
    };
    for (const auto c : { Case{ tp::Level::requests, tp::requestNice, false },
                          Case{ tp::Level::backlog, tp::lowestNice, false } })
    {
        SCOPED_TRACE (c.nice);
        const auto seen = lowerInThread (c.level);
        ASSERT_TRUE (seen.own.valid);
        EXPECT_EQ (seen.own.nice, c.nice);
        EXPECT_EQ (seen.own.idleClass, c.idleClass);
        ASSERT_TRUE (seen.child.valid);
        EXPECT_EQ (seen.child.nice, c.nice);

        // The thread that started the lowered one runs as before.
        const auto after = tp::ofCurrentThread();
        EXPECT_EQ (after.nice, before.nice);
        EXPECT_FALSE (after.idleClass);
    }
}

TEST (ThreadPriority, AThreadThatIsGoneCannotBeRead)
{
    // The system may hand a gone thread's id to a new task at once (any process's), which then
    // reads as valid, and may end again before anyone looks. So: of a few gone threads in a row,
    // at least one reads as gone; one whose id was not held again by chance is enough.
    constexpr int attempts = 20;
    int readAsGone = 0;
    for (int i = 0; i < attempts; ++i)
    {
        long id = 0;
        std::thread ([&] { id = (long)::gettid(); }).join();
        ASSERT_GT (id, 0);
        if (!tp::ofThread (id).valid)
            ++readAsGone;
    }
    EXPECT_GT (readAsGone, 0);

    // An id above the largest the system hands out is never held.
    const auto pidMax = juce::File ("/proc/sys/kernel/pid_max").loadFileAsString().trim().getLargeIntValue();
    ASSERT_GT (pidMax, 0);
    EXPECT_FALSE (tp::ofThread ((long)pidMax + 1).valid);
}
#endif
