// The analysis engine's queue, counters, background switch, cancel and delivery. A controlled
// analyser stands in for the pipeline, so the tests decide when a job finishes.

#include "analysis/AnalysisEngine.h"
#include "analysis/tests/TestSignals.h"
#include "core/ThreadPriority.h"
#include "testing/CpuTime.h"
#include "testing/TestEnvironment.h"
#include "testing/ThreadsByName.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{
constexpr int waitMs = 10000;

// Blocks each analysis until the test opens the gate (or the engine cancels it).
struct ControlledAnalyser
{
    juce::WaitableEvent started, gate{ true };
    std::mutex mutex;
    std::vector<juce::String> paths;
    std::atomic<int> cancelled{ 0 };
    std::atomic<int> backgroundPolls{ 0 }, priorityPolls{ 0 }; // cancel queries answered, per kind

    AnalysisEngine::Analyser function()
    {
        return [this] (juce::AudioFormatManager&, const juce::File& file,
                       const AnalysisEngine::CancelCallback& cancel,
                       const AnalysisEngine::ProgressCallback& progress)
        {
            {
                std::lock_guard<std::mutex> g (mutex);
                paths.push_back (file.getFullPathName());
            }
            progress (0.5, AnalysisEngine::waveformStage);
            const bool priority = juce::Thread::getCurrentThread()->getThreadName() == "Deck Analysis";
            started.signal();
            AnalysisEngine::Result r;
            r.ok = true;
            const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
            while (!gate.wait (2))
            {
                const bool stop = cancel();
                ++(priority ? priorityPolls : backgroundPolls);
                if (stop)
                {
                    ++cancelled;
                    return r;
                }
                if (juce::Time::getMillisecondCounter() > until)
                    break;
            }
            r.bpm = 120.0;
            r.key = file.getFileNameWithoutExtension();
            return r;
        };
    }

    std::vector<juce::String> analysedPaths()
    {
        std::lock_guard<std::mutex> g (mutex);
        return paths;
    }
};

// Results arrive on the analysis thread that ran them; the test thread reads them under the lock.
struct Delivered
{
    std::map<std::int64_t, AnalysisEngine::Result> results;
    std::map<std::int64_t, juce::String> threads;
    bool allOnAnalysisThread = true;
    mutable std::mutex mutex;

    AnalysisEngine::ResultCallback callback()
    {
        return [this] (std::int64_t id, const AnalysisEngine::Result& r)
        {
            auto* thread = juce::Thread::getCurrentThread();
            const auto name = thread != nullptr ? thread->getThreadName() : juce::String();
            std::lock_guard<std::mutex> g (mutex);
            allOnAnalysisThread =
                allOnAnalysisThread && (name == "Analysis Engine" || name == "Deck Analysis");
            threads[id] = name;
            results[id] = r;
        };
    }

    std::size_t count (std::int64_t id) const
    {
        std::lock_guard<std::mutex> g (mutex);
        return results.count (id);
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> g (mutex);
        return results.size();
    }
};

std::vector<std::int64_t> idsOf (const std::vector<AnalysisEngine::Job>& jobs)
{
    std::vector<std::int64_t> ids;
    for (const auto& j : jobs)
        ids.push_back (j.trackId);
    return ids;
}
} // namespace

TEST (AnalysisEngine, QueueKeepsOneJobPerTrackWithPriorityJobsFirst)
{
    ControlledAnalyser analyser;
    Delivered delivered;
    AnalysisEngine engine (kelvotest::basicFormats(), delivered.callback(), analyser.function());

    engine.enqueue (1, "/music/one.mp3", false);
    ASSERT_TRUE (analyser.started.wait (waitMs));
    EXPECT_EQ (engine.getCurrentTrackId(), 1);
    EXPECT_EQ (engine.getCurrentName(), juce::String ("one"));
    EXPECT_EQ (engine.getCurrentStage(), AnalysisEngine::waveformStage);

    engine.enqueue (2, "/music/two.flac", false);
    engine.enqueue (3, "/music/three.wav", false);
    engine.enqueue (2, "/music/two-again.flac", false); // already queued: nothing changes
    EXPECT_EQ (engine.getBatchTotal(), 3);
    EXPECT_EQ (engine.getPendingCount(), 3);

    // A priority request for a queued background track takes it out of the backlog with the new
    // path and runs it at once on its own thread, beside the running backlog job, which waits:
    // while the priority job answers many cancel queries the backlog job answers at most one.
    engine.enqueue (3, "/music/moved/three.wav", true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return engine.getCurrentTrackId() == 3; }, waitMs));
    EXPECT_EQ (engine.getCurrentName(), juce::String ("three"));
    const int backgroundPolls = analyser.backgroundPolls.load();
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return analyser.priorityPolls.load() >= 50; }, waitMs));
    EXPECT_LE (analyser.backgroundPolls.load(), backgroundPolls + 1);

    engine.enqueue (4, "/music/four.ogg", true);
    engine.enqueue (4, "/music/four-again.ogg", true); // a queued priority job stays as it is
    engine.enqueue (5, "/music/five.mp3", false);
    auto jobs = engine.getQueuedJobs();
    EXPECT_EQ (idsOf (jobs), (std::vector<std::int64_t>{ 4, 2, 5 }));
    EXPECT_EQ (jobs[0].path, juce::String ("/music/four.ogg"));
    EXPECT_TRUE (jobs[0].priority);
    EXPECT_EQ (engine.getBatchTotal(), 5);
    EXPECT_EQ (engine.getPendingCount(), 5);

    // Both running tracks are listed although they have left the queue.
    EXPECT_EQ (engine.getQueuedTrackIds(), (std::set<std::int64_t>{ 1, 2, 3, 4, 5 }));

    // Reorder: priority jobs keep their order; listed background jobs follow the list (first
    // occurrence counts), unlisted ones come last in their present order.
    engine.enqueue (6, "/music/six.mp3", false);
    engine.reorderQueue ({ 6, 99, 5, 6 });
    EXPECT_EQ (idsOf (engine.getQueuedJobs()), (std::vector<std::int64_t>{ 4, 6, 5, 2 }));
    engine.reorderQueue ({});
    EXPECT_EQ (idsOf (engine.getQueuedJobs()), (std::vector<std::int64_t>{ 4, 6, 5, 2 }));

    // Background off: the three queued background jobs are dropped and count as done, the
    // running background job is cancelled (although it waits for the priority job) and its
    // result never delivered.
    const int pendingBefore = engine.getPendingCount();
    const int doneBefore = engine.getDoneCount();
    engine.setBackgroundEnabled (false);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return analyser.cancelled.load() == 1; }, waitMs));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return engine.getPendingCount() == pendingBefore - 4; }, waitMs));
    EXPECT_EQ (idsOf (engine.getQueuedJobs()), (std::vector<std::int64_t>{ 4 }));
    EXPECT_EQ (engine.getDoneCount(), doneBefore + 4);

    // Background requests are now ignored; priority requests still queue, newest first.
    engine.enqueue (7, "/music/seven.mp3", false);
    engine.enqueue (8, "/music/eight.mp3", true);
    EXPECT_EQ (idsOf (engine.getQueuedJobs()), (std::vector<std::int64_t>{ 8, 4 }));

    analyser.gate.signal();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return delivered.size() == 3; }, waitMs));
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return engine.getPendingCount() == 0; }, waitMs));
    EXPECT_EQ (delivered.results.count (1), 0u);
    EXPECT_TRUE (delivered.allOnAnalysisThread);
    for (const std::int64_t id : { 3, 4, 8 })
        EXPECT_EQ (delivered.threads[id], juce::String ("Deck Analysis")) << id;
    EXPECT_EQ (delivered.results[3].key, juce::String ("three"));
    EXPECT_EQ (analyser.analysedPaths(),
               (std::vector<juce::String>{ "/music/one.mp3", "/music/moved/three.wav", "/music/eight.mp3",
                                           "/music/four.ogg" }));
    EXPECT_EQ (engine.getDoneCount(), engine.getBatchTotal());
    EXPECT_EQ (engine.getCurrentTrackId(), 0);
    EXPECT_EQ (engine.getCurrentStage(), AnalysisEngine::idleStage);
    EXPECT_TRUE (engine.getCurrentName().isEmpty());
    EXPECT_TRUE (engine.getQueuedTrackIds().empty());

    // An idle engine starts a new batch; the closed gate holds the job until the counters are read.
    analyser.gate.reset();
    engine.setBackgroundEnabled (true);
    engine.enqueue (9, "/music/nine.mp3", false);
    EXPECT_EQ (engine.getBatchTotal(), 1);
    EXPECT_EQ (engine.getDoneCount(), 0);
    analyser.gate.signal();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return delivered.count (9) == 1; }, waitMs));
}

TEST (AnalysisEngine, RequeuingTheRunningTrackAnalysesItAgain)
{
    ControlledAnalyser analyser;
    Delivered delivered;
    AnalysisEngine engine (kelvotest::basicFormats(), delivered.callback(), analyser.function());
    engine.enqueue (1, "/a/first.wav", false);
    ASSERT_TRUE (analyser.started.wait (waitMs));
    engine.enqueue (1, "/a/second.wav", false);
    EXPECT_EQ (engine.getBatchTotal(), 2);
    analyser.gate.signal();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return engine.getPendingCount() == 0; }, waitMs));
    EXPECT_EQ (analyser.analysedPaths(), (std::vector<juce::String>{ "/a/first.wav", "/a/second.wav" }));
}

TEST (AnalysisEngine, DestructionCancelsARunningAnalysisAndDeliversNothing)
{
    kelvotest::DrumTrackSpec spec;
    spec.seconds = 120.0;
    spec.bass = true;
    const auto track = kelvotest::makeDrumTrack (spec);
    const auto file = kelvotest::writeWav (kelvotest::freshFolder ("engine").getChildFile ("long.wav"),
                                           track.samples, track.sampleRate);
    Delivered delivered;
    std::atomic<double> progress{ 0.0 };
    // Processor time of the analysis thread (the analysis runs there alone) before and after it was
    // first told to stop; unlike wall time it does not depend on how busy the machine is.
    std::atomic<bool> askedToStop{ false };
    double startedCpu = 0.0, stoppedAtCpu = 0.0, endedCpu = 0.0;
    auto engine = std::make_unique<AnalysisEngine> (kelvotest::basicFormats(), delivered.callback(),
                                                    [&] (juce::AudioFormatManager& m, const juce::File& f,
                                                         const AnalysisEngine::CancelCallback& cancel,
                                                         const AnalysisEngine::ProgressCallback& onProgress)
                                                    {
                                                        startedCpu = kelvotest::threadCpuMs();
                                                        const auto r = AnalysisEngine::analyseFile (
                                                            m, f,
                                                            [&]
                                                            {
                                                                const auto stop = cancel();
                                                                if (stop && !askedToStop.exchange (true))
                                                                    stoppedAtCpu = kelvotest::threadCpuMs();
                                                                return stop;
                                                            },
                                                            [&] (double v, int stage)
                                                            {
                                                                progress = v;
                                                                onProgress (v, stage);
                                                            });
                                                        endedCpu = kelvotest::threadCpuMs();
                                                        return r;
                                                    });
    engine->enqueue (1, file.getFullPathName(), true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return progress.load() > 0.1; }, waitMs));
    engine.reset();
    // The running analysis saw the request and gave up part-way instead of finishing unheard: at
    // least a tenth of it ran before, so the rest would cost several times that.
    ASSERT_TRUE (askedToStop.load());
    EXPECT_LT (endedCpu - stoppedAtCpu, stoppedAtCpu - startedCpu)
        << "before the stop " << stoppedAtCpu - startedCpu << " ms, after it " << endedCpu - stoppedAtCpu
        << " ms";
    EXPECT_TRUE (delivered.results.empty());
}

TEST (AnalysisEngine, RealAnalysisArrivesOnTheAnalysisThread)
{
    kelvotest::DrumTrackSpec spec;
    spec.bpm = 128.0;
    spec.seconds = 20.0;
    const auto track = kelvotest::makeDrumTrack (spec);
    const auto file = kelvotest::writeWav (kelvotest::freshFolder ("engine").getChildFile ("Track 1.wav"),
                                           track.samples, track.sampleRate);
    Delivered delivered;
    AnalysisEngine engine (kelvotest::basicFormats(), delivered.callback());
    engine.enqueue (42, file.getFullPathName(), false);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return delivered.count (42) == 1; }, 60000));
    const auto& r = delivered.results[42];
    EXPECT_TRUE (r.ok);
    EXPECT_NEAR (r.bpm, 128.0, 0.1);
    EXPECT_NE (r.waveform, nullptr);
    EXPECT_TRUE (delivered.allOnAnalysisThread);
}

// The backlog runs at the lowest nice value and the priority jobs above it, all in the normal
// class: the idle class would stop both dead on a busy machine.
TEST (AnalysisEngine, ItsThreadsRunBelowEveryOtherThreadInTheNormalClassWithTheBacklogLowest)
{
    namespace tp = kelvo::threadpriority;
    const auto caller = tp::ofCurrentThread();
    ASSERT_TRUE (caller.valid);
    ASSERT_FALSE (caller.idleClass);
    ASSERT_LT (caller.nice, tp::requestNice);

    Delivered delivered;
    AnalysisEngine engine (kelvotest::basicFormats(), delivered.callback());
    ASSERT_GE (engine.getWorkerCount(), 1);
    ASSERT_EQ (engine.getRequestWorkerCount(), engine.getWorkerCount());
    struct Group
    {
        std::vector<const char*> prefixes;
        size_t count;
        int nice;
    };
    const Group groups[]{
        { { "Analysis Engine", "Analyser " }, (size_t)engine.getWorkerCount() + 1, tp::lowestNice },
        { { "Deck Analysis", "Req Analyser " }, (size_t)engine.getRequestWorkerCount() + 1, tp::requestNice },
    };
    const auto threadsOf = [] (const Group& g)
    {
        std::vector<kelvotest::NamedThread> all;
        for (const auto* prefix : g.prefixes)
            for (const auto& t : kelvotest::threadsNamed (prefix))
                all.push_back (t);
        return all;
    };
    for (const auto& g : groups)
    {
        SCOPED_TRACE (g.prefixes[0]);
        const auto lowered = [&]
        {
            const auto all = threadsOf (g);
            return all.size() == g.count && std::all_of (all.begin(), all.end(),
                                                         [&] (const kelvotest::NamedThread& t)
                                                         {
                                                             const auto s = tp::ofThread (t.id);
                                                             return s.valid && s.nice == g.nice;
                                                         });
        };
        // Each thread lowers itself as it starts.
        EXPECT_TRUE (kelvotest::runMessageLoopUntil (lowered, waitMs));
        for (const auto& t : threadsOf (g))
        {
            const auto s = tp::ofThread (t.id);
            EXPECT_FALSE (s.idleClass) << t.name;
            EXPECT_EQ (s.nice, g.nice) << t.name;
        }
    }
    const auto after = tp::ofCurrentThread();
    EXPECT_FALSE (after.idleClass);
    EXPECT_EQ (after.nice, caller.nice);
}

// A pool of its own (a command-line analysis) runs at its caller's priority; the engine's pools
// lower themselves, never into the idle class.
TEST (AnalysisEngine, OnlyTheEnginesPoolsOfWorkersLowerThemselves)
{
    namespace tp = kelvo::threadpriority;
    const auto caller = tp::ofCurrentThread();
    struct Case
    {
        AnalysisWorkers::Priority priority;
        const char* prefix;
        int nice;
    };
    for (const auto& c : { Case{ AnalysisWorkers::Priority::normal, "Analyser ", caller.nice },
                           Case{ AnalysisWorkers::Priority::requests, "Req Analyser ", tp::requestNice },
                           Case{ AnalysisWorkers::Priority::background, "Analyser ", tp::lowestNice } })
    {
        SCOPED_TRACE (c.nice);
        // The workers of an earlier pool, also one of an earlier test, may still be on their way
        // out under the same name: they are not this pool's.
        std::set<long> earlier;
        for (const auto& t : kelvotest::threadsNamed (c.prefix))
            earlier.insert (t.id);
        AnalysisWorkers pool (2, c.priority);
        std::atomic<int> ran{ 0 };
        pool.forEach (64, [&] (int) { ++ran; });
        ASSERT_EQ (ran.load(), 64);
        // Each worker names and lowers itself as it starts.
        std::vector<kelvotest::NamedThread> workers;
        kelvotest::runMessageLoopUntil (
            [&]
            {
                workers = kelvotest::threadsNamed (c.prefix);
                workers.erase (std::remove_if (workers.begin(), workers.end(),
                                               [&] (const kelvotest::NamedThread& w)
                                               { return earlier.count (w.id) > 0; }),
                               workers.end());
                return workers.size() == 2u && std::all_of (workers.begin(), workers.end(),
                                                            [&] (const kelvotest::NamedThread& w)
                                                            { return tp::ofThread (w.id).nice == c.nice; });
            },
            waitMs);
        ASSERT_EQ (workers.size(), 2u);
        for (const auto& w : workers)
        {
            const auto s = tp::ofThread (w.id);
            ASSERT_TRUE (s.valid);
            EXPECT_FALSE (s.idleClass) << w.name;
            EXPECT_EQ (s.nice, c.nice) << w.name;
        }
    }
}

// While a deck plays the pool keeps to its share and takes the rest back afterwards: bodies that
// each wait until a number of them run at once finish only when that many threads may work.
TEST (AnalysisEngine, WorkersKeepToTheirShareAndTakeTheRestBackWhenItGrows)
{
    std::atomic<int> share{ 1 };
    AnalysisWorkers pool (4, AnalysisWorkers::Priority::normal, [&] { return share.load(); });

    for (const int allowed : { 1, 4, 0, 2 })
    {
        SCOPED_TRACE (allowed);
        share = allowed;
        std::mutex m;
        std::condition_variable cv;
        int running = 0, most = 0;
        std::set<std::thread::id> seen;
        const int together = allowed + 1; // the workers of the share and the caller
        pool.forEach (together * 8,
                      [&] (int)
                      {
                          std::unique_lock<std::mutex> g (m);
                          seen.insert (std::this_thread::get_id());
                          most = std::max (most, ++running);
                          cv.notify_all();
                          // Waits for the others of the share, so every thread of it joins in.
                          cv.wait_for (g, std::chrono::milliseconds (waitMs / 20),
                                       [&] { return most >= together; });
                          --running;
                      });
        EXPECT_EQ (most, together);
        EXPECT_EQ ((int)seen.size(), together);
    }
}

TEST (AnalysisEngine, TheShareWhilePlayingIsAtMostAQuarterOfTheCoresAndNeverTheLastTwo)
{
    // cores, workers beside the analysis thread
    const std::pair<int, int> cases[]{ { 1, 0 }, { 2, 0 },  { 3, 0 },  { 4, 0 },  { 7, 0 },
                                       { 8, 1 }, { 15, 2 }, { 16, 3 }, { 64, 15 } };
    for (const auto& [cores, workers] : cases)
        EXPECT_EQ (AnalysisWorkers::workerCountWhilePlaying (cores), workers) << cores;

    std::atomic<bool> playing{ false };
    Delivered delivered;
    AnalysisEngine engine (kelvotest::basicFormats(), delivered.callback(), {},
                           [&] { return playing.load(); });
    EXPECT_EQ (engine.getWorkerShare(), engine.getWorkerCount());
    playing = true;
    EXPECT_EQ (engine.getWorkerShare(),
               AnalysisWorkers::workerCountWhilePlaying (AnalysisWorkers::coresForThisProcess()));
    playing = false;
    EXPECT_EQ (engine.getWorkerShare(), engine.getWorkerCount());
}

TEST (AnalysisEngine, DisplayNameOfPath)
{
    const std::pair<const char*, const char*> cases[]{
        { "/music/Artist - Song.mp3", "Artist - Song" },
        { "/music/no-extension", "no-extension" },
        { "/music/.hidden", ".hidden" },
        { "song.v2.flac", "song.v2" },
        { "/music.d/track", "track" },
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ (AnalysisEngine::displayNameOfPath (path), juce::String (name)) << path;
}

TEST (AnalysisEngine, AnAnalysisOutOfMemoryFailsAloneAndTheNextJobRuns)
{
    Delivered delivered;
    AnalysisEngine engine (kelvotest::basicFormats(), delivered.callback(),
                           [] (juce::AudioFormatManager&, const juce::File& file,
                               const AnalysisEngine::CancelCallback&, const AnalysisEngine::ProgressCallback&)
                           {
                               if (file.getFileName() == "huge.flac")
                                   throw std::bad_alloc();
                               AnalysisEngine::Result r;
                               r.ok = true;
                               r.bpm = 128.0;
                               return r;
                           });
    engine.enqueue (1, "/music/huge.flac", false);
    engine.enqueue (2, "/music/fine.flac", false);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return delivered.size() == 2; }, waitMs));

    std::lock_guard<std::mutex> g (delivered.mutex);
    const auto& failed = delivered.results.at (1);
    EXPECT_FALSE (failed.ok);
    EXPECT_EQ (failed.error, juce::String::fromUTF8 ("Nicht genug Arbeitsspeicher, um die Datei zu laden."));
    EXPECT_EQ (failed.bpm, 0.0);
    EXPECT_TRUE (delivered.results.at (2).ok);
}
