/*
 * Drives a SetCreatorPanel through its row menu, replacement picker, keyboard, buttons and closing
 * window, and checks the rows, undo depth, dialogs and library contents that result. The fixtures
 * open a library service, build the panel on it and install a hand-made set, so row order and
 * roles are known before a test acts. A menu choice travels as an id plus a row target taken
 * beforehand, which lets tests change the rows in between. Results often arrive through posted
 * messages or the library's thread, so tests run the message loop or drain the service before
 * checking. The panel has to go before the service, and a test that moves the panel into a window
 * can no longer use the fixture helpers that dereference it.
 */
#include "audio/AudioEngine.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "testing/FakeDesktop.h"
#include "testing/PeerEvents.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"
#include "ui/setcreator/ReplacementTrackDialog.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"
#include "ui/setcreator/SetCreatorWindow.h"
#include "ui/setcreator/SetMetrics.h"
#include "ui/setcreator/tests/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <thread>
#include <typeinfo>

// Gives the tests static access to panel members. It stands outside the anonymous namespace, where
// a class declared in a header can still name it. The functions that return references hand out
// the panel's own containers, so a write through them changes the panel at once, without the steps
// a user action would take.
struct SetCreatorMenusTestAccess
{
    // Assigning to this list replaces the menu's sources without asking the library. The position
    // of an entry in it matters: the row menu adds that index to a base id.
    static std::vector<LibraryDatabase::PlaylistInfo>& playlists (SetCreatorPanel& p) { return p.sources; }
    static void setEditedSet (SetCreatorPanel& p, juce::int64 id) { p.editedSetId = id; }
    static std::map<juce::int64, StoredDeckState>& cueStates (SetCreatorPanel& p) { return p.cueStates; }
    static std::map<juce::int64, juce::String>& keyOverrides (SetCreatorPanel& p) { return p.keyOverrides; }
    // Gives null when no dialog is open or when the window it pointed to has been deleted. Tests
    // therefore use it both to find the open picker and to see that it has gone.
    static juce::DialogWindow* activeDialog (SetCreatorPanel& p) { return p.activeDialog.getComponent(); }
    static bool advancedRulesOpen (const SetCreatorPanel& p) { return p.advancedRulesOpen; }
    static void savePlaylist (SetCreatorPanel& p) { p.savePlaylist(); }
};

namespace
{
using namespace librarytest;
using Access = SetCreatorMenusTestAccess;
using Id = SetCreatorPanel::RowMenuId;
using Info = LibraryDatabase::PlaylistInfo;

// Strings with bytes above 127 have to be decoded explicitly, because the plain juce::String
// constructor expects ASCII. For example, the two bytes "\xc2\xb7" become the single middle dot
// found in the window titles.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

struct MenuItem
{
    juce::String text;
    bool enabled = false, ticked = false;
};

// A popup menu flattened into maps, so a test can look up an entry by its id or a submenu by its
// title without knowing where it sits. An entry that is absent from the menu is absent from the
// map, which is how the tests check that something is not offered.
struct MenuContents
{
    juce::String header;
    std::map<int, MenuItem> items;         // by id, searched through every submenu
    std::map<juce::String, bool> submenus; // enabled, by translated title
    std::map<juce::String, std::vector<int>> submenuIds;
};

// Walks one level of the menu and calls itself for each submenu with that submenu's title as
// parent. The iterator is left non-recursive on purpose of that: descending by hand is what makes
// the title known. Everything goes into the same output, so an id used twice would keep only its
// last entry.
void collect (const juce::PopupMenu& menu, MenuContents& out, const juce::String& parent)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            out.header = item.text;
        else if (item.subMenu != nullptr)
        {
            // A submenu is recorded under its title with its own enabled state, separate from the
            // states of its entries. The branch comes before the id check, so a submenu is not
            // also listed as an item.
            out.submenus[item.text] = item.isEnabled;
            collect (*item.subMenu, out, item.text);
        }
        else if (item.itemID != 0)
        {
            // Entries with id 0, such as separators, do not reach this point. Id 0 is also what a
            // dismissed popup menu returns, so it cannot stand for a choice.
            out.items[item.itemID] = { item.text, item.isEnabled, item.isTicked };
            out.submenuIds[parent].push_back (item.itemID);
        }
    }
}

MenuContents contentsOf (const juce::PopupMenu& menu)
{
    MenuContents c;
    collect (menu, c, {});
    return c;
}

// Closes a page window that a failed assertion left open, while the library it uses still exists.
struct CloseAtEnd
{
    // Held by reference, so the destructor sees the pointer's state at the end of the scope and
    // not the one at construction. The guard has to be declared after the pointer, as then it is
    // destroyed first.
    juce::Component::SafePointer<SetCreatorWindow>& window;
    // When the test has already closed the window, the pointer is null and the delete does
    // nothing. Otherwise the window goes here, before the fixture's TearDown stops the library
    // service.
    ~CloseAtEnd() { delete window.getComponent(); }
};

// Writes half a second of a quiet sine: 22050 samples at 44100 Hz. The step of 0.05 radians per
// sample gives about 351 Hz. Tests that load or play a track need such a real file, while the
// others use paths that do not exist.
juce::File writeTone (const juce::String& name)
{
    // Initialised on the first call only, so later calls add their files beside the earlier ones.
    // Tests have to pass different names when they need different files at the same time.
    static const auto folder = kelvotest::freshFolder ("setcreator-menus");
    std::vector<float> samples (22050);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * (float)std::sin (0.05 * (double)i);
    return kelvotest::writeWav (folder.getChildFile (name), samples, 44100.0);
}

// All candidates share tempo, key and artist pattern, so tests tell them apart by id, title, path
// and length. The default of 300 seconds keeps totals easy to work out: two such tracks make ten
// minutes.
setplan::Candidate candidate (juce::int64 id, const juce::String& title, const juce::String& path,
                              double seconds = 300.0)
{
    setplan::Candidate c;
    c.id = id;
    c.title = title;
    c.artist = "Artist " + title;
    c.filePath = path;
    c.bpm = 124.0;
    c.key = "Am";
    c.durationSeconds = seconds;
    return c;
}

// Base fixture that owns a library and, once makePanel has run, a panel using it. Derived fixtures
// add an audio device or a filled library, and call this SetUp before their own work.
class SetCreatorMenusTest : public ::testing::Test
{
protected:
    // Opens the library but creates no panel, so that a test can first add tracks and lists which
    // the panel should find when it is built.
    void SetUp() override { lib.open(); }

    void TearDown() override
    {
        // The panel goes first because it uses the service. If a test has moved the panel into a
        // window, the pointer is already null and this does nothing.
        panel.reset();
        // A closed picker window goes on a posted message.
        kelvotest::runMessageLoopUntil ([] { return openPickers() == 0; }, waitMs);
        // With false and 0, jobs still waiting are dropped, while a running one is neither
        // interrupted nor waited for. The pool is reached through a static function, so it does
        // not go with the panel and could carry queued work into the next test.
        SetCreatorPanel::setPlannerPool().removeAllJobs (false, 0);
        // Comes last, when the panel and its pickers have gone and nothing of the page can send
        // the service more work.
        lib.service->stopThreads (waitMs);
    }

    // The component with the keyboard focus, by its type, for a failure's message.
    static std::string focusHolder()
    {
        auto* c = juce::Component::getCurrentlyFocusedComponent();
        // Dereferencing the pointer makes typeid report the dynamic type of the component and not
        // juce::Component. The text depends on the compiler, so it is fit for a failure message
        // but not for a comparison.
        return c == nullptr ? std::string ("nothing") : std::string (typeid (*c).name());
    }

    // Counts the DialogWindows on the desktop, including those that are closed but not yet
    // deleted. That makes it stricter than asking for the active dialog. When the page sits in its
    // own SetCreatorWindow, that window is counted too, so those tests expect 1 after the picker
    // has closed, where the others expect 0.
    static int openPickers()
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                ++n;
        return n;
    }

    // Creates the page without a set: the 0 stands where other tests pass a set's id. An assertion
    // that fails in here returns from this function only, so the calling test carries on.
    void makePanel()
    {
        panel = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 2);
        ASSERT_TRUE (drain (*lib.service)); // the source list
    }

    // Keeps the message loop running until the condition holds or the time limit passes, and tells
    // which of the two happened. Sleeping instead would not work, since the clicks and library
    // answers being waited for are delivered by this same loop.
    bool waitFor (const std::function<bool()>& condition)
    {
        return kelvotest::runMessageLoopUntil (condition, waitMs);
    }

    // A set of candidates, one row each, in this order; roles Opener .. Closing.
    void installSet (const std::vector<setplan::Candidate>& list)
    {
        // The candidates go into a shared list and the rows refer to them by index. At this point
        // index and row number agree, which ends as soon as a row is moved, removed or replaced.
        auto shared = std::make_shared<std::vector<setplan::Candidate>> (list);
        setplan::Result planned;
        // The test for the first row comes first, so a set of one is "Opener" and has no
        // "Closing". Four candidates give Opener, Peak, Peak, Closing with energy targets 0.1,
        // 0.2, 0.3 and 0.4, which makes a role or target that ends up in the wrong row visible.
        for (size_t i = 0; i < list.size(); ++i)
            planned.rows.push_back ({ (int)i,
                                      i == 0                 ? "Opener"
                                      : i + 1 == list.size() ? "Closing"
                                                             : "Peak",
                                      0.1 * (double)(i + 1) });
        double seconds = 0.0;
        for (const auto& c : list)
            seconds += c.durationSeconds;
        // The total is worked out from the given lengths: 300, 240 and 200 seconds make 740 / 60,
        // about 12.33 minutes. A later replacement has to change this figure.
        planned.totalMinutes = seconds / 60.0;
        panel->installResult (SetCandidateList (shared), planned);
    }

    // Resolves each row through its candidate index, since row order and candidate order drift
    // apart after an edit. The panel has to be owned by the fixture still; tests that gave it to a
    // window use a lambda of their own.
    std::vector<juce::int64> rowIds() const
    {
        std::vector<juce::int64> ids;
        for (const auto& r : panel->getResult().rows)
            ids.push_back (panel->getCandidates()[(size_t)r.candidateIndex].id);
        return ids;
    }

    // Reads the roles by row position, so comparing two results shows whether the roles stayed in
    // place while tracks moved.
    std::vector<juce::String> roles() const
    {
        std::vector<juce::String> out;
        for (const auto& r : panel->getResult().rows)
            out.push_back (r.role);
        return out;
    }

    // Inserts straight into the database file, because the tests need exact values for tempo, key
    // and the missing flag. Only the path has its quotes doubled, so title and key must not
    // contain an apostrophe. Genre, rating and power score are the same for each track added here.
    juce::int64 addTrack (const juce::String& title, const juce::String& path, double bpm,
                          const juce::String& key, double duration, bool missing = false)
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("INSERT INTO tracks (file_path, title, artist, bpm, key, duration, missing, genre, rating, "
                  "power_score) VALUES ('" +
                  path.replace ("'", "''") + "', '" + title + "', 'Artist " + title + "', " +
                  juce::String (bpm) + ", '" + key + "', " + juce::String (duration) + ", " +
                  juce::String (missing ? 1 : 0) + ", 'House', 4, 0.6);");
        // The highest id belongs to the row just inserted, provided that nothing else adds tracks
        // in the meantime.
        return raw.value ("SELECT max(id) FROM tracks;").getLargeIntValue();
    }

    // Creating a list reports no id here, so the list is looked up by name afterwards. Names
    // therefore have to be unique within a test; with two equal ones the last match would win.
    juce::int64 addList (const juce::String& name, int kind, const std::vector<juce::int64>& tracks)
    {
        lib.service->createPlaylist (name, kind);
        juce::int64 id = 0;
        bool answered = false;
        // The callback writes into local variables by reference, which is why the function waits
        // for the answer before it goes on to use the id.
        lib.service->listPlaylists (
            [&] (std::vector<Info> list)
            {
                for (const auto& p : list)
                    if (p.name == name)
                        id = p.id;
                answered = true;
            });
        EXPECT_TRUE (waitFor ([&] { return answered; }));
        // Tracks are sent in the order given, and that becomes the order of the list. The picker
        // test relies on it when it expects the crate's order and not an alphabetical one.
        for (auto t : tracks)
            lib.service->addTrackToPlaylist (id, t);
        EXPECT_TRUE (drain (*lib.service));
        return id;
    }

    // Returns null both when no dialog is open and when the open one holds other content. The cast
    // is needed because the mandatory and excluded track dialogs use the same slot of the panel.
    ReplacementTrackDialog* picker()
    {
        auto* window = Access::activeDialog (*panel);
        return window != nullptr ? dynamic_cast<ReplacementTrackDialog*> (window->getContentComponent())
                                 : nullptr;
    }

    // Opens the picker of a menu choice on a row and waits for it.
    ReplacementTrackDialog* openPicker (int row, int choice)
    {
        // Remembers the picker that may still be open from an earlier choice. The wait below
        // accepts only a different pointer, otherwise it would end at once with the old picker.
        auto* before = picker();
        panel->handleRowMenuResult (choice, panel->rowTarget (row));
        EXPECT_TRUE (waitFor ([&] { return picker() != nullptr && picker() != before; }));
        return picker();
    }

    // Builds an event with a click count of 2 for calling the list's double-click handler
    // directly. The position stays at the origin, as the tests pass the row number as a separate
    // argument.
    juce::MouseEvent doubleClick()
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, panel.get(), panel.get(), juce::Time(), {}, juce::Time(), 2,
                                 false);
    }

    // Declared before the panel, so that the panel is destroyed first even if TearDown has not
    // reset it.
    ServiceFixture lib;
    std::unique_ptr<SetCreatorPanel> panel;
};

// ---- row menu ------------------------------------------------------------------------------

TEST_F (SetCreatorMenusTest, RowMenuItemsFollowTheRowItsFileAndTheSources)
{
    // One panel serves the whole test: each case swaps in another source list and edited set,
    // builds the menu for one row and compares the flattened result. Nothing is clicked here, so
    // the rows stay in their installed order.
    makePanel();
    const auto present = writeTone ("present.wav");
    // The three rows differ in what their path leads to: an existing file, nothing, and a folder.
    // The folder exists on disk but must not count as a file, so its row has the same disabled
    // entries as the missing one.
    installSet ({ candidate (1, "First", present.getFullPathName()),
                  candidate (2, "Middle", "/none/gone.wav"),
                  candidate (3, "Last", present.getParentDirectory().getFullPathName()) });

    // The position in this list is what the menu ids carry, counted over all kinds together.
    // "Other set" at index 3 is expected as rowMenuSetFirst + 3, and the collection "Box" at index
    // 4 as rowMenuPlaylistFirst + 4. Sources with a count of 0 appear but are disabled.
    const std::vector<Info> allSources{ { 11, "Crate", 3, LibraryDatabase::playlistKind },
                                        { 12, "Empty crate", 0, LibraryDatabase::playlistKind },
                                        { 13, "Edited", 5, LibraryDatabase::djSetKind },
                                        { 14, "Other set", 4, LibraryDatabase::djSetKind },
                                        { 15, "Box", 2, LibraryDatabase::collectionKind },
                                        { 16, "Empty set", 0, LibraryDatabase::djSetKind } };
    const std::vector<Info> onlyEdited{ { 13, "Edited", 5, LibraryDatabase::djSetKind } };

    struct Case
    {
        const char* name;
        int row;
        std::vector<Info> sources;
        juce::int64 edited;
        bool fileExists;
        std::map<int, bool> expectEnabled; // id -> enabled; ids not named must be absent when listed below
        std::vector<int> absent;
        bool playlistsEnabled, setsEnabled;
    };
    // In the first case set 13, at index 2, is the one being edited, so it must show under neither
    // base id. In the third case the same single set is listed because no set is being edited. The
    // placeholder entries appear only where their submenu would otherwise be empty, and they are
    // disabled.
    const Case cases[] = {
        { "first row, every kind of source",
          0,
          allSources,
          13,
          true,
          { { Id::rowMenuPreview, true },
            { Id::rowMenuReveal, true },
            { Id::rowMenuMoveUp, false },
            { Id::rowMenuMoveDown, true },
            { Id::rowMenuMoveFirst, false },
            { Id::rowMenuMoveLast, true },
            { Id::rowMenuPlaylistFirst + 0, true },
            { Id::rowMenuPlaylistFirst + 1, false },
            { Id::rowMenuSetFirst + 3, true },
            { Id::rowMenuPlaylistFirst + 4, true },
            { Id::rowMenuSetFirst + 5, false } },
          { Id::rowMenuSetFirst + 2, Id::rowMenuPlaylistFirst + 2, Id::rowMenuNoPlaylist,
            Id::rowMenuNoOtherSet },
          true,
          true },
        { "middle row, missing file, only the edited set",
          1,
          onlyEdited,
          13,
          false,
          { { Id::rowMenuReveal, false },
            { Id::rowMenuMoveUp, true },
            { Id::rowMenuMoveDown, true },
            { Id::rowMenuNoPlaylist, false },
            { Id::rowMenuNoOtherSet, false } },
          { Id::rowMenuSetFirst + 0 },
          false,
          false },
        { "last row is a folder, no edited set lists every set",
          2,
          onlyEdited,
          0,
          false,
          { { Id::rowMenuReveal, false },
            { Id::rowMenuMoveUp, true },
            { Id::rowMenuMoveDown, false },
            { Id::rowMenuMoveFirst, true },
            { Id::rowMenuMoveLast, false },
            { Id::rowMenuSetFirst + 0, true },
            { Id::rowMenuNoPlaylist, false } },
          { Id::rowMenuNoOtherSet },
          false,
          true },
        { "no sources at all",
          0,
          {},
          0,
          true,
          { { Id::rowMenuNoPlaylist, false }, { Id::rowMenuNoOtherSet, false } },
          {},
          false,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Access::playlists (*panel) = c.sources;
        Access::setEditedSet (*panel, c.edited);
        const auto menu = contentsOf (panel->buildRowMenu (c.row));

        // Using the row number as a candidate index is valid only because no row has been moved or
        // replaced since the set was installed.
        EXPECT_EQ (menu.header, panel->getCandidates()[(size_t)c.row].title);
        for (const auto& [id, enabled] : c.expectEnabled)
        {
            // Stops the test before the lookup below, since at throws when the id is missing from
            // the map.
            ASSERT_TRUE (menu.items.count (id) == 1) << "id " << id;
            EXPECT_EQ (menu.items.at (id).enabled, enabled) << "id " << id;
        }
        for (int id : c.absent)
            EXPECT_EQ (menu.items.count (id), 0u) << "id " << id;

        // Four decks always, enabled with the file; the two source submenus by their entries.
        for (int d = 0; d < SetCreatorPanel::rowMenuDeckCount; ++d)
            EXPECT_EQ (menu.items.at (Id::rowMenuDeckFirst + d).text, "Deck " + juce::String (d + 1));
        EXPECT_EQ (menu.submenus.at ("In Deck laden"), c.fileExists);
        EXPECT_TRUE (menu.submenus.at ("Track ersetzen"));
        EXPECT_EQ (menu.submenus.at ("Aus Playlist"), c.playlistsEnabled);
        EXPECT_EQ (menu.submenus.at ("Aus anderer KVO-Playlist"), c.setsEnabled);
        EXPECT_TRUE (menu.items.at (Id::rowMenuFromLibrary).enabled);
        EXPECT_TRUE (menu.items.at (Id::rowMenuRemove).enabled);

        // Sources keep their list index in the id and show their own names.
        for (size_t i = 0; i < c.sources.size(); ++i)
            for (int base : { (int)Id::rowMenuPlaylistFirst, (int)Id::rowMenuSetFirst })
                if (menu.items.count (base + (int)i) == 1)
                    EXPECT_EQ (menu.items.at (base + (int)i).text, c.sources[i].name);

        // Nine roles, only the row's own ticked.
        const auto role = panel->getResult().rows[(size_t)c.row].role;
        // The role's index in roleNames is added to the base id, so the order of that list decides
        // what a menu choice means. The choices tested further down use the same sum, with 6
        // giving "Anthem" and 5 giving "Peak".
        for (size_t r = 0; r < setcreator::roleNames.size(); ++r)
        {
            const auto& item = menu.items.at (Id::rowMenuRoleFirst + (int)r);
            EXPECT_TRUE (item.enabled);
            EXPECT_EQ (item.ticked, role == setcreator::roleNames[r]) << setcreator::roleNames[r];
        }
    }

    // A single row cannot move; a row outside the set has no menu.
    installSet ({ candidate (1, "Only", "/none/only.wav") });
    const auto single = contentsOf (panel->buildRowMenu (0));
    for (int id : { Id::rowMenuMoveUp, Id::rowMenuMoveDown, Id::rowMenuMoveFirst, Id::rowMenuMoveLast })
        EXPECT_FALSE (single.items.at (id).enabled) << id;
    // With one row installed, 1 is the first index past the end and -1 lies before the start. Both
    // must give an empty menu, without the row being looked up.
    EXPECT_EQ (panel->buildRowMenu (1).getNumItems(), 0);
    EXPECT_EQ (panel->buildRowMenu (-1).getNumItems(), 0);
}

// Needs no fixture, as rowMenuArea is static and works only on the button, the position and the
// width. The returned rectangle is where the menu opens; an empty one means that the click just
// selects the row.
TEST (SetCreatorRowClicks, RightClicksAndTheGlyphOpenTheMenuOtherClicksOnlySelect)
{
    struct Case
    {
        const char* name;
        bool right;
        juce::Point<int> at;
        int width;
        juce::Rectangle<int> area;
    };
    // For a row 900 wide the glyph's box starts at 900 - 38 = 862. A click at x 870 and y 12 gives
    // top 12 - 10 = 2, while y 4 would give -6 and is held at 0. On a row only 20 wide, 20 - 38 is
    // negative and the left edge is held at 0 as well. A right click gives a single pixel at the
    // pointer.
    const Case cases[] = {
        { "right click anywhere", true, { 100, 12 }, 900, { 100, 12, 1, 1 } },
        { "left click 40 px from the end", false, { 860, 12 }, 900, {} },
        { "left click 30 px from the end", false, { 870, 12 }, 900, { 862, 2, 30, 28 } },
        { "left click at the top of the glyph", false, { 890, 4 }, 900, { 862, 0, 30, 28 } },
        { "left click on a row narrower than the glyph", false, { 5, 20 }, 20, { 0, 10, 30, 28 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SetCreatorPanel::rowMenuArea (c.right, c.at, c.width), c.area) << c.name;
}

// The first part runs a table of choices on a freshly installed set and compares rows, roles and
// undo depth. The second part takes a target, changes the rows and only then sends choices, which
// must all be ignored because the row no longer holds the track the target was taken for.
TEST_F (SetCreatorMenusTest, RowMenuChoicesActOnlyWhileTheRowHoldsItsTrack)
{
    makePanel();
    Access::playlists (*panel) = { { 11, "Crate", 3, LibraryDatabase::playlistKind } };

    struct Case
    {
        const char* name;
        int row;
        int choice;
        std::vector<juce::int64> ids;   // afterwards
        std::vector<const char*> roles; // afterwards, empty: unchanged
        int undoSteps;
    };
    // Row 2 holds track 3, so "up" swaps it with track 2 and gives 1, 3, 2, 4. Choosing the role
    // that a row already has still adds one undo step, whereas a move that is impossible, a
    // dismissed menu, a placeholder and an unknown id add none.
    const Case cases[] = {
        { "up", 2, Id::rowMenuMoveUp, { 1, 3, 2, 4 }, {}, 1 },
        { "down", 1, Id::rowMenuMoveDown, { 1, 3, 2, 4 }, {}, 1 },
        { "to the start", 2, Id::rowMenuMoveFirst, { 3, 1, 2, 4 }, {}, 1 },
        { "to the end", 0, Id::rowMenuMoveLast, { 2, 3, 4, 1 }, {}, 1 },
        { "first row cannot go up", 0, Id::rowMenuMoveUp, { 1, 2, 3, 4 }, {}, 0 },
        { "remove", 1, Id::rowMenuRemove, { 1, 3, 4 }, {}, 1 },
        { "role Anthem",
          1,
          Id::rowMenuRoleFirst + 6,
          { 1, 2, 3, 4 },
          { "Opener", "Anthem", "Peak", "Closing" },
          1 },
        { "the role it has",
          2,
          Id::rowMenuRoleFirst + 5,
          { 1, 2, 3, 4 },
          { "Opener", "Peak", "Peak", "Closing" },
          1 },
        { "dismissed", 1, 0, { 1, 2, 3, 4 }, {}, 0 },
        { "placeholder 900", 1, Id::rowMenuNoPlaylist, { 1, 2, 3, 4 }, {}, 0 },
        { "placeholder 901", 1, Id::rowMenuNoOtherSet, { 1, 2, 3, 4 }, {}, 0 },
        { "unknown id", 1, 555, { 1, 2, 3, 4 }, {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        installSet ({ candidate (1, "A", "/none/a.wav"), candidate (2, "B", "/none/b.wav"),
                      candidate (3, "C", "/none/c.wav"), candidate (4, "D", "/none/d.wav") });
        const auto rolesBefore = roles();
        // The depth is taken after the set is installed and compared relatively, since the same
        // panel and its history serve all the cases.
        const auto depth = panel->getUndoDepth();
        panel->handleRowMenuResult (c.choice, panel->rowTarget (c.row));
        EXPECT_EQ (rowIds(), c.ids);
        EXPECT_EQ (panel->getUndoDepth(), depth + (size_t)c.undoSteps);
        if (c.roles.empty())
        {
            // After a move the list of roles must read as before: tracks change places, but the
            // roles stay with the positions. Track 3 moved to the start becomes the "Opener".
            // Removing is left out because the list gets one entry shorter.
            if (c.choice != Id::rowMenuRemove)
                EXPECT_EQ (roles(), rolesBefore);
        }
        else
        {
            std::vector<juce::String> expected (c.roles.begin(), c.roles.end());
            EXPECT_EQ (roles(), expected);
            EXPECT_EQ (panel->getStatusText(), "Set manuell angepasst");
            panel->undo();
            EXPECT_EQ (roles(), rolesBefore);
        }
    }

    // A choice that arrives after the row changed track does nothing: moved, removed, regenerated, undone.
    const std::function<void()> changes[] = {
        [this] { panel->moveRow (1, 3); },
        [this] { panel->removeRow (0); },
        [this]
        {
            installSet ({ candidate (9, "New", "/none/n.wav"), candidate (8, "Other", "/none/o.wav"),
                          candidate (7, "Third", "/none/t.wav") });
        },
        [this]
        {
            panel->undo(); // back to before the remove below
        },
    };
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        SCOPED_TRACE ("stale choice " + std::to_string (i));
        installSet ({ candidate (1, "A", "/none/a.wav"), candidate (2, "B", "/none/b.wav"),
                      candidate (3, "C", "/none/c.wav"), candidate (4, "D", "/none/d.wav") });
        if (i == 3)
            panel->removeRow (0); // row 1 now holds C; the undo brings B back
        // Taken before the change, as a menu does when it opens. Row 1 holds track B here, or C in
        // the last case; afterwards it holds C after the move and the removal, 8 in the new set,
        // and B after the undo. The row number is still valid in each case, so only the track
        // tells that the target is stale.
        const auto target = panel->rowTarget (1);
        changes[i]();
        const auto ids = rowIds();
        const auto rolesNow = roles();
        const auto depth = panel->getUndoDepth();
        // The casts give the braced list one element type: the plain enum values and the sum with
        // 7, which is already an int, would not agree otherwise.
        for (int choice : { (int)Id::rowMenuMoveUp, (int)Id::rowMenuRemove, Id::rowMenuRoleFirst + 7,
                            (int)Id::rowMenuFromLibrary })
            panel->handleRowMenuResult (choice, target);
        // Choosing from the library may involve an answer that comes later. Draining first makes
        // sure that the missing dialog below is a refusal and not merely a delay.
        ASSERT_TRUE (drain (*lib.service));
        EXPECT_EQ (rowIds(), ids);
        EXPECT_EQ (roles(), rolesNow);
        EXPECT_EQ (panel->getUndoDepth(), depth);
        EXPECT_EQ (Access::activeDialog (*panel), nullptr);
    }
}

// The page's window as the library opens it: on the screen with its close button, and closed by
// Escape or that button only after the user agreed to drop a set that was never saved.
TEST_F (SetCreatorMenusTest, TheWindowFitsTheScreenAndAsksBeforeAnUnsavedSetGoes)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    const auto alert = []
    { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };
    // Finds the button by its text and posts a click to it. The click is handled by the message
    // loop, so the caller has to wait for the alert to go. A failed assertion in here leaves only
    // this lambda.
    const auto answer = [&] (const juce::String& text)
    {
        auto* window = alert();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Ungespeichert");
        for (auto* child : window->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            {
                b->triggerClick();
                return;
            }
        FAIL() << "no button " << text;
    };
    // Sends the key through the window's peer, the way the window system does, so that it travels
    // through the focused component and its parents and does not call one handler directly.
    const auto escape = [] (juce::Component& window)
    { window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)); };

    // A set loaded and left alone goes at once.
    const auto a = addTrack ("Alpha", "/music/alpha.wav", 124.0, "Am", 300.0);
    const auto b = addTrack ("Bravo", "/music/bravo.wav", 125.0, "C", 240.0);
    const auto set = addList ("Friday", LibraryDatabase::djSetKind, { a, b });
    {
        auto page = std::make_unique<SetCreatorPanel> (*lib.service, set, juce::String(), 2);
        // The window takes ownership of the page in the next statement, so a plain pointer is kept
        // for reading its state. It is valid only as long as the window exists and must not be
        // used after the close.
        auto* shown = page.get();
        juce::Component::SafePointer<SetCreatorWindow> window (
            SetCreatorWindow::open (std::move (page), area));
        const CloseAtEnd closeAtEnd{ window };
        ASSERT_TRUE (waitFor ([&] { return shown->getResult().rows.size() == 2 && window->isShowing(); }));
        EXPECT_FALSE (shown->hasUnsavedChanges());
        escape (*window);
        ASSERT_TRUE (waitFor ([&] { return window == nullptr; }));
        EXPECT_EQ (alert(), nullptr);
    }

    makePanel();
    // The set was installed by hand and not loaded from the library, so the page regards it as
    // unsaved. That is the condition for the question on closing.
    installSet ({ candidate (1, "First", "/none/first.wav"), candidate (2, "Second", "/none/second.wav") });
    ASSERT_TRUE (panel->hasUnsavedChanges());
    // Read while the fixture still owns the panel. Two lines on it is moved away, and rowIds would
    // dereference a null pointer.
    const auto ids = rowIds();
    auto* shown = panel.get();
    juce::Component::SafePointer<SetCreatorWindow> window (SetCreatorWindow::open (std::move (panel), area));
    const CloseAtEnd closeAtEnd{ window };
    ASSERT_TRUE (waitFor ([&] { return window != nullptr && window->isShowing(); }));
    EXPECT_TRUE (area.contains (window->getScreenBounds())) << window->getScreenBounds().toString();
    // The window is as wide as the screen's usable area, but not wider than its maximum: a smaller
    // area wins, a larger one is capped.
    EXPECT_EQ (window->getScreenBounds().getWidth(),
               juce::jmin (area.getWidth(), SetCreatorWindow::maxWidth));
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    auto* close = window->getCloseButton();
    ASSERT_NE (close, nullptr);
    EXPECT_TRUE (close->isShowing());
    EXPECT_TRUE (area.contains (close->getScreenBounds()));
    EXPECT_TRUE (window->isCurrentlyModal());

    // Escape asks; keeping the set leaves window and rows as they were.
    escape (*window);
    ASSERT_TRUE (waitFor ([&] { return alert() != nullptr; }));
    answer ("Abbrechen");
    ASSERT_TRUE (waitFor ([&] { return alert() == nullptr; }));
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (shown->getResult().rows.size(), ids.size());

    // The close button, clicked with the mouse, asks the same; dropping the set closes the window.
    kelvotest::PeerMouse mouse;
    // With the title bar drawn by the framework, the close button is a component and can take a
    // mouse click of its own. After "Verwerfen" the window deletes the page, so the plain pointer
    // to it is not read again.
    mouse.click (*close, close->getLocalBounds().getCentre());
    ASSERT_TRUE (waitFor ([&] { return alert() != nullptr; }));
    ASSERT_NE (window, nullptr);
    answer ("Verwerfen");
    ASSERT_TRUE (waitFor ([&] { return window == nullptr && alert() == nullptr; }));
}

// Which deck's waveform look the preview takes is no part of the set: on a saved set, choosing
// another deck (and undoing it) leaves the set saved, so closing asks nothing. An edit of the set
// makes it unsaved, and undoing that edit makes it saved again.
TEST_F (SetCreatorMenusTest, TheDeckViewChoiceLeavesASavedSetSaved)
{
    const auto a = addTrack ("Alpha", "/music/alpha.wav", 124.0, "Am", 300.0);
    const auto b = addTrack ("Bravo", "/music/bravo.wav", 125.0, "C", 240.0);
    const auto set = addList ("Friday", LibraryDatabase::djSetKind, { a, b });
    // A page of its own and not the fixture's, because it has to load an existing set and be told
    // of four decks. As a local object it is destroyed before TearDown stops the service.
    SetCreatorPanel page (*lib.service, set, juce::String(), 4);
    page.setSize (1600, 1000);
    ASSERT_TRUE (waitFor ([&] { return page.getResult().rows.size() == 2; }));
    ASSERT_TRUE (drain (*lib.service)); // the set's track states
    ASSERT_FALSE (page.hasUnsavedChanges());
    const auto sync = juce::sendNotificationSync;

    // Synchronous notification runs the box's handler before the call returns, so the checks can
    // follow without running the message loop. The undo button's click is posted instead, which is
    // why a wait follows it.
    page.deckViewBox.setSelectedId (3, sync);
    EXPECT_EQ (page.deckViewBox.getSelectedId(), 3);
    EXPECT_FALSE (page.hasUnsavedChanges());
    page.undoButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return page.deckViewBox.getSelectedId() == 1; }));
    EXPECT_FALSE (page.hasUnsavedChanges());

    // The role box acts on the selected row, so the selection has to come first.
    page.rowsList.selectRow (1);
    ASSERT_TRUE (drain (*lib.service));
    // Combo box ids start at 1, since 0 means that nothing is selected. Id 7 is therefore the role
    // with index 6, the same "Anthem" that the row menu reaches with rowMenuRoleFirst + 6.
    page.roleBox.setSelectedId (7, sync);
    ASSERT_EQ (page.getResult().rows[1].role, "Anthem");
    EXPECT_TRUE (page.hasUnsavedChanges());
    page.deckViewBox.setSelectedId (2, sync);
    EXPECT_TRUE (page.hasUnsavedChanges());
    // Undo runs backwards, so the later deck view choice has to be taken back before the role.
    // Both clicks are only posted here, and the wait ends when the second has changed the role
    // back.
    page.undoButton.triggerClick(); // the deck view
    page.undoButton.triggerClick(); // the role
    ASSERT_TRUE (waitFor ([&] { return page.getResult().rows[1].role != "Anthem"; }));
    EXPECT_FALSE (page.hasUnsavedChanges());
    page.redoButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return page.getResult().rows[1].role == "Anthem"; }));
    EXPECT_TRUE (page.hasUnsavedChanges());
}

// The header's undo, redo, mode, help and rules buttons are hidden in the page's layout: their
// keyboard shortcuts reach them in the open window, typed as the window system sends keys.
TEST_F (SetCreatorMenusTest, KeyboardShortcutsReachUndoRedoModesHelpAndRules)
{
    makePanel();
    installSet ({ candidate (1, "First", "/none/first.wav"), candidate (2, "Second", "/none/second.wav"),
                  candidate (3, "Third", "/none/third.wav") });
    const auto generated = rowIds();
    auto* page = panel.get();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    juce::Component::SafePointer<SetCreatorWindow> window (
        SetCreatorWindow::open (std::move (panel), display->userArea));
    const CloseAtEnd closeAtEnd{ window };
    ASSERT_TRUE (waitFor ([&] { return window != nullptr && window->isShowing(); }));
    ASSERT_FALSE (page->undoButton.isVisible()) << "hidden in this layout";
    // Does the work of rowIds through the plain pointer, because the fixture's own panel pointer
    // is null once the window owns the page.
    const auto ids = [page]
    {
        std::vector<juce::int64> out;
        for (const auto& r : page->getResult().rows)
            out.push_back (page->getCandidates()[(size_t)r.candidateIndex].id);
        return out;
    };
    // Sends the key to the window's peer and then runs the loop briefly, so that a shortcut which
    // ends in a posted button click has taken effect before the next check.
    const auto type = [&] (int key, juce::ModifierKeys mods)
    {
        window->getPeer()->handleKeyPress (juce::KeyPress (key, mods, 0));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };
    const auto ctrl = juce::ModifierKeys::ctrlModifier;

    // Gives undo something to take back: the first track goes to the end, so the order becomes
    // Second, Third, First.
    page->moveRow (0, 2);
    const auto moved = ids();
    ASSERT_NE (moved, generated);
    type ('z', ctrl);
    EXPECT_EQ (ids(), generated);
    type ('y', ctrl);
    EXPECT_EQ (ids(), moved);
    // Takes the move back once more, so that the redo with Shift has a step to restore. Without it
    // the final check would pass even if that shortcut did nothing.
    type ('z', ctrl);
    type ('z', juce::ModifierKeys (ctrl | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (ids(), moved);

    type ('1', ctrl);
    EXPECT_FALSE (page->isProfiMode());
    type ('2', ctrl);
    EXPECT_TRUE (page->isProfiMode());
    type (',', ctrl);
    EXPECT_TRUE (Access::advancedRulesOpen (*page));

    type (juce::KeyPress::F1Key, {});
    ASSERT_TRUE (waitFor (
        [] {
            return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) !=
                   nullptr;
        }));
    // The preceding wait has proved that the modal component is an alert, so the cast cannot give
    // null here. The alert is ended directly, and the test then waits until the page's window is
    // the modal one again.
    dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())->exitModalState (0);
    ASSERT_TRUE (
        waitFor ([&] { return juce::Component::getCurrentlyModalComponent() == window.getComponent(); }));
}

TEST_F (SetCreatorMenusTest, RevealOpensTheTrackFolderAndNothingForAMissingFile)
{
    kelvotest::FakeFileManager fileManager (kelvotest::freshFolder ("setcreator-reveal"));
    makePanel();
    const auto present = writeTone ("reveal me.wav");
    installSet (
        { candidate (1, "Gone", "/none/gone.wav"), candidate (2, "Here", present.getFullPathName()) });

    // The missing file comes first. Had it led to a call, that call would be counted below
    // together with the one for the existing file, and the count would be 2.
    panel->handleRowMenuResult (Id::rowMenuReveal, panel->rowTarget (0));
    panel->handleRowMenuResult (Id::rowMenuReveal, panel->rowTarget (1));
    const auto args = fileManager.waitForCall();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], present.getParentDirectory().getFullPathName());
    EXPECT_EQ (fileManager.records.getNumberOfChildFiles (juce::File::findFiles, "call-*"), 1);
}

// ---- deck loads ----------------------------------------------------------------------------

class SetCreatorDeckLoadTest : public SetCreatorMenusTest
{
protected:
    // Runs the base SetUp first because the device is opened through the library's engine. Without
    // a device no audio would be processed, and a deck could not be seen to play.
    void SetUp() override
    {
        SetCreatorMenusTest::SetUp();
        device = kelvotest::openTestDevice (lib.engine.getDeviceManager(), { 2, 256, 44100.0 });
        ASSERT_NE (device, nullptr);
    }

    // Processes the blocks on a thread of their own, as a sound card would call from outside the
    // message thread, and joins it. The call therefore returns only when the audio has been
    // rendered, which keeps the tests deterministic.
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

    // Decks are numbered from 0 here, while the user sees them from 1: index 1 is "Deck 2". An
    // empty deck gives an empty File, which compares equal to juce::File().
    juce::File deckFile (int deck)
    {
        auto t = lib.engine.getDeck (deck).getCurrentTrack();
        return t != nullptr ? t->file : juce::File();
    }

    // Waits for both the file and the end of loading. The file alone could match while the deck is
    // still in the Loading state, and starting playback then would come too early.
    bool waitForDeck (int deck, const juce::File& file)
    {
        return waitFor (
            [&] {
                return deckFile (deck) == file &&
                       lib.engine.getDeck (deck).getState() != Deck::State::Loading;
            });
    }

    static juce::AlertWindow* alert()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    // Clicks the button with this text and also waits until the alert has gone, so the caller can
    // check straight away what the answer caused. It fails if no alert is open or the text is not
    // found.
    void answer (const juce::String& buttonText)
    {
        auto* window = alert();
        ASSERT_NE (window, nullptr);
        for (auto* child : window->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child);
                b != nullptr && b->getButtonText() == buttonText)
            {
                b->triggerClick();
                ASSERT_TRUE (waitFor ([] { return alert() == nullptr; }));
                return;
            }
        FAIL() << "no button " << buttonText;
    }

    // Toggles, so the deck must be stopped when this is called. A few rendered blocks follow
    // before the state is checked, as playback depends on audio being processed.
    void play (int deck)
    {
        lib.engine.getDeck (deck).togglePlay();
        render (4);
        ASSERT_EQ (lib.engine.getDeck (deck).getState(), Deck::State::Playing);
    }

    kelvotest::TestAudioDevice* device = nullptr;
};

TEST_F (SetCreatorDeckLoadTest, DeckItemsLoadAndAskFirstWhenTheDeckIsPlaying)
{
    makePanel();
    const auto a = writeTone ("deck a.wav"), b = writeTone ("deck b.wav");
    installSet ({ candidate (1, "A", a.getFullPathName()), candidate (2, "B", b.getFullPathName()),
                  candidate (3, "Gone", "/none/gone.wav") });

    // A missing file loads nothing; an idle deck loads at once, into the deck the item names.
    panel->handleRowMenuResult (Id::rowMenuDeckFirst + 1, panel->rowTarget (2));
    // Nothing visible happens for a missing file, so there is no event to wait for. Draining the
    // service gives a load that was started by mistake the time to show up.
    ASSERT_TRUE (drain (*lib.service));
    EXPECT_EQ (deckFile (1), juce::File());
    panel->handleRowMenuResult (Id::rowMenuDeckFirst + 1, panel->rowTarget (0));
    ASSERT_TRUE (waitForDeck (1, a));
    EXPECT_EQ (alert(), nullptr);
    EXPECT_EQ (deckFile (0), juce::File());
    play (1);

    // A playing deck asks; "Nein" keeps the track on air.
    panel->handleRowMenuResult (Id::rowMenuDeckFirst + 1, panel->rowTarget (1));
    ASSERT_TRUE (waitFor ([] { return alert() != nullptr; }));
    EXPECT_EQ (alert()->getName(), "Deck 2 spielt gerade");
    answer ("Nein");
    ASSERT_TRUE (drain (*lib.service));
    EXPECT_EQ (deckFile (1), a);

    // "Ja" after the row moved away loads nothing.
    panel->handleRowMenuResult (Id::rowMenuDeckFirst + 1, panel->rowTarget (1));
    ASSERT_TRUE (waitFor ([] { return alert() != nullptr; }));
    // Changes the row while the question is still open, so the target held by the alert is stale
    // when "Ja" arrives. Track B moves to row 0 and A to row 1, and the calls below use that new
    // order.
    panel->moveRow (1, 0);
    answer ("Ja");
    ASSERT_TRUE (drain (*lib.service));
    EXPECT_EQ (deckFile (1), a);

    // "Ja" loads; a double click asks the same for deck 1.
    panel->handleRowMenuResult (Id::rowMenuDeckFirst + 1, panel->rowTarget (0));
    ASSERT_TRUE (waitFor ([] { return alert() != nullptr; }));
    answer ("Ja");
    ASSERT_TRUE (waitForDeck (1, b));

    // Row 1 holds A now. Deck 1 is idle, so the double click loads at once without a question;
    // only after it has been started does the next double click ask.
    panel->listBoxItemDoubleClicked (1, doubleClick());
    ASSERT_TRUE (waitForDeck (0, a));
    play (0);
    panel->listBoxItemDoubleClicked (0, doubleClick());
    ASSERT_TRUE (waitFor ([] { return alert() != nullptr; }));
    EXPECT_EQ (alert()->getName(), "Deck 1 spielt gerade");
    answer ("Ja");
    ASSERT_TRUE (waitForDeck (0, b));
}

// ---- replacement ---------------------------------------------------------------------------

class SetCreatorReplacementTest : public SetCreatorMenusTest
{
protected:
    // Fills the library before the panel is made, because the panel reads its list of sources as
    // it starts. The three rows of the set use real track ids, so the page can look up what the
    // library stores for them.
    void SetUp() override
    {
        SetCreatorMenusTest::SetUp();
        first = addTrack ("Alpha", "/music/alpha.wav", 124.0, "Am", 300.0);
        second = addTrack ("Bravo", "/music/bravo.wav", 125.0, "C", 240.0);
        third = addTrack ("Charlie", "/music/charlie.wav", 126.0, "G", 200.0);
        zulu = addTrack ("Zulu", "/music/zulu.wav", 128.0, "Em", 180.0);
        yankee = addTrack ("yankee", "/music/yankee.wav", 121.0, "F", 210.0);
        // This track has no tempo and no key, and the next one is marked as missing. Both are in
        // the crate as well, so the picker has something to leave out in the library and in a
        // playlist.
        unanalysed = addTrack ("Echo", "/music/echo.wav", 0.0, "", 200.0);
        missing = addTrack ("Foxtrot", "/music/foxtrot.wav", 122.0, "Dm", 200.0, true);
        // Zulu stands before yankee on purpose of the order check: sorted by title they would come
        // the other way round. Both lists hold the same two usable tracks, so only the kind of
        // source decides whether cues and key are taken over.
        crate = addList ("Crate", LibraryDatabase::playlistKind, { zulu, unanalysed, yankee, missing });
        otherSet = addList ("Other set", LibraryDatabase::djSetKind, { zulu, yankee });

        StoredDeckState stored;
        stored.cuePosition = 12.5;
        stored.hotCuePositions[2] = 40.0;
        // The two states share their cues but differ in the key. Zulu has an empty key that is
        // marked as stored, which is not the same as having none: it must override the library's
        // "Em" with an empty text. Yankee has a stored "5A".
        KvoPlaylistTrackState zuluState, yankeeState;
        zuluState.trackId = zulu;
        zuluState.state = stored;
        zuluState.hasState = true;
        zuluState.keyOverride = "";
        zuluState.hasKeyOverride = true;
        yankeeState.trackId = yankee;
        yankeeState.state = stored;
        yankeeState.hasState = true;
        yankeeState.keyOverride = "5A";
        yankeeState.hasKeyOverride = true;
        // Set from the library's answer, so a save that failed leaves it false and lets the wait
        // below run out.
        bool saved = false;
        lib.service->saveKvoPlaylistTrackStates (otherSet, { zuluState, yankeeState },
                                                 [&] (bool ok) { saved = ok; });
        ASSERT_TRUE (waitFor ([&] { return saved; }));

        makePanel();
        ASSERT_TRUE (waitFor ([this] { return Access::playlists (*panel).size() == 2; }));
        installSet ({ candidate (first, "Alpha", "/music/alpha.wav", 300.0),
                      candidate (second, "Bravo", "/music/bravo.wav", 240.0),
                      candidate (third, "Charlie", "/music/charlie.wav", 200.0) });
    }

    // Turns a list's id into its position among the panel's sources, which is what the menu ids
    // are built from. It gives -1 when the panel does not know the list, and the cue pane test
    // uses that to wait for new ones.
    int sourceIndex (juce::int64 id)
    {
        const auto& list = Access::playlists (*panel);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id)
                return (int)i;
        return -1;
    }

    // The visible entries are indices into the full track list, in display order, so the result
    // shows filtering and sorting at once. With no picker open it is empty.
    std::vector<juce::String> offeredTitles()
    {
        std::vector<juce::String> titles;
        if (auto* d = picker())
            for (int i : d->getVisible())
                titles.push_back (d->getTracks()[(size_t)i].title);
        return titles;
    }

    // Chooses the offered track with this title and waits until the window has gone.
    void choose (const juce::String& title)
    {
        // The title has to leave exactly one row in the filtered list, as row 0 is then selected
        // blindly. After the click the function waits for the window to be deleted, not just
        // closed, so that a following openPicker starts clean.
        auto* d = picker();
        ASSERT_NE (d, nullptr);
        d->searchBox.setText (title, true); // filters on a posted message
        ASSERT_TRUE (waitFor ([d] { return d->getNumRows() == 1; })) << title;
        d->list.selectRow (0);
        ASSERT_TRUE (d->replaceButton.isEnabled());
        d->replaceButton.triggerClick();
        ASSERT_TRUE (
            waitFor ([this] { return Access::activeDialog (*panel) == nullptr && openPickers() == 0; }));
    }

    juce::int64 first = 0, second = 0, third = 0, zulu = 0, yankee = 0, unanalysed = 0, missing = 0;
    juce::int64 crate = 0, otherSet = 0;
};

// Opens the picker for one source after another without closing it in between, so the test also
// shows that a new picker takes the place of the old. The title list has "yankee" before "Zulu",
// which means that sorting ignores case; the two lists keep their own order.
TEST_F (SetCreatorReplacementTest, ThePickerOffersUsableTracksOfItsSourceInItsOrder)
{
    struct Case
    {
        const char* name;
        int choice;
        juce::String window;
        std::vector<const char*> titles;
    };
    const Case cases[] = {
        { "library, by title",
          Id::rowMenuFromLibrary,
          u8 ("Track ersetzen  \xc2\xb7  Bibliothek"),
          { "Alpha", "Bravo", "Charlie", "yankee", "Zulu" } },
        { "playlist, in its order",
          Id::rowMenuPlaylistFirst + sourceIndex (crate),
          u8 ("Track ersetzen  \xc2\xb7  Crate"),
          { "Zulu", "yankee" } },
        { "another set",
          Id::rowMenuSetFirst + sourceIndex (otherSet),
          u8 ("Track ersetzen  \xc2\xb7  Other set"),
          { "Zulu", "yankee" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* d = openPicker (1, c.choice);
        ASSERT_NE (d, nullptr);
        auto* window = Access::activeDialog (*panel);
        EXPECT_EQ (window->getName(), c.window);
        EXPECT_FALSE (window->isUsingNativeTitleBar());
        EXPECT_TRUE (window->isCurrentlyModal());
        ASSERT_NE (window->getConstrainer(), nullptr);
        EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 480);
        EXPECT_EQ (window->getConstrainer()->getMinimumHeight(), 430);
        EXPECT_EQ (window->getConstrainer()->getMaximumWidth(), 1100);
        EXPECT_EQ (window->getConstrainer()->getMaximumHeight(), 1500);

        EXPECT_EQ (offeredTitles(), std::vector<juce::String> (c.titles.begin(), c.titles.end()));
        EXPECT_TRUE (waitFor ([] { return openPickers() == 1; })); // the previous picker went
    }

    // The window's close button and Escape close it without a choice.
    for (const bool escape : { false, true })
    {
        SCOPED_TRACE (escape ? "escape" : "close button");
        ASSERT_NE (openPicker (1, Id::rowMenuFromLibrary), nullptr);
        const auto ids = rowIds();
        auto* window = Access::activeDialog (*panel);
        // Calls the virtual function through the base class; the window's own override is what
        // runs.
        if (escape)
            static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            window->closeButtonPressed();
        ASSERT_TRUE (
            waitFor ([this] { return Access::activeDialog (*panel) == nullptr && openPickers() == 0; }));
        EXPECT_EQ (rowIds(), ids);
    }
}

// The page runs in a modal window, as the library opens it: the picker takes clicks and keys,
// its search field has the focus as it opens, Escape closes only the picker, and a track found
// by typing and chosen with the mouse replaces the row.
TEST_F (SetCreatorReplacementTest, ThePickerOverTheModalPageTakesTheMouseAndEscapeClosesOnlyIt)
{
    // The panel is only lent to this window, so the fixture still owns it and helpers such as
    // picker and rowIds go on working. Entering the modal state repeats the situation in the
    // program, where the picker has to open above a window that is already modal.
    juce::DocumentWindow page ("Set Creator", juce::Colours::black, juce::DocumentWindow::closeButton);
    page.setContentNonOwned (panel.get(), false);
    page.setBounds (0, 0, 1400, 900);
    page.addToDesktop();
    page.setVisible (true);
    page.enterModalState (true);
    struct Leave
    {
        juce::DocumentWindow& w;
        ~Leave()
        {
            // Runs before the window is destroyed, as the guard is declared after it. Taking the
            // panel out of the window first leaves no link between them when the fixture later
            // deletes the panel.
            w.exitModalState (0);
            w.clearContentComponent();
        }
    } leave{ page };

    kelvotest::PeerMouse mouse;
    // Escape goes first because it leaves the set unchanged; the second round then replaces a row
    // of the same set.
    for (const bool escape : { true, false })
    {
        SCOPED_TRACE (escape ? "escape" : "pick");
        auto* d = openPicker (1, Id::rowMenuFromLibrary);
        ASSERT_NE (d, nullptr);
        auto* window = Access::activeDialog (*panel);
        ASSERT_TRUE (waitFor ([window] { return window->isShowing() && window->getPeer() != nullptr; }));
        // The picker became modal after the page, so it is on top and takes input. If the page
        // were in front, clicks and keys for the picker would be swallowed.
        EXPECT_FALSE (d->isCurrentlyBlockedByAnotherModalComponent());
        if (escape)
        {
            // The key goes to the window that has the focus, as the window system sends it.
            window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            ASSERT_TRUE (
                waitFor ([this] { return Access::activeDialog (*panel) == nullptr && openPickers() == 0; }));
            // The argument false asks whether the page is anywhere among the modal components, and
            // not only whether it is the topmost.
            EXPECT_TRUE (page.isCurrentlyModal (false)) << "the page stays open";
            EXPECT_TRUE (page.isVisible());
            EXPECT_EQ (rowIds(), (std::vector<juce::int64>{ first, second, third }));
            continue;
        }
        // Offered by title: Alpha, Bravo, Charlie, yankee, Zulu. Typed at once, without a click
        // into the search field first, the keys filter the list.
        ASSERT_EQ (d->getNumRows(), 5);
        ASSERT_TRUE (waitFor ([d] { return d->searchBox.hasKeyboardFocus (false); }));
        // The text character has to be given along with the key code, since a text editor inserts
        // the character. "zu" is enough to leave only Zulu of the five titles.
        for (const char c : { 'z', 'u' })
            window->getPeer()->handleKeyPress (juce::KeyPress (c, {}, (juce::juce_wchar)c));
        ASSERT_TRUE (waitFor ([d] { return d->getNumRows() == 1; })) << d->searchBox.getText();
        EXPECT_EQ (d->searchBox.getText(), "zu");
        // The row's position is asked for relative to the list, because the mouse helper is given
        // the list as the component to click.
        mouse.click (d->list, d->list.getRowPosition (0, true).getCentre());
        ASSERT_TRUE (d->replaceButton.isEnabled());
        mouse.click (d->replaceButton, d->replaceButton.getLocalBounds().getCentre());
        ASSERT_TRUE (
            waitFor ([this] { return Access::activeDialog (*panel) == nullptr && openPickers() == 0; }));
        EXPECT_EQ (rowIds(), (std::vector<juce::int64>{ first, zulu, third }));
        EXPECT_TRUE (page.isCurrentlyModal (false));
    }
}

// The window system's focus often reaches the page's window after a closed picker has handed the
// keys back to the page; the framework then gives them to the window unless it remembers a
// component of it. The window hands them on to its page, never keeps them itself.
TEST_F (SetCreatorReplacementTest, ThePagesWindowHandsTheKeyboardToThePage)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    auto* shown = panel.get();
    juce::Component::SafePointer<SetCreatorWindow> window (
        SetCreatorWindow::open (std::move (panel), display->userArea));
    const CloseAtEnd closeAtEnd{ window };
    ASSERT_TRUE (waitFor ([&] { return window != nullptr && window->isShowing(); }));
    // The second round starts from the state the first one left behind, when a picker has already
    // taken the keyboard and handed it back.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        shown->handleRowMenuResult (Id::rowMenuFromLibrary, shown->rowTarget (1));
        ASSERT_TRUE (waitFor ([&] { return Access::activeDialog (*shown) != nullptr; }));
        // With true the children count too, so this says that neither the page nor one of its
        // controls has the keyboard while the picker is open.
        ASSERT_FALSE (shown->hasKeyboardFocus (true));
        Access::activeDialog (*shown)->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (
            waitFor ([&] { return Access::activeDialog (*shown) == nullptr && openPickers() == 1; }));
        ASSERT_TRUE (waitFor ([&] { return shown->hasKeyboardFocus (true); })) << focusHolder();
        // What the framework does when the window's focus comes in late.
        window->grabKeyboardFocus();
        EXPECT_TRUE (shown->hasKeyboardFocus (true)) << "it is with " << focusHolder();
    }
}

// Keys as the window system sends them (xdotool through the X server, to the window with the X
// input focus): typed at once, they reach the picker's search field without a click; after
// Escape has closed the picker the page has the keyboard again.
TEST_F (SetCreatorReplacementTest, RealKeysReachThePickersFieldAndThePageAfterwards)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() ||
        !juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "needs an X display and xdotool (the test command runs this under Xvfb)";
    // Runs the tool as a child process and keeps the message loop going until it ends. The keys it
    // sends arrive as window system events, which this same loop has to deliver, so a blocking
    // wait would hold them up.
    const auto xdotool = [this] (const juce::StringArray& args)
    {
        juce::ChildProcess p;
        juce::StringArray command ("/usr/bin/xdotool");
        command.addArray (args);
        ASSERT_TRUE (p.start (command, 0));
        ASSERT_TRUE (waitFor ([&] { return !p.isRunning(); }));
        EXPECT_EQ (p.getExitCode(), 0u) << command.joinIntoString (" ");
    };

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    auto* shown = panel.get();
    juce::Component::SafePointer<SetCreatorWindow> window (
        SetCreatorWindow::open (std::move (panel), display->userArea));
    const CloseAtEnd closeAtEnd{ window };
    // The tool types into whatever has the input focus, so the test has to wait until the page
    // really has the keyboard and not only until the window shows.
    ASSERT_TRUE (
        waitFor ([&] { return window != nullptr && window->isShowing() && shown->hasKeyboardFocus (true); }));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        shown->handleRowMenuResult (Id::rowMenuFromLibrary, shown->rowTarget (1));
        ASSERT_TRUE (waitFor ([&] { return Access::activeDialog (*shown) != nullptr; }));
        auto* d =
            dynamic_cast<ReplacementTrackDialog*> (Access::activeDialog (*shown)->getContentComponent());
        ASSERT_NE (d, nullptr);
        ASSERT_TRUE (waitFor ([&] { return d->isShowing() && d->getPeer() != nullptr; }));
        // Typed without waiting for the field to take the focus, as a user types.
        xdotool ({ "type", "--delay", "40", "zu" });
        EXPECT_TRUE (waitFor ([&] { return d->searchBox.getText() == "zu" && d->getNumRows() == 1; }))
            << d->searchBox.getText();

        xdotool ({ "key", "Escape" });
        ASSERT_TRUE (
            waitFor ([&] { return Access::activeDialog (*shown) == nullptr && openPickers() == 1; }));
        EXPECT_TRUE (waitFor ([&] { return shown->hasKeyboardFocus (true); }))
            << "the page has no keyboard; it is with " << focusHolder();
        EXPECT_TRUE (window->isCurrentlyModal()) << "Escape closed only the picker";
    }
}

// The page's picker and a call-out box of the page are never modal together: the later one ends
// the other. The page has no window here, so neither has its box, and two of them made the
// framework raise the picker for the box without end.
TEST_F (SetCreatorReplacementTest, APickerAndACallOutOfThePageAreNeverModalTogether)
{
    // The box deletes itself when it is dismissed, so the lambda returns a pointer that turns null
    // then. The panel is given as parent, which makes it a box of the page and not one of the
    // desktop.
    const auto launchCallOut = [this]
    {
        return juce::Component::SafePointer<juce::CallOutBox> (&juce::CallOutBox::launchAsynchronously (
            std::make_unique<juce::Label> ("x", "x"), { 10, 10, 20, 20 }, panel.get()));
    };

    ASSERT_NE (openPicker (1, Id::rowMenuFromLibrary), nullptr);
    // The picker's window will be deleted by a later message, so it is watched through a pointer
    // that notices this. The panel's own pointer is cleared earlier and could not be used for the
    // checks below.
    juce::Component::SafePointer<juce::DialogWindow> window (Access::activeDialog (*panel));
    ASSERT_NE (window->getPeer(), nullptr);
    auto box = launchCallOut();
    // No message has run since the box was launched, so these checks show that the picker leaves
    // its slot and its modal state at once. Only its deletion is left to the loop.
    EXPECT_EQ (Access::activeDialog (*panel), nullptr);
    EXPECT_FALSE (window->isCurrentlyModal (false));
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 1);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), box.getComponent());
    // The window system raises the going picker, as when its window is mapped.
    window->toFront (false);
    ASSERT_TRUE (waitFor ([] { return openPickers() == 0; }));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), box.getComponent());

    // The opposite order: now the box is open and the picker comes later, so the box has to give
    // way. The count of 1 rules out that both stayed modal.
    ASSERT_NE (openPicker (1, Id::rowMenuFromLibrary), nullptr);
    ASSERT_TRUE (waitFor ([&] { return box == nullptr; }));
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 1);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), Access::activeDialog (*panel));

    // The page closing with both ends both.
    box = launchCallOut();
    ASSERT_NE (box, nullptr);
    // The modal count is checked right after the page has gone, without running the loop. The
    // windows themselves may take a message longer to be deleted, which is why a wait follows.
    panel.reset();
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
    ASSERT_TRUE (waitFor ([&] { return box == nullptr && openPickers() == 0; }));
}

// A user's way to a page that goes while its members are being destroyed: a set created with the
// button, a replacement picker opened from a row's menu and closed with Escape, a click on the
// page, Escape and "Verwerfen". The page's teardown must run none of its handlers on the members
// it has already destroyed (the sanitized build stops at the first such call).
TEST_F (SetCreatorReplacementTest, ThePageClosedAfterAPickerWasUsedGoesWholly)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    auto* shown = panel.get();
    juce::Component::SafePointer<SetCreatorWindow> window (
        SetCreatorWindow::open (std::move (panel), display->userArea));
    const CloseAtEnd closeAtEnd{ window };
    ASSERT_TRUE (waitFor ([&] { return window != nullptr && window->isShowing(); }));
    // Turns null when the panel is destroyed. The last check uses it to tell that the page itself
    // has gone and not only its window.
    juce::WeakReference<SetCreatorPanel> page (shown);
    kelvotest::PeerMouse mouse;
    const auto key = [] (juce::Component& c, const juce::KeyPress& k) { c.getPeer()->handleKeyPress (k); };

    const int before = shown->getRequestId();
    mouse.click (shown->generateButton, shown->generateButton.getLocalBounds().getCentre());
    // The click is posted, so right after it no generation is running yet. Waiting for the higher
    // request id as well keeps the test from mistaking that moment for a finished run.
    ASSERT_TRUE (waitFor ([&] { return shown->getRequestId() > before && !shown->isGeneratingSet(); }));
    ASSERT_FALSE (shown->getResult().rows.empty());

    // The row's menu glyph, then "Track ersetzen" > "Aus Bibliothek" with the keys.
    const auto rowArea = shown->rowsList.getRowPosition (0, true);
    ASSERT_FALSE (rowArea.isEmpty());
    // Twelve pixels from the right end lies on the menu glyph, where a left click opens the menu.
    // Further in, the same click would only select the row.
    mouse.click (shown->rowsList, { rowArea.getRight() - 12, rowArea.getCentreY() });
    // The newest window on the desktop: the menu, then its submenu.
    const auto topWindow = []
    {
        // The last component on the desktop is the one most recently brought to the front. It is
        // asked for again before each key, since the submenu opens a window of its own halfway
        // through the sequence.
        auto& desktop = juce::Desktop::getInstance();
        return desktop.getComponent (desktop.getNumComponents() - 1);
    };
    ASSERT_TRUE (
        waitFor ([&] { return juce::Component::getCurrentlyModalComponent() != window.getComponent(); }));
    // Two steps down reach "Track ersetzen", right opens its submenu, and return takes the entry
    // highlighted there. The sequence depends on the order of the menu's entries and has to change
    // with it.
    for (const auto k : { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey,
                          juce::KeyPress::returnKey })
    {
        key (*topWindow(), juce::KeyPress (k));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    ASSERT_TRUE (waitFor ([&] { return Access::activeDialog (*shown) != nullptr; }));
    auto* pickerWindow = Access::activeDialog (*shown);
    ASSERT_NE (dynamic_cast<ReplacementTrackDialog*> (pickerWindow->getContentComponent()), nullptr);
    ASSERT_TRUE (waitFor ([&] { return pickerWindow->getPeer() != nullptr; }));
    key (*pickerWindow, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitFor ([&] { return Access::activeDialog (*shown) == nullptr && openPickers() == 1; }));

    mouse.click (*shown, shown->getAreas().footer.getCentre());
    key (*window, juce::KeyPress (juce::KeyPress::escapeKey));
    const auto alert = []
    { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };
    ASSERT_TRUE (waitFor ([&] { return alert() != nullptr; }));
    juce::Button* discard = nullptr;
    for (auto* child : alert()->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "Verwerfen")
            discard = b;
    ASSERT_NE (discard, nullptr);
    mouse.click (*discard, discard->getLocalBounds().getCentre());
    ASSERT_TRUE (waitFor ([&] { return window == nullptr && alert() == nullptr; }));
    EXPECT_EQ (page.get(), nullptr);
}

// The footer's summary (tempo, score) follows a replaced track at once, also when the track's
// values were asked for before and no answer of the library comes to repaint it.
TEST_F (SetCreatorReplacementTest, TheFooterIsDrawnAgainAfterAReplacement)
{
    auto& p = *panel;
    p.setBounds (0, 0, 1920, 1080);
    p.addToDesktop (0);
    p.setVisible (true);
    // Records which areas are asked to be repainted in place of caching an image. The panel takes
    // ownership, so the test must not delete it.
    auto* recorder = new setcreatortest::RepaintRecorder();
    p.setCachedComponentImage (recorder); // owned by the panel
    p.createComponentSnapshot (p.getLocalBounds());
    const auto footer = p.getAreas().footer;
    ASSERT_FALSE (footer.isEmpty());

    // Repeats by hand the values that Zulu has in the library, because replaceRowTrack is called
    // directly and no picker supplies the row.
    TrackRow track;
    track.id = zulu;
    track.title = "Zulu";
    track.filePath = "/music/zulu.wav";
    track.bpm = 128.0;
    track.key = "Em";
    track.duration = 180.0;
    // The first round may still cause a question to the library about Zulu. In the second the
    // answer is known, so the repaint has to come from the replacement itself.
    for (const int row : { 1, 2 }) // the second time the track's values are known
    {
        SCOPED_TRACE (row);
        ASSERT_TRUE (drain (*lib.service));
        // Lets repaints still under way happen before the recorder is cleared. No loop runs
        // between the replacement and the check, so what is recorded then was asked for directly
        // by it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        recorder->clear();
        p.replaceRowTrack (row, track, false, {});
        ASSERT_EQ (rowIds()[(size_t)row], zulu);
        EXPECT_TRUE (recorder->touched (footer));
    }
    p.removeFromDesktop();
}

// Replaces the same row four times in one set and follows what comes with the track. From another
// set the stored cues and key are taken over, even an empty key. From the library or a playlist,
// entries the page held for that track are dropped, so the library's own values count.
TEST_F (SetCreatorReplacementTest, AReplacementTakesASetsCuesAndKeyAndClearsThemFromOtherSources)
{
    auto& cues = Access::cueStates (*panel);
    auto& keys = Access::keyOverrides (*panel);
    const auto energyBefore = panel->getResult().rows[1].energyTarget;
    const auto sizeBefore = panel->getCandidates().size();

    struct Case
    {
        const char* name;
        int choice;
        const char* title;
        bool takesState;
        juce::String key; // the row's key afterwards
    };
    // The cases build on each other, as the set is not installed anew. Zulu has the key "" when it
    // comes from the set and "Em" from the library; yankee has "5A" from the set and "F" from the
    // playlist.
    const Case cases[] = {
        { "set, empty stored key", Id::rowMenuSetFirst + sourceIndex (otherSet), "Zulu", true, "" },
        { "set, stored key", Id::rowMenuSetFirst + sourceIndex (otherSet), "yankee", true, "5A" },
        { "library", Id::rowMenuFromLibrary, "Zulu", false, "Em" },
        { "playlist", Id::rowMenuPlaylistFirst + sourceIndex (crate), "yankee", false, "F" },
    };
    // Each replacement appends a candidate and keeps the old ones, so the list grows by one per
    // case. Undo steps still refer to the earlier candidates by index.
    int replaced = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = juce::String (c.title) == "Zulu" ? zulu : yankee;
        if (!c.takesState)
        {
            // Cues and a key the page held for the track go, so that its own stored ones show.
            cues[id].cuePosition = 99.0;
            keys[id] = "1A";
        }
        const auto depth = panel->getUndoDepth();
        openPicker (1, c.choice);
        choose (c.title);
        // For a track from a set the page first asks the library for the stored state, so the row
        // changes some time after the picker has closed. Without the wait the checks would still
        // see the old track.
        if (c.takesState)
            ASSERT_TRUE (waitFor ([&] { return rowIds()[1] == id; }));
        ++replaced;

        EXPECT_EQ (rowIds(), (std::vector<juce::int64>{ first, id, third }));
        const auto& row = panel->getResult().rows[1];
        const auto& cand = panel->getCandidates()[(size_t)row.candidateIndex];
        EXPECT_EQ (cand.key, c.key);
        EXPECT_EQ (cand.energy, -1.0);
        EXPECT_EQ (cand.danceability, -1.0);
        EXPECT_EQ (cand.genre, "House");
        EXPECT_EQ (row.role, "Peak");
        EXPECT_EQ (row.energyTarget, energyBefore);
        EXPECT_EQ (panel->getCandidates().size(), sizeBefore + (size_t)replaced);
        EXPECT_EQ (panel->getUndoDepth(), depth + 1);
        // Works out the total from the new track's length: with Zulu, 300 + 180 + 200 = 680
        // seconds, about 11.33 minutes.
        EXPECT_NEAR (panel->getResult().totalMinutes, (300.0 + cand.durationSeconds + 200.0) / 60.0, 1e-9);
        EXPECT_EQ (panel->getStatusText(), "Set manuell angepasst");
        if (c.takesState)
        {
            ASSERT_EQ (cues.count (id), 1u);
            EXPECT_EQ (cues.at (id).cuePosition, 12.5);
            EXPECT_EQ (cues.at (id).hotCuePositions[2], 40.0);
            ASSERT_EQ (keys.count (id), 1u);
            EXPECT_EQ (keys.at (id), c.key);
        }
        else
        {
            // The page's own entry is gone; the selected row may read the track's stored one again.
            ASSERT_TRUE (drain (*lib.service));
            EXPECT_TRUE (cues.count (id) == 0 || cues.at (id).cuePosition != 99.0);
            EXPECT_EQ (keys.count (id), 0u);
        }
    }

    // The undo step brings the earlier track back; the replaced candidates stay in the list.
    panel->undo();
    // Taking back the fourth step brings the third case's track back. The list then has one
    // candidate fewer than after the four replacements: 3 + 4 - 1 = 6.
    EXPECT_EQ (rowIds()[1], zulu);
    EXPECT_EQ (panel->getCandidates().size(), sizeBefore + (size_t)replaced - 1);
}

// Opens a picker for row 1, changes the rows while it is open or while the set's answer is on its
// way, and then lets the choice arrive. The row no longer holds the track it was opened for, so
// nothing may change, and the picker still has to close.
TEST_F (SetCreatorReplacementTest, APickWhileTheRowChangedReplacesNothingAndClosesThePicker)
{
    struct Case
    {
        const char* name;
        bool fromSet;
        bool changeAfterPick; // between the pick and the set's state answer
        std::function<void (SetCreatorPanel&)> change;
    };
    // Each case starts from Bravo, Alpha, Charlie, so the picker belongs to Alpha in row 1. Moving
    // or removing puts Charlie there; the new set, the undo and the last move put Bravo there. The
    // row still exists each time, so a check of the row number alone would not notice the change.
    const Case cases[] = {
        { "moved", false, false, [] (SetCreatorPanel& p) { p.moveRow (1, 2); } },
        { "removed", false, false, [] (SetCreatorPanel& p) { p.removeRow (1); } },
        { "removed before", false, false, [] (SetCreatorPanel& p) { p.removeRow (0); } },
        { "regenerated", false, false,
          [this] (SetCreatorPanel&)
          {
              installSet ({ candidate (first, "Alpha", "/music/alpha.wav"),
                            candidate (second, "Bravo", "/music/bravo.wav"),
                            candidate (third, "Charlie", "/music/charlie.wav") });
          } },
        { "undone", false, false, [] (SetCreatorPanel& p) { p.undo(); } },
        { "moved before the state arrived", true, true, [] (SetCreatorPanel& p) { p.moveRow (0, 1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        installSet ({ candidate (first, "Alpha", "/music/alpha.wav"),
                      candidate (second, "Bravo", "/music/bravo.wav"),
                      candidate (third, "Charlie", "/music/charlie.wav") });
        // The undo case undoes this move, made before the picker opened.
        panel->moveRow (0, 1);
        const int row = 1;
        auto* d = openPicker (row, c.fromSet ? Id::rowMenuSetFirst + sourceIndex (otherSet)
                                             : (int)Id::rowMenuFromLibrary);
        ASSERT_NE (d, nullptr);
        d->searchBox.setText ("Zulu", true);
        ASSERT_TRUE (waitFor ([d] { return d->getNumRows() == 1; }));
        d->list.selectRow (0);
        if (!c.changeAfterPick)
            c.change (*panel);
        // For most cases this is read after the change and before the choice, so an equal result
        // means that the choice did nothing. The last case changes the rows later and has its own
        // values below.
        const auto ids = rowIds();
        const auto size = panel->getCandidates().size();
        const auto depth = panel->getUndoDepth();
        // Returns before the library's answer for a set can be handled, since no message loop runs
        // in between. That gap is where the last case moves the row.
        d->choose();
        if (c.changeAfterPick)
            c.change (*panel);
        const auto idsAfterChange = rowIds();
        const auto depthAfterChange = panel->getUndoDepth();
        ASSERT_TRUE (waitFor ([] { return openPickers() == 0; }));
        ASSERT_TRUE (drain (*lib.service));
        EXPECT_EQ (rowIds(), c.changeAfterPick ? idsAfterChange : ids);
        EXPECT_EQ (panel->getCandidates().size(), size);
        EXPECT_EQ (panel->getUndoDepth(), c.changeAfterPick ? depthAfterChange : depth);
        EXPECT_EQ (Access::activeDialog (*panel), nullptr);
    }
}

TEST_F (SetCreatorReplacementTest, UnusableTracksAreRefused)
{
    TrackRow base;
    base.id = zulu;
    base.bpm = 128.0;
    base.title = "Zulu";
    base.key = "Em";
    struct Case
    {
        const char* name;
        juce::int64 id;
        double bpm;
        bool missingFlag;
        int row;
    };
    // Each case spoils one thing and leaves the rest valid, so a refusal can have only that one
    // cause. The set has three rows, which makes 3 the first row number outside it.
    const Case cases[] = { { "no id", 0, 128.0, false, 0 },
                           { "no tempo", zulu, 0.0, false, 0 },
                           { "missing", zulu, 128.0, true, 0 },
                           { "row outside", zulu, 128.0, false, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto t = base;
        t.id = c.id;
        t.bpm = c.bpm;
        t.missing = c.missingFlag;
        const auto ids = rowIds();
        const auto depth = panel->getUndoDepth();
        panel->replaceRowTrack (c.row, t, false, {});
        EXPECT_EQ (rowIds(), ids);
        EXPECT_EQ (panel->getUndoDepth(), depth);
    }
    // A state that was not found is no state: the track keeps its own cues and key.
    Access::cueStates (*panel)[zulu].cuePosition = 3.0;
    // The key is filled in but the state is not marked as found. The panel has to go by the mark,
    // so "9B" must not reach the row, which shows the library's "Em" in the end.
    KvoPlaylistTrackState notFound;
    notFound.keyOverride = "9B";
    panel->replaceRowTrack (0, base, true, notFound);
    EXPECT_EQ (rowIds()[0], zulu);
    ASSERT_TRUE (drain (*lib.service));
    const auto& cues = Access::cueStates (*panel);
    // The entry may be gone, or the page may have read the track's stored state in the meantime.
    // Either is right as long as the value the page held before is not there any more.
    EXPECT_TRUE (cues.count (zulu) == 0 || cues.at (zulu).cuePosition != 3.0);
    EXPECT_EQ (Access::keyOverrides (*panel).count (zulu), 0u);
    EXPECT_EQ (panel->getCandidates()[(size_t)panel->getResult().rows[0].candidateIndex].key, "Em");
}

// A replacement shows what it brought in the cue pane at once, also when the row keeps its track
// (the same track from another set or the library), and the set stores what the pane shows.
TEST_F (SetCreatorReplacementTest, TheCuePaneShowsAndTheSetKeepsWhatAReplacementBrought)
{
    // Kilo: the library keys it F#m (11A) and keeps its own cues; set A carries a hot cue, a loop
    // and Cm; set B, the one edited, has it with cues of its own.
    const auto kilo = addTrack ("Kilo", "/music/kilo.wav", 125.0, "F#m", 200.0);
    StoredDeckState own;
    own.hotCuePositions[4] = 50.0;
    lib.service->saveDeckState (kilo, own);
    StoredDeckState carried;
    carried.hotCuePositions[0] = 74.88;
    // The loop lasts 1.92 seconds, four beats at the track's 125 BPM: 60 / 125 is 0.48 seconds per
    // beat. It starts at the same place as the hot cue.
    carried.setLoops ({ { 74.88, 76.80, StoredDeckState::endlessRepeats } });
    StoredDeckState inB;
    inB.hotCuePositions[6] = 20.0;
    const auto setA = addList ("Set A", LibraryDatabase::djSetKind, { kilo });
    const auto setB = addList ("Set B", LibraryDatabase::djSetKind, { first, kilo });
    const auto mixed = addList ("Mixed", LibraryDatabase::playlistKind, { kilo, zulu });
    // Writes one stored state for Kilo into the given set. It is called again in each round,
    // because the round before has saved its own result into set B.
    const auto store = [&] (juce::int64 set, const StoredDeckState& state, const juce::String& key)
    {
        KvoPlaylistTrackState s;
        s.trackId = kilo;
        s.state = state;
        s.hasState = true;
        s.keyOverride = key;
        s.hasKeyOverride = true;
        // Has three states: no answer yet, failed and saved. The wait ends with the answer, and a
        // failed save is then reported at once instead of running into the time limit.
        std::optional<bool> saved;
        lib.service->saveKvoPlaylistTrackStates (set, { s }, [&] (bool ok) { saved = ok; });
        ASSERT_TRUE (waitFor ([&] { return saved.has_value(); }));
        ASSERT_TRUE (*saved);
    };

    // A page opened now lists the new sets and playlists.
    panel.reset();
    makePanel();
    ASSERT_TRUE (waitFor ([&] { return sourceIndex (setA) >= 0 && sourceIndex (mixed) >= 0; }));

    juce::DocumentWindow page ("Set Creator", juce::Colours::black, juce::DocumentWindow::closeButton);
    page.setContentNonOwned (panel.get(), false);
    page.setBounds (0, 0, 1920, 1080);
    page.addToDesktop();
    page.setVisible (true);
    struct Leave
    {
        juce::DocumentWindow& w;
        ~Leave() { w.clearContentComponent(); }
    } leave{ page };
    kelvotest::PeerMouse mouse;

    // Asks the library for what set B holds, so the last checks compare what was really stored and
    // not what the page remembers. Without an answer a default state comes back, which the check
    // for found rejects.
    const auto stored = [&] (juce::int64 track)
    {
        std::optional<KvoPlaylistTrackState> answer;
        lib.service->getKvoPlaylistTrackState (setB, track,
                                               [&] (const KvoPlaylistTrackState& s) { answer = s; });
        EXPECT_TRUE (waitFor ([&] { return answer.has_value(); }));
        return answer.value_or (KvoPlaylistTrackState());
    };
    // Gives the id of a key in the override box: minor keys follow 1, major keys 13. Cm, which is
    // 5A on the wheel, gives 6, and F#m, 11A, gives 12; 5B would give 18.
    const auto keyId = [] (int wheel, bool minor) { return wheel + (minor ? 1 : 13); };

    struct Case
    {
        const char* name;
        // A function and not a number, so the position among the sources is looked up when the
        // case runs and follows the panel's list at that moment.
        std::function<int()> choice;
        const char* title;
        std::array<double, 8> hotCues; // what the pane shows, -1 unset
        int loops;
        int keyBoxId;
    };
    // Each source has its cue in another slot: set A in the first, Kilo's own in the fifth,
    // yankee's in the third. Set B used the seventh, so one look at the buttons tells where the
    // shown cues came from.
    const std::array<double, 8> fromA{ 74.88, -1, -1, -1, -1, -1, -1, -1 },
        ownCues{ -1, -1, -1, -1, 50.0, -1, -1, -1 }, yankeeCues{ -1, -1, 40.0, -1, -1, -1, -1, -1 };
    const Case cases[] = {
        { "same track from another set", [&] { return Id::rowMenuSetFirst + sourceIndex (setA); }, "Kilo",
          fromA, 1, keyId (5, true) },
        { "same track from the library", [] { return (int)Id::rowMenuFromLibrary; }, "Kilo", ownCues, 0,
          keyId (11, true) },
        { "same track from a playlist", [&] { return Id::rowMenuPlaylistFirst + sourceIndex (mixed); },
          "Kilo", ownCues, 0, keyId (11, true) },
        { "another track from another set", [&] { return Id::rowMenuSetFirst + sourceIndex (otherSet); },
          "yankee", yankeeCues, 0, keyId (5, true) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store (setA, carried, "Cm");
        store (setB, inB, "2B");
        panel->openPlaylist (setB, "Set B");
        // Loaded anew: the last round's status was its save's.
        ASSERT_TRUE (waitFor ([&] { return panel->getStatusText().startsWith ("KVO-Playlist geladen"); }));
        ASSERT_EQ (rowIds(), (std::vector<juce::int64>{ first, kilo }));
        ASSERT_TRUE (drain (*lib.service));

        // The user selects the row and sees set B's cues for it.
        ASSERT_TRUE (waitFor ([&] { return panel->rowsList.isShowing(); }));
        mouse.click (panel->rowsList, panel->rowsList.getRowPosition (1, true).getCentre());
        // The seventh button lights up only when set B's stored state has arrived and is shown.
        // From then on the pane holds values that the replacement has to push out.
        ASSERT_TRUE (waitFor ([&] { return panel->hotCueButtons[6]->getToggleState(); }));
        ASSERT_EQ (panel->getSelectedRow(), 1);

        // In three of the cases the row keeps the same track id, so the ids cannot show that the
        // replacement has happened. The candidate list growing by one does.
        const auto size = panel->getCandidates().size();
        auto* d = openPicker (1, c.choice());
        ASSERT_NE (d, nullptr);
        d->searchBox.setText (c.title, true);
        ASSERT_TRUE (waitFor ([d] { return d->getNumRows() == 1; }));
        auto* window = Access::activeDialog (*panel);
        ASSERT_TRUE (waitFor ([window] { return window->isShowing() && window->getPeer() != nullptr; }));
        // Worked out once before the first click, as the second click has to land on the same spot
        // to count as a double click, and the picker may be closing by then.
        const auto rowCentre = d->list.getRowPosition (0, true).getCentre();
        mouse.click (d->list, rowCentre);
        mouse.click (d->list, rowCentre, 50); // a double click chooses
        ASSERT_TRUE (waitFor ([&] { return panel->getCandidates().size() == size + 1; }));
        ASSERT_TRUE (drain (*lib.service));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        for (int i = 0; i < 8; ++i)
        {
            SCOPED_TRACE (i + 1);
            EXPECT_TRUE (panel->hotCueButtons[i]->isEnabled());
            EXPECT_EQ (panel->hotCueButtons[i]->getToggleState(), c.hotCues[(size_t)i] >= 0.0);
        }
        EXPECT_EQ (panel->savedLoopBox.getNumItems(), c.loops);
        EXPECT_EQ (panel->keyOverrideBox.getSelectedId(), c.keyBoxId) << panel->keyOverrideBox.getText();

        // Hot cue 2 set in the pane, then "Update KVO playlist": the set keeps the rest as shown.
        auto& cue2 = *panel->hotCueButtons[1];
        ASSERT_TRUE (cue2.isShowing());
        mouse.click (cue2, cue2.getLocalBounds().getCentre());
        // The second slot is unset in all four sources, so the click has to set a cue and not jump
        // to one.
        ASSERT_TRUE (cue2.getToggleState());
        mouse.click (panel->saveButton, panel->saveButton.getLocalBounds().getCentre());
        ASSERT_TRUE (waitFor ([&] { return panel->getStatusText().startsWith ("KVO-Playlist mit Cues"); }))
            << panel->getStatusText();
        const auto track = rowIds()[1];
        const auto s = stored (track);
        ASSERT_TRUE (s.found);
        // The second cue was set by the click and lies wherever the position was, so it is checked
        // only for being set. The other seven must come back from the library as the pane showed
        // them, with -1 for an unset one.
        for (int i = 0; i < 8; ++i)
            if (i != 1)
                EXPECT_NEAR (s.state.hotCuePositions[(size_t)i], c.hotCues[(size_t)i], 1e-6) << i + 1;
        EXPECT_GE (s.state.hotCuePositions[1], 0.0);
        ASSERT_EQ ((int)s.state.savedLoops.size(), c.loops);
        if (c.loops > 0)
        {
            EXPECT_NEAR (s.state.loopStart, 74.88, 1e-6);
            EXPECT_NEAR (s.state.loopEnd, 76.80, 1e-6);
        }
    }
}

// A row of an opened set fetches its stored key when it is selected: the footer's summary, whose
// score counts the keys, is drawn again with it.
TEST_F (SetCreatorReplacementTest, TheFooterFollowsTheStoredKeyARowFetches)
{
    const auto sunday = addList ("Sunday", LibraryDatabase::djSetKind, { first, second, third });
    KvoPlaylistTrackState s;
    s.trackId = second;
    s.keyOverride = "6B"; // against Am and G, where the library's C fits both
    s.hasKeyOverride = true;
    std::optional<bool> saved;
    lib.service->saveKvoPlaylistTrackStates (sunday, { s }, [&] (bool ok) { saved = ok; });
    ASSERT_TRUE (waitFor ([&] { return saved.has_value(); }));

    auto& p = *panel;
    p.setBounds (0, 0, 1920, 1080);
    p.addToDesktop (0);
    p.setVisible (true);
    // Takes the panel off the desktop even when an assertion ends the test early, before the
    // fixture deletes it.
    struct Leave
    {
        SetCreatorPanel& p;
        ~Leave() { p.removeFromDesktop(); }
    } leave{ p };
    auto* recorder = new setcreatortest::RepaintRecorder();
    p.setCachedComponentImage (recorder); // owned by the panel
    const auto footer = p.getAreas().footer;
    ASSERT_FALSE (footer.isEmpty());

    p.openPlaylist (sunday, "Sunday");
    ASSERT_TRUE (waitFor ([&] { return p.getEditedSetId() == sunday && rowIds().size() == 3; }));
    ASSERT_TRUE (drain (*lib.service));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto keyOfRow = [&] (int row)
    { return p.getCandidates()[(size_t)p.getResult().rows[(size_t)row].candidateIndex].key; };
    // The row still shows the library's key after loading. This is needed for the test: if the
    // stored key were there already, selecting the row would change nothing.
    ASSERT_EQ (keyOfRow (1), "C");
    const auto before = setcreator::footerSummary (p.computeMetrics());

    p.rowsList.selectRow (1);
    // Drops the repaints caused by the selection itself. What is recorded from here on belongs to
    // the library's answer, which is the part under test.
    recorder->clear();
    ASSERT_TRUE (drain (*lib.service));
    ASSERT_TRUE (waitFor ([&] { return keyOfRow (1) == "6B"; }));
    EXPECT_NE (setcreator::footerSummary (p.computeMetrics()), before);
    EXPECT_TRUE (recorder->touched (footer));
}

// ---- control wiring ------------------------------------------------------------------------

int callOutChildren (const SetCreatorPanel& p)
{
    int n = 0;
    for (auto* c : p.getChildren())
        n += dynamic_cast<juce::CallOutBox*> (c) != nullptr ? 1 : 0;
    return n;
}

// Runs the message loop until every message posted so far has been handled.
void flushMessages()
{
    // The flag is shared with the posted function, which may still run after the wait has timed
    // out and this function has returned. Messages are handled in order, so the flag is set after
    // those posted earlier; ones posted by their handlers in the meantime come later and are not
    // waited for.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    kelvotest::runMessageLoopUntil ([done] { return *done; }, waitMs);
}

// Sets one control per case on a fresh page and counts the undo steps and editors that follow. A
// handler that ran twice, or a second control answering the first one's change, would show up as
// an extra step. The undo afterwards checks the same for values written back by the page.
TEST_F (SetCreatorMenusTest, EveryControlReachesItsOperationOnceThroughItsChangeNotification)
{
    addList ("Crate", LibraryDatabase::playlistKind, {});
    makePanel();
    const auto sync = juce::sendNotificationSync;
    const auto select = [this] (int row) { panel->rowsList.selectRow (row); };
    const auto noRow = [this] { panel->rowsList.deselectAllRows(); };
    // A triggered click is only posted, so the loop is run here to have it handled before the case
    // goes on.
    const auto click = [] (juce::Button& b)
    {
        b.triggerClick();
        flushMessages();
    };

    // The functions reach the panel through the fixture's member each time they run. They
    // therefore work on the current page, although the table is built once and the panel is
    // replaced for each case.
    struct Case
    {
        const char* name;
        std::function<void()> prepare, act;
        std::function<void()> check;
        int undoSteps;
        int callOuts; // variant editors opened after the event
    };
    const Case cases[] = {
        { "Einfach source", nullptr, [&] { panel->simpleSourceBox.setSelectedId (2, sync); },
          [&] { EXPECT_EQ (panel->sourceBox.getSelectedId(), 2); }, 1, 0 },
        { "Einfach length", nullptr, [&] { panel->simpleMinutesBox.setSelectedId (90, sync); },
          [&] { EXPECT_EQ (panel->minutesSlider.getValue(), 90.0); }, 1, 0 },
        { "Einfach shape", nullptr, [&] { panel->simpleShapeBox.setSelectedId (3, sync); },
          [&] { EXPECT_EQ (panel->shapeBox.getSelectedId(), 3); }, 1, 0 },
        { "Einfach tempo 100-120", nullptr, [&] { panel->simpleBpmBox.setSelectedId (2, sync); },
          [&]
          {
              EXPECT_EQ (panel->bpmRangeSlider.getMinValue(), 100.0);
              EXPECT_EQ (panel->bpmRangeSlider.getMaxValue(), 120.0);
          },
          1, 0 },
        { "Einfach every tempo", nullptr, [&] { panel->simpleBpmBox.setSelectedId (1, sync); },
          [&]
          {
              EXPECT_EQ (panel->bpmRangeSlider.getMinValue(), 60.0);
              EXPECT_EQ (panel->bpmRangeSlider.getMaxValue(), 200.0);
          },
          1, 0 },
        { "Einfach character", nullptr, [&] { panel->simpleCharacterBox.setSelectedId (3, sync); },
          [&] { EXPECT_EQ (panel->characterBox.getSelectedId(), 3); }, 1, 0 },
        { "Einfach targets", nullptr, [&] { panel->simpleCharacterBox.setSelectedId (5, sync); },
          [&]
          {
              // Entry 5 opens the editor for the targets and is not kept as a value: both boxes
              // settle on 4. One undo step and one editor are expected, so keeping the two boxes
              // in step must not open a second one.
              EXPECT_EQ (panel->simpleCharacterBox.getSelectedId(), 4);
              EXPECT_EQ (panel->characterBox.getSelectedId(), 4);
          },
          1, 1 },
        { "Profi targets", nullptr, [&] { panel->characterBox.setSelectedId (5, sync); },
          [&] { EXPECT_EQ (panel->simpleCharacterBox.getSelectedId(), 4); }, 1, 1 },
        { "key mode balanced", nullptr, [&] { panel->keyModeBox.setSelectedId (2, sync); },
          [&] { EXPECT_EQ (panel->getKeyMoveLimits()[2], 2); }, 1, 0 },
        { "key-move limit +2 thrice",
          [&] { panel->allowKeyClashToggle.setToggleState (true, juce::dontSendNotification); },
          [&] { panel->keyMoveLimitBoxes[2]->setSelectedId (4, sync); },
          [&]
          {
              // The limit boxes use ids one above the limit: 4 stands for 3 and 1 for 0, while id
              // 8 stands for no limit and is kept as -1. Changing a single limit also moves the
              // key mode to entry 4 and turns off the clash switch, all within one undo step.
              EXPECT_EQ (panel->getKeyMoveLimits()[2], 3);
              EXPECT_EQ (panel->keyModeBox.getSelectedId(), 4);
              EXPECT_FALSE (panel->allowKeyClashToggle.getToggleState());
              EXPECT_FALSE (panel->isKeyMoveMenuOpen());
          },
          1, 0 },
        { "key-move limit any", nullptr, [&] { panel->keyMoveLimitBoxes[3]->setSelectedId (8, sync); },
          [&] { EXPECT_EQ (panel->getKeyMoveLimits()[3], -1); }, 1, 0 },
        { "key-move limit off", nullptr, [&] { panel->keyMoveLimitBoxes[1]->setSelectedId (1, sync); },
          [&] { EXPECT_EQ (panel->getKeyMoveLimits()[1], 0); }, 1, 0 },
        { "minutes slider", nullptr, [&] { panel->minutesSlider.setValue (90.0, sync); },
          [&] { EXPECT_EQ (panel->simpleMinutesBox.getSelectedId(), 60); }, 0, 0 },
        { "role with a row", [&] { select (1); }, [&] { panel->roleBox.setSelectedId (7, sync); },
          [&] { EXPECT_EQ (panel->getResult().rows[1].role, "Anthem"); }, 1, 0 },
        { "role without a row", noRow, [&] { panel->roleBox.setSelectedId (7, sync); },
          [&] { EXPECT_EQ (panel->getResult().rows[1].role, "Peak"); }, 0, 0 },
        { "another deck", nullptr, [&] { panel->deckViewBox.setSelectedId (2, sync); },
          [&] { EXPECT_EQ (panel->deckViewBox.getSelectedId(), 2); }, 1, 0 },
        { "undo with no history", nullptr, [&] { click (panel->undoButton); },
          [&] { EXPECT_FALSE (panel->undoButton.isEnabled()); }, 0, 0 },
        { "Einfach mode", nullptr, [&] { click (panel->simpleModeButton); },
          [&] { EXPECT_FALSE (panel->isProfiMode()); }, 1, 0 },
        { "gear opens the rules in Profi", [&] { panel->setMode (false); },
          [&] { click (panel->settingsButton); },
          [&]
          {
              EXPECT_TRUE (panel->isProfiMode());
              EXPECT_TRUE (Access::advancedRulesOpen (*panel));
          },
          1, 0 },
        { "advanced rules", nullptr, [&] { click (panel->advancedRulesButton); },
          [&]
          {
              EXPECT_TRUE (Access::advancedRulesOpen (*panel));
              EXPECT_EQ (panel->advancedRulesButton.getButtonText(), "Erweiterte Regeln   v");
          },
          0, 0 },
        { "reset", nullptr, [&] { click (panel->resetButton); },
          [&] { EXPECT_TRUE (panel->getResult().rows.empty()); }, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.reset();
        // Handles what the old page left in the message queue, so that none of it falls into the
        // next case's counts.
        flushMessages();
        makePanel();
        installSet ({ candidate (1, "A", "/none/a.wav"), candidate (2, "B", "/none/b.wav"),
                      candidate (3, "C", "/none/c.wav") });
        if (c.prepare != nullptr)
            c.prepare();
        // Read after the preparation, as that may add undo steps of its own, and before the
        // action, whose steps alone are counted.
        const auto depth = panel->getUndoDepth();
        c.act();
        EXPECT_EQ (callOutChildren (*panel), 0); // an editor waits for the event to end
        flushMessages();
        EXPECT_EQ (panel->getUndoDepth(), depth + (size_t)c.undoSteps);
        EXPECT_EQ (callOutChildren (*panel), c.callOuts);
        if (c.check != nullptr)
            c.check();

        // Undoing writes the controls back without running their callbacks.
        if (c.undoSteps > 0)
        {
            const auto boxes = callOutChildren (*panel);
            panel->undo();
            flushMessages();
            EXPECT_EQ (panel->getUndoDepth(), depth);
            // One redo step must be left. Had writing the values back run the controls' handlers,
            // they would have added a new undo step, and the depth compared above would not match.
            EXPECT_EQ (panel->getRedoDepth(), 1u);
            EXPECT_EQ (callOutChildren (*panel), boxes);
        }
    }
}

TEST_F (SetCreatorMenusTest, HelpAndGenerateButtonsAndTheStripsHoverNote)
{
    makePanel();
    auto& p = *panel;

    p.helpButton.triggerClick();
    ASSERT_TRUE (waitFor (
        [] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); }));
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    EXPECT_EQ (alert->getName(), "Set Creator");
    EXPECT_TRUE (alert->getDescription().contains ("Filter festlegen, Set generieren"));
    alert->exitModalState (0);
    ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));

    // Both generate buttons start a run.
    for (auto* button : { &p.generateButton, &p.variationButton })
    {
        // The id has to rise for each of the two buttons, which shows that a run was started.
        // Waiting for the end of the run keeps the second button from meeting a page that is still
        // busy.
        const int before = p.getRequestId();
        button->triggerClick();
        flushMessages();
        EXPECT_GT (p.getRequestId(), before);
        ASSERT_TRUE (waitFor ([&p] { return !p.isGeneratingSet(); }));
    }

    // The track rule buttons open their picker in the page's one dialog slot.
    const std::pair<juce::Button*, juce::String> pickers[] = { { &p.mandatoryButton, "Pflicht-Tracks" },
                                                               { &p.excludeButton, "Tracks aussch" } };
    for (const auto& picker : pickers)
    {
        SCOPED_TRACE (picker.second);
        picker.first->triggerClick();
        const auto title = picker.second;
        ASSERT_TRUE (waitFor (
            [&]
            {
                auto* w = Access::activeDialog (p);
                return w != nullptr && w->getName().startsWith (title);
            }));
        // The second button is pressed while the first dialog is still open. The count returning
        // to 1 shows that the new dialog replaced the old one.
        EXPECT_TRUE (waitFor ([] { return openPickers() == 1; }));
    }

    // The hover note needs a selected row and speaks of the part under the pointer.
    installSet ({ candidate (1, "A", "/none/a.wav", 300.0), candidate (2, "B", "/none/b.wav", 200.0) });
    p.rowsList.deselectAllRows();
    p.setBounds (0, 0, 1920, 1080);
    // A point inside the strip. It is converted to the panel's coordinates below, because the note
    // is placed in the panel and not in the strip.
    const juce::Point<int> at (30, 10);
    // The handler is called directly with a fraction of the track, so no real mouse is needed. One
    // half of the first track's 300 seconds is 150 seconds, shown as 2:30 of 5:00 once a row is
    // selected.
    p.previewStrip.onHover (at, 0.5, false);
    EXPECT_FALSE (p.hoverPopup.isVisible());

    p.rowsList.selectRow (0);
    p.previewStrip.onHover (at, 0.5, false);
    EXPECT_TRUE (p.hoverPopup.isVisible());
    EXPECT_EQ (
        p.hoverPopup.getText(),
        u8 ("Waveform-Detail  \xc2\xb7  2:30 / 5:00\nMausrad: Zoom  \xc2\xb7  Ziehen: Waveform verschieben  "
            "\xc2\xb7  Klick: Position  \xc2\xb7  Umschalt+Klick: Hotcue"));
    const auto anchor = p.getLocalPoint (&p.previewStrip, at);
    EXPECT_EQ (p.hoverPopup.getBounds(), SetCreatorPanel::HoverInfoPopup::placement (
                                             p.hoverPopup.getText(), anchor, p.getLocalBounds()));

    // A fraction beyond the end is held at the end: 1.5 shows 5:00 and not 7:30. The last argument
    // tells the overview from the detail view and so selects the other text.
    p.previewStrip.onHover (at, 1.5, true);
    // The literal is split after "\xc3\x9c" because the next letter, b, is a hexadecimal digit.
    // Written in one piece, it would be read as part of the escape.
    EXPECT_EQ (p.hoverPopup.getText(),
               u8 ("Track-\xc3\x9c"
                   "bersicht  \xc2\xb7  5:00 / 5:00\nKlicken oder ziehen: im ganzen Track positionieren"));
    p.previewStrip.onHoverEnd();
    EXPECT_FALSE (p.hoverPopup.isVisible());
    EXPECT_EQ (p.hoverPopup.getText(), "");
}

// A right-click on a hovered block opens the row menu: the hover note goes and the whole block is
// drawn plain again, not only where the note and the menu lay over it.
TEST_F (SetCreatorMenusTest, TheRowMenuLeavesNoHoverBehind)
{
    makePanel();
    auto& p = *panel;
    installSet ({ candidate (1, "A", "/none/a.wav", 300.0), candidate (2, "B", "/none/b.wav", 200.0) });
    p.setBounds (0, 0, 1920, 1080);
    p.addToDesktop (0);
    p.setVisible (true);
    auto* recorder = new setcreatortest::RepaintRecorder();
    p.setCachedComponentImage (recorder);           // owned by the panel
    p.createComponentSnapshot (p.getLocalBounds()); // lays the blocks out
    ASSERT_FALSE (p.getTimelineBlocks().empty());
    const auto block = p.getTimelineBlocks().front();
    const auto inside = block.getCentre();

    kelvotest::PeerMouse mouse;
    // Two movements, the first a few pixels off, so that the pointer arrives on the block as it
    // would when moved by hand. The right click then meets a block that is already lit.
    mouse.at (p, inside.translated (-4, 0), {}, 1000);
    mouse.at (p, inside, {}, 50);
    ASSERT_EQ (p.getHoverRow(), 0);
    ASSERT_TRUE (p.hoverPopup.isVisible());

    // Removes the repaints from the hovering, so that those found below come from the right click.
    recorder->clear();
    mouse.at (p, inside, juce::ModifierKeys::rightButtonModifier, 50);
    EXPECT_FALSE (p.hoverPopup.isVisible());
    EXPECT_EQ (p.getHoverRow(), -1);
    // A single recorded area has to contain the whole block. Pieces that only cover it together,
    // such as the note's and the menu's areas, do not pass; a repaint of everything does.
    EXPECT_TRUE (std::any_of (recorder->areas.begin(), recorder->areas.end(),
                              [&] (auto a) { return a.contains (block); }) ||
                 recorder->all)
        << "the lit block is not drawn again";
    // Closes the menu and then sends the pointer without a button, which ends the press. Otherwise
    // the menu and the pressed state could reach into the next test.
    juce::PopupMenu::dismissAllActiveMenus();
    mouse.at (p, inside, {}, 10);
    flushMessages();
    p.removeFromDesktop();
}

// ---- teardown ------------------------------------------------------------------------------

TEST_F (SetCreatorDeckLoadTest, ClosingThePageStopsItsWorkAndLeavesNothingBehind)
{
    // Enough tracks that the generation is still out when the page goes.
    {
        // The connection lives only in this block, so it is closed before the page starts to use
        // the library.
        RawDb raw (lib.databaseFile);
        for (int i = 0; i < 400; ++i)
            raw.exec ("INSERT INTO tracks (file_path, title, artist, bpm, key, duration, power_score) VALUES "
                      "('/none/t" +
                      juce::String (i) + ".wav', 'T" + juce::String (i) + "', 'A" + juce::String (i % 7) +
                      "', " + juce::String (120 + i % 10) + ", 'Am', 300, 0.5);");
    }
    makePanel();
    const auto tone = writeTone ("teardown.wav");
    // The first length matches the half second that writeTone writes. Only this row can be heard;
    // the second has no file and serves the check of what is saved.
    installSet ({ candidate (1, "Tone", tone.getFullPathName(), 0.5), candidate (2, "B", "/none/b.wav") });

    // Pre-listening the first row.
    panel->handleRowMenuResult (Id::rowMenuPreview, panel->rowTarget (0));
    // Audio has to be processed for the preview to run, and no sound card does it here.
    render (4);
    ASSERT_TRUE (waitFor ([this] { return lib.engine.isPreviewPlaying(); }));

    // A picker and a call-out box of the page's own.
    ASSERT_NE (openPicker (1, Id::rowMenuFromLibrary), nullptr);
    juce::Component::SafePointer<juce::CallOutBox> callOut (&juce::CallOutBox::launchAsynchronously (
        std::make_unique<juce::Label> ("x", "x"), { 10, 10, 20, 20 }, panel.get()));
    ASSERT_NE (callOut, nullptr);

    // A save of the edited set sent to the library, still queued when the page goes: the
    // library thread is held until then.
    const auto saved = addList ("Saved", LibraryDatabase::djSetKind, {});
    // Holds the library's thread until the page has gone. It is shared with the task, which may
    // still be waiting on it when this function is left.
    const auto release = std::make_shared<juce::WaitableEvent>();
    const struct Release
    {
        std::shared_ptr<juce::WaitableEvent> event;
        // Signals on an early return as well. A failed assertion would otherwise leave the
        // library's thread waiting while TearDown tries to stop it. Signalling a second time does
        // no harm.
        ~Release() { event->signal(); }
    } releaseAtEnd{ release };
    auto held = std::make_shared<std::atomic<bool>> (false);
    lib.service->enqueueTask (
        [held, release]
        {
            held->store (true);
            release->wait();
        },
        true);
    // Goes on only when the task is really running. From then on the save below has to wait behind
    // it, and cannot be finished before the page is destroyed.
    ASSERT_TRUE (waitFor ([held] { return held->load(); }));
    // Makes the empty set the one being edited, so that the save writes the two rows into it and
    // does not need a name from the user.
    Access::setEditedSet (*panel, saved);
    Access::savePlaylist (*panel);

    // A generation under way.
    panel->generate();
    ASSERT_TRUE (panel->isGeneratingSet());

    // Destroys the page while the preview plays, the save is queued and a generation runs. The
    // library's thread is released only afterwards, so the save has to be carried out without the
    // page that sent it.
    panel.reset();
    release->signal();
    EXPECT_FALSE (lib.engine.isPreviewPlaying());
    ASSERT_TRUE (waitFor ([] { return openPickers() == 0; }));
    ASSERT_TRUE (waitFor ([&] { return callOut == nullptr; }));

    // The library still writes the set's tracks. A query goes ahead of writes still queued, so
    // it is asked once the library has run what was queued before it.
    ASSERT_TRUE (drain (*lib.service));
    std::vector<juce::int64> written;
    bool answered = false;
    // Limited to the saved set and sorted by position, so the comparison below covers the order of
    // the tracks as well as their presence.
    LibraryDatabase::Query query;
    query.playlistId = saved;
    query.sortColumn = "playlist_position";
    lib.service->queryTracks (query,
                              [&] (std::vector<TrackRow> rows)
                              {
                                  for (const auto& r : rows)
                                      written.push_back (r.id);
                                  answered = true;
                              });
    ASSERT_TRUE (waitFor ([&] { return answered; }));
    EXPECT_EQ (written, (std::vector<juce::int64>{ 1, 2 }));

    // The next page generates.
    makePanel();
    // A second page has to be able to generate, which shows that the abandoned run has not left
    // the shared planner pool blocked.
    panel->generate();
    ASSERT_TRUE (waitFor ([this] { return !panel->isGeneratingSet(); }));
    EXPECT_FALSE (panel->getResult().rows.empty());
}
} // namespace
