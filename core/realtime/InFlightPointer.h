#pragma once

// A pointer that its owner publishes to the audio thread and withdraws again, with the audio
// thread's uses of it counted while they run: once the owner has taken the pointer away, a count
// of 0 means that no use that may still have seen it is under way, so the object may go. Unlike
// an ObjectHandover nothing is retained: the owner keeps the object and waits, briefly, for the
// audio thread to leave it (a master sink, a recording take).
//
// The use counts itself in before it reads the pointer, and the owner reads the count after it
// has changed the pointer: each side stores its own word, then reads the other's, which only
// sequentially consistent operations keep from both reading the old values.
//
// Threads: load, store, exchange and compare_exchange_strong from the owners' threads (the
// message thread as a rule); use() on the audio thread; waitUntilUnused on an owner's thread,
// never the audio thread's.

#include <atomic>

namespace kelvo
{
namespace inflight
{
// Yields, then sleeps in short steps, until unused() holds. After patienceMs (when >= 0) writes
// lateLogLine (when given) to the log once and waits on: the audio thread is never abandoned.
void waitUntil (bool (*unused) (const void*), const void* context, int patienceMs, const char* lateLogLine);
} // namespace inflight

template <typename T>
class InFlightPointer
{
public:
    InFlightPointer() noexcept = default;
    InFlightPointer (const InFlightPointer&) = delete;
    InFlightPointer& operator= (const InFlightPointer&) = delete;

    // Owner side.
    T* load (std::memory_order order = std::memory_order_seq_cst) const noexcept
    {
        return pointer.load (order);
    }
    void store (T* p) noexcept { pointer.store (p, std::memory_order_seq_cst); }
    InFlightPointer& operator= (T* p) noexcept
    {
        store (p);
        return *this;
    }
    T* exchange (T* p) noexcept { return pointer.exchange (p, std::memory_order_seq_cst); }
    bool compare_exchange_strong (T*& expected, T* desired) noexcept
    {
        return pointer.compare_exchange_strong (expected, desired, std::memory_order_seq_cst);
    }

    // Owner side, after the pointer was changed: until no use begun before the change still runs.
    void waitUntilUnused (int patienceMs = -1, const char* lateLogLine = nullptr) const
    {
        inflight::waitUntil ([] (const void* self)
                             { return static_cast<const InFlightPointer*> (self)->uses.load() == 0; },
                             this, patienceMs, lateLogLine);
    }

    // Audio thread: one use of the pointer, counted for the life of this object.
    class Use
    {
    public:
        explicit Use (InFlightPointer& p) noexcept : owner (p)
        {
            owner.uses.fetch_add (1, std::memory_order_seq_cst);
            object = owner.pointer.load (std::memory_order_seq_cst);
        }
        ~Use() { owner.uses.fetch_sub (1, std::memory_order_release); }
        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;

        T* get() const noexcept { return object; }
        T* operator->() const noexcept { return object; }
        explicit operator bool() const noexcept { return object != nullptr; }

    private:
        InFlightPointer& owner;
        T* object = nullptr;
    };

    Use use() noexcept { return Use (*this); }

    // For tests that stand in for an audio thread stuck inside a use.
    std::atomic<int>& usesInFlightForTests() noexcept { return uses; }

private:
    std::atomic<T*> pointer{ nullptr };
    std::atomic<int> uses{ 0 };
};
} // namespace kelvo
