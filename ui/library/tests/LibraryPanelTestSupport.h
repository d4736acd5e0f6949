#pragma once

// The library panel test fixture: the panel over a real library service on a generated
// library.db with five tone files, a test audio device for the decks, and helpers that work the
// panel through its window's peer.

#include "audio/AudioEngine.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "testing/PeerEvents.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"
#include "ui/library/LibraryPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

namespace librarypaneltest
{
using namespace librarytest;

inline constexpr double rate = 44100.0;

struct TrackSpec
{
    const char* title;
    const char* artist;
    double bpm;
    const char* key;
    double duration;
    int rating;
    const char* genre;
    juce::int64 dateAdded;
    double power;
};

// Every sortable field differs in an order unlike the titles' own.
inline const TrackSpec fixture[] = {
    { "Don't \"Stop\"", "Zed", 128.0, "Am", 200.0, 3, "House", 5000, 0.5 },
    { "100% Pure", "alpha", 90.5, "C", 410.0, 5, "ambient", 2000, 0.1 },
    { "Ärger im Club", "Mitte", 174.0, "F#m", 95.0, 0, "Drum & Bass", 9000, 0.9 },
    { "berlin nights", "Basic", 122.0, "Db", 305.0, 1, "techno", 1000, 0.3 },
    { "Cold", "oval", 140.0, "G", 150.0, 4, "Dubstep", 7000, 0.7 },
};

class LibraryPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests switch these process-wide settings and put them back at their end, which a failed
        // assertion skips; the tests after it in the same process start from the stored ones.
        stemsOnAnalysisBefore = settings::stemGenerateOnAnalysis.load();
        lowResourceBefore = settings::daZoLowResMode.load();
        // The real analysis, held back while a test asks.
        lib.service = std::make_unique<LibraryService> (
            lib.engine,
            [this] (juce::AudioFormatManager& formats, const juce::File& file,
                    const AnalysisEngine::CancelCallback& cancel,
                    const AnalysisEngine::ProgressCallback& progress)
            {
                {
                    const std::lock_guard<std::mutex> guard (analysedLock);
                    analysedFiles.add (file.getFileNameWithoutExtension());
                }
                while (holdAnalysis.load() && !cancel())
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                return AnalysisEngine::analyseFile (formats, file, cancel, progress);
            });
        lib.open();
        device = kelvotest::openTestDevice (lib.engine.getDeviceManager(), { 2, 256, rate });
        ASSERT_NE (device, nullptr);

        {
            RawDb raw (lib.databaseFile);
            for (const auto& t : fixture)
            {
                const auto file =
                    writeTone (juce::String::fromUTF8 (t.title).replaceCharacters ("\"%", "__") + ".wav");
                raw.exec ("INSERT INTO tracks (file_path, title, artist, bpm, key, duration, rating, genre, "
                          "date_added, power_score) VALUES ('" +
                          file.getFullPathName().replace ("'", "''") + "', '" +
                          juce::String::fromUTF8 (t.title).replace ("'", "''") + "', '" + t.artist + "', " +
                          juce::String (t.bpm) + ", '" + t.key + "', " + juce::String (t.duration) + ", " +
                          juce::String (t.rating) + ", '" + t.genre + "', " + juce::String (t.dateAdded) +
                          ", " + juce::String (t.power) + ");");
            }
        }

        panel = std::make_unique<LibraryPanel> (lib.engine, *lib.service, nullptr);
        panel->setBounds (0, 0, 1600, 500);
        panel->addToDesktop (0);
        panel->setVisible (true);
        panel->setStatusObserver ([this] (const juce::String& text) { statusTexts.add (text); });
        ASSERT_TRUE (waitFor ([this] { return panel->isShowing(); }));
        ASSERT_TRUE (waitForRows (juce::numElementsInArray (fixture)));
    }

    void TearDown() override
    {
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        panel.reset();
        lib.service->stopThreads (5000);
        settings::stemGenerateOnAnalysis.store (stemsOnAnalysisBefore);
        settings::daZoLowResMode.store (lowResourceBefore);
    }

    bool stemsOnAnalysisBefore = false;
    bool lowResourceBefore = false;

    juce::File writeTone (const juce::String& name, double seconds = 2.0)
    {
        std::vector<float> samples ((size_t)(rate * seconds));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * (float)std::sin (0.05 * (double)i);
        return kelvotest::writeWav (folder.getChildFile (name), samples, rate);
    }

    bool waitFor (const std::function<bool()>& condition)
    {
        return kelvotest::runMessageLoopUntil (condition, waitMs);
    }
    // For real work that scales with the machine's load, such as separating stems.
    static constexpr int workWaitMs = 300'000;
    bool waitForWork (const std::function<bool()>& condition)
    {
        return kelvotest::runMessageLoopUntil (condition, workWaitMs);
    }
    // Whether a status text starting so was shown since the last one found; found, it is passed.
    // The texts are recorded as they are set: a re-query or a live update can replace one before
    // a poll of the label would see it.
    bool shownSinceLast (const juce::String& start)
    {
        for (int i = statusMark; i < statusTexts.size(); ++i)
            if (statusTexts[i].startsWith (start))
            {
                foundStatus = statusTexts[i];
                statusMark = i + 1;
                return true;
            }
        return false;
    }
    bool waitForStatus (const juce::String& start)
    {
        return waitFor ([this, start] { return shownSinceLast (start); });
    }
    // Waits until no refresh is pending and the newest query's rows are shown.
    bool waitForRows (int count)
    {
        return waitFor (
            [this, count]
            {
                return !panel->isRefreshPending() && panel->getShownRequest() == panel->getRequestCounter() &&
                       panel->getListedRowCount() == count;
            });
    }

    // The text change reaches the panel as a message; the refresh it schedules is then pending.
    void search (const juce::String& text)
    {
        const auto before = panel->getRequestCounter();
        panel->getSearchField().setText (text, true);
        // On a loaded machine the delayed query may already have started when we look.
        ASSERT_TRUE (
            waitFor ([&] { return panel->isRefreshPending() || panel->getRequestCounter() > before; }));
    }

    int rowOf (const juce::String& title)
    {
        const auto& rows = panel->getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].title == title)
                return (int)i;
        return -1;
    }

    juce::String dbValue (const juce::String& sql)
    {
        drain (*lib.service);
        RawDb raw (lib.databaseFile);
        return raw.value (sql);
    }

    //==============================================================================
    // Events through the peer, in panel coordinates.

    void mouseAt (juce::Point<int> p, juce::ModifierKeys mods, int stepMs)
    {
        mouse.at (*panel, p, mods, stepMs);
    }
    void click (juce::Point<int> p, int stepMs = 1000) { mouse.click (*panel, p, stepMs); }
    void doubleClick (juce::Point<int> p)
    {
        click (p);
        click (p, 30);
    }

    // Centre of a cell, or at a fraction of its width.
    juce::Point<int> cellPoint (int row, int columnId, float fraction = 0.5f)
    {
        auto& table = panel->getTable();
        const auto cell = table.getCellPosition (columnId, row, true);
        const auto inTable =
            juce::Point<int> (cell.getX() + (int)(fraction * (float)cell.getWidth()), cell.getCentreY());
        return panel->getLocalPoint (&table, inTable);
    }
    juce::Point<int> headerPoint (int columnId)
    {
        auto& header = panel->getTable().getHeader();
        const auto r = header.getColumnPosition (header.getIndexOfColumnId (columnId, true));
        return panel->getLocalPoint (&header, r.getCentre());
    }

    // Keys straight to a component: through the window they would go to the focused component,
    // and on a display shared with other tests' windows the focus can move away at any time.
    static void pressKeys (juce::Component& target, const juce::String& text)
    {
        for (auto c : text)
            target.keyPressed (juce::KeyPress ((int)c, {}, c));
    }

    //==============================================================================
    // Decks

    void render (int blocks)
    {
        std::thread audio (
            [this, blocks]
            {
                for (int i = 0; i < blocks; ++i)
                    device->process();
            });
        audio.join();
    }

    // Loads a file into a deck through the library and waits until the deck is ready.
    void loadDeck (int deck, const juce::File& file)
    {
        lib.service->loadIntoDeck (deck, file, 0);
        ASSERT_TRUE (waitFor (
            [&]
            {
                auto t = lib.engine.getDeck (deck).getCurrentTrack();
                return t != nullptr && t->file == file &&
                       lib.engine.getDeck (deck).getState() != Deck::State::Loading;
            }));
        render (2);
    }
    void play (int deck)
    {
        lib.engine.getDeck (deck).togglePlay();
        render (4);
        ASSERT_EQ (lib.engine.getDeck (deck).getState(), Deck::State::Playing);
    }
    juce::File deckFile (int deck)
    {
        auto t = lib.engine.getDeck (deck).getCurrentTrack();
        return t != nullptr ? t->file : juce::File();
    }
    // The path by value: the panel may replace its rows while this waits.
    bool deckGets (int deck, juce::String path)
    {
        return waitFor ([&] { return deckFile (deck).getFullPathName() == path; });
    }
    // Waits until the library thread has done its loads and their messages arrived.
    void settle()
    {
        drain (*lib.service, true);
        drain (*lib.service);
        render (2);
    }

    juce::AlertWindow* alert()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }
    void answer (const juce::String& buttonText)
    {
        auto* window = alert();
        ASSERT_NE (window, nullptr);
        for (auto* child : window->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child);
                b != nullptr && b->getButtonText() == buttonText)
            {
                b->triggerClick();
                ASSERT_TRUE (waitFor ([this] { return alert() == nullptr; }));
                return;
            }
        FAIL() << "no button " << buttonText;
    }

    //==============================================================================
    // Sidebar and status line

    juce::int64 makeContainer (const juce::String& name, int kind, const juce::StringArray& titles = {})
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("INSERT INTO playlists (name, kind) VALUES ('" + name + "', " + juce::String (kind) + ");");
        const auto id = raw.value ("SELECT max(id) FROM playlists;").getLargeIntValue();
        for (int i = 0; i < titles.size(); ++i)
            raw.exec ("INSERT INTO playlist_tracks (playlist_id, track_id, position) SELECT " +
                      juce::String (id) + ", id, " + juce::String (i) + " FROM tracks WHERE title = '" +
                      titles[i].replace ("'", "''") + "';");
        return id;
    }
    // Re-lists the containers and waits until the sidebar shows the one named.
    void showContainers (const juce::String& expectedLabel = {})
    {
        panel->refresh (false, true);
        ASSERT_TRUE (
            waitFor ([&] { return !panel->isRefreshPending() && sidebarRowOf (expectedLabel) >= 0; }));
    }
    int sidebarRowOf (const juce::String& label)
    {
        if (label.isEmpty())
            return 0;
        const auto& rows = panel->getSidebarRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].label == label)
                return (int)i;
        return -1;
    }
    // Centre of a sidebar row, in list coordinates and in panel coordinates.
    juce::Point<int> sidebarListPoint (int row)
    {
        return panel->getSidebarList().getRowPosition (row, true).getCentre();
    }
    juce::Point<int> sidebarPoint (int row)
    {
        return panel->getLocalPoint (&panel->getSidebarList(), sidebarListPoint (row));
    }
    juce::String status() { return panel->getStatusLabel().getText(); }
    juce::String countOf (const juce::String& sql) { return dbValue ("SELECT count(*) FROM " + sql + ";"); }

    juce::Button* buttonNamed (const juce::String& name)
    {
        for (auto* child : panel->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && child->getName() == name)
                return b;
        return nullptr;
    }
    juce::Point<int> centreOf (juce::Component& c)
    {
        return panel->getLocalPoint (&c, c.getLocalBounds().getCentre());
    }
    bool importControlsIdle()
    {
        return buttonNamed ("IMPORT FOLDER")->isEnabled() && buttonNamed ("IMPORT TRACKS")->isEnabled() &&
               buttonNamed ("SOURCES")->isEnabled() && !buttonNamed ("CANCEL")->isVisible();
    }

    // Keeps the library thread busy with one task until the returned function is called.
    std::function<void()> holdLibraryThread (bool urgent, bool waitUntilHeld = true)
    {
        auto release = std::make_shared<juce::WaitableEvent>();
        auto running = std::make_shared<std::atomic<bool>> (false);
        lib.service->enqueueTask (
            [release, running]
            {
                running->store (true);
                release->wait (30'000);
            },
            urgent);
        if (waitUntilHeld)
        {
            EXPECT_TRUE (waitFor ([running] { return running->load(); }));
        }
        return [release] { release->signal(); };
    }

    juce::StringArray statusTexts; // every text the status line showed, in order
    int statusMark = 0;
    juce::String foundStatus; // the text shownSinceLast found last
    std::mutex analysedLock;
    juce::StringArray analysedFiles; // file names in the order their analysis started
    std::atomic<bool> holdAnalysis{ false };
    librarytest::ServiceFixture lib;
    kelvotest::TestAudioDevice* device = nullptr;
    std::unique_ptr<LibraryPanel> panel;
    kelvotest::PeerMouse mouse;
    juce::File folder = kelvotest::freshFolder ("librarypanel");
};
} // namespace librarypaneltest
