// The sidebar as a user works it: rows built from the stored containers, clicks that choose the
// table's view, and drops of table rows and desktop files, read back from the database.

#include "library/tests/MediaFixtures.h"
#include "settings/Localisation.h"
#include "ui/library/tests/LibraryPanelTestSupport.h"
#include "ui/look/KelLookAndFeel.h"
#include "ui/look/tests/LookTestSupport.h"

using namespace librarypaneltest;

namespace
{
using Row = LibraryPanel::SidebarRow;

juce::StringArray describe (const std::vector<Row>& rows)
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add (juce::String (r.rowType) + ":" + r.label +
                 (r.rowType == Row::container ? "/" + juce::String (r.trackCount) : ""));
    return out;
}

bool same (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

struct ContainerSpec
{
    const char* name;
    int kind;
    juce::StringArray titles;
};
} // namespace

TEST_F (LibraryPanelTest, SidebarRowsFollowTheStoredContainersInThreeSections)
{
    struct Case
    {
        const char* what;
        std::vector<ContainerSpec> containers;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "nothing stored", {}, { "0:ALLE TRACKS" } },
        { "a collection and a set",
          { { "Friday", 2, { "Cold" } }, { "Crates", 1, { "Cold", "100% Pure" } } },
          { "0:ALLE TRACKS", "1:SAMMLUNGEN", "2:Crates/2", "1:KVO-SETS", "2:Friday/1" } },
        { "playlists by name without regard to case",
          { { "b", 0, {} }, { "A", 0, {} }, { "c", 0, {} } },
          { "0:ALLE TRACKS", "1:PLAYLISTS", "2:A/0", "2:b/0", "2:c/0" } },
        { "every kind",
          { { "zeta", 1, {} }, { "mid", 0, { "Cold" } }, { "set", 2, {} }, { "Alpha", 1, {} } },
          { "0:ALLE TRACKS", "1:SAMMLUNGEN", "2:Alpha/0", "2:zeta/0", "1:PLAYLISTS", "2:mid/1", "1:KVO-SETS",
            "2:set/0" } },
    };

    for (const auto& c : cases)
    {
        {
            RawDb raw (lib.databaseFile);
            raw.exec ("DELETE FROM playlist_tracks; DELETE FROM playlists;");
        }
        for (const auto& spec : c.containers)
            makeContainer (spec.name, spec.kind, spec.titles);
        panel->refresh (false, true);
        EXPECT_TRUE (waitFor ([&] { return describe (panel->getSidebarRows()) == c.expected; }))
            << c.what << ": " << describe (panel->getSidebarRows()).joinIntoString (", ");
        EXPECT_EQ (panel->getSidebarList().getSelectedRow(), 0) << c.what;
    }

    // Each header row names the kind it lists.
    for (const auto& r : panel->getSidebarRows())
    {
        if (r.rowType == Row::header)
        {
            EXPECT_EQ (r.label, r.kind == 1 ? "SAMMLUNGEN" : r.kind == 0 ? "PLAYLISTS" : "KVO-SETS");
        }
    }
}

TEST_F (LibraryPanelTest, SidebarClicksChooseTheViewAndADeletedContainerFallsBack)
{
    const auto crates = makeContainer ("Crates", 1, { "Cold", "100% Pure" });
    makeContainer ("Later", 0);
    showContainers ("Crates");
    EXPECT_EQ (panel->getTotalTrackCount(), 5);

    click (sidebarPoint (sidebarRowOf ("Crates")));
    ASSERT_TRUE (waitFor ([&] { return panel->getShownContainerId() == crates; }));
    ASSERT_TRUE (waitForRows (2));
    EXPECT_EQ (panel->getSidebarList().getSelectedRow(), sidebarRowOf ("Crates"));
    EXPECT_EQ (panel->getTotalTrackCount(), 5) << "a container's rows are not the library's count";

    // A header is no view: the selection goes back to the shown container, nothing is queried.
    const auto before = panel->getRequestCounter();
    click (sidebarPoint (sidebarRowOf ("SAMMLUNGEN")));
    EXPECT_EQ (panel->getSidebarList().getSelectedRow(), sidebarRowOf ("Crates"));
    EXPECT_EQ (panel->getShownContainerId(), crates);
    click (sidebarPoint (sidebarRowOf ("Crates"))); // the shown one again
    ASSERT_TRUE (kelvotest::runPostedMessages());
    EXPECT_EQ (panel->getRequestCounter(), before);

    // Deleted elsewhere: the view falls back to the whole library.
    lib.service->deletePlaylist (crates);
    ASSERT_TRUE (waitFor ([&] { return panel->getShownContainerId() == 0 && sidebarRowOf ("Crates") < 0; }));
    ASSERT_TRUE (waitForRows (5));
    EXPECT_EQ (panel->getSidebarList().getSelectedRow(), 0);

    click (sidebarPoint (sidebarRowOf ("Later")));
    ASSERT_TRUE (waitForRows (0));
    click (sidebarPoint (0));
    ASSERT_TRUE (waitForRows (5));
    EXPECT_EQ (panel->getShownContainerId(), 0);
}

TEST_F (LibraryPanelTest, TheAllTracksCountShowsEveryDigit)
{
    // With 100,000 tracks the count's fixed width cut off the last digit: "ALLE TRACKS 10000".
    // The row is painted at 100,000 and at 100,001 tracks: only a shown last digit tells them apart.
    const auto addTracks = [&] (int first, int last)
    {
        RawDb raw (lib.databaseFile);
        raw.exec (
            "WITH RECURSIVE n(i) AS (SELECT " + juce::String (first) +
            " UNION ALL SELECT i + 1 FROM n WHERE i < " + juce::String (last) +
            ") INSERT INTO tracks (file_path, title) SELECT '/nowhere/' || i || '.wav', 'T' || i FROM n;");
    };
    auto& list = panel->getSidebarList();
    const auto allTracksRow = [&]
    {
        panel->refresh (false, true);
        const auto expected = countOf ("tracks").getIntValue();
        EXPECT_TRUE (waitFor ([&] { return panel->getTotalTrackCount() == expected; })) << expected;
        list.repaint();
        return list.createComponentSnapshot (list.getRowPosition (0, true), true, 1.0f);
    };

    addTracks (1, 100000 - 5);
    const auto atHundredThousand = allTracksRow();
    ASSERT_EQ (panel->getTotalTrackCount(), 100000);
    addTracks (100000, 100000);
    const auto oneMore = allTracksRow();
    ASSERT_EQ (panel->getTotalTrackCount(), 100001);
    EXPECT_FALSE (same (atHundredThousand, oneMore));
}

// A write while a search narrows the table: the whole library's count follows it (before, only
// an unfiltered query counted, so a removal under a filter left ALL TRACKS one too high), and
// clearing the search keeps the right number.
TEST_F (LibraryPanelTest, TheAllTracksCountFollowsARemovalWhileASearchIsActive)
{
    const int all = juce::numElementsInArray (fixture);
    ASSERT_TRUE (waitFor ([&] { return panel->getTotalTrackCount() == all; }));
    panel->getSearchField().setText ("Cold", true);
    ASSERT_TRUE (waitFor ([&] { return (int)panel->getRows().size() < all && !panel->getRows().empty(); }));

    // One track the search shows and one it does not.
    const auto shown = panel->getRows().front().id;
    const auto hidden = [&]
    {
        RawDb raw (lib.databaseFile);
        return raw.rows ("SELECT id FROM tracks WHERE title <> 'Cold' ORDER BY id LIMIT 1;")[0]
            .getLargeIntValue();
    }();
    for (const auto [id, left] : { std::pair{ shown, all - 1 }, std::pair{ hidden, all - 2 } })
    {
        lib.service->removeTracksFromLibrary ({ id });
        EXPECT_TRUE (waitFor ([&, left = left] { return panel->getTotalTrackCount() == left; }))
            << "ALL TRACKS shows " << panel->getTotalTrackCount() << ", the library holds " << left;
    }
    panel->getSearchField().setText ({}, true);
    ASSERT_TRUE (waitForRows (all - 2));
    EXPECT_EQ (panel->getTotalTrackCount(), all - 2);
}

TEST_F (LibraryPanelTest, SidebarRowsPaintTheirColourIconAndDropOutline)
{
    const auto red = juce::Colour (0xffff0000);
    lib.service->setPlaylistColour (makeContainer ("Red", 0), red.getARGB());
    makeContainer ("Plain", 0);
    showContainers ("Plain");
    click (sidebarPoint (sidebarRowOf ("Red"))); // selected: the icon keeps the container's colour
    ASSERT_TRUE (waitForRows (0));

    auto& list = panel->getSidebarList();
    const auto iconHasColour = [&] (int row, juce::Colour colour)
    {
        const auto r = list.getRowPosition (row, true);
        const auto image = list.createComponentSnapshot (r.withX (20).withWidth (12), true, 1.0f);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
                    return true;
        return false;
    };
    EXPECT_TRUE (iconHasColour (sidebarRowOf ("Red"), red));
    EXPECT_FALSE (iconHasColour (sidebarRowOf ("Plain"), red));

    // Hovering a drag: only a container row is outlined, and the outline goes on exit.
    const auto edge = [&] (int row)
    {
        // The row's left edge, where the outline runs and nothing else is drawn.
        const auto r = list.getRowPosition (row, true);
        return list.createComponentSnapshot (r.withWidth (4), true, 1.0f);
    };
    const auto header = sidebarRowOf ("PLAYLISTS"), plain = sidebarRowOf ("Plain");
    const auto headerBefore = edge (header), plainBefore = edge (plain);
    const juce::DragAndDropTarget::SourceDetails overHeader ("x", &panel->getTable(),
                                                             sidebarListPoint (header));
    list.itemDragEnter (overHeader);
    EXPECT_EQ (list.getDropRow(), header);
    EXPECT_TRUE (same (edge (header), headerBefore));
    list.itemDragMove ({ "x", &panel->getTable(), sidebarListPoint (plain) });
    EXPECT_EQ (list.getDropRow(), plain);
    EXPECT_FALSE (same (edge (plain), plainBefore));
    list.itemDragExit (overHeader);
    EXPECT_EQ (list.getDropRow(), -1);
    EXPECT_TRUE (same (edge (plain), plainBefore));
}

TEST_F (LibraryPanelTest, TableRowsDroppedOnAPlaylistAreAddedAndWithShiftMoved)
{
    const auto from = makeContainer ("From", 0, { "Cold", "100% Pure", "berlin nights" });
    const auto to = makeContainer ("To", 0);
    showContainers ("To");
    click (sidebarPoint (sidebarRowOf ("From")));
    ASSERT_TRUE (waitForRows (3));
    panel->getTable().selectRangeOfRows (0, 2);
    auto& list = panel->getSidebarList();
    const auto tracksIn = [&] (juce::int64 id)
    { return countOf ("playlist_tracks WHERE playlist_id = " + juce::String (id)); };

    const auto dropOn = [&] (const juce::String& label, bool shift)
    {
        const juce::DragAndDropTarget::SourceDetails details (
            panel->getDragSourceDescription (panel->getTable().getSelectedRows()), &panel->getTable(),
            sidebarListPoint (sidebarRowOf (label)));
        ASSERT_TRUE (list.isInterestedInDragSource (details));
        juce::ModifierKeys::currentModifiers =
            shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys();
        list.itemDropped (details);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    };

    struct Case
    {
        const char* target;
        bool shift;
        const char* inTo;
        const char* inFrom;
        const char* text;
    };
    const Case cases[] = {
        { "To", false, "3", "3", "Hinzugefügt: 3 → To" },
        { "From", true, "3", "3", "Verschoben: 3 → From" }, // the shown one: nothing new, nothing taken out
        { "To", true, "3", "0", "Verschoben: 3 → To" },     // already there: only taken out of From
    };
    for (const auto& c : cases)
    {
        dropOn (c.target, c.shift);
        EXPECT_EQ (status(), juce::String::fromUTF8 (c.text)) << c.text;
        EXPECT_EQ (tracksIn (to), c.inTo) << c.text;
        EXPECT_EQ (tracksIn (from), c.inFrom) << c.text;
    }
    // The refresh shows the moved tracks gone and the new counts in the sidebar.
    ASSERT_TRUE (waitForRows (0));
    ASSERT_TRUE (
        waitFor ([&] { return panel->getSidebarRows()[(size_t)sidebarRowOf ("To")].trackCount == 3; }));

    // With the whole library shown, Shift still only adds.
    const auto other = makeContainer ("Other", 0);
    click (sidebarPoint (0));
    ASSERT_TRUE (waitForRows (5));
    showContainers ("Other");
    panel->getTable().selectRow (rowOf ("Cold"));
    dropOn ("Other", true);
    EXPECT_EQ (tracksIn (other), "1");
    EXPECT_EQ (tracksIn (to), "3");

    // Onto a header, the all-tracks row or below the rows: nothing.
    const auto before = countOf ("playlist_tracks");
    for (const auto& p : { sidebarListPoint (sidebarRowOf ("PLAYLISTS")), sidebarListPoint (0),
                           juce::Point<int> (20, list.getHeight() - 2) })
        list.itemDropped ({ panel->getDragSourceDescription ({}), &panel->getTable(), p });
    EXPECT_EQ (countOf ("playlist_tracks"), before);
}

TEST_F (LibraryPanelTest, OnlyDragsFromThisTablesRowsAreTakenBySidebarRows)
{
    const auto target = makeContainer ("Target", 0);
    showContainers ("Target");
    panel->getTable().selectRow (rowOf ("Cold"));
    auto& list = panel->getSidebarList();
    const auto at = sidebarListPoint (sidebarRowOf ("Target"));

    // A file from the folder browser carries a path too; a second panel's table is not this one.
    juce::Component folderBrowser;
    LibraryPanel otherPanel (lib.engine, *lib.service, nullptr);
    const juce::DragAndDropTarget::SourceDetails refused[] = {
        { juce::var ("/music/unrelated.wav"), &folderBrowser, at },
        { panel->getDragSourceDescription ({}), &otherPanel.getTable(), at },
        { juce::var(), &panel->getTable(), at },
    };
    for (const auto& d : refused)
        EXPECT_FALSE (list.isInterestedInDragSource (d)) << d.description.toString();
    EXPECT_EQ (countOf ("playlist_tracks WHERE playlist_id = " + juce::String (target)), "0");
}

TEST_F (LibraryPanelTest, FilesDroppedOnSidebarRowsAreImportedIntoThatContainer)
{
    const auto crates = makeContainer ("Crates", 1);
    showContainers ("Crates");
    auto& list = panel->getSidebarList();

    const auto mp3 = mediafixtures::makeAudio (folder.getChildFile ("dropped.mp3"));
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    EXPECT_FALSE (list.isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_TRUE (list.isInterestedInFileDrag ({ text.getFullPathName(), mp3.getFullPathName() }));

    struct Case
    {
        const char* what;
        std::function<juce::Point<int>()> where;
        juce::File file;
        bool inCrates;
    };
    const Case cases[] = {
        { "a collection row", [&] { return sidebarListPoint (sidebarRowOf ("Crates")); }, mp3, true },
        { "the all-tracks row", [&] { return sidebarListPoint (0); }, writeTone ("onto all.wav", 0.2),
          false },
        { "below the last row", [&] { return juce::Point<int> (20, list.getHeight() - 2); },
          writeTone ("below.wav", 0.2), false },
        { "a header", [&] { return sidebarListPoint (sidebarRowOf ("SAMMLUNGEN")); },
          writeTone ("header.wav", 0.2), false },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (waitFor ([&] { return !lib.service->isImportRunning() && importControlsIdle(); }));
        panel->getStatusLabel().setText ({}, juce::dontSendNotification);
        statusMark = statusTexts.size();
        const auto p = c.where();
        list.fileDragEnter ({ c.file.getFullPathName() }, p.x, p.y);
        list.filesDropped ({ c.file.getFullPathName(), text.getFullPathName(), folder.getFullPathName() },
                           p.x, p.y);
        EXPECT_EQ (list.getDropRow(), -1);
        // Read from the recorded texts: a refresh after the import can replace the line at once.
        ASSERT_TRUE (waitForStatus ("Import fertig: 1 neu, 1")) << c.what << status();
        drain (*lib.service);
        const auto path = c.file.getFullPathName().replace ("'", "''");
        EXPECT_EQ (countOf ("tracks WHERE file_path = '" + path + "'"), "1") << c.what;
        EXPECT_EQ (countOf ("playlist_tracks p JOIN tracks t ON t.id = p.track_id WHERE p.playlist_id = " +
                            juce::String (crates) + " AND t.file_path = '" + path + "'"),
                   c.inCrates ? "1" : "0")
            << c.what;
        // Answer the stems question that follows an import of new files.
        ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
        answer ("Nein");
    }
    EXPECT_EQ (countOf ("tracks WHERE file_path LIKE '%.txt'"), "0");

    // A file that is already in the library is still added to the container it is dropped on.
    const auto known = juce::File (panel->getRows()[(size_t)rowOf ("Cold")].filePath);
    const auto p = sidebarListPoint (sidebarRowOf ("Crates"));
    list.filesDropped ({ known.getFullPathName() }, p.x, p.y);
    EXPECT_TRUE (waitFor (
        [&] { return countOf ("playlist_tracks WHERE playlist_id = " + juce::String (crates)) == "2"; }));
}

// The all-tracks row keeps its whole caption in languages where it is long ("TOUS LES MORCEAUX"),
// read back from the glyphs the row draws at the sidebar's own width.
TEST_F (LibraryPanelTest, TheAllTracksRowKeepsItsWholeCaptionInEveryLanguage)
{
    looktest::LanguageAndLookReset reset;
    KelLookAndFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);

    auto& list = panel->getSidebarList();
    ASSERT_GT (list.getWidth(), 0);
    for (const char* code : { "de", "en", "fr", "ru", "th", "pl", "fil", "el" })
    {
        SCOPED_TRACE (code);
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        const auto caption = tr ("ALLE TRACKS");
        panel->refresh (false, true);
        ASSERT_TRUE (waitFor (
            [&] {
                return !panel->getSidebarRows().empty() && panel->getSidebarRows().front().label == caption;
            }));
        const auto r = list.getRowPosition (0, true);
        juce::Image image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
        looktest::DrawnText drawn (image);
        {
            juce::Graphics g (drawn);
            list.getModel()->paintListBoxItem (0, g, r.getWidth(), r.getHeight(), false);
        }
        EXPECT_TRUE (drawn.text.contains (caption.removeCharacters (" ")))
            << caption << " drawn as " << drawn.text;
    }
}

// The list's column titles speak the language the panel is made in: "GENRE" too.
TEST_F (LibraryPanelTest, ColumnTitlesFollowTheLanguage)
{
    looktest::LanguageAndLookReset reset;
    const std::pair<const char*, const char*> cases[] = {
        { "de", "GENRE" },
        { "en", "GENRE" },
        { "ru", "\xd0\x96\xd0\x90\xd0\x9d\xd0\xa0" },
        { "th", "\xe0\xb9\x81\xe0\xb8\x99\xe0\xb8\xa7\xe0\xb9\x80\xe0\xb8\x9e\xe0\xb8\xa5\xe0\xb8\x87" }
    };
    for (const auto& [code, genre] : cases)
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        LibraryPanel other (lib.engine, *lib.service, nullptr);
        auto& header = other.getTable().getHeader();
        EXPECT_EQ (header.getColumnName (LibraryPanel::genreColumn), juce::String::fromUTF8 (genre)) << code;
        EXPECT_EQ (header.getColumnName (LibraryPanel::titleColumn), tr ("TITEL")) << code;
    }

    // The short English captions and the power column's words are the language's own too.
    struct Words
    {
        const char* code;
        const char *key, *power, *cover, *calm, *driving;
    };
    const Words words[] = {
        { "de", "KEY", "POWER", "COVER", "Ruhig", "Treibend" },
        { "en", "KEY", "POWER", "COVER", "Calm", "Driving" },
        { "fr", "TON", "FORCE", "POCHETTE", "Calme", "Entra\xc3\xaenant" },
        { "ru", "\xd0\xa2\xd0\x9e\xd0\x9d", "\xd0\xa1\xd0\x98\xd0\x9b\xd0\x90",
          "\xd0\x9e\xd0\x91\xd0\x9b\xd0\x9e\xd0\x96\xd0\x9a\xd0\x90",
          "\xd0\xa1\xd0\xbf\xd0\xbe\xd0\xba\xd0\xbe\xd0\xb9\xd0\xbd\xd0\xbe",
          "\xd0\x94\xd1\x80\xd0\xb0\xd0\xb9\xd0\xb2" },
        { "th", "\xe0\xb8\x84\xe0\xb8\xb5\xe0\xb8\xa2\xe0\xb9\x8c",
          "\xe0\xb8\x9e\xe0\xb8\xa5\xe0\xb8\xb1\xe0\xb8\x87", "\xe0\xb8\x9b\xe0\xb8\x81",
          "\xe0\xb8\xaa\xe0\xb8\x87\xe0\xb8\x9a",
          "\xe0\xb9\x80\xe0\xb8\xa3\xe0\xb9\x89\xe0\xb8\xb2\xe0\xb9\x83\xe0\xb8\x88" },
    };
    for (const auto& w : words)
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (w.code));
        LibraryPanel other (lib.engine, *lib.service, nullptr);
        auto& header = other.getTable().getHeader();
        EXPECT_EQ (header.getColumnName (LibraryPanel::keyColumn), juce::String::fromUTF8 (w.key)) << w.code;
        EXPECT_EQ (header.getColumnName (LibraryPanel::powerColumn), juce::String::fromUTF8 (w.power))
            << w.code;
        EXPECT_EQ (header.getColumnName (LibraryPanel::coverColumn), juce::String::fromUTF8 (w.cover))
            << w.code;
        EXPECT_EQ (LibraryPanel::powerLevelName (1), juce::String::fromUTF8 (w.calm)) << w.code;
        EXPECT_EQ (LibraryPanel::powerLevelName (6), juce::String::fromUTF8 (w.driving)) << w.code;
    }
}

// The library at 1280 x 800: the container buttons move to the toolbar's right end and the list
// takes the column in whole rows, so a user's sets show under their heading without scrolling.
TEST_F (LibraryPanelTest, ALowLibraryPutsItsButtonsInTheToolbarAndShowsTheFirstSets)
{
    for (const auto* name : { "Friday", "Saturday", "Sunday" })
        makeContainer (name, 2);
    showContainers ("Sunday");

    auto* collection = buttonNamed ("+ SAMMLUNG");
    auto* playlist = buttonNamed ("+ PLAYLIST");
    ASSERT_NE (collection, nullptr);
    ASSERT_NE (playlist, nullptr);
    auto& list = panel->getSidebarList();
    constexpr int lowLibrary = 170 - 26;
    panel->setBounds (0, 0, 1265, lowLibrary);
    const auto sidebar = list.getBounds();
    EXPECT_EQ (sidebar.getHeight() % LibraryPanel::sidebarRowHeight, 0) << sidebar.toString();
    EXPECT_GE (sidebar.getHeight(), 3 * LibraryPanel::sidebarRowHeight);
    EXPECT_LE (sidebar.getBottom(), lowLibrary - 10);
    const auto status = panel->getStatusLabel().getBounds();
    for (auto* b : { collection, playlist })
    {
        EXPECT_TRUE (b->isVisible());
        EXPECT_GE (b->getX(), sidebar.getRight()) << b->getName();
        EXPECT_LE (b->getRight(), 1265 - 10) << b->getName();
        EXPECT_FALSE (b->getBounds().intersects (status)) << b->getName();
        for (const auto* other : { "IMPORT FOLDER", "IMPORT TRACKS", "SOURCES", "SET CREATOR" })
            EXPECT_FALSE (b->getBounds().intersects (buttonNamed (other)->getBounds())) << other;
    }
    EXPECT_EQ (collection->getY(), playlist->getY());
    EXPECT_LT (collection->getRight(), playlist->getX());

    // Not scrolled: the heading and the first set row are in view, painted there.
    const int heading = sidebarRowOf ("KVO-SETS");
    ASSERT_GT (heading, 0);
    const auto inView = [&] (int row)
    { return list.getLocalBounds().contains (list.getRowPosition (row, true)); };
    EXPECT_TRUE (inView (0));
    EXPECT_TRUE (inView (heading));
    EXPECT_TRUE (inView (heading + 1));
    const auto image = list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f);
    for (const int r : { heading, heading + 1 })
    {
        const auto row = list.getRowPosition (r, true);
        const auto background = image.getPixelAt (row.getRight() - 2, row.getCentreY());
        int inked = 0;
        for (int x = row.getX() + 8; x < row.getX() + 60; ++x)
            for (int y = row.getY(); y < row.getBottom(); ++y)
                inked += image.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_GT (inked, 10) << r;
    }

    panel->setBounds (0, 0, 1600, 500);
    EXPECT_EQ (playlist->getY(), collection->getBottom() + 2);
    EXPECT_EQ (collection->getX(), list.getX());
}

// A click on a heading folds or opens its section; the section of the shown container stays open.
// Where the rows do not fit (the library at 1280 x 800), the sections fold so that the headings
// and the first rows of the sets are in view, and a click on a folded heading opens that section
// in their place. A library change keeps where the user scrolled the list.
TEST_F (LibraryPanelTest, SectionHeadingsFoldAndOpenAndALowListFoldsToShowTheSets)
{
    for (const auto* name : { "Crates", "Vinyl" })
        makeContainer (name, 1);
    for (const auto* name : { "Later", "Peak", "Warm" })
        makeContainer (name, 0);
    for (const auto* name : { "Friday", "Saturday", "Sunday" })
        makeContainer (name, 2);
    showContainers ("Sunday");
    auto& list = panel->getSidebarList();
    // settle(): the library's queues and every message they and the clicks posted have run.
    const auto inView = [&] (int row)
    { return row >= 0 && list.getLocalBounds().contains (list.getRowPosition (row, true)); };
    const auto foldedOnes = [&]
    {
        juce::StringArray out;
        for (const auto& r : panel->getSidebarRows())
            if (r.rowType == Row::header && r.folded)
                out.add (r.label + "/" + juce::String (r.trackCount));
        return out.joinIntoString (" ");
    };

    // Tall: nothing folds by itself; a click folds the playlists, a second opens them again.
    EXPECT_EQ (panel->getSidebarRows().size(), 12u);
    EXPECT_TRUE (waitFor ([&] { return foldedOnes() == ""; })) << foldedOnes();
    const auto headerBefore =
        list.createComponentSnapshot (list.getRowPosition (sidebarRowOf ("PLAYLISTS"), true));
    click (sidebarPoint (sidebarRowOf ("PLAYLISTS")));
    settle();
    EXPECT_TRUE (waitFor ([&] { return foldedOnes() == "PLAYLISTS/3"; })) << foldedOnes();
    EXPECT_LT (sidebarRowOf ("Later"), 0);
    EXPECT_EQ (list.getSelectedRow(), 0);
    EXPECT_FALSE (same (list.createComponentSnapshot (list.getRowPosition (sidebarRowOf ("PLAYLISTS"), true)),
                        headerBefore))
        << "the folded heading looks like the open one";
    click (sidebarPoint (sidebarRowOf ("PLAYLISTS")));
    settle();
    EXPECT_TRUE (waitFor ([&] { return foldedOnes() == ""; })) << foldedOnes();
    EXPECT_GT (sidebarRowOf ("Later"), 0);

    // The shown container's section does not fold, and the view stays.
    click (sidebarPoint (sidebarRowOf ("Crates")));
    ASSERT_TRUE (waitFor ([&] { return panel->getShownContainerId() > 0 && !panel->isRefreshPending(); }));
    const auto before = panel->getRequestCounter();
    click (sidebarPoint (sidebarRowOf ("SAMMLUNGEN")));
    settle();
    EXPECT_TRUE (waitFor ([&] { return foldedOnes() == ""; })) << foldedOnes();
    EXPECT_EQ (list.getSelectedRow(), sidebarRowOf ("Crates"));
    EXPECT_EQ (panel->getRequestCounter(), before);
    click (sidebarPoint (0));
    ASSERT_TRUE (waitFor ([&] { return panel->getShownContainerId() == 0 && !panel->isRefreshPending(); }));

    // Low: the section the user opened last stays open, the others fold; the headings above it
    // and its first playlist are in view.
    constexpr int lowLibrary = 170 - 26;
    panel->setBounds (0, 0, 1265, lowLibrary);
    settle();
    EXPECT_TRUE (waitFor ([&] { return foldedOnes() == "SAMMLUNGEN/2 KVO-SETS/3"; })) << foldedOnes();
    for (const auto* label : { "ALLE TRACKS", "SAMMLUNGEN", "PLAYLISTS", "Later" })
        EXPECT_TRUE (inView (sidebarRowOf (label))) << label;
    // The sets' heading lies under the playlists: scrolled to, it opens the sets in their place.
    list.scrollToEnsureRowIsOnscreen (sidebarRowOf ("KVO-SETS"));

    click (sidebarPoint (sidebarRowOf ("KVO-SETS")));
    settle();
    EXPECT_TRUE (waitFor ([&] { return foldedOnes() == "SAMMLUNGEN/2 PLAYLISTS/3"; })) << foldedOnes();
    for (const auto* label : { "SAMMLUNGEN", "PLAYLISTS", "KVO-SETS", "Friday" })
        EXPECT_TRUE (inView (sidebarRowOf (label))) << label;
    click (sidebarPoint (sidebarRowOf ("Friday")));
    ASSERT_TRUE (waitFor (
        [&]
        {
            return panel->getSidebarList().getSelectedRow() == sidebarRowOf ("Friday") &&
                   panel->getShownContainerId() > 0 && !panel->isRefreshPending();
        }));
    EXPECT_TRUE (inView (sidebarRowOf ("Friday")));

    // Scrolled back to the top by the user: a reload of the containers leaves it there.
    // The scroll holds once the list has laid out what the click on the set changed (its
    // containers come in a reply of their own).
    settle();
    ASSERT_TRUE (waitFor (
        [&]
        {
            list.setVerticalPosition (0.0);
            return inView (0);
        }));
    panel->refresh (false, true);
    ASSERT_TRUE (waitFor ([&] { return !panel->isRefreshPending(); }));
    settle();
    EXPECT_TRUE (inView (0));
    EXPECT_EQ (list.getSelectedRow(), sidebarRowOf ("Friday"));
}
