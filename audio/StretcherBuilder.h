#pragma once

// The thread that builds the decks' stretchers after the audio device opens, one job after
// another, so that opening the device never waits for them (a deck's stretcher with its warm-up,
// and the latency measurement on the first open of a process, take a large part of a second).
//
// Threads: run() and waitUntilIdle() from any thread but the builder's own. Destruction drops
// the jobs not started, lets the one under way finish and joins; a job must therefore never
// wait for the thread that destroys the builder.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class StretcherBuilder
{
public:
    StretcherBuilder();
    ~StretcherBuilder();

    StretcherBuilder (const StretcherBuilder&) = delete;
    StretcherBuilder& operator= (const StretcherBuilder&) = delete;

    void run (std::function<void()> job);
    // Until no job waits or runs, at most timeoutMs. False on time-out.
    bool waitUntilIdle (int timeoutMs);

private:
    void loop();

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool stopping = false;
    std::thread thread; // last: it starts once the rest exists
};
