#pragma once

// Processor time for tests that compare amounts of work: unlike wall time it does not grow when
// the machine is busy with other programs, so a ratio of two such times (a short stretch against
// a full run, a large input against a small one) says the same on a loaded machine as on an idle
// one.

#include <ctime>

namespace kelvotest
{
// Processor time of the calling thread, in milliseconds.
inline double threadCpuMs() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

// Processor time of every thread of this process, in milliseconds.
inline double processCpuMs() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

// The least processor time of the calling thread that `runs` calls of work took: the least is
// the run least disturbed by cache misses from other programs.
template <typename Work>
double leastThreadCpuMs (int runs, Work&& work)
{
    double least = -1.0;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = threadCpuMs();
        work();
        const auto took = threadCpuMs() - start;
        if (least < 0.0 || took < least)
            least = took;
    }
    return least;
}
} // namespace kelvotest
