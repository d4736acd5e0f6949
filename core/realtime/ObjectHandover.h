#pragma once

// Hands ready objects (a decoded track, a stem buffer, a plug-in instance) from the message
// thread to the audio thread. The message thread keeps every object it publishes in a retained
// list; the audio thread adopts the newest one and says which one it holds; the message thread
// frees the retained objects the audio thread can no longer reach. The audio thread never
// allocates, frees or waits here.
//
// The object passes through three slots. publish puts it in the pending slot, with a tag that
// travels with it (written under a sequence count that is odd meanwhile, so the pair is read
// whole or at the next block). The audio thread claims it in the adopting slot before it empties
// the pending slot, then names it in the in-use slot, so the message thread, reading the slots in
// that order (pending, adopting, in use), always finds an object the audio thread may use in one
// of them. Only sequentially consistent operations keep those reads from passing the audio
// thread's writes. A newer object published meanwhile stays pending for the next adopt; one
// withdrawn meanwhile is never adopted.
//
// Threads: publish, withdraw, clear, releaseUnused and numRetained on the message thread (the
// one thread that owns the objects); takeClearRequest, adopt and dropInUse on the audio thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo
{
template <typename T, typename Owner = std::unique_ptr<T>>
class ObjectHandover
{
public:
    ObjectHandover() = default;
    ObjectHandover (const ObjectHandover&) = delete;
    ObjectHandover& operator= (const ObjectHandover&) = delete;

    // Message thread: retains the object and publishes it with its tag; it replaces an object
    // published before that was not adopted yet. Returns the object (nullptr stays unpublished).
    T* publish (Owner object, std::uint32_t tag = 0)
    {
        T* raw = object.get();
        if (raw == nullptr)
            return nullptr;
        retained.push_back (std::move (object)); // alive before the audio thread can see it
        const auto sequence = pendingSequence.load (std::memory_order_relaxed);
        pendingSequence.store (sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        pendingTag.store (tag, std::memory_order_relaxed);
        pending.store (raw, std::memory_order_seq_cst);
        pendingSequence.store (sequence + 2, std::memory_order_release);
        return raw;
    }

    // Message thread: an object published but not adopted yet is not adopted any more.
    void withdraw() noexcept { pending.store (nullptr, std::memory_order_seq_cst); }

    // Message thread: withdraws, and asks the audio thread to let go of the object it holds.
    void clear() noexcept
    {
        withdraw();
        clearRequest.store (true, std::memory_order_seq_cst);
    }

    // Message thread: drops the retained objects the audio thread can no longer reach, apart from
    // keep (the one the message thread itself still works with). Also with a single entry: after
    // a clear that one is nobody's any more.
    void releaseUnused (const T* keep = nullptr)
    {
        const T* published = pending.load (std::memory_order_seq_cst);
        const T* claimed = adopting.load (std::memory_order_seq_cst);
        const T* used = inUse.load (std::memory_order_seq_cst);
        retained.erase (std::remove_if (retained.begin(), retained.end(),
                                        [&] (const Owner& o)
                                        {
                                            const T* p = o.get();
                                            return p != published && p != claimed && p != used && p != keep;
                                        }),
                        retained.end());
    }

    std::size_t numRetained() const noexcept { return retained.size(); }

    // Audio thread: true once after clear(); the object in use is no longer named in use, and the
    // caller drops its own pointer to it.
    bool takeClearRequest() noexcept
    {
        if (!clearRequest.exchange (false, std::memory_order_seq_cst))
            return false;
        inUse.store (nullptr, std::memory_order_seq_cst);
        return true;
    }

    // Audio thread: the newest published object, now in use (it replaces the one in use before),
    // with its tag; nullptr when none waits.
    T* adopt (std::uint32_t* tag = nullptr) noexcept
    {
        T* candidate = pending.load (std::memory_order_seq_cst);
        if (candidate == nullptr)
            return nullptr;
        // Claimed before anything else is read of it: until the message thread can see the claim,
        // a withdrawn object may be freed and a new one made at its address, whose tag is not
        // the one read here.
        adopting.store (candidate, std::memory_order_seq_cst);
        if (pending.load (std::memory_order_seq_cst) != candidate)
        {
            adopting.store (nullptr, std::memory_order_seq_cst);
            return nullptr;
        }
        const auto sequence = pendingSequence.load (std::memory_order_acquire);
        const auto candidateTag = pendingTag.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((sequence & 1u) != 0 || pendingSequence.load (std::memory_order_relaxed) != sequence)
        {
            adopting.store (nullptr, std::memory_order_seq_cst); // a pair half written: next block
            return nullptr;
        }

        const bool taken = pending.compare_exchange_strong (candidate, nullptr, std::memory_order_seq_cst);
        if (taken)
            inUse.store (candidate, std::memory_order_seq_cst);
        adopting.store (nullptr, std::memory_order_seq_cst);
        if (!taken)
            return nullptr;
        if (tag != nullptr)
            *tag = candidateTag;
        return candidate;
    }

    // Audio thread: it uses none of the objects any more.
    void dropInUse() noexcept { inUse.store (nullptr, std::memory_order_seq_cst); }

private:
    std::vector<Owner> retained; // message thread
    std::atomic<T*> pending{ nullptr };
    std::atomic<T*> adopting{ nullptr };
    std::atomic<T*> inUse{ nullptr };
    std::atomic<std::uint32_t> pendingTag{ 0 };
    std::atomic<std::uint32_t> pendingSequence{ 0 };
    std::atomic<bool> clearRequest{ false };
};
} // namespace kelvo
