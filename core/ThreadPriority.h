#pragma once

// Background threads below the audio thread. The framework's low thread priority changes
// nothing on Linux for a program without real-time rights: every thread then runs in the normal
// class at nice 0, beside the audio thread, and a backlog of work that keeps a dozen threads busy
// takes its turns from it. A background thread therefore lowers itself once, as the first thing
// it runs: a higher nice value, which threads it starts inherit. It stays in the normal class:
// the idle class runs a thread only when a core has nothing else to do, so beside a build, a
// browser or a software renderer the backlog and everything that waits on it would stand still.
// Raising the nice value needs no right and cannot be undone by the thread, so it is set once,
// for the thread's whole life. On other systems the calls do nothing.

namespace kelvo::threadpriority
{
enum class Level
{
    // nice 10: below every normal thread, yet with about a tenth of a core against each busy
    // one, so that what a user waits for (a deck load, a search) still comes on a loaded machine;
    // at nice 19 it got about a seventieth and a library took over a minute to open.
    requests,
    // nice 19: work nobody waits for (backlogs, batches); about a seventieth of a core against
    // each busy normal thread, so it is slow on a loaded machine but never stops.
    backlog
};

constexpr int requestNice = 10;
constexpr int lowestNice = 19;

// Lowers the calling thread only; false when the system refused (it then runs as before).
bool lowerCurrentThread (Level level) noexcept;

// What the scheduler holds for one thread of this process (Linux: its thread id), as the kernel
// reports it; valid is false when the thread is gone or cannot be read.
struct Setting
{
    bool valid = false;
    bool idleClass = false;
    int nice = 0;
};
Setting ofThread (long threadId) noexcept;
Setting ofCurrentThread() noexcept;
} // namespace kelvo::threadpriority
