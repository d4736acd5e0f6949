#pragma once

// Counts the bytes allocated on this thread while a call runs, through the address sanitizer's
// allocation hooks (the test build is sanitized); without them nothing is counted and
// countsAllocations() says so, so that a test checks only what it can.

#include <cstddef>
#include <functional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_COUNTS_ALLOCATIONS 1
#endif
#endif

#if KELVO_COUNTS_ALLOCATIONS
#include <sanitizer/allocator_interface.h>
#endif

namespace kelvotest
{
namespace allocationcount
{
inline thread_local bool counting = false;
inline thread_local size_t allocatedBytes = 0;

#if KELVO_COUNTS_ALLOCATIONS
inline void onAllocation (const volatile void*, size_t size)
{
    if (counting)
        allocatedBytes += size;
}
inline void onRelease (const volatile void*) {}
#endif
} // namespace allocationcount

inline bool countsAllocations()
{
#if KELVO_COUNTS_ALLOCATIONS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks (allocationcount::onAllocation,
                                                                             allocationcount::onRelease) != 0;
    return installed;
#else
    return false;
#endif
}

inline size_t bytesAllocatedBy (const std::function<void()>& call)
{
    allocationcount::allocatedBytes = 0;
    allocationcount::counting = true;
    call();
    allocationcount::counting = false;
    return allocationcount::allocatedBytes;
}
} // namespace kelvotest
