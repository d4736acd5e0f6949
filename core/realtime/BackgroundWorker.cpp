/*
 * Runs queued jobs on one thread, with one mutex guarding the queue and the busy and stopping
 * flags. post and stop signal wake for the loop. The loop and stop signal idle for waitUntilIdle,
 * which rechecks the shared state after each signal.
 */
#include "core/realtime/BackgroundWorker.h"

#include <juce_core/juce_core.h>

#include <chrono>

namespace kelvo
{
BackgroundWorker::BackgroundWorker (const char* name, AtStop whenStopping)
    : threadName (name), atStop (whenStopping), thread ([this] { loop(); })
{
}

BackgroundWorker::~BackgroundWorker()
{
    stop();
}

void BackgroundWorker::stop()
{
    // Declared outside the lock's scope, so dropped jobs are destroyed after the join, with the
    // mutex free.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        stopping = true;
        if (atStop == AtStop::dropWaiting)
            dropped.swap (jobs);
    }
    wake.notify_all();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    idle.notify_all();
}

bool BackgroundWorker::post (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (stopping)
            return false;
        jobs.push_back (std::move (job));
    }
    wake.notify_one();
    return true;
}

bool BackgroundWorker::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (mutex);
    // busy covers the job already taken off the queue; under dropWaiting, stopping ends the wait
    // even while that job runs.
    auto done = [this] { return (stopping && atStop == AtStop::dropWaiting) || (jobs.empty() && !busy); };
    if (timeoutMs < 0)
    {
        idle.wait (guard, done);
        return true;
    }
    return idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), done);
}

void BackgroundWorker::loop()
{
    if (threadName != nullptr)
        juce::Thread::setCurrentThreadName (threadName);
    std::unique_lock<std::mutex> guard (mutex);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || !jobs.empty(); });
        // Under runWaiting, stopping alone does not end the loop: three waiting jobs still run
        // before the empty queue lets it return.
        if (jobs.empty() || (stopping && atStop == AtStop::dropWaiting))
        {
            if (stopping)
                return;
            continue;
        }
        auto job = std::move (jobs.front());
        jobs.pop_front();
        busy = true;
        guard.unlock();
        job();
        job = nullptr; // what the job held goes here too, off the posting thread
        guard.lock();
        busy = false;
        if (jobs.empty())
            idle.notify_all();
    }
}
} // namespace kelvo
