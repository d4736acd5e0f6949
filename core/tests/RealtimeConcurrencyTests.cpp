// The thread-crossing toolbox under real threads: one side stands for the audio thread, the
// other for the message thread or the producers. A lost or reordered value, an object freed while
// in use or a data race shows as a wrong value here, under the sanitizers, or (in CI) under
// ThreadSanitizer.

#include "core/realtime/BackgroundWorker.h"
#include "core/realtime/InFlightPointer.h"
#include "core/realtime/MultiProducerQueue.h"
#include "core/realtime/ObjectHandover.h"
#include "core/realtime/SpscRing.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using Fit = kelvo::SpscRingIndex::Fit;

namespace
{
// A side that stopped passing values would keep the other waiting for good; far beyond what a
// test takes under ThreadSanitizer on a loaded machine.
constexpr int blockedTestMs = 120000;
} // namespace

// The producer writes 0, 1, 2 and so on, and the consumer compares each value with its own count,
// so a gap, a repeat or a swap shows at once.
TEST (RealtimeConcurrency, AnSpscRingPassesEveryValueInOrderBetweenTwoThreads)
{
    const kelvotest::Watchdog watchdog ("AnSpscRingPassesEveryValueInOrderBetweenTwoThreads", blockedTestMs);
    constexpr int total = 100000;
    kelvo::SpscRing<int> ring (64);
    std::thread producer (
        [&]
        {
            // next grows only by what the ring accepted, so a full ring means another try with the
            // same value, not a loss. While there is room, 0 goes alone, 1 to 17 as a block, 18
            // alone, and so on.
            for (int next = 0; next < total;)
            {
                // Alternately one by one and in blocks that may only partly fit.
                if (next % 2 == 0)
                    next += ring.push (next) ? 1 : 0;
                else
                    next += ring.write (std::min (17, total - next), Fit::whatFits,
                                        [&] (int* run, int size, int done)
                                        {
                                            // One write may fill its block in more than one run,
                                            // and done is how much the earlier runs took. For a
                                            // block starting at 101 whose first run has size 10,
                                            // the second run starts at 111.
                                            for (int i = 0; i < size; ++i)
                                                run[i] = next + done + i;
                                        });
                std::this_thread::yield();
            }
        });
    int expected = 0;
    bool inOrder = true;
    // One drain takes only what has arrived so far, so the loop goes on until all values have been
    // counted.
    while (expected < total)
        ring.drain (
            [&] (int v)
            {
                inOrder = inOrder && v == expected;
                ++expected;
            });
    producer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (ring.numReady(), 0);
}

TEST (RealtimeConcurrency, AnSpscAudioRingKeepsBothChannelsInStep)
{
    const kelvotest::Watchdog watchdog ("AnSpscAudioRingKeepsBothChannelsInStep", blockedTestMs);
    constexpr int total = 200000, block = 256;
    kelvo::SpscAudioRing ring (2, 4096);
    std::thread producer (
        [&]
        {
            std::array<float, block> left{}, right{};
            for (int sent = 0; sent < total;)
            {
                // Whatever did not fit is built again from sent in the next round; the minimum
                // keeps the last block from passing total.
                const int n = std::min (block, total - sent);
                for (int i = 0; i < n; ++i)
                {
                    // Every number below 200000 is exact in a float, so the consumer can compare
                    // with ==. The right channel carries the negative, so swapped or shifted
                    // channels do not match.
                    left[(size_t)i] = (float)(sent + i);
                    right[(size_t)i] = -(float)(sent + i);
                }
                const float* channels[] = { left.data(), right.data() };
                sent += ring.write (channels, n, Fit::whatFits);
                std::this_thread::yield();
            }
        });
    int received = 0;
    bool inStep = true;
    while (received < total)
        ring.readInPlace (total,
                          [&] (const float* const* channels, int size)
                          {
                              // received moves on with each sample, so the comparison continues
                              // across runs and calls, wherever the ring splits the data.
                              for (int i = 0; i < size; ++i, ++received)
                                  inStep = inStep && channels[0][i] == (float)received &&
                                           channels[1][i] == -(float)received;
                          });
    producer.join();
    EXPECT_TRUE (inStep);
}

TEST (RealtimeConcurrency, AMultiProducerQueueLosesAndReordersNothingItAccepted)
{
    const kelvotest::Watchdog watchdog ("AMultiProducerQueueLosesAndReordersNothingItAccepted",
                                        blockedTestMs);
    constexpr int producers = 4, perProducer = 20000;
    struct Record
    {
        int producer, index;
    };
    kelvo::MultiProducerQueue<Record> queue (64);
    // A push into a full queue is refused and not tried again, so each producer counts what was
    // accepted, and the consumer's counts are compared with that instead of perProducer.
    std::array<std::atomic<int>, producers> accepted{};
    std::atomic<int> finished{ 0 };
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back (
            [&, p]
            {
                for (int i = 0; i < perProducer; ++i)
                    accepted[(size_t)p] += queue.push ({ p, i }) ? 1 : 0;
                ++finished;
            });

    std::array<int, producers> received{}, last{};
    last.fill (-1);
    bool consistent = true;
    auto consume = [&] (const Record& r)
    {
        // Refused records leave gaps, so an index must only be larger than the last one from the
        // same producer: 0, 1, 3 is fine, 0, 3, 1 is not. The range check comes first because the
        // producer number is used as an array index.
        consistent =
            consistent && r.producer >= 0 && r.producer < producers && r.index > last[(size_t)r.producer];
        if (consistent)
        {
            last[(size_t)r.producer] = r.index;
            ++received[(size_t)r.producer];
        }
    };
    while (finished.load() < producers)
        queue.drain (consume);
    // A producer raises finished after its last push, which may come after the last drain in the
    // loop. This drain fetches what was left then.
    queue.drain (consume);
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE (consistent);
    for (int p = 0; p < producers; ++p)
        EXPECT_EQ (received[(size_t)p], accepted[(size_t)p].load()) << "producer " << p;
}

TEST (RealtimeConcurrency, AHandedOverObjectIsNeverFreedWhileTheAudioThreadUsesIt)
{
    const kelvotest::Watchdog watchdog ("AHandedOverObjectIsNeverFreedWhileTheAudioThreadUsesIt",
                                        blockedTestMs);
    // Each object holds its own number in every slot; one freed too early reads wrong (and the
    // sanitizers see it).
    struct Payload
    {
        explicit Payload (int n) { values.fill (n); }
        std::array<int, 64> values;
    };
    kelvo::ObjectHandover<Payload, std::shared_ptr<Payload>> handover;
    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 };
    std::atomic<bool> wrong{ false };
    // Plays the audio callback: each pass takes a clear request, adopts what is new, reads the
    // held object in full and at times ejects it. held is a plain pointer, so only the hand-over
    // keeps its object alive.
    std::thread audio (
        [&]
        {
            const Payload* held = nullptr;
            std::uint32_t heldTag = 0;
            while (running.load())
            {
                // The request is taken before adopting; the other way round, held would be set to
                // null right after receiving a new object.
                if (handover.takeClearRequest())
                    held = nullptr;
                std::uint32_t tag = 0;
                if (auto* adopted = handover.adopt (&tag))
                {
                    held = adopted;
                    heldTag = tag;
                }
                // The tag and the fill value are both the number i the object was published with,
                // so every slot must equal heldTag.
                if (held != nullptr)
                    for (const int v : held->values)
                        if (v != (int)heldTag)
                            wrong = true;
                if (blocks.load() % 97 == 0)
                {
                    // The pointer is forgotten before dropInUse, because from that call on the
                    // message thread may free the object.
                    held = nullptr;
                    handover.dropInUse();
                }
                blocks.fetch_add (1);
            }
        });

    for (int i = 1; i <= 5000; ++i)
    {
        handover.publish (std::make_shared<Payload> (i), (std::uint32_t)i);
        // Mixes the ways an object can go: every fifth is withdrawn, every eleventh is followed by
        // a clear, and multiples of 55 get both. The rest are adopted or replaced, as the timing
        // has it.
        if (i % 5 == 0)
            handover.withdraw();
        if (i % 11 == 0)
            handover.clear();
        handover.releaseUnused();
        if (i % 50 == 0)
        {
            const long seen = blocks.load();
            // Waits until the audio thread finishes another pass, so that the 5000 rounds cannot
            // all run before it has had a turn.
            while (blocks.load() < seen + 1)
                std::this_thread::yield();
        }
    }
    handover.clear();
    const long before = blocks.load();
    // One more pass is not enough: it may have looked for a request just before the clear. The
    // second one began after the clear and so has taken the request.
    while (blocks.load() < before + 2)
        std::this_thread::yield();
    running = false;
    audio.join();
    handover.releaseUnused();
    EXPECT_EQ (handover.numRetained(), 0u);
    EXPECT_FALSE (wrong.load());
}

// Each round puts an object on the stack, publishes it, takes it back and marks it dead, while the
// other thread keeps using whatever it finds.
TEST (RealtimeConcurrency, AnInFlightPointerIsLeftByEveryUseBeforeItsOwnerGoesOn)
{
    const kelvotest::Watchdog watchdog ("AnInFlightPointerIsLeftByEveryUseBeforeItsOwnerGoesOn",
                                        blockedTestMs);
    struct Sink
    {
        std::atomic<int> alive{ 1 };
        long pushes = 0; // written by uses only while alive
    };
    kelvo::InFlightPointer<Sink> pointer;
    std::atomic<bool> running{ true };
    std::atomic<bool> usedDead{ false };
    std::thread audio (
        [&]
        {
            while (running.load())
                if (auto use = pointer.use())
                {
                    // A relaxed load orders nothing by itself, so the order between a use and the
                    // owner's later writes has to come from the pointer's own counting.
                    if (use->alive.load (std::memory_order_relaxed) == 0)
                        usedDead = true;
                    ++use->pushes;
                }
        });
    for (int round = 0; round < 2000; ++round)
    {
        Sink sink;
        pointer.exchange (&sink);
        std::this_thread::yield();
        Sink* self = &sink;
        // The pointer is cleared before the wait, so that a use starting later finds null. Waiting
        // first would let a new use begin between the two calls.
        pointer.compare_exchange_strong (self, nullptr);
        pointer.waitUntilUnused();
        sink.alive = 0; // from here on no use may touch it
        // pushes is not atomic. This write is free of a race only because the wait has seen the
        // last use end.
        sink.pushes = -1;
    }
    running = false;
    audio.join();
    EXPECT_FALSE (usedDead.load());
}

TEST (RealtimeConcurrency, ABackgroundWorkerRunsEveryJobPostedFromManyThreadsUntilItStops)
{
    const kelvotest::Watchdog watchdog ("ABackgroundWorkerRunsEveryJobPostedFromManyThreadsUntilItStops",
                                        blockedTestMs);
    kelvo::BackgroundWorker worker ("Test worker", kelvo::BackgroundWorker::AtStop::runWaiting);
    std::atomic<int> posted{ 0 }, ran{ 0 };
    std::vector<std::thread> posters;
    for (int p = 0; p < 3; ++p)
        posters.emplace_back (
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    if (worker.post ([&] { ++ran; }))
                        ++posted;
                    // Each poster waits at i = 0, 500, 1000 and 1500, so waiting for idle overlaps
                    // with posts from the other threads.
                    if (i % 500 == 0)
                        worker.waitUntilIdle (-1);
                }
            });
    for (auto& t : posters)
        t.join();
    // With runWaiting, stopping runs the jobs still queued, so ran is final afterwards. It also
    // has to happen before the test returns: the jobs refer to ran, which is destroyed before
    // worker.
    worker.stop();
    EXPECT_EQ (ran.load(), posted.load());
    // Three posters with 2000 jobs each, all posted before the stop, so none may be refused.
    EXPECT_EQ (posted.load(), 6000);
}
