// One frame of a 40-row library table painted in software, in German and in Japanese: Japanese
// titles, artists and genres over translated column headers, every character taken through the
// default face's fallback chain. Target: Japanese within 1.5 times the German frame. Needs a
// display: run under xvfb-run. The Japanese column headers come from a small table in a private
// data folder (the run's HOME and XDG_CONFIG_HOME point there), read when the translator starts.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "ui/library/LibraryPanel.h"
#include "ui/look/KelLookAndFeel.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace
{
// Times the painting of one library table filled with German or with Japanese words. Two
// namespace-scope initialisers run before main: one sets the X error handler, the other the
// private home folder. Each benchmark goes through paintTable to bench, which on first use writes
// a database, starts a LibraryService on it, opens a LibraryPanel and pumps the message loop until
// the rows are listed. The panels live for the whole run while the language is one process-wide
// setting, so bench sets it again on each call. This setup lies outside the timed loop, which only
// paints.
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
// Xlib's default handler ends the process on a protocol error; with this one the run goes on. The
// comma expression makes the lambda return true, so initialising a constant can carry the call.
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

constexpr int tableRows = 40;
constexpr int panelWidth = 1600;
constexpr int waitLimitMs = 60'000;

struct Words
{
    // Serves three times: to look up the language id, as the library's folder name and as the key
    // in bench(), so it must differ between sets.
    const char* code;
    // UTF-8 text, read with fromUTF8. Neither list may be empty, because nextInt needs a range
    // above zero.
    std::vector<const char*> words, genres;
};

const Words german{ "de",
                    { "Nacht", "Sommer", "Straße", "Grün", "Wärme", "Fluss", "Stadt", "Herz", "Licht",
                      "Träume", "Regen", "Feuer", "Wüste", "Sterne", "Brücke", "Gewitter" },
                    { "House", "Techno", "Schlager", "Elektronisch", "Tanzmusik" } };
// Holds 16 words and 5 genres, as the German set does. makeLibrary seeds its generator alike for
// both, so equal list lengths give equal picks and the two tables differ only in text. Keep the
// lengths equal when adding words.
const Words japanese{ "ja",
                      { "\xe5\xa4\x9c", "\xe5\xa4\x8f\xe3\x81\xae\xe7\xa9\xba", "\xe5\x85\x89",
                        "\xe5\xa4\xa2", "\xe8\xa1\x97\xe8\xa7\x92", "\xe5\xbf\x83",
                        "\xe9\x9b\xa8\xe4\xb8\x8a\xe3\x81\x8c\xe3\x82\x8a", "\xe5\xb5\x90",
                        "\xe9\x87\x91\xe8\x89\xb2", "\xe6\x98\x9f\xe5\xba\xa7", "\xe6\xa1\x9c",
                        "\xe3\x83\x80\xe3\x83\xb3\xe3\x82\xb9", "\xe6\x9d\xb1\xe4\xba\xac", "\xe9\xa2\xa8",
                        "\xe6\xb5\xb7\xe8\xbe\xba", "\xe6\x9c\x88\xe5\x85\x89" },
                      { "\xe3\x83\x8f\xe3\x82\xa6\xe3\x82\xb9", "\xe3\x83\x86\xe3\x82\xaf\xe3\x83\x8e",
                        "J-POP", "\xe3\x82\xa2\xe3\x83\xb3\xe3\x83\x93\xe3\x82\xa8\xe3\x83\xb3\xe3\x83\x88",
                        "\xe3\x83\x88\xe3\x83\xa9\xe3\x83\xb3\xe3\x82\xb9" } };

// The translated column headers (German source -> Japanese).
const std::pair<const char*, const char*> japaneseHeaders[] = {
    { "TITEL", "\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab" },
    { "INTERPRET", "\xe3\x82\xa2\xe3\x83\xbc\xe3\x83\x86\xe3\x82\xa3\xe3\x82\xb9\xe3\x83\x88" },
    { "VORSCHAU", "\xe3\x83\x97\xe3\x83\xac\xe3\x83\x93\xe3\x83\xa5\xe3\x83\xbc" },
    { "DAUER", "\xe9\x95\xb7\xe3\x81\x95" },
    { "BEWERTUNG", "\xe8\xa9\x95\xe4\xbe\xa1" },
    { "HINZUGEF\xc3\x9cGT", "\xe8\xbf\xbd\xe5\x8a\xa0\xe6\x97\xa5" },
    { "GESPIELT", "\xe5\x86\x8d\xe7\x94\x9f\xe6\xb8\x88\xe3\x81\xbf" },
    { "STEMS", "\xe3\x82\xb9\xe3\x83\x86\xe3\x83\xa0" },
    { "NAME", "\xe5\x90\x8d\xe5\x89\x8d" },
};

// A private HOME with the Japanese header table, before anything asks for the data folder.
const bool privateHome = []
{
    // The time in the name gives each run a folder of its own, so no table or library from an
    // earlier run is found.
    const auto home =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("kelvo-language-bench-" + juce::String (juce::Time::currentTimeMillis()));
    const auto config = home.getChildFile (".config");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    // The var built below takes over the released object and frees it through its reference count.
    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [german, translated] : japaneseHeaders)
        object->setProperty (juce::String::fromUTF8 (german), juce::String::fromUTF8 (translated));
    // Asked for only after both variables are set, so that the path lies in the private home.
    const auto lang = Localisation::defaultOverrideFolder();
    // Also creates the missing parents, the home folder included; writing the file does not create
    // folders.
    lang.createDirectory();
    lang.getChildFile ("ja.json").replaceWithText (juce::JSON::toString (juce::var (object.release())));
    return true;
}();

// Writes a library of tableRows tracks through a connection of its own and returns the file for
// the service to open. The home directory comes from HOME, which already points to the private
// folder.
juce::File makeLibrary (const Words& w)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (w.code);
    folder.createDirectory();
    const auto file = folder.getChildFile ("library.db");
    LibraryDatabase db;
    if (const auto error = db.open (file); error.isNotEmpty())
    {
        std::fprintf (stderr, "cannot open %s\n", error.toRawUTF8());
        std::abort();
    }
    juce::Random r (7);
    auto word = [&] { return juce::String::fromUTF8 (w.words[(size_t)r.nextInt ((int)w.words.size())]); };
    // One transaction around the loop; otherwise SQLite would commit each of the 40 inserts
    // separately.
    LibraryDatabase::Transaction batch (db.handle());
    LibraryDatabase::Statement insert (
        db.handle(), "INSERT INTO tracks (file_path, title, artist, genre, bpm, key, duration, rating, "
                     "date_added, power_score) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);");
    for (int i = 0; i < tableRows; ++i)
    {
        const auto artist = word() + " " + word();
        // The row number keeps titles, and the paths built from them, unique even when the same
        // words are drawn twice.
        const auto title = word() + " " + word() + " " + word() + " (" + juce::String (i) + ")";
        insert.bindText (1, "/music/" + artist + "/" + title + ".mp3");
        insert.bindText (2, title);
        insert.bindText (3, artist);
        insert.bindText (4, juce::String::fromUTF8 (w.genres[(size_t)r.nextInt ((int)w.genres.size())]));
        insert.bindDouble (5, 80.0 + 100.0 * r.nextDouble());
        insert.bindText (6, "Am");
        insert.bindDouble (7, 120.0 + 300.0 * r.nextDouble());
        insert.bindInt (8, r.nextInt (6));
        insert.bindInt (9, 1'600'000'000'000LL + i * 1000LL);
        insert.bindDouble (10, r.nextDouble());
        insert.run();
        // SQLite refuses new bindings on a stepped statement until it is reset. Old bindings
        // survive the reset, so each pass sets all ten again.
        insert.reset();
    }
    batch.commit();
    db.close();
    return file;
}

// Runs the message loop in 1 ms slices until done() holds, testing it before each slice. A timeout
// aborts the process, so nothing is measured on a half-filled panel.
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

// The framework and the look live for the whole run, so nothing outlasts them.
struct Framework
{
    Framework() { juce::LookAndFeel::setDefaultLookAndFeel (look.get()); }
    // Members are built in this order, so JUCE is initialised before the look and feel is made;
    // the constructor body then installs it.
    juce::ScopedJuceInitialiser_GUI init;
    std::unique_ptr<KelLookAndFeel> look = std::make_unique<KelLookAndFeel>();
};

struct Bench
{
    explicit Bench (const Words& w)
    {
        // Built once and shared by both Bench objects. It is held by a plain pointer that is never
        // deleted, so its destructor does not run at exit.
        static auto* framework = new Framework();
        juce::ignoreUnused (framework);
        Localisation::instance().setLanguage (Localisation::languageIdForCode (w.code));
        bool opened = false;
        service->setLowResourceMode (true); // no analysis or cover work beside the paint
        // The callback writes to a local variable by reference, so the constructor must not leave
        // before it has run; the next line waits for that.
        service->start (makeLibrary (w), [&] (const juce::String&) { opened = true; });
        pumpUntil ([&] { return opened; });
        panel = std::make_unique<LibraryPanel> (engine, *service, nullptr);
        // Tall enough for all rows under the table's header and the panel's bars.
        panel->setBounds (0, 0, panelWidth, 400 + tableRows * LibraryPanel::rowHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        // Keeps the panel's timer callbacks out of the message loop that later calls to pumpUntil
        // run.
        panel->stopTimer();
        pumpUntil ([&] { return panel->getListedRowCount() == tableRows; });
    }

    // The service is constructed from the engine and the panel from both, so this order must stay.
    AudioEngine engine{ nullptr };
    std::unique_ptr<LibraryService> service = std::make_unique<LibraryService> (engine);
    std::unique_ptr<LibraryPanel> panel;
};

// One panel per language for the whole run, never destroyed.
Bench& bench (const Words& w)
{
    static std::map<juce::String, Bench*> benches;
    // A code asked for the first time gets a null entry, which is filled through this reference.
    auto& b = benches[w.code];
    if (b == nullptr)
        b = new Bench (w);
    // Needed when the panel already exists: after a Japanese run the language would otherwise
    // still be Japanese when the German table is painted again.
    Localisation::instance().setLanguage (Localisation::languageIdForCode (w.code));
    return *b;
}

void paintTable (benchmark::State& state, const Words& w)
{
    auto& table = bench (w).panel->getTable();
    juce::Image frame (juce::Image::ARGB, table.getWidth(), table.getHeight(), true,
                       juce::SoftwareImageType());
    // Counts the rows that lie wholly inside the table. The counter should read 40; a lower value
    // means that less was painted and the times do not compare.
    int rowsShown = 0;
    for (int r = 0; r < tableRows; ++r)
        rowsShown += table.getRowPosition (r, true).getBottom() <= table.getHeight() ? 1 : 0;
    for (auto _ : state)
    {
        // Each pass paints over the same image without clearing it, so allocating and clearing the
        // image are not timed.
        juce::Graphics g (frame);
        table.paintEntireComponent (g, true);
    }
    state.counters["rowsShown"] = rowsShown;
}

void germanTable (benchmark::State& s)
{
    paintTable (s, german);
}
void japaneseTable (benchmark::State& s)
{
    paintTable (s, japanese);
}
} // namespace

// The language's panel is built on the first call, so a run filtered to one language never builds
// the other.
BENCHMARK (germanTable)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (japaneseTable)->Unit (benchmark::kMillisecond)->UseRealTime();
