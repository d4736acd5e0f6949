#include "core/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace freedmemory
{
void returnLargeBlocksToSystem() noexcept
{
#if defined(__GLIBC__)
    // A fixed threshold also ends the allocator's raising of it.
    mallopt (M_MMAP_THRESHOLD, largeBlockBytes);
#endif
}
} // namespace freedmemory
