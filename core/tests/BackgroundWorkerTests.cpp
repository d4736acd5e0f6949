/*
 * Checks a worker that runs posted jobs one after another on a thread of its own: their order,
 * where the objects they hold are freed, waiting for idle, and what stop does with jobs still
 * waiting. Two of the tests first post a Gate job and wait until it is entered, which pins the
 * worker at a known point. What is posted next then surely waits behind the gate, and opening it
 * lets the worker go on.
 */
#include "core/realtime/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A limit for a hung run, not an expected duration: the waits end as soon as their condition
// holds.
constexpr int eventWaitMs = 60000;

// A job that holds the worker until opened.
struct Gate
{
    std::atomic<bool> entered{ false }, open{ false };
    // The job keeps a pointer to this gate, so the gate must stay alive until the job has ended.
    std::function<void()> job()
    {
        return [this]
        {
            entered = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (eventWaitMs);
            while (!open.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        };
    }
    bool waitEntered()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (eventWaitMs);
        while (!entered.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Read once more after the loop, so running into the deadline comes back as false.
        return entered.load();
    }
};
} // namespace

TEST (BackgroundWorker, RunsJobsInOrderOnItsOwnThreadAndReleasesWhatTheyHoldThere)
{
    kelvo::BackgroundWorker worker ("Test worker", kelvo::BackgroundWorker::AtStop::dropWaiting);
    std::vector<int> order;
    std::atomic<int> onOtherThread{ 0 }, releasedOnWorker{ 0 };
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i)
    {
        // The deleter runs on whichever thread drops the last reference, and so records where the
        // job's captures are destroyed.
        std::shared_ptr<int> held (new int (i),
                                   [&, caller] (int* p)
                                   {
                                       releasedOnWorker += std::this_thread::get_id() != caller ? 1 : 0;
                                       delete p;
                                   });
        // Moving the pointer leaves the job as the only owner; a copy kept here could be the last
        // one and would be freed on the calling thread.
        ASSERT_TRUE (worker.post (
            [&, i, held = std::move (held)]
            {
                order.push_back (i);
                onOtherThread += std::this_thread::get_id() != caller ? 1 : 0;
            }));
    }
    // order is a plain vector filled on the worker, so it is read only after this wait.
    ASSERT_TRUE (worker.waitUntilIdle (eventWaitMs));
    ASSERT_EQ (order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (order[(size_t)i], i);
    EXPECT_EQ (onOtherThread.load(), 50);
    // Reaching 50 also needs idle to be reported after the last job is destroyed, not merely after
    // it returned.
    EXPECT_EQ (releasedOnWorker.load(), 50);
}

TEST (BackgroundWorker, WaitingForIdleEndsWithTheRunningJobOrItsTimeOut)
{
    kelvo::BackgroundWorker worker (nullptr, kelvo::BackgroundWorker::AtStop::runWaiting);
    EXPECT_TRUE (worker.waitUntilIdle (0)) << "no job yet";
    Gate gate;
    worker.post (gate.job());
    ASSERT_TRUE (gate.waitEntered());
    EXPECT_FALSE (worker.waitUntilIdle (20));
    gate.open = true;
    EXPECT_TRUE (worker.waitUntilIdle (-1));
}

TEST (BackgroundWorker, StopLetsTheRunningJobEndAndDropsOrRunsTheWaitingOnesAsMade)
{
    using AtStop = kelvo::BackgroundWorker::AtStop;
    for (const auto& [atStop, expectedRuns] :
         { std::pair{ AtStop::dropWaiting, 0 }, std::pair{ AtStop::runWaiting, 3 } })
    {
        kelvo::BackgroundWorker worker (nullptr, atStop);
        Gate gate;
        std::atomic<int> runs{ 0 }, probes{ 0 };
        worker.post (gate.job());
        ASSERT_TRUE (gate.waitEntered());
        for (int i = 0; i < 3; ++i)
            worker.post ([&] { ++runs; });

        // stop waits for the gated job, so it runs on another thread: called here, it would keep
        // this thread from opening the gate.
        auto stopped = std::async (std::launch::async, [&] { worker.stop(); });
        // Once stop has begun, nothing more is taken.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (eventWaitMs);
        // A refused post is the sign that stop has begun. Posts accepted until then count in
        // probes, which keeps runs at exactly 0 or 3.
        while (worker.post ([&] { ++probes; }) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ (stopped.wait_for (std::chrono::milliseconds (20)), std::future_status::timeout)
            << "the running job is never cut off";
        gate.open = true;
        ASSERT_EQ (stopped.wait_for (std::chrono::milliseconds (eventWaitMs)), std::future_status::ready);

        EXPECT_EQ (runs.load(), expectedRuns) << (atStop == AtStop::dropWaiting ? "drop" : "run");
        // With runWaiting the number of probes depends on timing, so only the dropping case has a
        // fixed count.
        if (atStop == AtStop::dropWaiting)
            EXPECT_EQ (probes.load(), 0);
        EXPECT_FALSE (worker.post ([&] { ++runs; }));
        EXPECT_TRUE (worker.waitUntilIdle (0));
        worker.stop(); // again: at once
    }
}
