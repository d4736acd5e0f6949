// The library panel over a generated library.db of 10,000 and 100,000 tracks: a search refresh
// end to end (query on the library thread, result on the message thread, the table updated and
// one frame painted; the 250 ms typing delay left out) and one scroll frame's paint (the table
// scrolled by one row and painted in software, covers, stripes and stem flags requested for the
// rows that come into view). Targets: 100 ms per refresh, 8 ms per frame. Needs a display:
// run under xvfb-run.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "ui/library/LibraryPanel.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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
constexpr int transactionSize = 1000;
constexpr int waitLimitMs = 60'000;

const char* const words[] = { "love", "night", "deep", "house", "summer", "dark",  "sun",
                              "fire", "dream", "city", "heart", "bass",   "light", "soul",
                              "rain", "gold",  "wild", "echo",  "storm",  "vision" };
const char* const keys[] = { "Am", "C", "F#m", "Db", "G", "Ebm", "B", "E" };
const char* const genres[] = { "House", "Techno", "Drum & Bass", "Ambient", "Disco", "Trance" };

juce::File makeLibrary (int tracks)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kelvo-panel-bench-" + juce::String (tracks) + "-" +
                                     juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    const auto file = folder.getChildFile ("library.db");
    LibraryDatabase db;
    if (const auto error = db.open (file); error.isNotEmpty())
    {
        std::fprintf (stderr, "cannot open %s\n", error.toRawUTF8());
        std::abort();
    }
    juce::Random r (7);
    auto word = [&] { return juce::String (words[r.nextInt ((int)std::size (words))]); };
    for (int start = 0; start < tracks; start += transactionSize)
    {
        LibraryDatabase::Transaction batch (db.handle());
        LibraryDatabase::Statement insert (
            db.handle(), "INSERT INTO tracks (file_path, title, artist, genre, bpm, key, duration, rating, "
                         "date_added, power_score) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);");
        for (int i = start; i < std::min (tracks, start + transactionSize); ++i)
        {
            const auto artist = word() + " " + word();
            const auto title = word() + " " + word() + " " + word() + " (" + juce::String (i) + ")";
            insert.bindText (1, "/music/" + artist + "/" + title + ".mp3");
            insert.bindText (2, title);
            insert.bindText (3, artist);
            insert.bindText (4, genres[r.nextInt ((int)std::size (genres))]);
            insert.bindDouble (5, 80.0 + 100.0 * r.nextDouble());
            insert.bindText (6, keys[r.nextInt ((int)std::size (keys))]);
            insert.bindDouble (7, 120.0 + 300.0 * r.nextDouble());
            insert.bindInt (8, r.nextInt (6));
            insert.bindInt (9, 1'600'000'000'000LL + i * 1000LL);
            insert.bindDouble (10, r.nextDouble());
            insert.run();
            insert.reset();
        }
        batch.commit();
    }
    db.close();
    return file;
}

struct Bench
{
    Bench (int tracks, bool backgroundWork)
    {
        const auto file = makeLibrary (tracks);
        service->setLowResourceMode (!backgroundWork);
        bool opened = false;
        service->start (file, [&] (const juce::String&) { opened = true; });
        pumpUntil ([&] { return opened; });
        panel = std::make_unique<LibraryPanel> (engine, *service, nullptr);
        panel->setBounds (0, 0, panelWidth, panelHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        panel->stopTimer(); // refreshes are started by the benchmark itself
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
    std::unique_ptr<LibraryService> service = std::make_unique<LibraryService> (engine);
    std::unique_ptr<LibraryPanel> panel;
};

// One library per size and background mode for the whole run; never destroyed, so nothing
// outlasts the framework. Background work (analysis of the generated tracks, cover backlog) runs
// on the library's threads beside the query when the second argument is 1.
Bench& bench (const benchmark::State& state)
{
    static std::map<std::pair<int, bool>, Bench*> benches;
    const auto key = std::make_pair ((int)state.range (0), state.range (1) != 0);
    auto& b = benches[key];
    if (b == nullptr)
        b = new Bench (key.first, key.second);
    return *b;
}

void paintTable (LibraryPanel& panel, juce::Image& frame)
{
    juce::Graphics g (frame);
    panel.getTable().paintEntireComponent (g, true);
}

// Each iteration alternates between two search texts, so every query gives a new result.
void searchRefresh (benchmark::State& state, const juce::StringArray& texts)
{
    auto& b = bench (state);
    auto& panel = *b.panel;
    juce::Image frame (juce::Image::ARGB, panel.getTable().getWidth(), panel.getTable().getHeight(), true,
                       juce::SoftwareImageType());
    int i = 0;
    size_t rows = 0;
    for (auto _ : state)
    {
        panel.getSearchField().setText (texts[i++ % texts.size()], false);
        panel.refresh (true, false);
        Bench::pumpUntil ([&] { return panel.getShownRequest() == panel.getRequestCounter(); });
        paintTable (panel, frame);
        rows += (size_t)panel.getListedRowCount();
    }
    state.counters["rowsPerResult"] = (double)rows / (double)std::max<juce::int64> (1, state.iterations());
}

void searchWord (benchmark::State& s)
{
    searchRefresh (s, { "deep", "storm" });
}
void searchToAllTracks (benchmark::State& s)
{
    searchRefresh (s, { "", "gold" });
}

void scrollFrame (benchmark::State& state)
{
    auto& b = bench (state);
    auto& panel = *b.panel;
    panel.getSearchField().setText ({}, false);
    panel.refresh (true, false);
    Bench::pumpUntil ([&] { return panel.getShownRequest() == panel.getRequestCounter(); });
    auto* viewport = panel.getTable().getViewport();
    juce::Image frame (juce::Image::ARGB, panel.getTable().getWidth(), panel.getTable().getHeight(), true,
                       juce::SoftwareImageType());
    int y = 0;
    const int maxY = panel.getListedRowCount() * LibraryPanel::rowHeight - viewport->getViewHeight();
    for (auto _ : state)
    {
        y = y + LibraryPanel::rowHeight > maxY ? 0 : y + LibraryPanel::rowHeight;
        viewport->setViewPosition (0, y);
        paintTable (panel, frame);
    }
}
} // namespace

#define KELVO_PANEL_SIZES                                                                                    \
    ArgsProduct ({ { 10'000, 100'000 }, { 0, 1 } })->Unit (benchmark::kMillisecond)->UseRealTime()
BENCHMARK (searchWord)->KELVO_PANEL_SIZES;
BENCHMARK (searchToAllTracks)->KELVO_PANEL_SIZES;
BENCHMARK (scrollFrame)->KELVO_PANEL_SIZES;
