/*
 * Implements a ring buffer in which producers serialise on a spin lock while the consumer only
 * moves the read index.
 */
#include "audio/DeckCommandQueue.h"

#include <thread>

void DeckCommandQueue::lock() noexcept
{
    auto tryOnce = [this]
    {
        std::int32_t expected = 0;
        return lockWord.compare_exchange_strong (expected, 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed);
    };

    if (tryOnce())
        return;
    for (int i = 0; i < spinAttemptsBeforeYield; ++i)
        if (tryOnce())
            return;
    while (!tryOnce())
        std::this_thread::yield();
}

bool DeckCommandQueue::push (const DeckCommand& command) noexcept
{
    lock();
    const int read = readIndex.load (std::memory_order_acquire);
    const int write = writeIndex.load (std::memory_order_relaxed);
    // The subtracted slot keeps a full ring distinct from an empty one, where both indices are
    // equal. With read 10 and write 14, 64 - 4 - 1 = 59 are free; with read 14 and write 10, 3.
    const int freeSlots = (write >= read ? capacity - (write - read) : read - write) - 1;

    bool accepted = false;
    if (freeSlots >= 1)
    {
        slots[(size_t)write] = command;
        // Stored after the slot is filled, so whoever acquires this index sees the whole command.
        writeIndex.store ((write + 1) % capacity, std::memory_order_release);
        accepted = true;
    }
    unlock();
    return accepted;
}

int DeckCommandQueue::getNumWaiting() const noexcept
{
    const int read = readIndex.load (std::memory_order_acquire);
    const int write = writeIndex.load (std::memory_order_acquire);
    return write >= read ? write - read : capacity - (read - write);
}
