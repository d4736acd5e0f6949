#pragma once

// The single-producer, single-consumer ring that every stream of values crossing between two
// threads goes through (the audio thread on one side as a rule). The index arithmetic is the
// framework's AbstractFifo: one slot always stays free, so a ring of capacity n holds n - 1.
// Storage is allocated at construction only; afterwards neither side allocates, locks or waits:
// a producer that finds too little room writes what fits (or, where asked, nothing) and says so.
//
// Threads: one producer thread calls write, push and freeSpace; one consumer thread calls read,
// drain, front, pop and numReady. Either count read on the other side is a safe bound: what is
// ready only grows under the consumer, what is free only grows under the producer. reset and the
// constructor run while neither side does.
//
// Three shapes share the one index:
// - SpscRingIndex: the indexes alone, for storage of the caller's own;
// - SpscRing<T>: one slot per value (commands, events, shared pointers, whole chunks);
// - SpscAudioRing: planar sample channels with one index (a stereo master, a mono tap).

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace kelvo
{
class SpscRingIndex
{
public:
    // What a producer does when fewer slots are free than it has values.
    enum class Fit
    {
        whatFits, // the first values that fit go in, the rest are dropped
        whole     // all of them or none
    };

    explicit SpscRingIndex (int capacity) : fifo (capacity) {}
    SpscRingIndex (const SpscRingIndex&) = delete;
    SpscRingIndex& operator= (const SpscRingIndex&) = delete;

    int getCapacity() const noexcept { return fifo.getTotalSize(); }
    int numReady() const noexcept { return fifo.getNumReady(); }
    int freeSpace() const noexcept { return fifo.getFreeSpace(); }
    void reset() noexcept { fifo.reset(); }

    // Producer: claims up to count slots, calls fill (start, size, done) for each of the at most
    // two runs in ring order (done: how many values earlier runs took), then publishes them all.
    // Returns how many were written.
    template <typename Fill>
    int write (int count, Fit fit, Fill&& fill) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (count, start1, size1, start2, size2);
        const int n = size1 + size2;
        if (n == 0 || (fit == Fit::whole && n < count))
            return 0;
        if (size1 > 0)
            fill (start1, size1, 0);
        if (size2 > 0)
            fill (start2, size2, size1);
        fifo.finishedWrite (n);
        return n;
    }

    // Consumer: up to count waiting values, as at most two runs take (start, size, done). A run is
    // freed once take returns; a take that returns false keeps its run (and the next) waiting.
    // Returns how many values were taken.
    template <typename Take>
    int read (int count, Take&& take) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (count, start1, size1, start2, size2);
        int taken = 0;
        for (const auto& [start, size] : { std::pair{ start1, size1 }, std::pair{ start2, size2 } })
        {
            if (size <= 0)
                continue;
            if constexpr (std::is_same_v<decltype (take (start, size, taken)), bool>)
            {
                if (!take (start, size, taken))
                    break;
            }
            else
            {
                take (start, size, taken);
            }
            fifo.finishedRead (size);
            taken += size;
        }
        return taken;
    }

    // Consumer: the slot of the oldest waiting value, or -1 when none waits; pop frees it.
    int front() const noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        return size1 > 0 ? start1 : (size2 > 0 ? start2 : -1);
    }
    void pop() noexcept { fifo.finishedRead (1); }

private:
    juce::AbstractFifo fifo;
};

template <typename T>
class SpscRing
{
public:
    using Fit = SpscRingIndex::Fit;

    // capacity slots, default-constructed; capacity - 1 values can wait.
    explicit SpscRing (int capacity) : index (capacity), slots (std::make_unique<T[]> ((size_t)capacity)) {}

    int getCapacity() const noexcept { return index.getCapacity(); }
    int numReady() const noexcept { return index.numReady(); }
    int freeSpace() const noexcept { return index.freeSpace(); }
    void reset() noexcept { index.reset(); }

    // Producer: false (and nothing queued) when the ring is full.
    template <typename Value>
    bool push (Value&& value) noexcept (std::is_nothrow_assignable_v<T&, Value&&>)
    {
        return index.write (1, Fit::whole,
                            [&] (int start, int, int)
                            { slots[(size_t)start] = std::forward<Value> (value); }) == 1;
    }

    // Producer: fill (T* run, int size, int done) writes the values of each run in place.
    template <typename Fill>
    int write (int count, Fit fit, Fill&& fill) noexcept
    {
        return index.write (count, fit,
                            [&] (int start, int size, int done) { fill (slots.get() + start, size, done); });
    }

    // Consumer: take (T* run, int size, int done) for up to count waiting values, as
    // SpscRingIndex::read.
    template <typename Take>
    int read (int count, Take&& take) noexcept
    {
        return index.read (count, [&] (int start, int size, int done)
                           { return take (slots.get() + start, size, done); });
    }

    // Consumer: handler (T&) for every waiting value in order; the slots are freed after the
    // last one. Returns how many.
    template <typename Handler>
    int drain (Handler&& handler) noexcept
    {
        return read (index.numReady(),
                     [&] (T* run, int size, int)
                     {
                         for (int i = 0; i < size; ++i)
                             handler (run[i]);
                     });
    }

    // Consumer: the oldest waiting value, left in place until pop(); nullptr when none waits.
    T* front() noexcept
    {
        const int slot = index.front();
        return slot >= 0 ? &slots[(size_t)slot] : nullptr;
    }
    void pop() noexcept { index.pop(); }

private:
    SpscRingIndex index;
    std::unique_ptr<T[]> slots;
};

class SpscAudioRing
{
public:
    using Fit = SpscRingIndex::Fit;

    // numChannels planar channels of capacity samples each (capacity - 1 can wait), zeroed.
    SpscAudioRing (int numChannels, int capacity) : index (capacity), samples (numChannels, capacity)
    {
        samples.clear();
    }

    int getNumChannels() const noexcept { return samples.getNumChannels(); }
    int getCapacity() const noexcept { return index.getCapacity(); }
    int numReady() const noexcept { return index.numReady(); }
    int freeSpace() const noexcept { return index.freeSpace(); }
    void reset() noexcept { index.reset(); }

    // Producer: copies numSamples of every channel; returns how many samples per channel went in.
    int write (const float* const* channels, int numSamples, Fit fit) noexcept
    {
        return index.write (numSamples, fit,
                            [&] (int start, int size, int done)
                            {
                                for (int ch = 0; ch < samples.getNumChannels(); ++ch)
                                    samples.copyFrom (ch, start, channels[ch] + done, size);
                            });
    }

    // Consumer: copies up to maxSamples of every channel out; returns how many per channel.
    int read (float* const* channels, int maxSamples) noexcept
    {
        return index.read (maxSamples,
                           [&] (int start, int size, int done)
                           {
                               for (int ch = 0; ch < samples.getNumChannels(); ++ch)
                                   juce::FloatVectorOperations::copy (
                                       channels[ch] + done, samples.getReadPointer (ch, start), size);
                           });
    }

    // Consumer: take (const float* const* channels, int size) for every run of up to maxSamples
    // waiting samples, in place; as SpscRingIndex::read, a take that returns false keeps its run.
    template <typename Take>
    int readInPlace (int maxSamples, Take&& take) noexcept
    {
        return index.read (maxSamples,
                           [&] (int start, int size, int)
                           {
                               const float* channels[maxChannels]{};
                               for (int ch = 0; ch < samples.getNumChannels() && ch < maxChannels; ++ch)
                                   channels[ch] = samples.getReadPointer (ch, start);
                               return take (static_cast<const float* const*> (channels), size);
                           });
    }

    static constexpr int maxChannels = 8;

private:
    SpscRingIndex index;
    juce::AudioBuffer<float> samples;
};
} // namespace kelvo
