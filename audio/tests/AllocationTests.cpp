// Counts heap allocations made on the rendering thread. The global operator new/delete are
// replaced for this whole executable, which is why these tests live on their own.

#include "audio/AudioEngine.h"
#include "audio/tests/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
thread_local bool countThisThread = false;
std::atomic<long> allocationsOnCountedThread{ 0 };
std::atomic<long> freesOnCountedThread{ 0 };

void* allocate (std::size_t size)
{
    if (countThisThread)
        allocationsOnCountedThread.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr && countThisThread)
        freesOnCountedThread.fetch_add (1, std::memory_order_relaxed);
    std::free (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept
{
    return operator new (size, t);
}
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}

namespace
{
struct Counted
{
    long allocations;
    long frees;
};

// Runs body on a fresh thread whose allocations and frees are counted.
template <typename Body>
Counted countOnRenderThread (Body&& body)
{
    allocationsOnCountedThread = 0;
    freesOnCountedThread = 0;
    std::thread renderer (
        [&]
        {
            countThisThread = true;
            body();
            countThisThread = false;
        });
    renderer.join();
    return { allocationsOnCountedThread.load(), freesOnCountedThread.load() };
}

struct NullSink : AudioEngine::MasterAudioSink
{
    std::atomic<long> frames{ 0 };
    void push (const float*, const float*, int n) override
    {
        frames.fetch_add (n, std::memory_order_relaxed);
    }
};
} // namespace

TEST (AudioThreadAllocations, TheCounterSeesAllocationsOnTheCountedThread)
{
    const auto counted = countOnRenderThread (
        []
        {
            auto* p = new std::vector<int> (100);
            delete p;
        });
    EXPECT_GE (counted.allocations, 2);
    EXPECT_GE (counted.frees, 2);
}

TEST (AudioThreadAllocations, FourPlayingDecksRenderWithoutTouchingTheHeap)
{
    struct Case
    {
        int outputs;
        int bufferSize;
        int callbackSamples;
    };
    for (const auto c :
         { Case{ 4, 256, 1000 }, Case{ 4, 128, 128 }, Case{ 1, 512, 512 }, Case{ 2, 256, 256 } })
    {
        SCOPED_TRACE (juce::String (c.outputs) + " outputs, " + juce::String (c.callbackSamples));
        AudioEngine engine (nullptr);
        auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { c.outputs, c.bufferSize });
        ASSERT_NE (device, nullptr);

        NullSink first, second;
        engine.visualsSink = &first;
        engine.streamSink = &second;
        for (int d = 0; d < AudioEngine::numDecks; ++d)
        {
            engine.getDeck (d).installTrack (kelvotest::makeToneTrack (4.0, 220.0 * (d + 1), 0.4f));
            engine.getDeck (d).togglePlay();
            engine.setCueEnabled (d, d % 2 == 0);
        }

        // The device manager sizes its own mixing buffer on its first callback; that is the
        // framework's, before the engine's first block.
        device->process (c.callbackSamples);

        std::atomic<bool> rendering{ true };
        std::thread steering (
            [&]
            {
                // Another thread steers the engine while it renders: commands and control fields.
                int i = 0;
                while (rendering.load())
                {
                    auto& deck = engine.getDeck (i % AudioEngine::numDecks);
                    deck.seekNormalised ((i % 10) / 10.0);
                    deck.pressHotCue (i % 8);
                    engine.crossfader = (i % 3) / 2.0f;
                    engine.cueMix = (i % 5) / 4.0f;
                    engine.masterGain = 0.5f + (i % 2);
                    engine.boostOn = i % 2 == 0;
                    ++i;
                    std::this_thread::yield();
                }
            });

        const auto counted = countOnRenderThread (
            [&]
            {
                for (int b = 0; b < 400; ++b)
                {
                    if (b == 200)
                        engine.getDeck (1).togglePlay();
                    device->process (c.callbackSamples);
                }
            });
        rendering = false;
        steering.join();

        EXPECT_EQ (counted.allocations, 0);
        EXPECT_EQ (counted.frees, 0);
        EXPECT_EQ (first.frames.load(), 401L * c.callbackSamples);
        EXPECT_GT (engine.peakLeft.load(), 0.0f);
        engine.visualsSink = nullptr;
        engine.streamSink = nullptr;
    }
}

TEST (AudioThreadAllocations, DecksWithKeyLockRenderWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    constexpr double ratios[] = { 0.94, 1.06, 0.94, 1.06 };
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (kelvotest::makeToneTrack (8.0, 220.0 * (d + 1), 0.4f));
        deck.controls.keyLock = true;
        deck.setTempoRatio (ratios[d]);
        deck.togglePlay();
    }
    device->process (256);

    std::atomic<bool> rendering{ true };
    std::thread steering (
        [&]
        {
            // Tempo and key move while the stretchers run; reverse and pause switch them off and on.
            int i = 0;
            while (rendering.load())
            {
                auto& deck = engine.getDeck (i % AudioEngine::numDecks);
                deck.setTempoRatio (0.9 + 0.01 * (i % 20));
                deck.controls.keyShift = (i % 15) - 7;
                if (i % 97 == 0)
                    deck.controls.reverse = !deck.controls.reverse.load();
                if (i % 131 == 0)
                    deck.togglePlay();
                ++i;
                std::this_thread::yield();
            }
        });

    int stretchedBlocks = 0;
    const auto counted = countOnRenderThread (
        [&]
        {
            for (int b = 0; b < 600; ++b)
            {
                device->process (256);
                for (int d = 0; d < AudioEngine::numDecks; ++d)
                    stretchedBlocks += engine.getDeck (d).isStretching() ? 1 : 0;
            }
        });
    rendering = false;
    steering.join();

    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_GT (stretchedBlocks, 600); // the stretchers really ran
}
