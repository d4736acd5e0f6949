// A search in the library panel over a generated library.db of 100,000 tracks while analysis
// results arrive at full speed (an analyser that answers at once, 2,000 jobs queued at a time,
// each result with a waveform of a four-minute track):
// - query_p50_ms / query_max_ms: from the search posted to the library service until its rows
//   are on the message thread (target: 100 ms).
// - panel_p50_ms / panel_max_ms: from the panel asking for the typed search (after its pause
//   for typing) until it shows the rows (target: 100 ms).
// - typed_p50_ms / typed_max_ms: from the text typed into the panel's search field until the
//   panel shows the rows for it; this includes the panel's 250 ms pause for typing.
// Needs a display: run under xvfb-run.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "ui/library/LibraryPanel.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

constexpr int panelWidth = 1600, panelHeight = 700;
constexpr int libraryTracks = 100'000;
constexpr int transactionSize = 1000;
constexpr int jobsPerRound = 2000;
// Jobs go to every 25th track, over and over: each result writes a waveform, and rewriting the
// same rows keeps the file at a few hundred megabytes.
constexpr int analysedTracks = 4000;
constexpr int analysedEvery = libraryTracks / analysedTracks;
constexpr int refillBelow = 500;
constexpr int searches = 40;
constexpr int pauseBetweenSearchesMs = 150;
constexpr int waitLimitMs = 300'000;
constexpr double waveformSeconds = 240.0;
constexpr double overviewRate = 150.0;

const char* const words[] = { "love",   "night", "deep", "house", "summer", "dark",  "sun",
                              "fire",   "dream", "city", "heart", "bass",   "light", "soul",
                              "vision", "rain",  "gold", "wild",  "echo",   "storm" };

juce::String word (juce::Random& r)
{
    return words[r.nextInt ((int)std::size (words))];
}

juce::File makeLibrary (const juce::File& folder)
{
    const auto file = folder.getChildFile ("library.db");
    LibraryDatabase db;
    if (const auto error = db.open (file); error.isNotEmpty())
    {
        std::fprintf (stderr, "cannot open %s\n", error.toRawUTF8());
        std::abort();
    }
    juce::Random r (42);
    for (int start = 0; start < libraryTracks; start += transactionSize)
    {
        LibraryDatabase::Transaction batch (db.handle());
        LibraryDatabase::Statement insert (
            db.handle(), "INSERT INTO tracks (file_path, title, artist, duration) VALUES (?1, ?2, ?3, ?4);");
        for (int i = start; i < std::min (libraryTracks, start + transactionSize); ++i)
        {
            const auto artist = word (r) + " " + word (r);
            const auto title = word (r) + " " + word (r) + " " + juce::String (i);
            insert.bindText (1, "/music/" + artist + "/" + title + ".mp3");
            insert.bindText (2, title);
            insert.bindText (3, artist);
            insert.bindDouble (4, 120.0 + r.nextInt (300));
            insert.run();
            insert.reset();
        }
        batch.commit();
    }
    db.close();
    return file;
}

std::shared_ptr<const WaveformData> makeWaveform()
{
    auto w = std::make_shared<WaveformData>();
    w->overviewRate = overviewRate;
    const auto points = (size_t)(waveformSeconds * overviewRate);
    for (auto* band : { &w->overviewPeak, &w->overviewLow, &w->overviewMid, &w->overviewHigh })
    {
        band->resize (points);
        for (size_t i = 0; i < points; ++i)
            (*band)[i] = (std::uint8_t) ((i * 37) % 251);
    }
    return w;
}

void pumpUntil (const std::function<bool()>& done)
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

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t)(p * (double)(values.size() - 1))];
}

struct Bench
{
    Bench()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kelvo-search-bench-" + juce::String (juce::Time::currentTimeMillis()));
        folder.createDirectory();
        const auto database = makeLibrary (folder);
        jobFile = folder.getChildFile ("job.wav");
        jobFile.replaceWithText ("stands in for the analysed files");

        const auto waveform = makeWaveform();
        service = std::make_unique<LibraryService> (engine,
                                                    [waveform] (juce::AudioFormatManager&, const juce::File&,
                                                                const AnalysisEngine::CancelCallback&,
                                                                const AnalysisEngine::ProgressCallback&)
                                                    {
                                                        AnalysisEngine::Result result;
                                                        result.ok = true;
                                                        result.bpm = 124.0;
                                                        result.firstBeat = 0.1;
                                                        result.confidence = 0.9;
                                                        result.key = "8A";
                                                        result.waveform = waveform;
                                                        return result;
                                                    });
        bool opened = false;
        service->start (database, [&] (const juce::String&) { opened = true; });
        pumpUntil ([&] { return opened; });

        panel = std::make_unique<LibraryPanel> (engine, *service, nullptr);
        panel->setBounds (0, 0, panelWidth, panelHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUntil ([&] { return panel->getListedRowCount() == libraryTracks; });
    }

    // Keeps the analysis busy: jobs for tracks spread over the library, new ones each round.
    void refillAnalysis()
    {
        if (service->getAnalysisPendingCount() >= refillBelow)
            return;
        for (int i = 0; i < jobsPerRound; ++i)
        {
            nextJob = (nextJob + 1) % analysedTracks;
            service->requestAnalysis (nextJob * analysedEvery + 1, jobFile, false);
        }
        requested += jobsPerRound;
    }

    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    juce::File folder, jobFile;
    juce::int64 nextJob = 0;
    int requested = 0;
    std::unique_ptr<LibraryService> service;
    std::unique_ptr<LibraryPanel> panel;
};

void searchDuringAnalysis (benchmark::State& state)
{
    static auto* b = new Bench(); // never destroyed, so nothing outlasts the framework
    std::vector<double> queryMs, typedMs, panelMs;
    int rounds = 0;

    for (auto _ : state)
    {
        for (int s = 0; s < searches; ++s)
        {
            b->refillAnalysis();
            const auto text = juce::String (words[(size_t)s % std::size (words)]) + (s % 2 == 0 ? "" : " ");

            // The service's part: a query posted behind whatever the analysis has queued.
            LibraryDatabase::Query query;
            query.searchText = text.trim();
            bool answered = false;
            const auto posted = juce::Time::getMillisecondCounterHiRes();
            b->service->queryTracks (query,
                                     [&] (std::vector<TrackRow>)
                                     {
                                         queryMs.push_back (juce::Time::getMillisecondCounterHiRes() -
                                                            posted);
                                         answered = true;
                                     });
            pumpUntil ([&] { return answered; });

            // The user's view: typed, asked for once the pause for typing is over, shown.
            const auto typed = juce::Time::getMillisecondCounterHiRes();
            b->panel->getSearchField().setText (text, true);
            const auto asked = b->panel->getRequestCounter();
            pumpUntil ([&] { return b->panel->getRequestCounter() > asked; });
            const auto issued = juce::Time::getMillisecondCounterHiRes();
            pumpUntil ([&] { return b->panel->getShownRequest() > asked; });
            const auto shown = juce::Time::getMillisecondCounterHiRes();
            typedMs.push_back (shown - typed);
            panelMs.push_back (shown - issued);

            const auto pause = juce::Time::getMillisecondCounterHiRes() + pauseBetweenSearchesMs;
            pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() > pause; });
        }
        ++rounds;
    }

    state.counters["query_p50_ms"] = percentile (queryMs, 0.5);
    state.counters["query_max_ms"] = percentile (queryMs, 1.0);
    state.counters["panel_p50_ms"] = percentile (panelMs, 0.5);
    state.counters["panel_max_ms"] = percentile (panelMs, 1.0);
    state.counters["typed_p50_ms"] = percentile (typedMs, 0.5);
    state.counters["typed_max_ms"] = percentile (typedMs, 1.0);
    state.counters["analysed"] = b->requested - b->service->getAnalysisPendingCount();

    // The run's library goes; the service stays (never destroyed) but its threads end first.
    b->service->stopThreads (LibraryService::stopTimeoutMs);
    b->folder.deleteRecursively();
    state.counters["searches"] = (double)queryMs.size();
}
} // namespace

BENCHMARK (searchDuringAnalysis)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
