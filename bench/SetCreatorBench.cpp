// The Set Creator page over 50,000 synthetic candidates and a 100-row set: recording an undo step,
// undoing one (applied, list updated, laid out), the memory 32 steps take beyond the one list,
// installing a result, and painting the whole 1920 x 1080 page in software. Targets: 1 ms per
// step, 16 ms per undo, 10 MB for 32 steps, 16 ms per paint. Also how long a task queued behind
// the contributor batch of a custom-target generation waits (a deck load is such a task), over
// tracks with ten-minute waveforms; reported per track, since the batch is one library task.
// Needs a display: run under xvfb-run.

#include "audio/AudioEngine.h"
#include "bench/WaveformFixture.h"
#include "library/LibraryService.h"
#include "library/db/LibraryDatabase.h"
#include "setcreator/tests/SyntheticLibrary.h"
#include "ui/setcreator/SetCreatorPanel.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>

struct SetCreatorPanelTestAccess
{
    static void pushUndo (SetCreatorPanel& p) { p.pushUndo(); }
};

namespace
{
constexpr int candidateCount = 50'000;
constexpr int rowCount = 100;
constexpr int waitLimitMs = 60'000;

struct Bench
{
    Bench()
    {
        const auto folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("kelvo-setcreator-bench-" + juce::String (juce::Time::currentTimeMillis()));
        folder.createDirectory();
        bool opened = false;
        service->start (folder.getChildFile ("library.db"), [&] (const juce::String&) { opened = true; });
        pumpUntil ([&] { return opened; });
        panel = std::make_unique<SetCreatorPanel> (*service, 0, juce::String(), 4);
        list = std::make_shared<const std::vector<setplan::Candidate>> (
            setplan::testing::makeSyntheticLibrary (candidateCount, 11));
        for (int i = 0; i < rowCount; ++i)
            planned.rows.push_back ({ i * (candidateCount / rowCount), "Driver", 0.6 });
        planned.totalMinutes = rowCount * 5.0;
        panel->installResult (SetCandidateList (list), planned);
    }

    static void pumpUntil (const std::function<bool()>& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitLimitMs;
        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                std::abort();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    std::unique_ptr<LibraryService> service = std::make_unique<LibraryService> (engine);
    std::unique_ptr<SetCreatorPanel> panel;
    SetCandidateList::Shared list;
    setplan::Result planned;
};

// One page for the whole run, never destroyed, so nothing outlasts the framework.
Bench& bench()
{
    static auto* b = new Bench();
    return *b;
}

void pushUndo (benchmark::State& state)
{
    auto& panel = *bench().panel;
    for (auto _ : state)
        SetCreatorPanelTestAccess::pushUndo (panel);
}

void undo (benchmark::State& state)
{
    auto& panel = *bench().panel;
    for (auto _ : state)
    {
        if (panel.getUndoDepth() == 0)
        {
            state.PauseTiming();
            for (int i = 0; i < SetCreatorPanel::maxUndoSteps; ++i)
                panel.moveRow (i % rowCount, (i * 7 + 5) % rowCount);
            state.ResumeTiming();
        }
        panel.undo();
    }
}

// Bytes the allocator holds for 32 steps, each after a row move, beyond the page before them.
void undoMemory (benchmark::State& state)
{
    auto& b = bench();
    for (auto _ : state)
    {
        state.PauseTiming();
        b.panel->installResult (SetCandidateList (b.list), b.planned);
        b.panel->resetSettings();
        b.panel->undo();
        while (b.panel->getUndoDepth() > 0)
            b.panel->undo();
        b.panel->redo();
        b.panel->undo();
        state.ResumeTiming();
        const auto before = mallinfo2().uordblks;
        for (int i = 0; i < SetCreatorPanel::maxUndoSteps; ++i)
            b.panel->moveRow (i % rowCount, (i * 3 + 1) % rowCount);
        const auto after = mallinfo2().uordblks;
        state.counters["stepsMB"] = (double)(after - before) / (1024.0 * 1024.0);
        state.counters["listMB"] = (double)(candidateCount * sizeof (setplan::Candidate)) / (1024.0 * 1024.0);
    }
}

void installResult (benchmark::State& state)
{
    auto& b = bench();
    for (auto _ : state)
        b.panel->installResult (SetCandidateList (b.list), b.planned);
}

void paintPage (benchmark::State& state)
{
    auto& panel = *bench().panel;
    panel.setSize (1920, 1080);
    juce::Image frame (juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (frame);
        panel.paintEntireComponent (g, true);
    }
}
constexpr int waveformTracks = 100;

// The batch for every track, then an urgent task queued right behind it, as a deck load is.
void waitBehindContributorBatch (benchmark::State& state)
{
    auto& b = bench();
    static std::vector<juce::int64> ids;
    static std::unique_ptr<LibraryService> service;
    if (service == nullptr)
    {
        const auto folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("kelvo-setcreator-batch-" + juce::String (juce::Time::currentTimeMillis()));
        folder.createDirectory();
        const auto file = folder.getChildFile ("library.db");
        {
            LibraryDatabase db;
            if (db.open (file).isNotEmpty())
                std::abort();
            auto waveform = benchfixture::busyWaveform();
            const auto blob = waveform->toBlob();
            for (int i = 0; i < waveformTracks; ++i)
            {
                const auto id = db.insertOrFindTrack ("/music/track" + juce::String (i) + ".wav");
                db.storeAnalysis (id, 124.0, 0.1, blob, "Am", 0.9, 0.3, 0.8, 27, 0.5, 2, {}, 1, 0.3);
                ids.push_back (id);
            }
        }
        service = std::make_unique<LibraryService> (b.engine);
        service->setLowResourceMode (true);
        bool opened = false;
        service->start (file, [&] (const juce::String&) { opened = true; });
        Bench::pumpUntil ([&] { return opened; });
    }
    double waitedMs = 0.0;
    for (auto _ : state)
    {
        bool batchDone = false;
        std::atomic<double> ranAt{ 0.0 };
        // The whole batch (one task), or one of the page's chunks.
        const std::vector<juce::int64> batch (ids.begin(), ids.begin() + state.range (0));
        service->getTrackContributorsBatch (batch,
                                            [&] (LibraryService::ContributorMap) { batchDone = true; });
        const double queuedAt = juce::Time::getMillisecondCounterHiRes();
        service->enqueueTask ([&ranAt] { ranAt = juce::Time::getMillisecondCounterHiRes(); }, true);
        Bench::pumpUntil ([&] { return batchDone && ranAt.load() > 0.0; });
        waitedMs = ranAt.load() - queuedAt;
    }
    state.counters["waitMs"] = waitedMs;
    const auto tracks = (double)state.range (0);
    state.counters["perTrackMs"] = waitedMs / tracks;
    state.counters["wholeBatchAt50kS"] = waitedMs / tracks * 50'000 / 1000.0;
}
} // namespace

BENCHMARK (waitBehindContributorBatch)
    ->Arg (waveformTracks)
    ->Arg (SetCreatorPanel::contributorChunkSize)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3);
BENCHMARK (pushUndo)->Unit (benchmark::kMicrosecond)->Iterations (32);
BENCHMARK (undo)->Unit (benchmark::kMillisecond)->Iterations (64);
BENCHMARK (undoMemory)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (installResult)->Unit (benchmark::kMillisecond);
BENCHMARK (paintPage)->Unit (benchmark::kMillisecond)->UseRealTime();
