/*
 * Runs queued jobs in order on one thread. The mutex guards the queue and both flags; run()
 * signals wake for the loop, and the loop signals idle for waitUntilIdle().
 */
#include "audio/StretcherBuilder.h"

#include <juce_core/juce_core.h>

#include <chrono>

StretcherBuilder::StretcherBuilder() : thread ([this] { loop(); }) {}

StretcherBuilder::~StretcherBuilder()
{
    // Declared outside the locked scope, so the dropped jobs and what they hold are destroyed
    // after the join, without the mutex held.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        stopping = true;
        dropped.swap (jobs);
    }
    wake.notify_all();
    thread.join();
    idle.notify_all();
}

void StretcherBuilder::run (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (stopping)
            return;
        jobs.push_back (std::move (job));
    }
    wake.notify_one();
}

bool StretcherBuilder::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (mutex);
    return idle.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                          [this] { return stopping || (jobs.empty() && !busy); });
}

void StretcherBuilder::loop()
{
    juce::Thread::setCurrentThreadName ("Stretcher build");
    std::unique_lock<std::mutex> guard (mutex);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || !jobs.empty(); });
        if (stopping)
            return;
        auto job = std::move (jobs.front());
        jobs.pop_front();
        // Set under the same lock as the pop: otherwise waitUntilIdle() could see an empty queue
        // while the job is about to run.
        busy = true;
        guard.unlock();
        job();
        job = nullptr; // what the job held goes here too, off the message thread
        guard.lock();
        busy = false;
        if (jobs.empty())
            idle.notify_all();
    }
}
