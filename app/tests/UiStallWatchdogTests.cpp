// The message-thread watchdog, driven pass by pass with its own clock (the message loop runs or
// does not, as a free or blocked message thread would), and once on its real thread with short
// thresholds.

#include "app/UiStallWatchdog.h"
#include "app/tests/MainComponentTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
constexpr const char* stallText = "WARNUNG: Message-Thread blockiert seit ";
constexpr const char* recoveryText = "Message-Thread wieder frei";
constexpr juce::uint32 pollMs = 300;
// Only stops a hung test: every wait is for a state that comes.
constexpr int waitMs = 20000;

// Runs the watchdog's passes against a clock the test moves.
struct Driver
{
    std::atomic<juce::uint32> now{ 10000 };
    std::unique_ptr<UiStallWatchdog> watchdog = makeUiStallWatchdog ({}, [this] { return now.load(); });

    // A heartbeat still queued would read this clock after it is gone.
    ~Driver()
    {
        kelvotest::runMessageLoopUntil ([this] { return !watchdog->getState()->pingPending.load(); }, waitMs);
    }

    // One pass with the message thread free: the pass, then the posted heartbeat is handled.
    void freePass()
    {
        now += pollMs;
        watchdog->checkOnce();
        kelvotest::runMessageLoopUntil ([this] { return !watchdog->getState()->pingPending.load(); }, waitMs);
    }

    // The message thread is blocked for ms: passes run, heartbeats stay queued; then it is free.
    void block (juce::uint32 ms)
    {
        for (juce::uint32 waited = 0; waited < ms; waited += pollMs)
        {
            now += pollMs;
            watchdog->checkOnce();
        }
        freePass();
        freePass();
    }
};
} // namespace

TEST (UiStallWatchdog, LongBlocksLogOneStallAndOneRecoveryEachShortOnesNothing)
{
    struct Case
    {
        const char* name;
        std::vector<juce::uint32> blocks;
        int expectedStalls;
    };
    for (const auto& c : { Case{ "short", { 1200 }, 0 }, Case{ "two seconds", { 2000 }, 1 },
                           Case{ "three seconds", { 3000 }, 1 }, Case{ "two blocks", { 2000, 2000 }, 2 },
                           Case{ "many short ones", { 600, 900, 1200, 300 }, 0 } })
    {
        apptest::LogLines log;
        Driver driver;
        for (int i = 0; i < 5; ++i)
            driver.freePass();
        for (auto ms : c.blocks)
        {
            driver.block (ms);
            for (int i = 0; i < 3; ++i)
                driver.freePass();
        }

        EXPECT_EQ (log.count (stallText), c.expectedStalls) << c.name << "\n"
                                                            << log.lines().joinIntoString ("\n");
        EXPECT_EQ (log.count (recoveryText), c.expectedStalls) << c.name;
    }
}

TEST (UiStallWatchdog, StallLineCarriesTheAgeAndNothingIsLoggedBeforeTheFirstHeartbeat)
{
    apptest::LogLines log;
    Driver driver;

    // Start-up blocks the message thread before any heartbeat was handled.
    for (int i = 0; i < 20; ++i)
    {
        driver.now += pollMs;
        driver.watchdog->checkOnce();
    }
    EXPECT_EQ (log.lines().size(), 0);

    driver.freePass(); // the one queued heartbeat arrives
    const auto beat = driver.now.load();
    for (int i = 0; i < 6; ++i)
    {
        driver.now += pollMs;
        driver.watchdog->checkOnce();
    }
    ASSERT_EQ (log.count (stallText), 1);
    const auto line = log.lines()[0];
    const auto reportedAge = line.fromFirstOccurrenceOf (stallText, false, false).getIntValue();
    EXPECT_GT (reportedAge, 1500);
    EXPECT_LE ((juce::uint32)reportedAge, driver.now.load() - beat);
    EXPECT_TRUE (line.endsWith (" ms"));

    // Stopped during the stall: no recovery line follows.
    EXPECT_TRUE (driver.watchdog->stop (UiStallWatchdog::stopTimeoutMs));
    EXPECT_EQ (log.count (recoveryText), 0);
}

TEST (UiStallWatchdog, RealThreadReportsABlockedMessageThreadOnce)
{
    // The program's thresholds scaled down; the block is about as long, relative to them, as a
    // two-second block is to the program's.
    UiStallWatchdog::Timing timing;
    timing.stallMs = 300;
    timing.recoveryMs = 100;
    timing.pollMs = 20;

    apptest::LogLines log;
    auto watchdog = makeUiStallWatchdog (timing);
    watchdog->startThread();
    kelvotest::runMessageLoopUntil ([&] { return watchdog->getState()->lastBeatMs.load() != 0; }, waitMs);
    kelvotest::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (log.count (stallText), 0);

    juce::Thread::sleep (400 + 300); // the message thread is blocked
    kelvotest::runMessageLoopUntil ([&] { return log.count (recoveryText) > 0; }, waitMs);
    EXPECT_EQ (log.count (stallText), 1) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (log.count (recoveryText), 1);

    // True only when the thread ended within the time-out.
    EXPECT_TRUE (watchdog->stop (UiStallWatchdog::stopTimeoutMs));
    EXPECT_FALSE (watchdog->isThreadRunning());
}
