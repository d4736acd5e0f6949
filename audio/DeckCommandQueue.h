#pragma once

#include "audio/DeckCommand.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A deck's command FIFO: many producers serialise on a short spin lock, the audio thread is
// the only consumer and never takes the lock. One slot always stays free, so at most
// capacity - 1 commands wait; a command that finds the FIFO full is dropped.
class DeckCommandQueue
{
public:
    static constexpr int capacity = 64;

    // Any thread except the audio thread. Returns false when the command was dropped.
    bool push (const DeckCommand& command) noexcept;

    // Audio thread: executes every waiting command in order, then frees their slots.
    template <typename Handler>
    int drain (Handler&& handler) noexcept
    {
        const int write = writeIndex.load (std::memory_order_acquire);
        const int read = readIndex.load (std::memory_order_relaxed);
        if (write == read)
            return 0;

        int taken = 0;
        const int firstEnd = write >= read ? write : capacity;
        for (int i = read; i < firstEnd; ++i, ++taken)
            handler (static_cast<const DeckCommand&> (slots[(std::size_t)i]));
        if (write < read)
            for (int i = 0; i < write; ++i, ++taken)
                handler (static_cast<const DeckCommand&> (slots[(std::size_t)i]));

        readIndex.store (write, std::memory_order_release);
        return taken;
    }

    int getNumWaiting() const noexcept;

private:
    // Immediate retries before the producer starts yielding its time slice between attempts.
    static constexpr int spinAttemptsBeforeYield = 20;

    void lock() noexcept;
    void unlock() noexcept { lockWord.store (0, std::memory_order_release); }

    std::array<DeckCommand, capacity> slots{};
    std::atomic<int> readIndex{ 0 };
    std::atomic<int> writeIndex{ 0 };
    std::atomic<std::int32_t> lockWord{ 0 };
};
