#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

// A value that two threads set, with one writer per atomic (a deck's position, cue points,
// loops, tempo). The audio thread publishes at its block end. The message thread shows a value at
// once (a load, an eject, a stored cue state, a beat grid), so that panels see it before the
// audio thread has taken the matching command or track. Readers see the shown value until the
// audio thread takes it over at the start of its next block; from then on they see what the audio
// thread publishes. Without a running device the shown value stays. Any thread reads; show on the
// message thread, takeOver and publish on the audio thread; nothing locks, waits or allocates.
template <typename T>
class PublishedValue
{
public:
    PublishedValue() noexcept = default;
    explicit PublishedValue (T initial) noexcept : audioValue (initial), shownValue (initial) {}
    PublishedValue (const PublishedValue&) = delete;
    PublishedValue& operator= (const PublishedValue&) = delete;

    T load (std::memory_order order = std::memory_order_seq_cst) const noexcept
    {
        const bool shown =
            shownRevision.load (std::memory_order_acquire) != takenRevision.load (std::memory_order_acquire);
        return shown ? shownValue.load (order) : audioValue.load (order);
    }
    operator T() const noexcept { return load(); }

    // Message thread: readers see v at once.
    void show (T v) noexcept
    {
        shownValue.store (v, std::memory_order_relaxed);
        shownRevision.store (shownRevision.load (std::memory_order_relaxed) + 1, std::memory_order_release);
        if (shows != nullptr)
            shows->fetch_add (1, std::memory_order_release);
    }

    // Before any thread uses it: every show also counts up the owner's count, so that an audio
    // thread that finds the count where it was knows that none of its values has a show to take.
    void countShowsIn (std::atomic<std::uint32_t>& count) noexcept { shows = &count; }

    // Audio thread, before its block's commands: a shown value becomes its own.
    void takeOver() noexcept
    {
        const auto revision = shownRevision.load (std::memory_order_acquire);
        if (revision == takenRevision.load (std::memory_order_relaxed))
            return;
        audioValue.store (shownValue.load (std::memory_order_relaxed), std::memory_order_relaxed);
        takenRevision.store (revision, std::memory_order_release);
    }

    // Audio thread; true when readers now see another value than the audio thread published before.
    bool publish (T v) noexcept
    {
        // By representation: the published types are trivially copyable, some have no ==.
        const T before = audioValue.load (std::memory_order_relaxed);
        const bool changed = std::memcmp (&before, &v, sizeof (T)) != 0;
        audioValue.store (v, std::memory_order_relaxed);
        return changed;
    }

private:
    std::atomic<T> audioValue{};                   // audio thread
    std::atomic<T> shownValue{};                   // message thread
    std::atomic<std::uint32_t> shownRevision{ 0 }; // message thread
    std::atomic<std::uint32_t> takenRevision{ 0 }; // audio thread
    std::atomic<std::uint32_t>* shows = nullptr;
};
