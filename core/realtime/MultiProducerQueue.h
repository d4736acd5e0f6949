#pragma once

// A queue of small records from any number of producer threads to one consumer (the audio
// thread): an SpscRing whose producers take turns on a short spin lock, held only for the copy
// of one record. The consumer never takes the lock, never waits and never allocates. A record
// that finds the queue full is dropped, and push says so; capacity - 1 records can wait.
//
// Threads: push from any thread but the consumer's; drain and numWaiting on the consumer's
// thread (numWaiting elsewhere is a snapshot).

#include "core/realtime/SpscRing.h"

#include <atomic>
#include <cstdint>

namespace kelvo
{
// The producers' lock: one attempt, then spinAttempts more at once, then attempts with the time
// slice given up between them, so a producer preempted inside never holds the others for long.
class ProducerSpinLock
{
public:
    static constexpr int spinAttempts = 20;

    void lock() noexcept;
    void unlock() noexcept { word.store (0, std::memory_order_release); }

private:
    bool tryLock() noexcept
    {
        std::int32_t expected = 0;
        return word.compare_exchange_strong (expected, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }

    std::atomic<std::int32_t> word{ 0 }; // 0 free, 1 held
};

template <typename T>
class MultiProducerQueue
{
public:
    explicit MultiProducerQueue (int capacity) : ring (capacity) {}

    int getCapacity() const noexcept { return ring.getCapacity(); }

    // Any thread but the consumer's: false when the record was dropped (queue full).
    bool push (const T& record) noexcept
    {
        lock.lock();
        const bool accepted = ring.push (record);
        lock.unlock();
        return accepted;
    }

    // Consumer: handler (const T&) for every waiting record in order, then their slots are freed.
    template <typename Handler>
    int drain (Handler&& handler) noexcept
    {
        return ring.drain ([&] (const T& record) { handler (record); });
    }

    int numWaiting() const noexcept { return ring.numReady(); }

private:
    SpscRing<T> ring;
    ProducerSpinLock lock;
};
} // namespace kelvo
