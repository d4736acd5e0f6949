// The folder browser over a real folder tree, a real library service on a fresh database and a
// test audio device for the decks: lazy listing, the saved root, moves among the root's own
// entries, drag descriptions, loads into the first free deck and the stop of the scan thread.
#include "ui/library/BrowserPanel.h"

#include "audio/AudioEngine.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/Localisation.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "testing/HostileNames.h"
#include "testing/PeerEvents.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using librarytest::waitMs;

// Shared by the test device and the written tones, so files and device run at the same rate.
constexpr double rate = 44100.0;

// The root's entries in the list's order; "readme.txt" is filtered out.
const char* const rootEntries[] = { "Alpha.wav", "Beta.wav", "Crate", "Delta.mp3" };

// Gives each test its own folder tree, settings file, library service and test device, but no
// panel: a test calls makePanel itself, after preparing the settings the panel is to find. The
// test thread acts as the message thread, so results of scans and loads arrive only while waitFor
// runs the message loop, and decks advance only when render drives the device.
class BrowserPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib.open();
        device = kelvotest::openTestDevice (lib.engine.getDeviceManager(), { 2, 256, rate });
        // A fatal failure here skips the test body, but TearDown still runs; resetting the empty
        // panel pointer is harmless then.
        ASSERT_NE (device, nullptr);

        writeTone (root.getChildFile ("Alpha.wav"));
        writeTone (root.getChildFile ("Beta.wav"));
        writeTone (root.getChildFile ("Crate").getChildFile ("Inner.wav"));
        // Only its name matters: it is selected and dragged, never decoded.
        root.getChildFile ("Delta.mp3").replaceWithText ("ID3");
        root.getChildFile ("readme.txt").replaceWithText ("not audio");

        settings = openSettings();
    }

    void TearDown() override
    {
        // The panel holds references to the engine and the service, so it goes before the
        // service's threads are stopped.
        panel.reset();
        lib.service->stopThreads (5000);
    }

    // Returns a second object that reads the file anew. Comparing with it shows what reached the
    // disk, while the settings member would answer from its own memory.
    std::unique_ptr<juce::PropertiesFile> openSettings()
    {
        settings::SettingsWriter::instance().flush(); // what was handed to the writer is on disk
        return std::make_unique<juce::PropertiesFile> (settingsFile, juce::PropertiesFile::Options());
    }

    juce::File writeTone (const juce::File& file)
    {
        // Creates missing parents too; the tone in "Crate" relies on this, as nothing else makes
        // that folder.
        file.getParentDirectory().createDirectory();
        // Two seconds, 88200 samples; at 0.05 radians per sample the tone is about 351 Hz.
        std::vector<float> samples ((size_t)(rate * 2.0));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * (float)std::sin (0.05 * (double)i);
        return kelvotest::writeWav (file, samples, rate);
    }

    // Keeps delivering messages while it waits. A plain sleep would hold up the very callbacks the
    // condition depends on.
    bool waitFor (const std::function<bool()>& condition, int timeoutMs = waitMs)
    {
        return kelvotest::runMessageLoopUntil (condition, timeoutMs);
    }

    void makePanel()
    {
        // The new panel is built before the assignment destroys an old one, so a test that needs
        // the old one gone first has to reset it.
        panel = std::make_unique<BrowserPanel> (lib.engine, *lib.service, settings.get());
        panel->setBounds (0, 0, 800, 500);
    }

    // On screen, so that the tree takes mouse events; showing it lists the root.
    void showPanel()
    {
        panel->addToDesktop (0);
        panel->setVisible (true);
        ASSERT_TRUE (waitFor ([this] { return panel->isShowing(); }));
    }

    // Lists the folder as root and waits until the scan ended and the tree shows every entry.
    void showFolder (const juce::File& folder)
    {
        // The ASSERT macros in this and the other void helpers leave only the helper, not the test
        // that called it: after a failure the test goes on with its next line.
        panel->setRootFolder (folder);
        waitUntilListed (folder);
    }
    void waitUntilListed (const juce::File& folder)
    {
        // The directory is compared as well, so that the finished scan of the folder shown before
        // does not pass for this one.
        auto& list = panel->getDirectoryList();
        ASSERT_TRUE (waitFor ([&] { return list.getDirectory() == folder && !list.isStillLoading(); }));
        // The list's last change message rebuilds the tree's items (dropping a selection); it is
        // queued before this one.
        auto flushed = std::make_shared<std::atomic<bool>> (false);
        // The flag is shared with the message because the wait may time out; a callback that runs
        // after this function returned then still writes to live memory.
        juce::MessageManager::callAsync ([flushed] { flushed->store (true); });
        ASSERT_TRUE (waitFor ([flushed] { return flushed->load(); }));
        auto* top = panel->getTree().getRootItem();
        ASSERT_NE (top, nullptr);
        // A tree that lags behind the list would make itemFor miss entries, so both counts must
        // agree before a test goes on.
        ASSERT_EQ (top->getNumSubItems(), list.getNumFiles());
    }

    // Searches the tree depth first by full path and gives null when there is no such item.
    // Entries of a folder are found only after it was opened and scanned, and the pointer should
    // be fetched again after each listing, since that rebuilds the items.
    juce::TreeViewItem* itemFor (const juce::File& file)
    {
        std::function<juce::TreeViewItem*(juce::TreeViewItem*)> find = [&] (juce::TreeViewItem* item)
        {
            for (int i = 0; i < item->getNumSubItems(); ++i)
            {
                auto* sub = item->getSubItem (i);
                if (sub->getUniqueName() == file.getFullPathName())
                    return sub;
                if (auto* inner = find (sub))
                    return inner;
            }
            // The cast gives both kinds of return the same type; a bare nullptr would break the
            // lambda's return type deduction.
            return (juce::TreeViewItem*)nullptr;
        };
        auto* top = panel->getTree().getRootItem();
        return top != nullptr ? find (top) : nullptr;
    }

    void select (const juce::File& file)
    {
        // An empty file stands for "nothing selected", the starting point of some cases.
        if (file == juce::File())
        {
            panel->getTree().deselectAllFiles();
            return;
        }
        panel->getTree().setSelectedFile (file);
        // The tree may take up the selection later than the call, so the helper returns only once
        // the tree reports it.
        ASSERT_TRUE (waitFor ([&] { return selected() == file; })) << file.getFullPathName();
    }
    juce::File selected() { return panel->getTree().getSelectedFile (0); }

    void openCrate()
    {
        auto* crate = itemFor (root.getChildFile ("Crate"));
        ASSERT_NE (crate, nullptr);
        crate->setOpen (true);
        // The crate's items come from a scan of their own; the count of 1 is Inner.wav, the one
        // file SetUp puts there.
        ASSERT_TRUE (waitFor ([crate] { return crate->getNumSubItems() == 1; }));
    }

    //==============================================================================
    // Mouse events through the peer, in panel coordinates.

    void mouseAt (juce::Point<int> p, juce::ModifierKeys mods, int stepMs)
    {
        mouse.at (*panel, p, mods, stepMs);
    }
    // The long default step keeps a click from joining the one before it to a double-click.
    // doubleClick uses it for its first click and passes 30 for the second, so that just those two
    // belong together.
    void click (juce::Point<int> p, int stepMs = 1000) { mouse.click (*panel, p, stepMs); }
    void doubleClick (const juce::File& file)
    {
        auto* item = itemFor (file);
        ASSERT_NE (item, nullptr) << file.getFullPathName();
        auto& tree = panel->getTree();
        // The item's position is relative to the tree, while the mouse helper expects panel
        // coordinates.
        const auto p = panel->getLocalPoint (&tree, item->getItemPosition (true).getCentre());
        click (p);
        click (p, 30);
    }

    //==============================================================================
    // Decks

    void render (int blocks)
    {
        // The device is driven from a thread of its own, as an audio callback would be, and not
        // from the message thread. The join makes the call synchronous: when render returns, all
        // blocks have been processed and a test may look at the decks.
        std::thread audio (
            [this, blocks]
            {
                for (int i = 0; i < blocks; ++i)
                    device->process();
            });
        audio.join();
    }
    juce::File deckFile (int deck)
    {
        // An empty deck gives an empty file, so "nothing loaded" can be compared like a path.
        auto t = lib.engine.getDeck (deck).getCurrentTrack();
        return t != nullptr ? t->file : juce::File();
    }
    // Loads the file afresh (also over the same file) and waits until the deck holds it.
    void loadDeck (int deck, const juce::File& file)
    {
        // With the same file loaded again the path alone would already match, so the track object
        // must differ from the one held before. The state is checked too, because a deck still
        // loading would not react to driveTo as expected.
        const auto before = lib.engine.getDeck (deck).getCurrentTrack();
        lib.service->loadIntoDeck (deck, file, 0);
        ASSERT_TRUE (waitFor (
            [&]
            {
                const auto now = lib.engine.getDeck (deck).getCurrentTrack();
                return now != nullptr && now != before && now->file == file &&
                       lib.engine.getDeck (deck).getState() != Deck::State::Loading;
            }));
        render (2);
    }
    // Drives a freshly loaded deck (ready, at its cue point) into the state.
    void driveTo (int deck, Deck::State state)
    {
        auto& d = lib.engine.getDeck (deck);
        // Paused is reached through Playing: start, run a few blocks, then toggle again. Ready
        // needs no action and goes straight to the check at the end.
        if (state == Deck::State::Playing || state == Deck::State::Paused)
            d.togglePlay();
        if (state == Deck::State::Paused)
        {
            render (4);
            d.togglePlay();
        }
        if (state == Deck::State::CuePreview)
            d.pressCue();
        render (4);
        ASSERT_EQ (d.getState(), state) << "deck " << deck;
    }
    // Waits until the library thread has done its loads and their messages arrived.
    void settle()
    {
        librarytest::drain (*lib.service, true);
        librarytest::drain (*lib.service);
        render (2);
    }

    librarytest::ServiceFixture lib;
    kelvotest::TestAudioDevice* device = nullptr;
    // The fixture is constructed anew for each test, so a test may delete or add files here
    // without disturbing the next.
    juce::File root = kelvotest::freshFolder ("browser-root");
    juce::File settingsFile = kelvotest::freshFolder ("browser-settings").getChildFile ("settings.xml");
    std::unique_ptr<juce::PropertiesFile> settings;
    // Declared after the library and the settings it uses, so that it is destroyed before them
    // even without the reset in TearDown.
    std::unique_ptr<BrowserPanel> panel;
    kelvotest::PeerMouse mouse;
};

// The folder the panel is expected to fall back to when no usable root was saved.
juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}
} // namespace

//==============================================================================

TEST_F (BrowserPanelTest, ListsTheSavedRootOnlyWhenFirstNeeded)
{
    // Set before makePanel, because the panel takes its root from the settings when it is built.
    settings->setValue (BrowserPanel::settingsKey, root.getFullPathName());
    makePanel();

    // The root and its label are known at once while the list's directory is still empty: the
    // panel has read the setting but started no scan.
    EXPECT_EQ (panel->getPendingRoot(), root);
    EXPECT_EQ (panel->getPathLabel().getText(), root.getFullPathName());
    EXPECT_FALSE (panel->isListed());
    EXPECT_EQ (panel->getDirectoryList().getDirectory(), juce::File());

    // Becoming visible lists it.
    showPanel();
    EXPECT_TRUE (panel->isListed());
    waitUntilListed (root);

    juce::StringArray names;
    for (int i = 0; i < panel->getDirectoryList().getNumFiles(); ++i)
        names.add (panel->getDirectoryList().getFile (i).getFileName());
    // Of the five entries on disk four are listed, with "Crate" sorted by name among the files
    // rather than put first. Inner.wav is missing because only the root's own level is scanned.
    EXPECT_EQ (names, juce::StringArray (rootEntries, juce::numElementsInArray (rootEntries)));

    // A first move lists a panel that was never shown.
    panel.reset();
    makePanel();
    // A delta of 0 moves nothing, so the listing comes from the call itself. There is no wait
    // before the checks: the directory must be set by the time the call returns.
    panel->moveSelection (0);
    EXPECT_TRUE (panel->isListed());
    EXPECT_EQ (panel->getDirectoryList().getDirectory(), root);
}

TEST_F (BrowserPanelTest, ASavedRootThatIsGoneFallsBackToTheMusicFolder)
{
    const auto gone = kelvotest::freshFolder ("browser-gone");
    // The path was a real folder a moment ago, as when a drive or folder vanished between two
    // runs.
    ASSERT_TRUE (gone.deleteRecursively());

    // A deleted folder, a file, a relative path, nothing.
    const juce::String values[] = {
        gone.getFullPathName(), root.getChildFile ("Alpha.wav").getFullPathName(), "browser-root", {}
    };
    // Each value gets a new panel, since the fallback is decided at construction.
    for (const auto& value : values)
    {
        SCOPED_TRACE (value);
        settings->setValue (BrowserPanel::settingsKey, value);
        makePanel();
        EXPECT_EQ (panel->getPendingRoot(), musicFolder());
        EXPECT_EQ (panel->getPathLabel().getText(), musicFolder().getFullPathName());
        // No message, and the setting waits for the next root change.
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_EQ (settings->getValue (BrowserPanel::settingsKey), value);
    }

    // Without a settings file the music folder too.
    panel = std::make_unique<BrowserPanel> (lib.engine, *lib.service, nullptr);
    EXPECT_EQ (panel->getPendingRoot(), musicFolder());
    // With no settings object there is nothing to save to, but changing the root must still work.
    panel->setRootFolder (root);
    EXPECT_EQ (panel->getRootFolder(), root);
}

TEST_F (BrowserPanelTest, ANewRootIsSavedAndTheParentIsReachedUntilTheTopFolder)
{
    makePanel();
    showPanel();
    const auto crate = root.getChildFile ("Crate");
    showFolder (crate);
    EXPECT_EQ (panel->getPathLabel().getText(), crate.getFullPathName());
    // Read through a fresh object: the settings member would give the new value even if it had
    // never been written.
    EXPECT_EQ (openSettings()->getValue (BrowserPanel::settingsKey), crate.getFullPathName())
        << "written to disk";

    panel->goToParentFolder();
    EXPECT_EQ (panel->getRootFolder(), root);
    EXPECT_EQ (settings->getValue (BrowserPanel::settingsKey), root.getFullPathName());

    // At "/" the parent is the folder itself: nothing happens, nothing is written.
    const juce::File top ("/");
    panel->setRootFolder (top);
    // Overwrites the "/" that setRootFolder has just stored. Without the marker a needless second
    // save would write the same "/" and go unnoticed.
    settings->setValue (BrowserPanel::settingsKey, "marker");
    panel->goToParentFolder();
    EXPECT_EQ (panel->getRootFolder(), top);
    EXPECT_EQ (settings->getValue (BrowserPanel::settingsKey), "marker");
}

TEST_F (BrowserPanelTest, MovesWalkOnlyTheRootsOwnEntries)
{
    makePanel();
    showPanel();
    showFolder (root);

    struct Case
    {
        const char* start; // relative to the root; empty: nothing selected
        bool crateOpen;
        int delta;
        const char* expected;
    };
    // The root's entries have the indices 0 to 3. With no selection a step forward lands on the
    // first and a step back on the last. Otherwise the delta is added and the result kept in
    // range: "Crate" is 2, and 2 + 5 = 7 stops at 3, Delta.mp3; "Alpha.wav" is 0, and 0 - 3 stops
    // at 0. There is no wrapping round.
    const Case cases[] = {
        { "", false, 1, "Alpha.wav" },
        { "", false, -1, "Delta.mp3" },
        { "Crate", false, 5, "Delta.mp3" }, // from the second-to-last
        { "Alpha.wav", false, -3, "Alpha.wav" },
        { "Beta.wav", false, 1, "Crate" },
        { "Beta.wav", false, 0, "Beta.wav" },
        { "Crate", true, 1, "Delta.mp3" },           // never into the open folder
        { "Crate/Inner.wav", true, 1, "Alpha.wav" }, // not a root entry: as if nothing were selected
        { "Crate/Inner.wav", true, -1, "Delta.mp3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " by " + juce::String (c.delta));
        showFolder (root); // closes the folder again
        if (c.crateOpen)
            openCrate();
        // Comes after openCrate, because Inner.wav has no item in the tree until its folder is
        // open.
        select (*c.start != 0 ? root.getChildFile (c.start) : juce::File());
        panel->moveSelection (c.delta);
        const auto expected = root.getChildFile (c.expected);
        EXPECT_TRUE (waitFor ([&] { return selected() == expected; }))
            << "selected " << selected().getFullPathName();
        // A move replaces the selection; it must not extend it to a second entry.
        EXPECT_EQ (panel->getTree().getNumSelectedItems(), 1);
    }
}

TEST_F (BrowserPanelTest, OnlyAnExistingAudioFileCanBeDragged)
{
    makePanel();
    showPanel();
    showFolder (root);

    // The description is the full path of the selected file, and an empty one means that there is
    // nothing to drag. It is asked for afresh after each selection.
    auto description = [this] { return panel->getTree().getDragAndDropDescription(); };
    select (root.getChildFile ("Delta.mp3"));
    EXPECT_EQ (description(), root.getChildFile ("Delta.mp3").getFullPathName());
    select (root.getChildFile ("Crate"));
    EXPECT_EQ (description(), juce::String());
    select (root.getChildFile ("Alpha.wav"));
    EXPECT_EQ (description(), root.getChildFile ("Alpha.wav").getFullPathName());

    // A file deleted after it was listed is still shown, but is not handed out.
    ASSERT_TRUE (root.getChildFile ("Beta.wav").deleteFile());
    select (root.getChildFile ("Beta.wav"));
    EXPECT_EQ (description(), juce::String());
}

TEST_F (BrowserPanelTest, ADoubleClickLoadsIntoTheFirstDeckNeitherPlayingNorPreviewing)
{
    makePanel();
    // Limits the candidates to decks 0 and 1, although the engine has more.
    panel->setDeckCount (2);
    showPanel();
    showFolder (root);
    const auto alpha = root.getChildFile ("Alpha.wav");
    const auto beta = root.getChildFile ("Beta.wav");

    struct Case
    {
        Deck::State first, second;
        int expectedDeck; // -1: no deck gets the file
    };
    // A paused deck counts as free. In the first row deck 0 plays, so the file goes to the paused
    // deck 1; in the second deck 0 is paused and wins by order. A cue preview blocks a deck just
    // as playing does, so the last two rows leave both decks alone, and decks 2 and 3 must not be
    // used instead.
    const Case cases[] = {
        { Deck::State::Playing, Deck::State::Paused, 1 },
        { Deck::State::Paused, Deck::State::Playing, 0 },
        { Deck::State::CuePreview, Deck::State::Ready, 1 },
        { Deck::State::Playing, Deck::State::Playing, -1 },
        { Deck::State::Playing, Deck::State::CuePreview, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("states " + juce::String ((int)c.first) + ", " + juce::String ((int)c.second));
        // A load over a playing deck plays on: every case starts from empty decks.
        for (int d = 0; d < 2; ++d)
            lib.engine.getDeck (d).eject();
        render (4);
        // Both decks get Alpha so that the arrival of Beta, or its absence, can be told from the
        // file name alone.
        loadDeck (0, alpha);
        loadDeck (1, alpha);
        driveTo (0, c.first);
        driveTo (1, c.second);

        doubleClick (beta);
        if (c.expectedDeck >= 0)
        {
            EXPECT_TRUE (waitFor ([&] { return deckFile (c.expectedDeck) == beta; }));
        }
        // Needed above all for the -1 rows, where there is no arrival to wait for: a load wrongly
        // started would otherwise land after the checks.
        settle();
        // Looks at four decks, two beyond the panel's count; those must have stayed empty.
        for (int d = 0; d < 4; ++d)
        {
            if (d != c.expectedDeck)
            {
                EXPECT_EQ (deckFile (d), d < 2 ? alpha : juce::File()) << "deck " << d;
            }
        }
    }

    // A folder does not load; its double-click opens it.
    lib.engine.getDeck (0).togglePlay();
    // The last case left deck 0 playing, so its toggle pauses it. That makes it free, and if the
    // double-click below loads nothing, the reason is the folder and not a lack of decks.
    lib.engine.getDeck (1).togglePlay();
    render (4);
    doubleClick (root.getChildFile ("Crate"));
    settle();
    EXPECT_EQ (deckFile (0), alpha);
    EXPECT_EQ (deckFile (1), alpha);
}

// Names on disk that are not UTF-8 list with replacement characters; double-clicking one loads
// nothing and says why, and the files beside them still load.
TEST_F (BrowserPanelTest, NamesThatAreNotUtf8ListSafelyAndDoNotOpen)
{
    const auto hostile = kelvotest::freshFolder ("browser-hostile");
    // The names are planted as raw bytes, since a juce::File path could not carry them unchanged.
    for (const auto& name : kelvotest::hostileNames())
        ASSERT_TRUE (kelvotest::plantHostileName (hostile, name.bytes)) << name.label;
    const auto plain = writeTone (hostile.getChildFile ("Plain.wav"));

    makePanel();
    panel->setDeckCount (2);
    showPanel();
    showFolder (hostile);

    auto& list = panel->getDirectoryList();
    std::vector<juce::File> replaced;
    for (int i = 0; i < list.getNumFiles(); ++i)
    {
        const auto name = list.getFile (i).getFileName();
        // Replacing bad bytes must not produce a separator or a parent reference, either of which
        // would let an entry point outside the listed folder.
        EXPECT_FALSE (name.containsChar ('/'));
        EXPECT_NE (name, "..");
        if (name.containsChar ((juce::juce_wchar)0xfffd))
            replaced.push_back (list.getFile (i));
    }
    // Every planted name with an audio extension (all but the overlong dot dot) is listed.
    ASSERT_EQ (replaced.size(), kelvotest::hostileNames().size() - 1);

    // Both decks are empty throughout, so a load that did start would have a free deck to land in.
    for (const auto& file : replaced)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        doubleClick (file);
        settle();
        EXPECT_EQ (deckFile (0), juce::File());
        EXPECT_EQ (deckFile (1), juce::File());
        // The hint names the cause and ends with the name as listed, replacement characters
        // included, so the user can tell which entry is meant.
        EXPECT_TRUE (panel->getHintLabel().getText().contains ("kein UTF-8"));
        EXPECT_TRUE (panel->getHintLabel().getText().endsWith (file.getFileName()));
    }

    // Deck 0 is still empty after all the refusals, so the good file must land there.
    doubleClick (plain);
    EXPECT_TRUE (waitFor ([&] { return deckFile (0) == plain; }));
    settle();

    // Removed by their raw bytes: the listed names contain U+FFFD and lead to no file, so deleting
    // through juce::File would not reach them.
    for (const auto& name : kelvotest::hostileNames())
        ::unlink ((hostile.getFullPathName().toStdString() + "/" + name.bytes).c_str());
}

TEST_F (BrowserPanelTest, TheSelectionLoadsIntoAGivenDeckAndAFolderBecomesTheRoot)
{
    makePanel();
    panel->setDeckCount (2);
    showPanel();
    showFolder (root);
    const auto beta = root.getChildFile ("Beta.wav");

    select (beta);
    // Deck 2 exists in the engine but lies beyond the count of 2, and -1 is no deck at all. Both
    // calls must do nothing; settle gives a wrong load time to show itself before the check.
    panel->loadSelectedIntoDeck (2); // beyond the deck count
    panel->loadSelectedIntoDeck (-1);
    settle();
    EXPECT_EQ (deckFile (2), juce::File());
    panel->loadSelectedIntoDeck (1);
    EXPECT_TRUE (waitFor ([&] { return deckFile (1) == beta; }));

    select (root.getChildFile ("Crate"));
    // Loading into a given deck ignores a folder; only activateSelection, further down, treats one
    // as a new root.
    panel->loadSelectedIntoDeck (0);
    settle();
    EXPECT_EQ (deckFile (0), juce::File());

    // Activating the folder makes it the root; activating a file loads it like a double-click.
    panel->activateSelection();
    const auto crate = root.getChildFile ("Crate");
    waitUntilListed (crate);
    EXPECT_EQ (settings->getValue (BrowserPanel::settingsKey), crate.getFullPathName());
    // Nothing is selected in the new root, so one step forward picks its first and only entry,
    // Inner.wav.
    panel->moveSelection (1);
    const auto inner = crate.getChildFile ("Inner.wav");
    ASSERT_TRUE (waitFor ([&] { return selected() == inner; }));
    panel->activateSelection();
    // Deck 0 has stayed empty since the folder was refused, so it is the first free one; deck 1
    // holds Beta.
    EXPECT_TRUE (waitFor ([&] { return deckFile (0) == inner; }));
}

TEST_F (BrowserPanelTest, DestroyingThePanelMidScanReturnsPromptly)
{
    // The 3000 empty files are there to keep the scan busy; they are listed, never decoded.
    const auto big = kelvotest::freshFolder ("browser-big");
    for (int i = 0; i < 3000; ++i)
        big.getChildFile ("track" + juce::String (i) + ".wav").create();

    // Created before the panel, so that it is already collecting when the panel starts and stops
    // its scan.
    librarytest::LogLines log;
    makePanel();
    panel->setRootFolder (big);
    // Checked before any message loop runs. If the scan were already over, the destructor below
    // would have nothing to interrupt and the timing would prove nothing.
    ASSERT_TRUE (panel->getDirectoryList().isStillLoading());
    ASSERT_TRUE (panel->isScanThreadRunning());

    const auto start = std::chrono::steady_clock::now();
    panel.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Staying below the stop timeout means that the scan thread ended when asked and the panel did
    // not wait out the full limit.
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(),
               BrowserPanel::scanStopTimeoutMs);
    EXPECT_EQ (log.count ("Browser Scan"), 0);
}

TEST_F (BrowserPanelTest, TheTabsItSitsInTakeThePanelColours)
{
    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtTop);
    // The red here and the green below are chosen to differ from the theme, so the checks show
    // that the panel recoloured both tabs, its neighbour's included. The last argument hands this
    // component to the tabs.
    tabs.addTab ("A", juce::Colours::red, new juce::Component(), true);
    makePanel();
    // Passes false because the fixture's unique_ptr keeps owning the panel; true would have it
    // deleted twice.
    tabs.addTab ("B", juce::Colours::green, panel.get(), false);

    // The panel joins the tabs when its tab is first shown; that also lists the folder.
    EXPECT_FALSE (panel->isListed());
    tabs.setCurrentTabIndex (1);
    // The tabs were never put on the desktop, so the listing does not depend on the panel being on
    // screen.
    EXPECT_TRUE (panel->isListed());

    const auto background = theme::colour (theme::backgroundPanel);
    auto& bar = tabs.getTabbedButtonBar();
    EXPECT_EQ (bar.getTabBackgroundColour (0), background);
    EXPECT_EQ (bar.getTabBackgroundColour (1), background);
    EXPECT_EQ (tabs.findColour (juce::TabbedComponent::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (bar.findColour (juce::TabbedButtonBar::tabOutlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (bar.findColour (juce::TabbedButtonBar::frontTextColourId), theme::colour (theme::textPrimary));
    // Tabs that are not in front use the secondary text colour at alpha 0xbf, 191 of 255 or about
    // 75 percent.
    EXPECT_EQ (bar.findColour (juce::TabbedButtonBar::tabTextColourId),
               theme::colour (theme::textSecondary).withAlpha ((juce::uint8)0xbf));
    // Detaches the panel while both it and the tabs are still alive.
    tabs.clearTabs();
}

TEST_F (BrowserPanelTest, LayoutFollowsThePanelSize)
{
    makePanel();
    struct Case
    {
        int width, height;
        juce::Rectangle<int> button, path, hint, area, tree;
    };
    // At 800 x 500 a margin of 10 leaves 780 x 480. The button takes 90 x 28, and after a gap of 8
    // the path starts at 108. The remaining 790 - 108 = 682 is split in half, 341 each for path
    // and hint. The tree area starts at 10 + 28 + 8 = 46 and is 490 - 46 = 444 high; the tree sits
    // 2 inside it on each side. At 1400 half of 1282 would be 641, so the hint stops at its limit
    // of 380 and the path gets 902.
    const Case cases[] = {
        { 800,
          500,
          { 10, 10, 90, 28 },
          { 108, 10, 341, 28 },
          { 449, 10, 341, 28 },
          { 10, 46, 780, 444 },
          { 12, 48, 776, 440 } },
        // The hint stops at 380 px; the path label takes the rest.
        { 1400,
          300,
          { 10, 10, 90, 28 },
          { 108, 10, 902, 28 },
          { 1010, 10, 380, 28 },
          { 10, 46, 1380, 244 },
          { 12, 48, 1376, 240 } },
        // Narrow and low: every part shrinks to what is left, none goes negative.
        { 60,
          40,
          { 10, 10, 40, 20 },
          { 50, 10, 0, 20 },
          { 50, 10, 0, 20 },
          { 10, 30, 40, 0 },
          { 12, 32, 36, 0 } },
    };
    // One panel is resized through all the cases, so each layout must follow from the new size
    // alone and not from the one before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        panel->setSize (c.width, c.height);
        EXPECT_EQ (panel->getFolderButton().getBounds(), c.button);
        EXPECT_EQ (panel->getPathLabel().getBounds(), c.path);
        EXPECT_EQ (panel->getHintLabel().getBounds(), c.hint);
        EXPECT_EQ (panel->getTreeArea(), c.area);
        EXPECT_EQ (panel->getTree().getBounds(), c.tree);
    }
    // No file has been refused in this test, so the hint still shows its usual text.
    EXPECT_EQ (
        panel->getHintLabel().getText(),
        juce::String::fromUTF8 ("Doppelklick lädt in das erste freie Deck · Drag & Drop auf ein Deck"));
}

TEST_F (BrowserPanelTest, TheChosenFolderBecomesTheRoot)
{
    makePanel();
    showPanel();
    showFolder (root);

    panel->getFolderButton().triggerClick();
    // triggerClick only posts the click, so the dialog appears once the message loop has run.
    ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    // The test needs the framework's own dialog, whose child components it can search and press; a
    // native chooser would not be found here.
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr) << "no chooser dialog";
    EXPECT_EQ (dialog->getName(), tr ("Musikordner wählen"));

    auto* browser = kelvotest::findDescendant<juce::FileBrowserComponent> (*dialog);
    juce::Button* confirm = nullptr;
    ASSERT_NE (browser, nullptr);
    // It opens on the listed folder.
    EXPECT_EQ (browser->getRoot(), root);

    // Walks the whole dialog for the button whose caption is the browser's action verb, the same
    // mark UnopenableFileNote goes by. The search does not stop at a hit, so the last match would
    // count if there were several.
    std::function<void (juce::Component&)> findConfirm = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child);
                b != nullptr && b->getButtonText() == browser->getActionVerb())
                confirm = b;
            findConfirm (*child);
        }
    };
    findConfirm (*dialog);
    ASSERT_NE (confirm, nullptr);

    const auto crate = root.getChildFile ("Crate");
    // Moving the browser into "Crate" without picking an entry makes that folder the choice.
    browser->setRoot (crate);
    confirm->triggerClick();
    // The click is posted and the dialog's answer comes later still; this wait runs the loop until
    // the panel has taken the new root and listed it.
    waitUntilListed (crate);
    EXPECT_EQ (panel->getPathLabel().getText(), crate.getFullPathName());
    EXPECT_EQ (settings->getValue (BrowserPanel::settingsKey), crate.getFullPathName());
}

TEST_F (BrowserPanelTest, PaintsTheSurfaceAccentAndTreeFrame)
{
    makePanel();
    showPanel();
    showFolder (root);

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    // Allows a difference of 2 per channel, as blending colours in 8 bits may round differently in
    // the image than in the expected value.
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 &&
               std::abs (a.getBlue() - b.getBlue()) <= 2;
    };
    const auto surface = theme::colour (theme::backgroundPanel);
    // The accent is painted half transparent, so the expected colour is the blend: alpha 0x8c is
    // 140 of 255, about 55 percent, over the panel surface.
    const auto accent =
        surface.overlaidWith (theme::colour (theme::accentPrimary).withAlpha ((juce::uint8)0x8c));
    const auto area = panel->getTreeArea();

    // At 800 x 500 the first controls start at y = 10, so a pixel at y = 1 shows the accent at the
    // top edge with nothing over it.
    EXPECT_TRUE (near (image.getPixelAt (400, 1), accent))
        << image.getPixelAt (400, 1).toDisplayString (true);
    // x = 5 lies in the left margin, which ends at 10 where the tree area begins, so only the bare
    // surface is seen.
    EXPECT_TRUE (near (image.getPixelAt (5, 200), surface))
        << image.getPixelAt (5, 200).toDisplayString (true);
    // Below the last row the tree lets its frame show through.
    const juce::Point<int> belowRows (area.getCentreX(), area.getBottom() - 20);
    // The point is (400, 470): the area's centre is 10 + 390, its bottom 490 less 20. The four
    // rows of the root end well above it.
    EXPECT_TRUE (
        near (image.getPixelAt (belowRows.x, belowRows.y), theme::colour (theme::tableHeaderBackground)))
        << image.getPixelAt (belowRows.x, belowRows.y).toDisplayString (true);
}
