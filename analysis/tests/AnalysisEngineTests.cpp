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
#include <map>
#include <mutex>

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
            started.signal();
            AnalysisEngine::Result r;
            r.ok = true;
            const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
            while (!gate.wait (2))
            {
                if (cancel())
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

// Results arrive on the analysis thread; the test thread reads them under the lock.
struct Delivered
{
    std::map<std::int64_t, AnalysisEngine::Result> results;
    bool allOnAnalysisThread = true;
    mutable std::mutex mutex;

    AnalysisEngine::ResultCallback callback()
    {
        return [this] (std::int64_t id, const AnalysisEngine::Result& r)
        {
            auto* thread = juce::Thread::getCurrentThread();
            std::lock_guard<std::mutex> g (mutex);
            allOnAnalysisThread =
                allOnAnalysisThread && thread != nullptr && thread->getThreadName() == "Analysis Engine";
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

    // A priority request for a queued background track moves it to the front with the new path.
    engine.enqueue (3, "/music/moved/three.wav", true);
    engine.enqueue (4, "/music/four.ogg", true);
    engine.enqueue (4, "/music/four-again.ogg", true); // a queued priority job stays as it is
    engine.enqueue (5, "/music/five.mp3", false);
    auto jobs = engine.getQueuedJobs();
    EXPECT_EQ (idsOf (jobs), (std::vector<std::int64_t>{ 4, 3, 2, 5 }));
    EXPECT_EQ (jobs[1].path, juce::String ("/music/moved/three.wav"));
    EXPECT_TRUE (jobs[1].priority);
    EXPECT_EQ (jobs[0].path, juce::String ("/music/four.ogg"));
    EXPECT_EQ (engine.getBatchTotal(), 5);
    EXPECT_EQ (engine.getPendingCount(), 5);

    // The running track is listed although it has left the queue.
    EXPECT_EQ (engine.getQueuedTrackIds(), (std::set<std::int64_t>{ 1, 2, 3, 4, 5 }));

    // Reorder: priority jobs keep their order; listed background jobs follow the list (first
    // occurrence counts), unlisted ones come last in their present order.
    engine.enqueue (6, "/music/six.mp3", false);
    engine.reorderQueue ({ 6, 99, 5, 6 });
    EXPECT_EQ (idsOf (engine.getQueuedJobs()), (std::vector<std::int64_t>{ 4, 3, 6, 5, 2 }));
    engine.reorderQueue ({});
    EXPECT_EQ (idsOf (engine.getQueuedJobs()), (std::vector<std::int64_t>{ 4, 3, 6, 5, 2 }));

    // Background off: the three queued background jobs are dropped and count as done, the
    // running background job is cancelled and its result never delivered.
    const int pendingBefore = engine.getPendingCount();
    const int doneBefore = engine.getDoneCount();
    engine.setBackgroundEnabled (false);
    // The cancelled job returns at once and the engine moves on to the first priority job,
    // which then waits at the gate: the three dropped jobs and the cancelled one are done. The
    // worker may take job 4 before the queue is read, so it is read once 4 is running.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return engine.getCurrentTrackId() == 4; }, waitMs));
    EXPECT_EQ (idsOf (engine.getQueuedJobs()), (std::vector<std::int64_t>{ 3 }));
    EXPECT_EQ (analyser.cancelled.load(), 1);
    EXPECT_EQ (engine.getPendingCount(), pendingBefore - 4);
    EXPECT_EQ (engine.getDoneCount(), doneBefore + 4);

    // Background requests are now ignored; priority requests still queue.
    engine.enqueue (7, "/music/seven.mp3", false);
    engine.enqueue (8, "/music/eight.mp3", true);
    EXPECT_EQ (idsOf (engine.getQueuedJobs()), (std::vector<std::int64_t>{ 8, 3 }));

    analyser.gate.signal();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return delivered.size() == 3; }, waitMs));
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return engine.getPendingCount() == 0; }, waitMs));
    EXPECT_EQ (delivered.results.count (1), 0u);
    EXPECT_TRUE (delivered.allOnAnalysisThread);
    EXPECT_EQ (delivered.results[3].key, juce::String ("three"));
    EXPECT_EQ (analyser.analysedPaths(),
               (std::vector<juce::String>{ "/music/one.mp3", "/music/four.ogg", "/music/eight.mp3",
                                           "/music/moved/three.wav" }));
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
    const auto started = juce::Time::getMillisecondCounterHiRes();
    engine.reset();
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - started;
    // The running analysis saw the request and gave up part-way instead of finishing unheard: at
    // least a tenth of it ran before, so the rest would cost several times that.
    ASSERT_TRUE (askedToStop.load());
    EXPECT_LT (endedCpu - stoppedAtCpu, stoppedAtCpu - startedCpu)
        << "before the stop " << stoppedAtCpu - startedCpu << " ms, after it " << endedCpu - stoppedAtCpu
        << " ms";
    EXPECT_TRUE (delivered.results.empty());
    // Quitting keeps its promise: the thread ends within the engine's stop time-out.
    EXPECT_LT (stopMs, AnalysisEngine::stopTimeoutMs);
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

TEST (AnalysisEngine, TheAnalysisThreadAndItsWorkersRunInTheIdleClassBelowEveryOtherThread)
{
    namespace tp = kelvo::threadpriority;
    const auto caller = tp::ofCurrentThread();
    ASSERT_TRUE (caller.valid);
    ASSERT_FALSE (caller.idleClass);
    ASSERT_LT (caller.nice, tp::lowestNice);

    Delivered delivered;
    AnalysisEngine engine (kelvotest::basicFormats(), delivered.callback());
    ASSERT_GE (engine.getWorkerCount(), 1);
    const auto threads = [&]
    {
        auto all = kelvotest::threadsNamed ("Analysis Engine");
        for (const auto& t : kelvotest::threadsNamed ("Analyser "))
            all.push_back (t);
        return all;
    };
    const auto allLowered = [&]
    {
        const auto all = threads();
        return all.size() == (size_t)engine.getWorkerCount() + 1 &&
               std::all_of (all.begin(), all.end(),
                            [] (const kelvotest::NamedThread& t)
                            {
                                const auto s = tp::ofThread (t.id);
                                return s.valid && s.idleClass && s.nice == tp::lowestNice;
                            });
    };
    // Each thread lowers itself as it starts.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (allLowered, waitMs));
    for (const auto& t : threads())
    {
        const auto s = tp::ofThread (t.id);
        EXPECT_TRUE (s.idleClass) << t.name;
        EXPECT_EQ (s.nice, tp::lowestNice) << t.name;
    }
    const auto after = tp::ofCurrentThread();
    EXPECT_FALSE (after.idleClass);
    EXPECT_EQ (after.nice, caller.nice);
}

// A pool of its own (a command-line analysis) runs at its caller's priority; only the engine's
// backlog pool goes below every other thread.
TEST (AnalysisEngine, OnlyABackgroundPoolOfWorkersLowersItself)
{
    namespace tp = kelvo::threadpriority;
    for (const bool background : { false, true })
    {
        SCOPED_TRACE (background ? "background" : "normal");
        AnalysisWorkers pool (2, background ? AnalysisWorkers::Priority::background
                                            : AnalysisWorkers::Priority::normal);
        std::atomic<int> ran{ 0 };
        pool.forEach (64, [&] (int) { ++ran; });
        ASSERT_EQ (ran.load(), 64);
        // Each worker names and lowers itself as it starts; the workers of an earlier pool may
        // still be on their way out.
        std::vector<kelvotest::NamedThread> workers;
        kelvotest::runMessageLoopUntil (
            [&]
            {
                workers = kelvotest::threadsNamed ("Analyser ");
                return workers.size() == 2u &&
                       std::all_of (workers.begin(), workers.end(),
                                    [&] (const kelvotest::NamedThread& w)
                                    { return tp::ofThread (w.id).idleClass == background; });
            },
            waitMs);
        ASSERT_EQ (workers.size(), 2u);
        for (const auto& w : workers)
        {
            const auto s = tp::ofThread (w.id);
            ASSERT_TRUE (s.valid);
            EXPECT_EQ (s.idleClass, background) << w.name;
            EXPECT_EQ (s.nice == tp::lowestNice, background) << w.name;
        }
    }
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
