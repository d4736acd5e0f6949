// Idle workers of a framework thread pool sleep until they are needed (the build's
// idle-pool-workers patch) and wake when a job is added.
#include "testing/ThreadsByName.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
bool waitUntil (const std::function<bool()>& done)
{
    constexpr int hungMs = 30000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (hungMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

TEST (FrameworkThreadPool, IdleWorkersSleepUntilAJobIsAdded)
{
    constexpr int workers = 3;
    constexpr int quietMs = 1500;
    const juce::String name ("Pool"); // the framework's name for its workers
    std::atomic<int> ran{ 0 };
    juce::ThreadPool pool (workers);
    // Every worker has run once and gone to sleep.
    for (int i = 0; i < workers; ++i)
        pool.addJob ([&ran] { ++ran; });
    ASSERT_TRUE (waitUntil ([&] { return ran == workers && pool.getNumJobs() == 0; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto before = kelvotest::sleepsOfThreadsNamed (name);
    std::this_thread::sleep_for (std::chrono::milliseconds (quietMs));
    const auto idleSleeps = kelvotest::sleepsOfThreadsNamed (name) - before;
    // Before, each worker woke every 500 ms: 9 wake-ups here.
    EXPECT_LE (idleSleeps, 1) << idleSleeps << " wake-ups of " << workers << " idle workers in " << quietMs
                              << " ms";

    // A job added to the sleeping pool runs.
    pool.addJob ([&ran] { ++ran; });
    EXPECT_TRUE (waitUntil ([&] { return ran == workers + 1; }));
}
