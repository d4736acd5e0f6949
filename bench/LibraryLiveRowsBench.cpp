// The library panel's live rows over a generated library.db of 10,000 and 100,000 tracks, with
// 50,000 tracks waiting for analysis (the analyser holds the first job, so the queue stays):
// - prioritiseShownTracks: message-thread time of moving the shown tracks to the front of the
//   analysis queue; the counter lockMs is the longest that another thread waited for the
//   analysis lock meanwhile (a probe thread takes it over and over). Target: 20 ms at 100,000.
// - timerTick: one tick of the panel's timer with four decks playing shown tracks (deck watch,
//   analysis row, stem batch poll) and the table painted in software afterwards.
// Needs a display: run under xvfb-run.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "ui/library/LibraryPanel.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

constexpr int panelWidth = 1600, panelHeight = 700;
constexpr int transactionSize = 1000;
constexpr int waitLimitMs = 120'000;
constexpr int queuedJobs = 50'000;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::File benchFolder (int tracks)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kelvo-live-rows-bench-" + juce::String (tracks) + "-" +
                                     juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    return folder;
}

juce::File makeLibrary (const juce::File& folder, int tracks)
{
    const auto file = folder.getChildFile ("library.db");
    LibraryDatabase db;
    if (const auto error = db.open (file); error.isNotEmpty())
    {
        std::fprintf (stderr, "cannot open %s\n", error.toRawUTF8());
        std::abort();
    }
    for (int start = 0; start < tracks; start += transactionSize)
    {
        LibraryDatabase::Transaction batch (db.handle());
        LibraryDatabase::Statement insert (
            db.handle(), "INSERT INTO tracks (file_path, title, artist) VALUES (?1, ?2, ?3);");
        for (int i = start; i < std::min (tracks, start + transactionSize); ++i)
        {
            insert.bindText (1, "/music/track " + juce::String (i) + ".mp3");
            insert.bindText (2, "track " + juce::String (i).paddedLeft ('0', 6));
            insert.bindText (3, "artist");
            insert.run();
            insert.reset();
        }
        batch.commit();
    }
    db.close();
    return file;
}

std::shared_ptr<LoadedTrack> makeTone (juce::int64 trackId)
{
    auto track = std::make_shared<LoadedTrack>();
    const int length = (int)(10.0 * sampleRate);
    track->audio.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float v = 0.2f * (float)std::sin (0.03 * i);
        track->audio.setSample (0, i, v);
        track->audio.setSample (1, i, v);
    }
    track->numSamples = length;
    track->durationSeconds = length / sampleRate;
    track->trackId = trackId;
    return track;
}

struct Bench
{
    explicit Bench (int tracks)
    {
        const auto folder = benchFolder (tracks);
        const auto database = makeLibrary (folder, tracks);
        waitingFile = folder.getChildFile ("queued.wav");
        waitingFile.replaceWithText ("stands in for the queued files");

        service = std::make_unique<LibraryService> (
            engine,
            [this] (juce::AudioFormatManager&, const juce::File&,
                    const AnalysisEngine::CancelCallback& cancel, const AnalysisEngine::ProgressCallback&)
            {
                while (!cancel() && !released.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                return AnalysisEngine::Result{};
            });
        bool opened = false;
        service->start (database, [&] (const juce::String&) { opened = true; });
        pumpUntil ([&] { return opened; });

        // Jobs for every second track id, newest first, so the shown order differs from the queue's.
        for (int i = 0; i < queuedJobs; ++i)
            service->requestAnalysis ((juce::int64) (2 * (queuedJobs - i)), waitingFile, false);

        panel = std::make_unique<LibraryPanel> (engine, *service, nullptr);
        panel->setBounds (0, 0, panelWidth, panelHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        panel->stopTimer(); // ticks are run by the benchmark itself
        pumpUntil ([&] { return panel->getListedRowCount() == tracks; });
    }

    static void pumpUntil (const std::function<bool()>& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitLimitMs;
        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
            {
                std::fprintf (stderr, "timed out\n");
                std::abort();
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    juce::File waitingFile;
    std::atomic<bool> released{ false };
    std::unique_ptr<LibraryService> service;
    std::unique_ptr<LibraryPanel> panel;
};

// One library per size for the whole run; never destroyed, so nothing outlasts the framework.
Bench& bench (const benchmark::State& state)
{
    static std::map<int, Bench*> benches;
    auto& b = benches[(int)state.range (0)];
    if (b == nullptr)
        b = new Bench ((int)state.range (0));
    return *b;
}

void prioritiseShownTracks (benchmark::State& state)
{
    auto& b = bench (state);
    if (b.service->getAnalysisPendingCount() < queuedJobs - 1)
    {
        state.SkipWithError ("the analysis queue is not filled");
        return;
    }

    // The probe measures how long one short call that takes the analysis lock has to wait.
    std::atomic<bool> stop{ false };
    std::atomic<double> longestMs{ 0.0 };
    std::thread probe (
        [&]
        {
            while (!stop.load())
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                benchmark::DoNotOptimize (b.service->getAnalysisStatus());
                const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
                if (waited > longestMs.load())
                    longestMs.store (waited);
            }
        });

    for (auto _ : state)
        b.panel->prioritiseShownTracks();

    stop = true;
    probe.join();
    state.counters["lockMs"] = longestMs.load();
    state.counters["shownRows"] = b.panel->getListedRowCount();
    state.counters["queuedJobs"] = b.service->getAnalysisPendingCount();
}

void timerTick (benchmark::State& state)
{
    auto& b = bench (state);
    auto& panel = *b.panel;
    for (int d = 0; d < LibraryPanel::maxDecks; ++d)
    {
        auto& deck = b.engine.getDeck (d);
        deck.prepare (sampleRate, blockSize);
        deck.installTrack (makeTone (panel.getRows()[(size_t)d].id));
        std::vector<float> l (blockSize), r (blockSize);
        deck.render (l.data(), r.data(), blockSize);
        deck.togglePlay();
        deck.render (l.data(), r.data(), blockSize);
    }
    juce::Image frame (juce::Image::ARGB, panel.getTable().getWidth(), panel.getTable().getHeight(), true,
                       juce::SoftwareImageType());
    for (auto _ : state)
    {
        panel.timerCallback();
        juce::Graphics g (frame);
        panel.getTable().paintEntireComponent (g, true);
    }
    int playing = 0;
    for (int d = 0; d < LibraryPanel::maxDecks; ++d)
        playing += (int)b.engine.getDeck (d).getState() == LibraryPanel::playingState ? 1 : 0;
    state.counters["decksPlaying"] = playing;
}
} // namespace

BENCHMARK (prioritiseShownTracks)->Arg (10'000)->Arg (100'000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (timerTick)->Arg (10'000)->Arg (100'000)->Unit (benchmark::kMillisecond)->UseRealTime();
