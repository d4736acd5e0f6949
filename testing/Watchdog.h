#pragma once

// Ends the test program with a failure when a scope does not finish in time. For calls that,
// when broken, block for good (opening a FIFO, decoding /dev/zero): a time-out checked after
// such a call would never be reached.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace kelvotest
{
class Watchdog
{
public:
    Watchdog (std::string what, int timeoutMs)
        : thread (
              [this, what = std::move (what), timeoutMs]
              {
                  std::unique_lock<std::mutex> lock (mutex);
                  if (condition.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                          [this] { return done; }))
                      return;
                  std::fprintf (stderr, "Still blocked after %d ms: %s\n", timeoutMs, what.c_str());
                  std::fflush (stderr);
                  std::_Exit (EXIT_FAILURE);
              })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        condition.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    std::thread thread; // last: starts once the members it waits on exist

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;
};
} // namespace kelvotest
