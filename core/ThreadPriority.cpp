/*
 * Sets and reads the scheduling of single threads through Linux system calls, using the kernel's
 * thread id. Elsewhere the same functions report failure or an invalid setting.
 */
#include "core/ThreadPriority.h"

#if defined(__linux__)
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kelvo::threadpriority
{
#if defined(__linux__)
namespace
{
long currentThreadId() noexcept
{
    return (long)::syscall (SYS_gettid);
}
} // namespace

bool lowerCurrentThread (Level level) noexcept
{
    // On Linux the nice value belongs to the thread named by its id, not to the process.
    const auto self = (id_t)currentThreadId();
    return ::setpriority (PRIO_PROCESS, self, level == Level::backlog ? lowestNice : requestNice) == 0;
}

Setting ofThread (long threadId) noexcept
{
    Setting setting;
    const int policy = ::sched_getscheduler ((pid_t)threadId);
    // Returns the default setting, whose valid is still false.
    if (policy < 0)
        return setting;
    // -1 is also a proper nice value, so only errno tells it from a failure, and it has to be
    // cleared before the call.
    errno = 0;
    const int nice = ::getpriority (PRIO_PROCESS, (id_t)threadId);
    if (nice == -1 && errno != 0)
        return setting;
    setting.valid = true;
    // The kernel may report the reset-on-fork flag within the policy; without masking it the
    // comparison would miss an idle thread.
    setting.idleClass = (policy & ~SCHED_RESET_ON_FORK) == SCHED_IDLE;
    setting.nice = nice;
    return setting;
}

Setting ofCurrentThread() noexcept
{
    return ofThread (currentThreadId());
}
#else
bool lowerCurrentThread (Level) noexcept
{
    return false;
}

Setting ofThread (long) noexcept
{
    return {};
}

Setting ofCurrentThread() noexcept
{
    return {};
}
#endif
} // namespace kelvo::threadpriority
