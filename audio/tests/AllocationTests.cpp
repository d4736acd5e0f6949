// Counts heap calls made on the rendering thread. The global operator new/delete and the C
// allocation functions (malloc, calloc, realloc, free, posix_memalign, aligned_alloc, memalign)
// are replaced for this whole executable, which is why these tests live on their own. The C
// functions forward to the next definition (the C library's, or the address sanitizer's), so
// every pointer is still freed by the allocator that made it.
//
// The calls with which a thread can wait for another one are replaced the same way and counted
// on the rendering thread: taking a mutex or a read-write lock (whether or not another thread
// holds it at that moment: it could), waiting on a condition or a semaphore, and yielding, which
// is how spin-locks wait.

#include "audio/AudioEngine.h"
#include "audio/JumpCrossfade.h"
#include "audio/PluginHost.h"
#include "audio/TimeStretcher.h"
#include "audio/tests/AudioFixtures.h"
#include "audio/tests/ToneTrack.h"
#include "core/FftwPlanning.h"
#include "core/realtime/InFlightPointer.h"
#include "core/realtime/MultiProducerQueue.h"
#include "core/realtime/ObjectHandover.h"
#include "core/realtime/SpscRing.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/VfxEngine.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace
{
thread_local bool countThisThread = false;
std::atomic<long> allocationsOnCountedThread{ 0 };
std::atomic<long> freesOnCountedThread{ 0 };
std::atomic<long> pluginHeapCalls{ 0 };

// C allocation calls made from inside the transform library, to show that calls from a shared
// library reach the replaced functions.
std::atomic<long> fftwCCalls{ 0 };

const char* moduleOf (void* caller) noexcept
{
    Dl_info info{};
    return caller != nullptr && dladdr (caller, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname
                                                                                         : "";
}

// KELVO_ALLOC_TRACE=n prints the stacks of the first n counted calls, to find where they come from.
int stacksToPrint()
{
    static const int n =
        std::getenv ("KELVO_ALLOC_TRACE") != nullptr ? std::atoi (std::getenv ("KELVO_ALLOC_TRACE")) : 0;
    return n;
}
std::atomic<int> stacksPrinted{ 0 };

// A hosted plug-in's own allocations are the plug-in's business (JUCE's VST3 client wrapper,
// for one, copies a small vector per block): calls made from code inside a loaded .vst3 module
// are counted apart.
void count (std::atomic<long>& counter, void* caller, bool cFunction = false) noexcept
{
    if (!countThisThread)
        return;
    countThisThread = false; // dladdr may allocate itself
    const char* module = moduleOf (caller);
    const bool plugin = std::strstr (module, ".vst3/") != nullptr;
    (plugin ? pluginHeapCalls : counter).fetch_add (1);
    if (cFunction && std::strstr (module, "libfftw3f") != nullptr)
        fftwCCalls.fetch_add (1);
    if (!plugin && stacksPrinted.fetch_add (1) < stacksToPrint())
    {
        void* frames[24];
        backtrace_symbols_fd (frames, backtrace (frames, 24), 2);
        write (2, "--\n", 3);
    }
    countThisThread = true;
}

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*) (void*);
using PosixMemalignFn = int (*) (void**, std::size_t, std::size_t);
using AlignedFn = void* (*)(std::size_t, std::size_t);

struct RealAllocator
{
    MallocFn malloc = nullptr;
    CallocFn calloc = nullptr;
    ReallocFn realloc = nullptr;
    FreeFn free = nullptr;
    PosixMemalignFn posixMemalign = nullptr;
    AlignedFn alignedAlloc = nullptr;
    AlignedFn memalign = nullptr;
};
RealAllocator real;
std::atomic<bool> resolving{ false };

// Until this file's own initialisation has run, the sanitizer runtime may not be set up, so
// nothing instrumented can run: the dynamic loader, the sanitizer and the libraries that start
// before this program get their memory from here, and it is never given back.
#define KELVO_UNINSTRUMENTED __attribute__ ((no_sanitize ("address", "undefined")))
bool ready = false;
alignas (64) char bootstrapArena[16 << 20];
std::size_t bootstrapUsed = 0;

KELVO_UNINSTRUMENTED bool isReady() noexcept
{
    return __atomic_load_n (&ready, __ATOMIC_ACQUIRE);
}

__attribute__ ((constructor (101))) void becomeReady()
{
    __atomic_store_n (&ready, true, __ATOMIC_RELEASE);
}

KELVO_UNINSTRUMENTED void* bootstrapAllocate (std::size_t size, std::size_t alignment = 64) noexcept
{
    const auto base = (std::uintptr_t)bootstrapArena;
    std::size_t used = __atomic_load_n (&bootstrapUsed, __ATOMIC_RELAXED);
    std::size_t offset = 0;
    do
    {
        offset = ((base + used + alignment - 1) / alignment * alignment) - base;
        if (offset + size > sizeof (bootstrapArena))
            __builtin_trap();
    } while (!__atomic_compare_exchange_n (&bootstrapUsed, &used, offset + (size == 0 ? 1 : size), true,
                                           __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    return bootstrapArena + offset;
}

KELVO_UNINSTRUMENTED bool fromBootstrap (const void* p) noexcept
{
    return p >= (const void*)bootstrapArena && p < (const void*)(bootstrapArena + sizeof (bootstrapArena));
}

template <typename Fn>
Fn next (const char* name) noexcept
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

// A call from inside dlsym while the real functions are looked up gets bootstrap memory.
bool resolveReal() noexcept
{
    if (real.free != nullptr)
        return true;
    if (resolving.exchange (true))
        return false;
    real.malloc = next<MallocFn> ("malloc");
    real.calloc = next<CallocFn> ("calloc");
    real.realloc = next<ReallocFn> ("realloc");
    real.posixMemalign = next<PosixMemalignFn> ("posix_memalign");
    real.alignedAlloc = next<AlignedFn> ("aligned_alloc");
    real.memalign = next<AlignedFn> ("memalign");
    real.free = next<FreeFn> ("free");
    resolving = false;
    return real.free != nullptr;
}

void* allocate (std::size_t size, void* caller)
{
    count (allocationsOnCountedThread, caller);
    if (!resolveReal())
        return bootstrapAllocate (size);
    if (void* p = real.malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p, void* caller) noexcept
{
    if (p == nullptr || fromBootstrap (p))
        return;
    count (freesOnCountedThread, caller);
    if (resolveReal())
        real.free (p);
}
} // namespace

// The leak checker leaves the dynamic loader's memory alone when the loader calls the allocator
// itself; with the functions above in between it needs telling.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ld-linux-x86-64.so\n";
}

#define KELVO_CALLER __builtin_return_address (0)

extern "C"
{
    KELVO_UNINSTRUMENTED void* malloc (std::size_t size)
    {
        if (!isReady())
            return bootstrapAllocate (size);
        count (allocationsOnCountedThread, KELVO_CALLER, true);
        return resolveReal() ? real.malloc (size) : bootstrapAllocate (size);
    }

    KELVO_UNINSTRUMENTED void* calloc (std::size_t n, std::size_t size)
    {
        if (!isReady())
            return bootstrapAllocate (n * size); // static storage starts zeroed
        count (allocationsOnCountedThread, KELVO_CALLER, true);
        return resolveReal() ? real.calloc (n, size) : bootstrapAllocate (n * size);
    }

    KELVO_UNINSTRUMENTED void* realloc (void* p, std::size_t size)
    {
        if (!isReady())
        {
            void* moved = bootstrapAllocate (size);
            if (p != nullptr)
            {
                const auto old = (std::size_t) ((char*)moved - (char*)p); // at least the old size
                __builtin_memcpy (moved, p, size < old ? size : old);
            }
            return moved;
        }
        count (allocationsOnCountedThread, KELVO_CALLER, true);
        if (!resolveReal())
            return bootstrapAllocate (size);
        if (!fromBootstrap (p))
            return real.realloc (p, size);
        void* moved = real.malloc (size);
        const auto left = (std::size_t) (bootstrapArena + sizeof (bootstrapArena) - (char*)p);
        if (moved != nullptr)
            std::memcpy (moved, p, std::min (size, left));
        return moved;
    }

    KELVO_UNINSTRUMENTED void free (void* p)
    {
        if (p == nullptr || fromBootstrap (p) || !isReady())
            return;
        count (freesOnCountedThread, KELVO_CALLER);
        if (resolveReal())
            real.free (p);
    }

    KELVO_UNINSTRUMENTED int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        if (!isReady() || (count (allocationsOnCountedThread, KELVO_CALLER, true), !resolveReal()))
        {
            *out = bootstrapAllocate (size, alignment);
            return 0;
        }
        return real.posixMemalign (out, alignment, size);
    }

    KELVO_UNINSTRUMENTED void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        if (!isReady())
            return bootstrapAllocate (size, alignment);
        count (allocationsOnCountedThread, KELVO_CALLER, true);
        return resolveReal() ? real.alignedAlloc (alignment, size) : bootstrapAllocate (size, alignment);
    }

    KELVO_UNINSTRUMENTED void* memalign (std::size_t alignment, std::size_t size)
    {
        if (!isReady())
            return bootstrapAllocate (size, alignment);
        count (allocationsOnCountedThread, KELVO_CALLER, true);
        return resolveReal() ? real.memalign (alignment, size) : bootstrapAllocate (size, alignment);
    }
}

void* operator new (std::size_t size)
{
    return allocate (size, KELVO_CALLER);
}
void* operator new[] (std::size_t size)
{
    return allocate (size, KELVO_CALLER);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size, KELVO_CALLER);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size, KELVO_CALLER);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    count (allocationsOnCountedThread, KELVO_CALLER);
    void* p = nullptr;
    if (resolveReal() &&
        real.posixMemalign (&p, std::max (sizeof (void*), (std::size_t)alignment), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete (void* p) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete[] (void* p) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p, KELVO_CALLER);
}

namespace
{
std::atomic<long> waitsOnCountedThread{ 0 };
// The framework's device manager takes its own callback lock around every callback; the
// message thread takes it only to add or remove a callback. Only that one is allowed.
std::atomic<const void*> allowedMutex{ nullptr };

void countWait (const void* object, void* caller) noexcept
{
    if (!countThisThread || (object != nullptr && object == allowedMutex.load (std::memory_order_relaxed)))
        return;
    countThisThread = false; // dladdr may allocate or lock itself
    const char* module = moduleOf (caller);
    // A hosted plug-in's own waits are the plug-in's business, as its allocations are.
    if (std::strstr (module, ".vst3/") == nullptr)
    {
        waitsOnCountedThread.fetch_add (1);
        if (stacksPrinted.fetch_add (1) < stacksToPrint())
        {
            void* frames[24];
            backtrace_symbols_fd (frames, backtrace (frames, 24), 2);
            write (2, "-- wait\n", 8);
        }
    }
    countThisThread = true;
}

template <typename Fn>
Fn realWaitFunction (const char* name) noexcept
{
    // Looked up on first use; dlsym does not wait on any of these.
    return next<Fn> (name);
}
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        static const auto real = realWaitFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        countWait (m, KELVO_CALLER);
        return real (m);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
    {
        static const auto real =
            realWaitFunction<int (*) (pthread_mutex_t*, const struct timespec*)> ("pthread_mutex_timedlock");
        countWait (m, KELVO_CALLER);
        return real (m, t);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        static const auto real = realWaitFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        countWait (l, KELVO_CALLER);
        return real (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        static const auto real = realWaitFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        countWait (l, KELVO_CALLER);
        return real (l);
    }

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        static const auto real =
            realWaitFunction<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
        countWait (c, KELVO_CALLER);
        return real (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
    {
        static const auto real =
            realWaitFunction<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> (
                "pthread_cond_timedwait");
        countWait (c, KELVO_CALLER);
        return real (c, m, t);
    }

    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock,
                                const struct timespec* t)
    {
        static const auto real =
            realWaitFunction<int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*)> (
                "pthread_cond_clockwait");
        countWait (c, KELVO_CALLER);
        return real (c, m, clock, t);
    }

    int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
    {
        static const auto real =
            realWaitFunction<int (*) (pthread_mutex_t*, clockid_t, const struct timespec*)> (
                "pthread_mutex_clocklock");
        countWait (m, KELVO_CALLER);
        return real (m, clock, t);
    }

    int sem_wait (sem_t* s)
    {
        static const auto real = realWaitFunction<int (*) (sem_t*)> ("sem_wait");
        countWait (s, KELVO_CALLER);
        return real (s);
    }

    int sem_timedwait (sem_t* s, const struct timespec* t)
    {
        static const auto real = realWaitFunction<int (*) (sem_t*, const struct timespec*)> ("sem_timedwait");
        countWait (s, KELVO_CALLER);
        return real (s, t);
    }

    int sched_yield()
    {
        static const auto real = realWaitFunction<int (*)()> ("sched_yield");
        countWait (nullptr, KELVO_CALLER);
        return real();
    }
}

namespace
{
struct Counted
{
    long allocations;
    long frees;
    long waits;
};

// Runs body on a fresh thread whose allocations, frees and waits are counted.
template <typename Body>
Counted countOnRenderThread (Body&& body)
{
    allocationsOnCountedThread = 0;
    freesOnCountedThread = 0;
    waitsOnCountedThread = 0;
    std::thread renderer (
        [&]
        {
            countThisThread = true;
            body();
            countThisThread = false;
        });
    renderer.join();
    return { allocationsOnCountedThread.load(), freesOnCountedThread.load(), waitsOnCountedThread.load() };
}

struct NullSink : AudioEngine::MasterAudioSink
{
    std::atomic<long> frames{ 0 };
    void push (const float*, const float*, int n) override
    {
        frames.fetch_add (n, std::memory_order_relaxed);
    }
};

// Opens the test device and waits for every deck's stretcher, which the engine builds on its
// own thread after the device opens: the first rendered block takes them into use.
kelvotest::TestAudioDevice* openReadyDevice (AudioEngine& engine, kelvotest::TestDeviceConfig config)
{
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), config);
    return device != nullptr && engine.waitForStretchers (60000) ? device : nullptr;
}
} // namespace

TEST (AudioThreadAllocations, TheCounterSeesEveryKindOfHeapCallOnTheCountedThread)
{
    // Called through volatile pointers so that no optimiser can pair them up and drop them.
    static void* (*volatile callMalloc) (std::size_t) = &malloc;
    static void* (*volatile callCalloc) (std::size_t, std::size_t) = &calloc;
    static void* (*volatile callRealloc) (void*, std::size_t) = &realloc;
    static void (*volatile callFree) (void*) = &free;
    static int (*volatile callPosixMemalign) (void**, std::size_t, std::size_t) = &posix_memalign;
    static void* (*volatile callAlignedAlloc) (std::size_t, std::size_t) = &aligned_alloc;
    static void* (*volatile callMemalign) (std::size_t, std::size_t) = &memalign;

    struct Case
    {
        const char* name;
        std::function<void()> body;
        long allocations, frees;
    };
    const Case cases[] = {
        { "new and delete",
          []
          {
              auto* p = new std::vector<int> (100);
              delete p;
          },
          2, 2 },
        { "malloc", [] { callFree (callMalloc (64)); }, 1, 1 },
        { "calloc", [] { callFree (callCalloc (8, 8)); }, 1, 1 },
        { "realloc", [] { callFree (callRealloc (callMalloc (16), 4096)); }, 2, 1 },
        { "posix_memalign",
          []
          {
              void* p = nullptr;
              if (callPosixMemalign (&p, 64, 256) == 0)
                  callFree (p);
          },
          1, 1 },
        { "aligned_alloc", [] { callFree (callAlignedAlloc (64, 256)); }, 1, 1 },
        { "memalign", [] { callFree (callMemalign (64, 256)); }, 1, 1 },
        { "aligned new", [] { delete new (std::align_val_t (128)) std::array<char, 16>(); }, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto counted = countOnRenderThread (c.body);
        EXPECT_EQ (counted.allocations, c.allocations);
        EXPECT_EQ (counted.frees, c.frees);
    }
    // Nothing is counted on other threads.
    EXPECT_EQ (countOnRenderThread ([] {}).allocations, 0);
    EXPECT_EQ (countOnRenderThread ([] {}).waits, 0);

    // Calls from inside a shared library are seen as well: the transform library's planner
    // allocates as it plans.
    fftwCCalls = 0;
    float* planned = fftwf_alloc_real (64);
    auto* spectrum = fftwf_alloc_complex (33);
    const std::lock_guard<std::mutex> planning (core::fftwPlannerLock());
    const auto built = countOnRenderThread (
        [&] { fftwf_destroy_plan (fftwf_plan_dft_r2c_1d (64, planned, spectrum, FFTW_ESTIMATE)); });
    fftwf_free (planned);
    fftwf_free (spectrum);
    EXPECT_GT (fftwCCalls.load(), 0);
    EXPECT_GE (built.allocations, fftwCCalls.load());
    EXPECT_GT (built.frees, 0);
}

// The audio thread's side of every thread crossing, each primitive on its own: adopting and
// dropping handed-over objects, a counted use of a sink, rings of values, of shared pointers and
// of samples both ways, and draining the many-producer queue.
TEST (AudioThreadAllocations, TheThreadCrossingToolboxNeitherTouchesTheHeapNorWaitsOnTheAudioSide)
{
    using Buffer = juce::AudioBuffer<float>;
    kelvo::ObjectHandover<Buffer, std::shared_ptr<Buffer>> handover;
    kelvo::InFlightPointer<NullSink> sinkPointer;
    NullSink sink;
    sinkPointer = &sink;
    kelvo::SpscRing<std::shared_ptr<Buffer>> retired (64);
    kelvo::SpscAudioRing samples (2, 4096);
    kelvo::MultiProducerQueue<DeckCommand> commands (64);
    auto kept = std::make_shared<Buffer> (2, 256);
    kept->clear();
    std::array<float, 256> left{}, right{};

    long adopted = 0, drained = 0, moved = 0;
    for (int round = 0; round < 20; ++round)
    {
        // Message thread.
        handover.publish (std::make_shared<Buffer> (2, 256), (std::uint32_t)round);
        if (round % 3 == 0)
            handover.clear();
        for (int i = 0; i < 10; ++i)
            commands.push (DeckCommand{});
        retired.drain ([] (std::shared_ptr<Buffer>& b) { b.reset(); });
        handover.releaseUnused();

        const auto counted = countOnRenderThread (
            [&]
            {
                handover.takeClearRequest();
                std::uint32_t tag = 0;
                if (handover.adopt (&tag) != nullptr)
                    ++adopted;
                if (round % 5 == 0)
                    handover.dropInUse();
                if (const auto use = sinkPointer.use())
                    use->push (left.data(), right.data(), (int)left.size());
                retired.push (kept);
                const float* in[] = { left.data(), right.data() };
                samples.write (in, (int)left.size(), kelvo::SpscAudioRing::Fit::whole);
                moved +=
                    samples.readInPlace (samples.numReady(), [] (const float* const*, int) { return true; });
                drained += commands.drain ([] (const DeckCommand&) {});
            });
        EXPECT_EQ (counted.allocations, 0) << "round " << round;
        EXPECT_EQ (counted.frees, 0) << "round " << round;
        EXPECT_EQ (counted.waits, 0) << "round " << round;
    }
    EXPECT_GT (adopted, 0);
    EXPECT_EQ (drained, 200);
    EXPECT_EQ (moved, 20 * 256);
    EXPECT_EQ (sink.frames.load(), 20 * 256);
}

// Each engine on its own, over every pitch factor the deck can ask for: key shifts of -6..+6
// on the whole tempo range, moving smoothly and in jumps, with resets now and then.
// The crossfade of a deck's jumps, over its every path: jumps one after the other, jumps while
// others fade, every voice busy, held samples, positions moving and stopping at their bounds.
TEST (AudioThreadAllocations, AJumpCrossfadeNeitherAllocatesNorWaits)
{
    JumpCrossfade fade;
    fade.prepare (44100.0);
    const int length = fade.getFadeLength();
    float sum = 0.0f;
    const auto counted = countOnRenderThread (
        [&]
        {
            const auto read = [] (int, double position, int source, float& l, float& r)
            {
                l = (float)std::sin (position * 0.01) + (float)source;
                r = -l;
            };
            for (int jump = 0; jump < 200; ++jump)
            {
                if (jump % 7 == 3)
                    fade.beginHeld();
                else
                    fade.begin (jump * 100.0, jump % 2);
                for (int k = 0; k < (jump % 3 == 0 ? 2 * length : length / 3); ++k)
                {
                    float l = 0.25f, r = -0.25f;
                    fade.blend (l, r, read);
                    fade.advance (jump % 5 == 0 ? -1.5 : 1.0, 0.0, 10000.0);
                    sum += l;
                }
                if (jump % 11 == 10)
                    fade.cancel();
            }
        });
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_EQ (counted.waits, 0);
    EXPECT_TRUE (std::isfinite (sum));
}

TEST (AudioThreadAllocations, TheStretcherOverItsWholeFactorRangeDoesNotTouchTheHeap)
{
    constexpr int blockSize = 256;
    constexpr int blocks = 6000;
    const double octaves = std::log2 (Deck::maxTempoRatio / Deck::minTempoRatio);
    TimeStretcher stretcher;
    stretcher.prepare (44100.0, blockSize);
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    double lowest = 100.0, highest = 0.0;
    float loudest = 0.0f;
    const auto counted = countOnRenderThread (
        [&]
        {
            std::uint32_t noise = 777;
            double phase = 0.0;
            for (int b = 0; b < blocks; ++b)
            {
                double position; // 0..1 over the tempo range, on a log scale
                if ((b / 1500) % 2 == 0)
                {
                    const double t = (double)(b % 1000) / 1000.0;
                    position = t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t;
                }
                else
                {
                    noise = noise * 1664525u + 1013904223u;
                    position = (double)(noise >> 8) / (double)(1u << 24);
                }
                const int keyShift = ((b / 23) % (2 * Deck::maxKeyShift + 1)) - Deck::maxKeyShift;
                const double ratio = Deck::minTempoRatio * std::exp2 (octaves * position);
                const double factor = std::exp2 (keyShift / 12.0) / ratio;
                lowest = std::min (lowest, factor);
                highest = std::max (highest, factor);
                if (b % 997 == 0)
                    stretcher.reset();
                for (int i = 0; i < blockSize; ++i, phase += 0.05)
                    for (int ch = 0; ch < 2; ++ch)
                        in.setSample (ch, i, 0.3f * (float)std::sin (phase * (ch + 1)));
                stretcher.setPitchFactor (factor);
                stretcher.process (in.getReadPointer (0), in.getReadPointer (1), out.getWritePointer (0),
                                   out.getWritePointer (1), blockSize);
                loudest = std::max (loudest, out.getMagnitude (0, blockSize));
            }
        });
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_EQ (counted.waits, 0);
    EXPECT_LT (lowest, 0.25 * std::exp2 (-0.5) * 1.01);
    EXPECT_GT (highest, 4.0 * std::exp2 (0.5) / 1.01);
    EXPECT_GT (loudest, 0.1f);
}

namespace
{
const juce::File gainBundle (KELVO_BINARY_DIR "/audio/tests/plugins/vst3/KelvoTestGain.vst3");

juce::PluginDescription describeGain (PluginHost& host)
{
    juce::OwnedArray<juce::PluginDescription> found;
    host.getFormatManager().getFormat (0)->findAllTypesForFile (found, gainBundle.getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> makeGainPlugin (PluginHost& host)
{
    std::unique_ptr<juce::AudioPluginInstance> made;
    bool done = false;
    host.createInstance (describeGain (host), 44100.0, 256,
                         [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String&)
                         {
                             made = std::move (p);
                             done = true;
                         });
    kelvotest::runMessageLoopUntil ([&] { return done; }, 20000);
    return made;
}
} // namespace

// Strips, effect units (every type), pads, a plug-in in every slot and a running recorder are
// all active while the render thread is counted.
TEST (AudioThreadAllocations, FourPlayingDecksRenderWithoutTouchingTheHeap)
{
    PluginHost host (nullptr);
    const auto gainDescription = describeGain (host);
    ASSERT_TRUE (gainDescription.fileOrIdentifier.isNotEmpty());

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
        auto* device = openReadyDevice (engine, { c.outputs, c.bufferSize });
        ASSERT_NE (device, nullptr);

        NullSink first, second;
        engine.visualsSink = &first;
        engine.streamSink = &second;
        for (int d = 0; d < AudioEngine::numDecks; ++d)
        {
            engine.getDeck (d).installTrack (kelvotest::makeToneTrack (4.0, 220.0 * (d + 1), 0.4f));
            engine.getDeck (d).togglePlay();
            engine.setCueEnabled (d, d % 2 == 0);

            auto& strip = engine.getChannelStrip (d);
            strip.filter = d % 2 == 0 ? -0.5f : 0.5f;
            strip.eqLow = 0.5f;
            strip.midOn = 0;

            auto& pads = engine.getPadPlayer (d);
            for (int pad = 0; pad < PadPlayer::padsPerBank; ++pad)
            {
                auto sample = std::make_shared<juce::AudioBuffer<float>> (2, 4000);
                sample->clear();
                sample->setSample (0, 10, 0.5f);
                pads.setSample (0, pad, std::move (sample), 22050.0);
            }
            pads.tone = 0.5f;
        }
        for (int i = 0; i < AudioEngine::numInserts; ++i)
        {
            auto& fx = engine.getFxUnit (i);
            fx.type = i % FxUnit::numTypes;
            fx.on = 1;
            fx.mix = 0.7f;

            // Every slot runs the test gain plug-in.
            auto& slot = engine.getPluginSlot (i);
            slot.setPlugin (makeGainPlugin (host), gainDescription);
            slot.enabled = 1;
            slot.mix = 0.5f;
        }
        const auto recording = kelvotest::freshFolder ("alloc-recording").getChildFile ("take.flac");
        ASSERT_EQ (engine.getRecorder().start (recording, engine.getSampleRate()), "");

        // The device manager sizes its own mixing buffer on its first callback; that is the
        // framework's, before the engine's first block.
        device->process (c.callbackSamples);

        std::atomic<bool> rendering{ true };
        std::atomic<int> renderedBlocks{ 0 };
        std::thread steering (
            [&]
            {
                // Another thread steers the engine while it renders: commands and control fields,
                // a few rounds per rendered block (more only fight the audio thread for the
                // command queues' lock on a busy machine).
                constexpr int roundsPerBlock = 4;
                int i = 0;
                while (rendering.load())
                {
                    if (i >= roundsPerBlock * (renderedBlocks.load() + 1))
                    {
                        std::this_thread::yield();
                        continue;
                    }
                    auto& deck = engine.getDeck (i % AudioEngine::numDecks);
                    deck.seekNormalised ((i % 10) / 10.0);
                    deck.pressHotCue (i % 8);
                    engine.crossfader = (i % 3) / 2.0f;
                    engine.cueMix = (i % 5) / 4.0f;
                    engine.masterGain = 0.5f + (i % 2);
                    engine.boostOn = i % 2 == 0;
                    auto& fx = engine.getFxUnit (i % AudioEngine::numInserts);
                    fx.type = (fx.type.load() + 1) % FxUnit::numTypes;
                    fx.param1 = (i % 7) / 6.0f;
                    engine.getChannelStrip (i % AudioEngine::numDecks).filter = (i % 21) / 10.0f - 1.0f;
                    engine.getPadPlayer (i % AudioEngine::numDecks).pressPad (i % PadPlayer::padsPerBank);
                    engine.getPadPlayer (i % AudioEngine::numDecks).pitch = (float)(i % 13) - 6.0f;
                    engine.getPluginSlot (i % AudioEngine::numInserts).mix = (i % 3) / 2.0f;
                    ++i;
                    std::this_thread::yield();
                }
            });

        // Enough blocks for every part of the chain to run many times while the other thread
        // steers, and for a deck to stop half-way; more only adds time under the sanitizers.
        constexpr int blocks = 100;
        const auto counted = countOnRenderThread (
            [&]
            {
                for (int b = 0; b < blocks; ++b)
                {
                    if (b == blocks / 2)
                        engine.getDeck (1).togglePlay();
                    device->process (c.callbackSamples);
                    renderedBlocks.store (b + 1);
                }
            });
        rendering = false;
        steering.join();

        EXPECT_GT (engine.getRecorder().getRecordedSamples(), 0);
        engine.getRecorder().stop();
        EXPECT_EQ (counted.allocations, 0);
        EXPECT_GT (pluginHeapCalls.load(), 0); // the plug-ins did run, and were told apart
        EXPECT_EQ (counted.frees, 0);
        EXPECT_EQ (first.frames.load(), (blocks + 1L) * c.callbackSamples);
        EXPECT_GT (engine.peakLeft.load(), 0.0f);
        engine.visualsSink = nullptr;
        engine.streamSink = nullptr;
    }
}

// The visuals engine's tap as the first master sink, with its analyser draining it on its own
// thread the whole time.
TEST (AudioThreadAllocations, TheVisualsTapWithItsAnalyserRunningRendersWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = openReadyDevice (engine, { 2, 256 });
    ASSERT_NE (device, nullptr);
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        engine.getDeck (d).installTrack (kelvotest::makeToneTrack (8.0, 110.0 * (d + 1), 0.3f));
        engine.getDeck (d).togglePlay();
    }
    vfx::VfxEngine visuals (engine);
    visuals.startAudioAnalysis(); // as the studio does
    ASSERT_EQ (engine.visualsSink.load(), &visuals.getAudioTap());
    device->process (256);

    const auto counted = countOnRenderThread (
        [&]
        {
            for (int b = 0; b < 800; ++b)
            {
                device->process (256);
                // Leaves the analyser time to drain, as a real device's pace would.
                if (b % 8 == 0)
                    std::this_thread::yield();
            }
        });
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);

    // The analyser did see the music.
    auto frame = std::make_unique<vfx::FeatureSnapshot>();
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            visuals.getFeatureSnapshot (*frame);
            return frame->rms > 0.01f && frame->frameIndex > 0;
        },
        20000));
}

TEST (AudioThreadAllocations, DecksWithKeyLockRenderWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = openReadyDevice (engine, { 2, 256 });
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

    constexpr int blocks = 600;
    std::atomic<int> blocksDone{ 0 }, stepsDone{ 0 };
    std::thread steering (
        [&]
        {
            // Tempo and key move while the stretchers run; reverse and pause switch them off and on.
            // Exactly one step between two rendered blocks, so that what the stretchers do does not
            // depend on how the machine's load spaces the two threads.
            for (int i = 0; i < blocks; ++i)
            {
                while (blocksDone.load() == i)
                    std::this_thread::yield();
                auto& deck = engine.getDeck (i % AudioEngine::numDecks);
                deck.setTempoRatio (0.9 + 0.01 * (i % 20));
                deck.controls.keyShift = (i % 15) - 7;
                if (i % 97 == 0)
                    deck.controls.reverse = !deck.controls.reverse.load();
                if (i % 131 == 0)
                    deck.togglePlay();
                stepsDone.store (i + 1);
            }
        });

    int stretchedBlocks = 0;
    const auto counted = countOnRenderThread (
        [&]
        {
            for (int b = 0; b < blocks; ++b)
            {
                device->process (256);
                for (int d = 0; d < AudioEngine::numDecks; ++d)
                    stretchedBlocks += engine.getDeck (d).isStretching() ? 1 : 0;
                blocksDone.store (b + 1);
                while (stepsDone.load() != b + 1)
                    std::this_thread::yield();
            }
        });
    steering.join();

    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    // The stretchers really ran, for hundreds of deck blocks between the pauses, reverses and
    // restarts (the schedule is fixed, so the count is the same on every run).
    ::testing::Test::RecordProperty ("stretchedBlocks", stretchedBlocks);
    EXPECT_GT (stretchedBlocks, blocks / 2);
}

// Tracks loaded over four playing decks, two with key lock, at a long device period: the old
// tracks play on while the files are read, fade out in short spans, and the new ones start at
// once, primed through the stretcher where key lock runs it. None of it touches the heap.
TEST (AudioThreadAllocations, TracksLoadedOverPlayingDecksTakeOverWithoutTouchingTheHeap)
{
    constexpr int period = 2048;
    AudioEngine engine (nullptr);
    auto* device = openReadyDevice (engine, { 2, period });
    ASSERT_NE (device, nullptr);
    const auto folder = kelvotest::freshFolder ("alloc-load-over-playing");
    std::vector<juce::File> files;
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        std::vector<float> samples ((size_t)(2.0 * 44100.0));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * (float)std::sin (0.02 * (double)(d + 1) * (double)i);
        files.push_back (
            kelvotest::writeWav (folder.getChildFile ("next" + juce::String (d) + ".wav"), samples, 44100.0));
        auto& deck = engine.getDeck (d);
        deck.installTrack (kelvotest::makeToneTrack (8.0, 220.0 * (d + 1), 0.4f));
        deck.controls.keyLock = d % 2 == 0;
        deck.setTempoRatio (1.05);
        deck.togglePlay();
    }
    const auto renderBlocks = [&] (int blocks)
    {
        return countOnRenderThread (
            [&]
            {
                for (int b = 0; b < blocks; ++b)
                    device->process (period);
            });
    };
    device->process (period); // takes the stretchers into use
    const auto playing = renderBlocks (8);

    for (int d = 0; d < AudioEngine::numDecks; ++d)
        engine.getDeck (d).loadTrack (files[(size_t)d], engine.getTrackLoader(), {});
    // The old tracks while the files are read, then the change and the new tracks.
    const auto whileLoading = renderBlocks (4);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            for (int d = 0; d < AudioEngine::numDecks; ++d)
                if (engine.getDeck (d).getCurrentTrack() == nullptr ||
                    engine.getDeck (d).getCurrentTrack()->file != files[(size_t)d])
                    return false;
            return true;
        },
        60000));
    const auto change = renderBlocks (40);

    for (const auto& [name, c] :
         { std::pair{ "playing", playing }, std::pair{ "while loading", whileLoading },
           std::pair{ "the change", change } })
    {
        EXPECT_EQ (c.allocations, 0) << name;
        EXPECT_EQ (c.frees, 0) << name;
    }
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        EXPECT_EQ (engine.getDeck (d).getState(), Deck::State::Playing) << "deck " << d + 1;
        EXPECT_EQ (engine.getDeck (d).isStretching(), d % 2 == 0) << "deck " << d + 1;
        EXPECT_GT (engine.getDeck (d).published.position.load(), 0.1) << "deck " << d + 1;
    }
}

// A deck's stretcher, built off the message thread, arrives while the deck plays with key lock:
// the audio thread takes it at a block start and switches over to it without touching the heap
// or waiting.
TEST (AudioThreadAllocations, AStretcherArrivingWhileTheDeckPlaysIsTakenWithoutTouchingTheHeap)
{
    constexpr int blockSize = 256;
    std::vector<std::function<void()>> builds;
    Deck deck{ 0 };
    deck.setStretcherBuilder ([&] (std::function<void()> job) { builds.push_back (std::move (job)); });
    deck.prepare (44100.0, blockSize);
    ASSERT_EQ (builds.size(), 1u);
    deck.installTrack (kelvotest::makeToneTrack (8.0, 440.0, 0.4f));
    deck.controls.keyLock = true;
    deck.setTempoRatio (1.06);
    deck.togglePlay();

    std::vector<float> left (blockSize), right (blockSize);
    bool stretching = false;
    const auto renderBlocks = [&] (int blocks)
    {
        return countOnRenderThread (
            [&]
            {
                ThreadRole::mark (ThreadRole::audio);
                for (int b = 0; b < blocks; ++b)
                    deck.render (left.data(), right.data(), blockSize);
                stretching = deck.isStretching();
            });
    };
    renderBlocks (50); // heard, without the stretcher
    ASSERT_FALSE (stretching);
    builds.front()();
    ASSERT_TRUE (deck.isStretcherReady());

    const auto counted = renderBlocks (400);
    EXPECT_TRUE (stretching);
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_EQ (counted.waits, 0);
}

TEST (AudioThreadWaits, TheCounterSeesEveryKindOfWaitOnTheCountedThread)
{
    std::mutex mutex;
    juce::CriticalSection section;
    std::shared_mutex shared;
    struct Case
    {
        const char* name;
        std::function<void()> body;
    };
    const Case cases[] = {
        { "std::mutex", [&] { const std::lock_guard<std::mutex> hold (mutex); } },
        { "juce::CriticalSection", [&] { const juce::ScopedLock hold (section); } },
        { "shared lock", [&] { const std::shared_lock<std::shared_mutex> hold (shared); } },
        { "exclusive lock", [&] { const std::unique_lock<std::shared_mutex> hold (shared); } },
        { "yield", [] { std::this_thread::yield(); } },
        { "condition",
          [&]
          {
              std::condition_variable condition;
              std::unique_lock<std::mutex> hold (mutex);
              condition.wait_for (hold, std::chrono::microseconds (1));
          } },
        { "event", [] { juce::WaitableEvent().wait (1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_GT (countOnRenderThread (c.body).waits, 0);
    }
    // A lock that is only tried never waits.
    EXPECT_EQ (countOnRenderThread (
                   [&]
                   {
                       if (mutex.try_lock())
                           mutex.unlock();
                   })
                   .waits,
               0);
}

// Decks with key lock and stems, pads pressed and reloaded, the pre-listen player and the
// recorder, all while this thread (the message thread) steers them as the panels do: the
// rendering thread takes no lock another thread holds and waits for nothing.
TEST (AudioThreadWaits, DecksPadsPrelistenStemsAndRecorderRenderWithoutWaitingOnAnotherThread)
{
    AudioEngine engine (nullptr);
    auto* device = openReadyDevice (engine, { 2, 256 });
    ASSERT_NE (device, nullptr);
    allowedMutex = &engine.getDeviceManager().getAudioCallbackLock();

    auto stems = std::make_shared<juce::AudioBuffer<float>> (Deck::minStemChannels, 44100);
    for (int ch = 0; ch < Deck::minStemChannels; ++ch)
        for (int i = 0; i < stems->getNumSamples(); ++i)
            stems->setSample (ch, i, 0.1f * (float)std::sin (0.01 * (ch + 1) * i));
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (kelvotest::makeToneTrack (8.0, 220.0 * (d + 1), 0.3f));
        deck.controls.keyLock = d < 2;
        deck.setTempoRatio (d % 2 == 0 ? 0.96 : 1.04);
        if (d == 3)
        {
            deck.setStemBuffer (stems);
            deck.stemControls.mixOn = true;
        }
        deck.togglePlay();
    }
    std::vector<PadPlayer::Sample> samples;
    for (int i = 0; i < 4; ++i)
    {
        auto sample = std::make_shared<juce::AudioBuffer<float>> (2, 2000 * (i + 1));
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < sample->getNumSamples(); ++k)
                sample->setSample (ch, k, 0.2f * (float)std::sin (0.05 * k));
        samples.push_back (std::move (sample));
    }
    for (int pad = 0; pad < PadPlayer::padsPerBank; ++pad)
        engine.getPadPlayer (0).setSample (0, pad, samples[(size_t)pad % samples.size()], 44100.0);

    const auto file = kelvotest::freshFolder ("wait-prelisten").getChildFile ("tone.wav");
    ASSERT_TRUE (kelvotest::writeTone (file, 6.0, 330.0, 44100.0, 2, 0.5f));
    engine.loadPreview (file, 0.0);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return engine.getPreviewLength() > 0.0; }, 20000));
    const auto take = kelvotest::freshFolder ("wait-recording").getChildFile ("take.wav");
    ASSERT_EQ (engine.getRecorder().start (take, engine.getSampleRate()), "");
    engine.togglePreview();
    device->process (256);

    std::atomic<bool> rendered{ false };
    Counted counted{};
    std::thread renderer (
        [&]
        {
            counted = countOnRenderThread (
                [&]
                {
                    for (int b = 0; b < 600; ++b)
                        device->process (256);
                });
            rendered = true;
        });

    double furthest = 0.0;
    for (int i = 0; !rendered.load(); ++i)
    {
        auto& pads = engine.getPadPlayer (i % 2);
        pads.pressPad (i % PadPlayer::padsPerBank);
        pads.setSample (0, (i * 7) % PadPlayer::padsPerBank, samples[(size_t)i % samples.size()], 44100.0);
        pads.hasSample (0, i % PadPlayer::padsPerBank);
        pads.releaseRetiredSamples();
        furthest = std::max (furthest, engine.getPreviewPosition());
        engine.isPreviewPlaying();
        engine.getPreviewLength();
        if (i % 50 == 0)
            engine.setPreviewPosition (0.5 * (i % 4));
        engine.getDeck (i % AudioEngine::numDecks).setTempoRatio (0.95 + 0.01 * (i % 10));
        engine.getDeck (3).releaseUnusedStemBuffers();
    }
    renderer.join();
    allowedMutex = nullptr;
    EXPECT_GT (engine.getRecorder().getRecordedSamples(), 0);
    engine.getRecorder().stop();

    EXPECT_EQ (counted.waits, 0);
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_GT (furthest, 0.0); // the pre-listen player played
    EXPECT_GT (engine.peakLeft.load(), 0.0f);
}

// Key lock and key shift over the whole tempo range: the pitch factor runs from about 0.18 to
// 5.7, across the points where the stretcher changes its analysis size, smoothly on two decks
// and in jumps on the other two, with key lock and direction switching now and then.
TEST (AudioThreadAllocations, StretchingOverTheWholeTempoRangeRendersWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = openReadyDevice (engine, { 2, 256 });
    ASSERT_NE (device, nullptr);
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (kelvotest::makeToneTrack (20.0, 220.0 * (d + 1), 0.4f));
        deck.controls.keyLock = true;
        deck.togglePlay();
    }
    device->process (256);

    constexpr int blocks = 5000;
    std::atomic<bool> rendering{ true };
    std::atomic<int> blocksDone{ 0 };
    std::thread steering (
        [&]
        {
            // Keeps every deck playing: back to the start before a fast deck runs out, and a deck
            // that stopped at either end starts again. A start waits some blocks after the last
            // one, so that a play the audio thread has not taken over yet is not toggled off;
            // it counts blocks rather than waiting for round numbers, which a thread that gets
            // little time on a busy machine may never see.
            constexpr int restartGapBlocks = 50;
            std::array<int, AudioEngine::numDecks> lastStart{};
            while (rendering.load())
            {
                const int seen = blocksDone.load();
                while (rendering.load() && blocksDone.load() == seen)
                    std::this_thread::yield();
                for (int d = 0; d < AudioEngine::numDecks; ++d)
                {
                    auto& deck = engine.getDeck (d);
                    if (deck.getAudiblePosition() > 0.8 * deck.getPlayableLength())
                        deck.seekNormalised (0.05);
                    if (deck.getState() != Deck::State::Playing &&
                        seen - lastStart[(size_t)d] >= restartGapBlocks)
                    {
                        deck.togglePlay();
                        lastStart[(size_t)d] = seen;
                    }
                }
            }
        });

    const double octaves = std::log2 (Deck::maxTempoRatio / Deck::minTempoRatio);
    std::uint32_t noise = 12345;
    int stretchedBlocks = 0;
    double lowest = Deck::maxTempoRatio, highest = Deck::minTempoRatio;
    const auto counted = countOnRenderThread (
        [&]
        {
            for (int b = 0; b < blocks; ++b)
            {
                for (int d = 0; d < AudioEngine::numDecks; ++d)
                {
                    auto& deck = engine.getDeck (d);
                    double position; // 0..1 over the tempo range, on a log scale
                    if (d < 2)
                    {
                        const int period = 700 + 300 * d; // up and down, passing each point often
                        const double t = (double)((b + 150 * d) % period) / period;
                        position = t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t;
                    }
                    else
                    {
                        noise = noise * 1664525u + 1013904223u;
                        position = b % 7 == 0 ? (double)(noise >> 8) / (double)(1u << 24) : -1.0;
                    }
                    if (position >= 0.0)
                    {
                        const double ratio = Deck::minTempoRatio * std::exp2 (octaves * position);
                        deck.setTempoRatio (ratio);
                        lowest = std::min (lowest, ratio);
                        highest = std::max (highest, ratio);
                    }
                    if ((b + 13 * d) % 37 == 0)
                        deck.controls.keyShift = ((b / 37 + 5 * d) % 13) - Deck::maxKeyShift;
                    if ((b + 100 * d) % 900 == 0)
                        deck.controls.keyLock = !deck.controls.keyLock.load();
                    if ((b + 50 * d) % 611 == 0)
                        deck.controls.reverse = !deck.controls.reverse.load();
                }
                device->process (256);
                for (int d = 0; d < AudioEngine::numDecks; ++d)
                    stretchedBlocks += engine.getDeck (d).isStretching() ? 1 : 0;
                blocksDone.fetch_add (1);
            }
        });
    rendering = false;
    steering.join();

    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_GT (stretchedBlocks, blocks); // the stretchers really ran
    EXPECT_LT (lowest, Deck::minTempoRatio * 1.02);
    EXPECT_GT (highest, Deck::maxTempoRatio / 1.02);
    EXPECT_GT (engine.peakLeft.load(), 0.0f);
}

// Stems play on every deck (gains, balances and the filtered stem moving, buffers handed over,
// withdrawn and cleaned up by the message thread) while every spectrum tap is fed and read.
TEST (AudioThreadAllocations, DecksPlayingStemsIntoTheSpectrumTapsRenderWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = openReadyDevice (engine, { 4, 256 });
    ASSERT_NE (device, nullptr);

    // Built up front: the message thread hands these over again and again.
    std::vector<std::shared_ptr<juce::AudioBuffer<float>>> stemPool;
    for (int i = 0; i < 3; ++i)
    {
        auto stems = std::make_shared<juce::AudioBuffer<float>> (Deck::minStemChannels, 44100 * (i + 1));
        for (int ch = 0; ch < Deck::minStemChannels; ++ch)
            for (int s = 0; s < stems->getNumSamples(); ++s)
                stems->setSample (ch, s, 0.1f * (float)std::sin (0.01 * (ch + 1) * s));
        stemPool.push_back (std::move (stems));
    }
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (kelvotest::makeToneTrack (4.0, 220.0 * (d + 1), 0.4f));
        deck.setStemBuffer (stemPool[(size_t)d % stemPool.size()]);
        deck.stemControls.mixOn = true;
        deck.stemControls.filteredStem = d % Deck::numStems;
        deck.controls.spectrumTapOn = true;
        deck.togglePlay();
    }
    device->process (256);

    std::atomic<bool> rendered{ false };
    allocationsOnCountedThread = 0;
    freesOnCountedThread = 0;
    std::thread renderer (
        [&]
        {
            countThisThread = true;
            for (int b = 0; b < 600; ++b)
                device->process (256);
            countThisThread = false;
            rendered = true;
        });

    // This test thread is the message thread that the stem calls belong to.
    int frames = 0;
    for (int i = 0; !rendered.load(); ++i)
    {
        auto& deck = engine.getDeck (i % AudioEngine::numDecks);
        deck.stemControls.gains[(size_t)(i % Deck::numStems)] = (float)(i % 11) * 0.5f;
        deck.stemControls.balances[(size_t)(i % Deck::numStems)] = (float)(i % 5) * 0.5f - 1.0f;
        deck.stemControls.filteredStem = i % 5 - 1;
        if (i % 17 == 0)
            deck.setStemBuffer (stemPool[(size_t)i % stemPool.size()]);
        if (i % 89 == 0)
        {
            deck.clearStemBuffer();
            deck.stemControls.mixOn = true;
        }
        deck.releaseUnusedStemBuffers();
        DeckSpectrumFrame frame;
        frames += deck.getSpectrumTap().readBands (frame, 0.5f) ? 1 : 0;
        std::this_thread::yield();
    }
    renderer.join();

    EXPECT_EQ (allocationsOnCountedThread.load(), 0);
    EXPECT_EQ (freesOnCountedThread.load(), 0);
    EXPECT_GT (frames, 0); // the taps were fed
    int withStems = 0;
    for (int d = 0; d < AudioEngine::numDecks; ++d)
        withStems += engine.getDeck (d).areStemsReady() ? 1 : 0;
    EXPECT_GT (withStems, 0);
    EXPECT_GT (engine.peakLeft.load(), 0.0f);
}

TEST (AudioThreadAllocations, SyncLoopsAndCuesRenderWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = openReadyDevice (engine, { 2, 256 });
    ASSERT_NE (device, nullptr);
    constexpr double bpms[] = { 128.0, 120.0, 64.0, 174.0 };
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        auto track = kelvotest::makeToneTrack (8.0, 220.0 * (d + 1), 0.4f);
        track->trackId = d + 1;
        track->bpm = bpms[d];
        track->firstBeat = 0.1 * d;
        track->firstDownbeat = 0.1 * d;
        track->storedState.savedLoops = { { 1.0, 1.5, 2 }, { 2.0, 2.5, -1 } };
        track->activateSavedLoops = d % 2 == 0;
        deck.installTrack (track);
        deck.controls.sync = d != 0;
        deck.controls.slip = d == 3;
        deck.togglePlay();
    }
    engine.setSyncMaster (0);
    device->process (256);

    std::atomic<bool> rendering{ true };
    std::thread steering (
        [&]
        {
            // Loop, jump and cue commands of every kind while the decks follow the master.
            int i = 0;
            while (rendering.load())
            {
                auto& deck = engine.getDeck (i % AudioEngine::numDecks);
                switch (i % 14)
                {
                case 0:
                    deck.autoLoop (1.0 + i % 4);
                    break;
                case 1:
                    deck.halveLoop();
                    break;
                case 2:
                    deck.doubleLoop();
                    break;
                case 3:
                    deck.beatJump ((i % 3) - 1.5);
                    break;
                case 4:
                    deck.pressHotCue (i % 8);
                    break;
                case 5:
                    deck.releaseHotCue (i % 8);
                    break;
                case 6:
                    deck.startSlipLoop (0.5);
                    break;
                case 7:
                    deck.endSlipLoop();
                    break;
                case 8:
                    deck.pressGateCue (i % 8);
                    break;
                case 9:
                    deck.releaseGateCue (i % 8);
                    break;
                case 10:
                    deck.loopIn();
                    break;
                case 11:
                    deck.loopOut();
                    break;
                case 12:
                    deck.seekNormalised ((i % 10) / 10.0);
                    break;
                default:
                    if (deck.getState() != Deck::State::Playing)
                        deck.togglePlay();
                    break;
                }
                engine.getDeck (0).setTempoRatio (0.95 + 0.01 * (i % 10));
                ++i;
                std::this_thread::yield();
            }
        });

    int syncedBlocks = 0;
    const auto counted = countOnRenderThread (
        [&]
        {
            for (int b = 0; b < 600; ++b)
            {
                device->process (256);
                for (int d = 1; d < AudioEngine::numDecks; ++d)
                    syncedBlocks += engine.getDeck (d).isSyncEngaged() ? 1 : 0;
            }
        });
    rendering = false;
    steering.join();

    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_GT (syncedBlocks, 1000); // sync really ran
}
