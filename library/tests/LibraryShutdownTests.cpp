// Stopping the service's threads at quit: in time when they are idle or cancellable, and never
// killed when a task overruns the time-out.

#include "library/tests/LibraryServiceTestSupport.h"

#include <atomic>

using namespace librarytest;

TEST (LibraryShutdown, IdleThreadsStopInTimeAndLaterTasksNoLongerRun)
{
    ServiceFixture fx;
    fx.open();
    LogLines log;

    EXPECT_TRUE (fx.service->stopThreads (LibraryService::stopTimeoutMs));

    std::atomic<bool> ran{ false };
    fx.service->enqueueTask ([&] { ran = true; }, true);
    kelvotest::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_FALSE (ran.load());
    EXPECT_EQ (log.lines().size(), 0);

    // The destructor finds the threads already gone.
    fx.service.reset();
}

TEST (LibraryShutdown, TaskThatOverrunsTheTimeoutIsLoggedAndWaitedForNotKilled)
{
    ServiceFixture fx;
    fx.open();
    LogLines log;

    std::atomic<bool> running{ false }, finished{ false };
    fx.service->enqueueTask (
        [&]
        {
            running = true;
            juce::Thread::sleep (600);
            finished = true;
        },
        true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return running.load(); }, waitMs));

    EXPECT_FALSE (fx.service->stopThreads (100));
    EXPECT_TRUE (finished.load()) << "stopThreads returned while the task still ran";
    EXPECT_TRUE (
        log.lines().joinIntoString ("\n").contains ("Bibliotheks-Thread beendet sich nicht rechtzeitig"))
        << log.lines().joinIntoString ("\n");
}
