#pragma once

// One thread of its own that runs jobs one after another, in the order they were posted, so that
// whoever posts them never waits for them (settings files, the decks' stretchers). What a job
// holds is released on the worker's thread too, once the job has run.
//
// Threads are never killed: stop() lets the job under way finish (and, where the worker was made
// so, the jobs still waiting), then joins. A job must therefore never wait for the thread that
// stops the worker.
//
// Threads: post, waitUntilIdle and stop from any thread but the worker's own.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvo
{
class BackgroundWorker
{
public:
    // What stop() does with the jobs that have not started.
    enum class AtStop
    {
        dropWaiting, // released on the stopping thread, never run
        runWaiting   // run before the thread ends
    };

    // threadName: the name the thread shows (nullptr: none of its own).
    BackgroundWorker (const char* threadName, AtStop atStop);
    ~BackgroundWorker();

    BackgroundWorker (const BackgroundWorker&) = delete;
    BackgroundWorker& operator= (const BackgroundWorker&) = delete;

    // Queues the job; false once stop() has begun (the job is then released unrun).
    bool post (std::function<void()> job);
    // Until no job waits or runs, at most timeoutMs (-1: no limit). True then, and once stopping.
    bool waitUntilIdle (int timeoutMs);
    // Ends the thread as AtStop says and joins it; later calls return at once.
    void stop();

private:
    void loop();

    const char* const threadName;
    const AtStop atStop;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool stopping = false;
    std::thread thread; // last: it starts once the rest exists
};
} // namespace kelvo
