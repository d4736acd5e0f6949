/*
 * Asks the Linux scheduler for a time slice as long as one audio block. The request reads the
 * calling thread's attributes, replaces the slice and writes them back through raw system calls.
 */
#include "audio/CallbackTimeSlice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace CallbackTimeSlice
{
namespace
{
// The kernel's struct sched_attr (its first version, 48 bytes); the C library has no wrapper.
struct SchedulingAttributes
{
    std::uint32_t size = sizeof (SchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0, deadline = 0, period = 0;
};

bool read (SchedulingAttributes& attributes) noexcept
{
    // Process id 0 means the calling thread itself.
    return ::syscall (SYS_sched_getattr, 0, &attributes, (unsigned)sizeof (attributes), 0u) == 0;
}

bool hasTimeSlice (std::uint32_t policy) noexcept
{
    return policy == SCHED_OTHER || policy == SCHED_BATCH || policy == SCHED_IDLE;
}

thread_local bool requestedOnThisThread = false;
} // namespace

void requestOncePerThread (std::uint64_t blockNanoseconds) noexcept
{
    if (requestedOnThisThread)
        return;
    // Set before the checks, so that a failed read or an unsuitable policy is not tried again in
    // each callback.
    requestedOnThisThread = true;

    SchedulingAttributes attributes;
    if (blockNanoseconds == 0 || !read (attributes) || !hasTimeSlice (attributes.policy))
        return;
    // Policy and niceness as they are: only the slice changes.
    attributes.size = sizeof (attributes);
    attributes.flags = 0;
    // For example, 512 samples at 48 kHz are about 10,666,667 ns.
    attributes.runtime = blockNanoseconds;
    ::syscall (SYS_sched_setattr, 0, &attributes, 0u);
}

std::uint64_t currentSliceNanoseconds() noexcept
{
    SchedulingAttributes attributes;
    return read (attributes) && hasTimeSlice (attributes.policy) ? attributes.runtime : 0;
}
} // namespace CallbackTimeSlice
