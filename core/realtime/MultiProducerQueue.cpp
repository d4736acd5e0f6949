/*
 * Takes the producers' lock: the first 21 attempts run back to back, later failures each yield.
 */
#include "core/realtime/MultiProducerQueue.h"

#include <thread>

namespace kelvo
{
void ProducerSpinLock::lock() noexcept
{
    if (tryLock())
        return;
    for (int i = 0; i < spinAttempts; ++i)
        if (tryLock())
            return;
    while (!tryLock())
        std::this_thread::yield();
}
} // namespace kelvo
