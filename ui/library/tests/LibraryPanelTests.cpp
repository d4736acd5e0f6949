// The library panel as a user works it: mouse and key events go in through the window's peer,
// the library service runs on its own thread over a generated library.db, and what the database
// and the decks did is read back.

#include "testing/EveryLanguage.h"
#include "ui/library/tests/LibraryPanelTestSupport.h"
#include "ui/look/tests/GlyphFontRecorder.h"
#include "ui/look/tests/LookTestSupport.h"

using namespace librarypaneltest;

//==============================================================================
// Rows and the query cycle

TEST_F (LibraryPanelTest, RowsFollowWritesThroughTheServiceWithinOneRefresh)
{
    // The import has to take the title from the file name: the tone is written as "New Artist -
    // Fresh Track" and looked up below as "Fresh Track", the part after the dash.
    const auto fresh = writeTone ("New Artist - Fresh Track.wav");
    lib.service->scanFiles ({ fresh }, {}, {});
    // Five fixture tracks and the imported one make six.
    ASSERT_TRUE (waitForRows (6)) << "an imported track was not listed";
    const int row = rowOf ("Fresh Track");
    ASSERT_GE (row, 0);
    // From here on the track is known by its id. A row number holds only until the next refresh,
    // which replaces the rows.
    const auto id = panel->getRows()[(size_t)row].id;

    lib.service->setGenre (id, "Jungle");
    ASSERT_TRUE (waitFor (
        [&] {
            // The row is looked up again on every poll, since a refresh can move it. The check for
            // -1 has to come first: cast to size_t it would index far past the end of the rows.
            return rowOf ("Fresh Track") >= 0 &&
                   panel->getRows()[(size_t)rowOf ("Fresh Track")].genre == "Jungle";
        }));

    lib.service->removeTracksFromLibrary ({ id });
    ASSERT_TRUE (waitForRows (5));
    EXPECT_EQ (rowOf ("Fresh Track"), -1);
    EXPECT_EQ (panel->getTotalTrackCount(), 5);
}

// A large library's first rows show at once while its track list is read, also when the panel
// asked twice for the same view (as at start-up); a whole list on screen is never replaced by
// first rows.
TEST_F (LibraryPanelTest, ALargeLibrarysFirstRowsShowAheadButNeverReplaceTheWholeList)
{
    // Through another connection, so that the service must read its track list again.
    int added = 0;
    // Adds empty-looking tracks whose files need not exist and returns the library's new total,
    // the five fixture tracks included. The counter runs on between calls, so the second call
    // continues with new paths and titles instead of repeating the first call's.
    const auto addTracks = [&] (int count)
    {
        // One transaction for the whole batch, so that SQLite does not commit once per row.
        RawDb raw (lib.databaseFile);
        raw.exec ("BEGIN;");
        for (int i = 0; i < count; ++i, ++added)
            raw.exec ("INSERT INTO tracks (file_path, title) VALUES ('/gone/" + juce::String (added) +
                      ".mp3', 'Track " + juce::String (added) + "');");
        raw.exec ("COMMIT;");
        return added + (int)std::size (fixture);
    };
    // What the observed panels put on screen, in order: the number of rows and whether they were
    // the whole list. Both panels write into this one list, which is why it is cleared before the
    // second one is made.
    std::vector<std::pair<int, bool>> shown;
    std::vector<juce::int64> firstRowIds;
    const auto observe = [&] (LibraryPanel& p)
    {
        // The callback holds references to locals of this test. The fixture's panel lives on until
        // TearDown, so its callback must be taken off again before the test returns.
        p.onRowsShown = [&] (int count, bool whole)
        {
            shown.emplace_back (count, whole);
            if (!whole)
                for (const auto& r : p.getRows())
                    firstRowIds.push_back (r.id);
        };
    };

    observe (*panel);
    // Fifty more than one batch of first rows, so that the whole list and the first rows can be
    // told apart by their count.
    const auto total = addTracks (LibraryPanel::firstRowsShown + 50);
    panel->refresh (false, false);
    ASSERT_TRUE (waitForRows (total));
    ASSERT_FALSE (shown.empty());
    // This panel already had its five tracks on screen as a whole list. It may therefore show only
    // the complete new total, however often it was filled, and not a shorter batch in between.
    for (const auto& s : shown)
        EXPECT_EQ (s, (std::pair<int, bool>{ total, true }));

    shown.clear();
    // Ten more rows through the other connection make the service's track list out of date once
    // more. Without them the second panel could be given the whole list at once, and no first rows
    // would appear.
    const auto larger = addTracks (10);
    // A second panel has no list on screen yet, so here the first rows are allowed and expected.
    LibraryPanel second (lib.engine, *lib.service, nullptr);
    observe (second);
    second.refresh (false, false); // as the main component asks once the library is open
    // waitForRows looks at the fixture's panel, so the second one is polled by its own request
    // numbers.
    ASSERT_TRUE (waitFor ([&] { return second.getShownRequest() == second.getRequestCounter(); }));
    ASSERT_FALSE (shown.empty());
    EXPECT_EQ (shown.front(), (std::pair<int, bool>{ LibraryPanel::firstRowsShown, false }));
    EXPECT_EQ (shown.back(), (std::pair<int, bool>{ larger, true }));
    ASSERT_EQ (second.getListedRowCount(), larger);
    std::vector<juce::int64> wholeIds;
    // The first rows must be the start of the whole list, with the same tracks in the same order,
    // or the rows would jump when the rest arrives. As the ids were collected over all partial
    // showings, equal lists also mean that the first rows were shown exactly once.
    for (int i = 0; i < LibraryPanel::firstRowsShown; ++i)
        wholeIds.push_back (second.getRows()[(size_t)i].id);
    EXPECT_EQ (firstRowIds, wholeIds);
    EXPECT_EQ (second.getTotalTrackCount(), larger);
    // Both callbacks go before the locals they refer to.
    second.onRowsShown = nullptr;
    panel->onRowsShown = nullptr;
}

// The sum must survive values that a plain addition would not: 1e308 twice is already more than a
// double can hold, and one infinity or NaN would spoil the total for good.
TEST_F (LibraryPanelTest, TheListedTotalOfHugeAndBrokenStoredDurationsStaysExact)
{
    // Taken before the broken rows go in: 200 + 410 + 95 + 305 + 150 = 1160 seconds.
    const double fixtureSeconds = panel->getListedTotalSeconds();
    {
        RawDb raw (lib.databaseFile);
        int n = 0;
        // SQLite reads 9e999 as infinity and keeps 'NaN' as text. The expected total comes out
        // when each 1e308 counts as maxStoredSeconds and the infinite, the negative and the text
        // value count as nothing.
        for (const auto* stored : { "1e308", "1e308", "1e308", "9e999", "-1e308", "'NaN'" })
            raw.exec ("INSERT INTO tracks (file_path, title, duration) VALUES ('/gone/" + juce::String (++n) +
                      ".wav', 'Broken', " + stored + ");");
    }
    // The rows went in past the service, which therefore reports no change; the panel has to be
    // asked.
    panel->refresh (false, false);
    ASSERT_TRUE (waitForRows (11));
    EXPECT_EQ (panel->getListedTotalSeconds(), fixtureSeconds + 3 * LibraryDatabase::maxStoredSeconds);
}

// The selection belongs to tracks and not to row numbers: it must follow them through a re-query
// after a write, but not into the result of another search.
TEST_F (LibraryPanelTest, AWriteKeepsTheSelectionAndANewSearchClearsIt)
{
    // By rating upwards the rows are Ärger im Club 0, berlin nights 1, Don't "Stop" 3, Cold 4 and
    // 100% Pure 5, so the last two rows get selected.
    panel->sortOrderChanged (LibraryPanel::ratingColumn, true);
    ASSERT_TRUE (waitForRows (5));
    const auto cold = panel->getRows()[(size_t)rowOf ("Cold")].id;
    const auto pure = panel->getRows()[(size_t)rowOf ("100% Pure")].id;
    ASSERT_EQ (rowOf ("100% Pure"), 4);
    panel->getTable().selectRow (rowOf ("Cold"));
    // The arguments are "do not scroll" and "do not deselect the others", so Cold stays selected
    // beside it.
    panel->getTable().selectRow (rowOf ("100% Pure"), true, false);

    // The edit moves a selected track to the top, so the rows change under the selection.
    const auto before = panel->getRequestCounter();
    // The list has five rows before and after the edit, so waitForRows alone could be satisfied by
    // the old ones. Waiting for a higher request number first makes sure that the query after the
    // write is meant.
    lib.service->setRating (pure, 0);
    ASSERT_TRUE (waitFor ([&] { return panel->getRequestCounter() > before; }));
    ASSERT_TRUE (waitForRows (5));
    ASSERT_EQ (rowOf ("100% Pure"), 0);
    auto selected = panel->selectedTrackIds (-1);
    // Only which tracks are selected matters, and their order changes with the rows, so both lists
    // are sorted by id.
    std::sort (selected.begin(), selected.end());
    auto expected = std::vector<juce::int64>{ cold, pure };
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (selected, expected);
    // Row 0 was not selected before the edit; it is now because the track moved there.
    EXPECT_TRUE (panel->getTable().isRowSelected (0));

    search ("Cold");
    ASSERT_TRUE (waitForRows (1));
    EXPECT_EQ (panel->getTable().getNumSelectedRows(), 0);
}

TEST_F (LibraryPanelTest, TypingQuicklyGivesOneQueryAfterTheLastKeyAndEscapeClears)
{
    panel->getSearchField().grabKeyboardFocus();
    const auto before = panel->getRequestCounter();
    // Read before the first key, so the measured time covers the typing as well and cannot come
    // out shorter than the time since the last key.
    const auto typed = juce::Time::getMillisecondCounterHiRes();
    pressKeys (panel->getSearchField(), "Col");
    EXPECT_EQ (panel->getSearchField().getText(), "Col");
    // A timer never fires early, so however loaded the machine, the query must not start
    // before the delay has passed since the last key.
    ASSERT_TRUE (waitFor ([&] { return panel->getRequestCounter() != before; }));
    // The one millisecond allows for rounding between the timer and this finer clock.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - typed, LibraryPanel::refreshDelayMs - 1)
        << "a query ran before the delay";
    ASSERT_TRUE (waitForRows (1));
    // Three keys, one request: each key must put the pending query off instead of starting one of
    // its own.
    EXPECT_EQ (panel->getRequestCounter(), before + 1);
    EXPECT_EQ (panel->getRows()[0].title, "Cold");

    panel->getSearchField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (waitFor ([this] { return panel->getSearchField().getText().isEmpty(); }));
    ASSERT_TRUE (waitForRows (5));
}

// The counterpart to the typing test. Keys put the query off, but refreshes asked for by track
// updates must not, or a long analysis would keep a search from ever running.
TEST_F (LibraryPanelTest, ASearchRunsOnTimeWhileTrackUpdatesArriveFasterThanTheDelay)
{
    // Analysis results during a long analysis: each asks for a refresh, one every 20 ms.
    constexpr int updateEveryMs = 20;
    constexpr int latestMs = 3000;
    const auto id = panel->getRows()[0].id;
    const auto before = panel->getRequestCounter();
    // One clock for the search and the updates: the first update is due at once, in the first poll
    // after the text is set.
    const auto typed = juce::Time::getMillisecondCounterHiRes();
    panel->getSearchField().setText ("Cold", true);
    auto nextUpdate = typed;
    // The updates go on until a query starts or the time is up, so the search can only pass by
    // running among them. If every update restarted the delay, there would never be a quiet
    // stretch longer than about 20 ms.
    const bool ran = kelvotest::runMessageLoopUntil (
        [&]
        {
            if (juce::Time::getMillisecondCounterHiRes() >= nextUpdate)
            {
                // Calls the callback the service reports changed tracks with, without changing
                // anything in the database.
                lib.service->onTrackUpdated (id);
                // Counted on from the due time and not from now, so a slow poll is made up for:
                // after a poll at 50 ms the update due at 20 ms goes out in the next one.
                nextUpdate += updateEveryMs;
            }
            return panel->getRequestCounter() != before;
        },
        latestMs);
    ASSERT_TRUE (ran) << "the search waited for the updates to stop";
    // The updates must not bring the query forward either.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - typed, LibraryPanel::refreshDelayMs - 1);
    ASSERT_TRUE (waitForRows (1));
    EXPECT_EQ (panel->getRows()[0].title, "Cold");
}

// Characters with a meaning in SQL or in a search pattern must be looked for as they stand, and
// each text here has exactly one track to find.
TEST_F (LibraryPanelTest, SearchTakesQuotesPercentAndUnicodeAsText)
{
    struct Case
    {
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        { "Don't \"Stop\"", "Don't \"Stop\"" },
        { "100% P", "100% Pure" },
        { "Ärger", "Ärger im Club" },
        { "  Cold  ", "Cold" }, // trimmed
    };
    for (const auto& c : cases)
    {
        // Each case ends with one row, just like the one before it. search returns only once the
        // new query is pending or started, so the wait below cannot take the previous case's row
        // for the result.
        search (juce::String::fromUTF8 (c.text));
        ASSERT_TRUE (waitForRows (1)) << c.text;
        // The names go through fromUTF8 because the plain constructor from a char pointer expects
        // ASCII, which "Ärger" is not.
        EXPECT_EQ (panel->getRows()[0].title, juce::String::fromUTF8 (c.title)) << c.text;
    }
    search ("no such track");
    ASSERT_TRUE (waitForRows (0));
}

TEST_F (LibraryPanelTest, HeaderClicksSortByEveryColumnBothWays)
{
    // One sortable column: where to click, the name the panel gives the sort, and the order its
    // rows must then have.
    struct Case
    {
        int column;
        const char* key;
        std::function<bool (const TrackRow&, const TrackRow&)> less;
    };
    // Text columns are compared without regard to case. By plain character codes "Cold" would come
    // before "berlin nights", because capitals sort ahead of small letters.
    auto lowerTitle = [] (const TrackRow& r) { return r.title.toLowerCase(); };
    const Case cases[] = {
        { LibraryPanel::titleColumn, "title",
          [&] (auto& a, auto& b) { return lowerTitle (a) < lowerTitle (b); } },
        { LibraryPanel::artistColumn, "artist",
          [] (auto& a, auto& b) { return a.artist.toLowerCase() < b.artist.toLowerCase(); } },
        { LibraryPanel::durationColumn, "duration",
          [] (auto& a, auto& b) { return a.duration < b.duration; } },
        { LibraryPanel::bpmColumn, "bpm", [] (auto& a, auto& b) { return a.bpm < b.bpm; } },
        { LibraryPanel::keyColumn, "key",
          [] (auto& a, auto& b) { return a.key.toLowerCase() < b.key.toLowerCase(); } },
        { LibraryPanel::ratingColumn, "rating", [] (auto& a, auto& b) { return a.rating < b.rating; } },
        { LibraryPanel::genreColumn, "genre",
          [] (auto& a, auto& b) { return a.genre.toLowerCase() < b.genre.toLowerCase(); } },
        { LibraryPanel::dateAddedColumn, "date_added",
          [] (auto& a, auto& b) { return a.dateAdded < b.dateAdded; } },
        { LibraryPanel::powerColumn, "power_score",
          [] (auto& a, auto& b) { return a.powerScore < b.powerScore; } },
    };

    for (const auto& c : cases)
    {
        for (bool ascending : { true, false })
        {
            // A header click on a new column sorts forwards; a second click turns it round.
            for (int clicks = 0;
                 clicks < 2 && !(panel->getSortColumn() == c.key && panel->isSortAscending() == ascending);
                 ++clicks)
                click (headerPoint (c.column));
            // Two clicks at most reach either direction: none if the panel already sorts so, one
            // for a new column, one more to turn it round. If the loop gave up without getting
            // there, this stops the test.
            ASSERT_EQ (panel->getSortColumn(), c.key);
            ASSERT_EQ (panel->isSortAscending(), ascending) << c.key;
            ASSERT_TRUE (
                waitFor ([&] { return panel->getTable().getHeader().getSortColumnId() == c.column; }));
            drain (*lib.service, true);
            ASSERT_TRUE (waitForRows (5));
            // The expected order is made from the rows on screen, sorted again here. The sort is
            // stable, so rows that compare equal keep their shown order and cannot cause a false
            // failure.
            auto expected = panel->getRows();
            // For the descending order the arguments are swapped instead of the result being
            // negated. A negated comparison would call equal rows smaller than each other, which a
            // sort must not be given.
            std::stable_sort (expected.begin(), expected.end(),
                              [&] (const TrackRow& a, const TrackRow& b)
                              { return ascending ? c.less (a, b) : c.less (b, a); });
            // Titles are compared as lists so that a failure prints both orders in full.
            juce::StringArray shown, wanted;
            for (size_t i = 0; i < expected.size(); ++i)
                shown.add (panel->getRows()[i].title), wanted.add (expected[i].title);
            EXPECT_EQ (shown, wanted) << c.key << (ascending ? " ascending" : " descending");
        }
    }

    // Unsortable headers change nothing.
    const auto key = panel->getSortColumn();
    click (headerPoint (LibraryPanel::fileNameColumn));
    EXPECT_EQ (panel->getSortColumn(), key);
}

// Follows the window through its life: opened by the button, kept up to date by the panel, given
// another set while open, closed by Escape and opened again.
TEST_F (LibraryPanelTest, TheSetCreatorButtonOpensOneWindowForTheShownSet)
{
    juce::Component* button = nullptr;
    for (auto* child : panel->getChildren())
        if (child->getName() == "SET CREATOR")
            button = child;
    ASSERT_NE (button, nullptr);
    const auto buttonCentre = [&]
    { return panel->getLocalPoint (button, button->getLocalBounds().getCentre()); };

    click (buttonCentre());
    ASSERT_TRUE (waitFor ([this] { return panel->getSetCreatorWindow() != nullptr; }));
    // Kept to see later that a second opening uses the same window. After Escape it points to a
    // window that is gone and must not be used.
    auto* window = panel->getSetCreatorWindow();
    ASSERT_NE (panel->getSetCreatorPanel(), nullptr);
    EXPECT_EQ (window->getName(), "Set Creator");
    EXPECT_EQ (panel->getSetCreatorPanel()->getEditedSetId(), 0) << "nothing shown: a new set";
    EXPECT_EQ (panel->getSetCreatorPanel()->getDeckCount(), 2);
    EXPECT_LE (window->getContentComponent()->getWidth(), 1920);
    // A change of the deck count must reach a creator window that is already open.
    panel->setDeckCount (4);
    EXPECT_EQ (panel->getSetCreatorPanel()->getDeckCount(), 4);

    // With a set shown, the open window takes that set instead of opening a second one.
    const auto set = [this]
    {
        // The block ends this connection before the service writes to the same file through its
        // own.
        RawDb raw (lib.databaseFile);
        raw.exec ("INSERT INTO playlists (name, kind) VALUES ('Friday', 2);");
        return raw.value ("SELECT id FROM playlists WHERE name = 'Friday';").getLargeIntValue();
    }();
    lib.service->createPlaylist ("nudge", 0); // a write, so the panel re-lists the containers
    drain (*lib.service);
    panel->showContainer (set);
    ASSERT_TRUE (waitFor ([this] { return panel->isShowingSet(); }));
    // An id of 0 names no set, so the creator has to take the one the panel is showing.
    panel->openSetCreator (0, {});
    EXPECT_EQ (panel->getSetCreatorWindow(), window);
    EXPECT_TRUE (waitFor ([&] { return panel->getSetCreatorPanel()->getEditedSetId() == set; }));
    EXPECT_TRUE (waitFor ([this] { return panel->getSetCreatorPanel()->getSetName() == "Friday"; }));

    // Escape closes it; the next opening builds a new window.
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitFor ([this] { return panel->getSetCreatorWindow() == nullptr; }));
    EXPECT_EQ (panel->getSetCreatorPanel(), nullptr);
    // This time the set is named by its id.
    panel->openSetCreator (set, {});
    ASSERT_TRUE (waitFor ([this] { return panel->getSetCreatorWindow() != nullptr; }));
    EXPECT_TRUE (waitFor ([this] { return panel->getSetCreatorPanel()->getSetName() == "Friday"; }));
}

// A set is an order somebody chose. A header click is remembered as the sort of the other views,
// but the set's rows stay by position.
TEST_F (LibraryPanelTest, ADjSetKeepsItsPositionOrderWhateverTheHeaderShows)
{
    juce::int64 set = 0;
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("INSERT INTO playlists (name, kind) VALUES ('Set', 2);");
        // The doubled apostrophe in Don''t stands for a single one inside an SQL text.
        set = raw.value ("SELECT id FROM playlists WHERE name = 'Set';").getLargeIntValue();
        // Positions: Cold, 100% Pure, Don't "Stop".
        raw.exec ("INSERT INTO playlist_tracks (playlist_id, track_id, position) SELECT " +
                  juce::String (set) +
                  ", id, CASE title WHEN 'Cold' THEN 0 WHEN '100% Pure' THEN 1 ELSE 2 END FROM tracks "
                  "WHERE title IN ('Cold', '100% Pure', 'Don''t \"Stop\"');");
    }
    lib.service->createPlaylist ("nudge", 0); // a write, so the panel re-lists the containers
    ASSERT_TRUE (waitFor (
        [this] { return !panel->isRefreshPending() && panel->getContainerName() == "Alle Tracks"; }));
    drain (*lib.service);
    panel->showContainer (set);
    ASSERT_TRUE (waitFor ([this] { return panel->isShowingSet() && panel->getListedRowCount() == 3; }));
    click (headerPoint (LibraryPanel::bpmColumn));
    ASSERT_EQ (panel->getSortColumn(), "bpm");
    drain (*lib.service, true);
    ASSERT_TRUE (waitForRows (3));
    // By tempo the order would be 100% Pure 90.5, Don't "Stop" 128 and Cold 140. Cold in front
    // shows that the positions still rule.
    EXPECT_EQ (panel->getRows()[0].title, "Cold");
    EXPECT_EQ (panel->getRows()[1].title, "100% Pure");
    EXPECT_EQ (panel->getContainerName(), "Set");

    panel->clearFilter(); // back to all tracks, now by tempo
    // Leaving the set brings out the sort chosen while it was shown: from 90.5 for 100% Pure up to
    // 174 for Ärger im Club.
    ASSERT_TRUE (waitForRows (5));
    EXPECT_EQ (panel->getRows()[0].title, "100% Pure");
    EXPECT_EQ (panel->getRows()[4].title, juce::String::fromUTF8 ("Ärger im Club"));
}

TEST_F (LibraryPanelTest, RatingByClickIsStoredAndASecondClickOnTheSameStarClearsIt)
{
    const int row = rowOf ("Cold");
    ASSERT_GE (row, 0);
    // The id finds the track in the database whatever row it has after a refresh.
    const auto id = juce::String (panel->getRows()[(size_t)row].id);

    click (cellPoint (row, LibraryPanel::ratingColumn, 0.5f)); // the third of five stars
    // dbValue first lets the service finish its queued work, so the click's write is in the file
    // when it is read.
    EXPECT_EQ (dbValue ("SELECT rating FROM tracks WHERE id = " + id + ";"), "3");
    // The next click has to meet a row that already shows three stars, or it would not be a second
    // click on the same rating.
    ASSERT_TRUE (waitFor (
        [&] { return !panel->isRefreshPending() && panel->getRows()[(size_t)rowOf ("Cold")].rating == 3; }));

    // click moves the mouse's clock on by 1000 ms unless told otherwise, so this counts as another
    // single click. doubleClick leaves only 30 ms between its two.
    click (cellPoint (rowOf ("Cold"), LibraryPanel::ratingColumn, 0.5f));
    EXPECT_EQ (dbValue ("SELECT rating FROM tracks WHERE id = " + id + ";"), "0");

    // With five stars across the cell, 0.95 of the width is 4.75 stars along, which is inside the
    // fifth.
    click (cellPoint (rowOf ("Cold"), LibraryPanel::ratingColumn, 0.95f));
    EXPECT_EQ (dbValue ("SELECT rating FROM tracks WHERE id = " + id + ";"), "5");
}

//==============================================================================
// Decks

TEST_F (LibraryPanelTest, DoubleClickLoadsIntoTheFirstDeckThatIsNeitherPlayingNorPreviewing)
{
    const auto other = writeTone ("other.wav");
    loadDeck (0, other);
    play (0);

    const int row = rowOf ("Cold");
    doubleClick (cellPoint (row, LibraryPanel::titleColumn));
    ASSERT_TRUE (deckGets (1, panel->getRows()[(size_t)row].filePath));
    EXPECT_EQ (deckFile (0), other);
    // The track came from the list of all tracks, so it carries no set.
    EXPECT_EQ (lib.engine.getDeck (1).getCurrentTrack()->playlistId, 0);

    // Both decks in use play: nothing is loaded.
    play (1);
    doubleClick (cellPoint (rowOf ("Cold"), LibraryPanel::artistColumn));
    // That nothing was loaded cannot be waited for. settle lets every load that might have been
    // queued finish first, so the checks after it mean something.
    settle();
    EXPECT_EQ (deckFile (0), other);
    EXPECT_EQ (lib.engine.getDeck (1).getState(), Deck::State::Playing);

    // A double click on the rating only rates.
    doubleClick (cellPoint (rowOf ("Cold"), LibraryPanel::ratingColumn));
    settle();
    // Deck indexes start at 0, so this is the third deck. It is outside the two in use and must
    // stay empty.
    EXPECT_EQ (lib.engine.getDeck (2).getCurrentTrack(), nullptr);
}

TEST_F (LibraryPanelTest, LoadingOntoAPlayingDeckAsksFirstAndAStoppedDeckDoesNot)
{
    const auto other = writeTone ("playing.wav");
    loadDeck (1, other);
    play (1);
    const int row = rowOf ("Cold");
    const auto path = panel->getRows()[(size_t)row].filePath;

    panel->loadRowIntoDeckAsking (row, 1);
    ASSERT_NE (alert(), nullptr);
    // The dialog counts decks from 1, so index 1 is "Deck 2".
    EXPECT_EQ (alert()->getName(), "Deck 2 spielt gerade");
    answer ("Nein");
    settle();
    EXPECT_EQ (deckFile (1), other);

    panel->loadRowIntoDeckAsking (row, 1);
    answer ("Ja");
    EXPECT_TRUE (deckGets (1, path));
    render (4);
    EXPECT_EQ (lib.engine.getDeck (1).getState(), Deck::State::Playing)
        << "the deck plays on with the new track";

    // A paused deck is replaced without asking.
    lib.engine.getDeck (1).togglePlay();
    render (4);
    ASSERT_EQ (lib.engine.getDeck (1).getState(), Deck::State::Paused);
    // Any row other than Cold's, so that the deck's file has to change for the load to be seen.
    const int otherRow = rowOf ("Cold") == 0 ? 1 : 0;
    panel->loadRowIntoDeckAsking (otherRow, 1);
    EXPECT_EQ (alert(), nullptr);
    EXPECT_TRUE (deckGets (1, panel->getRows()[(size_t)otherRow].filePath));

    // Deck numbers outside 0..3 are ignored.
    panel->loadRowIntoDeckAsking (row, 4);
    panel->loadRowIntoDeck (row, -1);
    EXPECT_EQ (alert(), nullptr);
}

// Deleting the file alone marks nothing: the flag comes with the missing check of the next import,
// and from then on every way to a deck is closed.
TEST_F (LibraryPanelTest, AMissingFileIsShownAsMissingAndCannotBeLoadedOrDragged)
{
    const int row = rowOf ("Cold");
    const auto path = panel->getRows()[(size_t)row].filePath;
    ASSERT_TRUE (juce::File (path).deleteFile());
    lib.service->scanFiles ({ writeTone ("trigger.wav") }, {}, {}); // the import's missing check flags it
    ASSERT_TRUE (
        waitFor ([&] { return rowOf ("Cold") >= 0 && panel->getRows()[(size_t)rowOf ("Cold")].missing; }));
    // Looked up anew, since the import added a row and may have moved this one.
    const int missingRow = rowOf ("Cold");

    // Painted as missing: the title cell carries the marker in the danger colour.
    panel->getTable().selectRow (missingRow);
    // JUCE starts no drag for a void description. The row set passed in is empty, so the panel
    // goes by the table's selection, which is why the row is selected first.
    EXPECT_TRUE (panel->getDragSourceDescription ({}).isVoid());
    // Three ways in: a given deck, the next free deck and the double click. settle then gives a
    // load that slipped through the time to show up on one of the four decks.
    panel->loadRowIntoDeck (missingRow, 0);
    panel->loadRowIntoFreeDeck (missingRow);
    doubleClick (cellPoint (missingRow, LibraryPanel::titleColumn));
    settle();
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (lib.engine.getDeck (d).getCurrentTrack(), nullptr) << d;

    // A present file drags with its path and no set.
    const int present = rowOf ("100% Pure");
    panel->getTable().selectRow (present);
    const auto drag = panel->getDragSourceDescription ({});
    EXPECT_EQ (drag["filePath"].toString(), panel->getRows()[(size_t)present].filePath);
    EXPECT_EQ ((juce::int64)drag["kvoPlaylistId"], 0);
}

// The file is still there but holds no audio. That is a state of its own, apart from missing, and
// it ends as soon as a load succeeds.
TEST_F (LibraryPanelTest, AFileADeckCannotDecodeIsShownUnreadableAndMayBeLoadedAgain)
{
    const int row = rowOf ("Cold");
    const juce::File file (panel->getRows()[(size_t)row].filePath);
    ASSERT_TRUE (file.replaceWithText ("not audio"));
    EXPECT_EQ (LibraryPanel::titleText (panel->getRows()[(size_t)row]), "Cold");

    panel->loadRowIntoDeck (row, 0);
    ASSERT_TRUE (waitFor (
        [&]
        {
            const int r = rowOf ("Cold");
            return r >= 0 && panel->getRows()[(size_t)r].unreadable;
        }));
    EXPECT_EQ (lib.engine.getDeck (0).getState(), Deck::State::LoadFailed);
    // The reference points into the panel's rows and holds only until the message loop runs again
    // and may replace them.
    const auto& marked = panel->getRows()[(size_t)rowOf ("Cold")];
    EXPECT_FALSE (marked.missing);
    EXPECT_EQ (LibraryPanel::titleText (marked), "[NICHT LESBAR] Cold");
    for (const auto& other : panel->getRows())
        if (other.title != "Cold")
            EXPECT_FALSE (other.unreadable) << other.title;

    // Unlike a missing file it can be tried again: once it decodes, the mark goes.
    ASSERT_EQ (writeTone (file.getFileName()), file); // the same path, now audio
    // Another deck than the failed one, so that a track on it can only come from this load.
    panel->loadRowIntoDeck (rowOf ("Cold"), 1);
    EXPECT_TRUE (deckGets (1, file.getFullPathName()));
    EXPECT_TRUE (waitFor (
        [&]
        {
            const int r = rowOf ("Cold");
            return r >= 0 && !panel->getRows()[(size_t)r].unreadable;
        }));
}

TEST_F (LibraryPanelTest, BrowserActionsMoveTheSelectionAndLoadNeighbours)
{
    // The panel works with two to four decks; anything below or above is brought to the nearest of
    // these.
    panel->setDeckCount (1);
    EXPECT_EQ (panel->getDeckCount(), 2);
    panel->setDeckCount (7);
    EXPECT_EQ (panel->getDeckCount(), 4);
    panel->setDeckCount (2);

    // With nothing selected, a step down starts at the first row and a step up at the last, here
    // row 4 of 0 to 4.
    panel->getTable().deselectAllRows();
    panel->moveSelection (1);
    EXPECT_EQ (panel->getTable().getSelectedRow (0), 0);
    panel->getTable().deselectAllRows();
    panel->moveSelection (-1);
    EXPECT_EQ (panel->getTable().getSelectedRow (0), 4);

    // Deck 0 holds row 2: +1 loads row 3; on the last row it loads the last row again.
    loadDeck (0, juce::File (panel->getRows()[2].filePath));
    panel->loadAdjacentRowIntoDeck (0, 1);
    ASSERT_TRUE (deckGets (0, panel->getRows()[3].filePath));
    panel->loadAdjacentRowIntoDeck (0, 1);
    ASSERT_TRUE (deckGets (0, panel->getRows()[4].filePath));
    panel->loadAdjacentRowIntoDeck (0, 1);
    settle();
    EXPECT_EQ (deckFile (0).getFullPathName(), panel->getRows()[4].filePath);
    EXPECT_EQ (panel->getTable().getSelectedRow (0), 4);
    // The deck count was set to 2 above, so index 2 is ignored although the engine has such a
    // deck.
    panel->loadAdjacentRowIntoDeck (2, 1); // deck 3 is not in use
    settle();
    EXPECT_EQ (lib.engine.getDeck (2).getCurrentTrack(), nullptr);

    const auto id = juce::String (panel->getRows()[4].id);
    // Read before the toggle, because the result depends on it: five stars become none, and any
    // other rating becomes five.
    const auto stars = panel->getRows()[4].rating;
    panel->toggleFiveStarsOnSelection();
    EXPECT_EQ (dbValue ("SELECT rating FROM tracks WHERE id = " + id + ";"), stars == 5 ? "0" : "5");
}

//==============================================================================
// Cells

TEST (LibraryPanelCells, DerivedTextsAndColours)
{
    // Seconds are rounded before they are split into minutes. 59.6 becomes 60 and so 1:00, not
    // 0:60, while 3599.4 becomes 3599, which is 59:59.
    EXPECT_EQ (LibraryPanel::formatDuration (59.6), "1:00");
    EXPECT_EQ (LibraryPanel::formatDuration (3599.4), "59:59");
    EXPECT_EQ (LibraryPanel::formatDuration (0.0), "0:00");
    // Levels outside 1 to 10 take the name of the nearest end: 14 reads like 10, and 0 like the
    // lowest level.
    EXPECT_EQ (LibraryPanel::powerLevelName (6), "Treibend");
    EXPECT_EQ (LibraryPanel::powerLevelName (10), "Eskalation");
    EXPECT_EQ (LibraryPanel::powerLevelName (14), "Eskalation");
    EXPECT_EQ (LibraryPanel::powerLevelName (0), "Ruhig");
    // Level 1 blue, level 10 red.
    EXPECT_NEAR (LibraryPanel::powerLevelColour (1).getHue(), 0.5833f, 0.01f);
    EXPECT_NEAR (LibraryPanel::powerLevelColour (10).getHue(), 0.0f, 0.01f);
    EXPECT_EQ (LibraryPanel::powerLevelColour (-3), LibraryPanel::powerLevelColour (1));
    // A minor and C major share the hue of C major's fifth-circle place; unreadable keys are grey.
    EXPECT_NEAR (LibraryPanel::keyColour ("C").getHue(), 1.0f / 12.0f, 0.01f);
    EXPECT_NEAR (LibraryPanel::keyColour ("Am").getHue(), 1.0f / 12.0f, 0.01f);
    EXPECT_NE (LibraryPanel::keyColour ("Am").getSaturation(), LibraryPanel::keyColour ("C").getSaturation());
    EXPECT_EQ (LibraryPanel::keyColour ("xyz"), theme::colour (theme::textSecondary));
}

TEST_F (LibraryPanelTest, TracksWaitingForAnalysisAreMarkedUntilTheirResultIsIn)
{
    // The fixture's analysis function waits in a loop while this is set, so the first track stays
    // running and the others stay queued for as long as the marks are checked.
    holdAnalysis = true;
    std::vector<juce::int64> waiting;
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& row = panel->getRows()[i];
        waiting.push_back (row.id);
        lib.service->requestAnalysis (row.id, juce::File (row.filePath), true);
    }
    // A track nobody asked to analyse, to show that the marks are per track.
    const auto untouched = panel->getRows()[4].id;
    const auto allMarked = [&]
    {
        return std::all_of (waiting.begin(), waiting.end(),
                            [&] (auto id) { return panel->isQueuedForAnalysis (id); });
    };
    ASSERT_TRUE (waitFor (allMarked)) << "the queued and the running track are marked";
    EXPECT_FALSE (panel->isQueuedForAnalysis (untouched));

    // The real analysis now runs over the three tones, and each mark has to go when its track is
    // done.
    holdAnalysis = false;
    EXPECT_TRUE (waitFor (
        [&]
        {
            return std::none_of (waiting.begin(), waiting.end(),
                                 [&] (auto id) { return panel->isQueuedForAnalysis (id); });
        }));
}

TEST_F (LibraryPanelTest, TooltipsAndTheNumberColumnFollowTheRows)
{
    {
        RawDb raw (lib.databaseFile);
        const auto cold = juce::String (panel->getRows()[(size_t)rowOf ("Cold")].id);
        const auto pure = juce::String (panel->getRows()[(size_t)rowOf ("100% Pure")].id);
        // The confidences lie on either side of the limit: 0.59 must give the warning and 0.6 must
        // not. The beat lengths fit the tempos, as 60 / 140 is about 0.43 and 60 / 90.5 about
        // 0.66.
        raw.exec ("INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence) VALUES (" + cold +
                  ", 0, 0.43, 0.59);");
        raw.exec ("INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence) VALUES (" + pure +
                  ", 0, 0.66, 0.6);");
    }
    // The genre is written back unchanged. What counts is the write through the service, which
    // makes the panel read the grids added past it.
    lib.service->setGenre (panel->getRows()[0].id, panel->getRows()[0].genre); // a write refreshes
    ASSERT_TRUE (waitFor (
        [&] {
            return !panel->isRefreshPending() &&
                   panel->getRows()[(size_t)rowOf ("Cold")].gridConfidence > 0.5;
        }));

    EXPECT_EQ (panel->getCellTooltip (rowOf ("Cold"), LibraryPanel::bpmColumn),
               juce::String::fromUTF8 ("Beatgrid unsicher — im GRID-Modus prüfen"));
    EXPECT_EQ (panel->getCellTooltip (rowOf ("100% Pure"), LibraryPanel::bpmColumn), "");
    EXPECT_EQ (panel->getCellTooltip (rowOf ("berlin nights"), LibraryPanel::bpmColumn), ""); // no grid
    // The stored power of 0.5 is shown as level 6 of 10, with the name of that level.
    EXPECT_EQ (panel->getCellTooltip (rowOf ("Don't \"Stop\""), LibraryPanel::powerColumn),
               juce::String::fromUTF8 ("Power 6/10 – Treibend"));
    // A row past the end has no tooltip and must not be looked up.
    EXPECT_EQ (panel->getCellTooltip (99, LibraryPanel::bpmColumn), "");

    // Five rows: a narrow number column.
    EXPECT_EQ (panel->getTable().getHeader().getColumnWidth (LibraryPanel::numberColumn), 28);

    // Painting every cell of every row asks for each track's cover once and caches the answer.
    auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    // The covers are fetched away from the painting and arrive later as messages, so the cache
    // fills only while the message loop runs.
    ASSERT_TRUE (waitFor ([&] { return panel->getCoverCacheSize() == 5; }));
    image = panel->createComponentSnapshot (panel->getLocalBounds());
    // If the second painting had asked again, those requests would be finished by now; the count
    // must still be five.
    drain (*lib.service, true);
    EXPECT_EQ (panel->getCoverCacheSize(), 5u);
}

TEST (LibraryPanelCache, TheLeastRecentlyUsedCoverGoesFirstWithinTheBound)
{
    // This test runs without the panel fixture, so it saves the process-wide setting itself and
    // puts it back at the end.
    const bool lowRes = settings::daZoLowResMode.load();
    librarytest::ServiceFixture lib;
    lib.open();
    for (bool low : { false, true })
    {
        // Set before the panel is made, so that the panel lives in one mode from start to end.
        settings::daZoLowResMode.store (low);
        LibraryPanel panel (lib.engine, *lib.service, nullptr);
        const int bound = low ? LibraryPanel::lowResCacheBound : LibraryPanel::cacheBound;
        juce::Image image (juce::Image::RGB, 2, 2, true);
        // Fills the cache exactly to its bound, with id 1 as the oldest entry.
        for (int id = 1; id <= bound; ++id)
            panel.storeCover (id, image);
        bool found = false;
        // Looking a cover up counts as using it. Id 1 becomes the newest and id 2 the oldest, so
        // storing one more must push out 2 and keep 1. A cache that only went by the order of
        // storing would drop 1.
        panel.findCover (1, found); // the first one is used again
        EXPECT_TRUE (found);
        panel.storeCover (bound + 1, image);
        EXPECT_EQ (panel.getCoverCacheSize(), (size_t)bound);
        panel.findCover (2, found);
        EXPECT_FALSE (found) << "the least recently used entry stayed";
        panel.findCover (1, found);
        EXPECT_TRUE (found);
    }
    settings::daZoLowResMode.store (lowRes);
    // Both panels are gone by now, as each ended with its turn of the loop; the service's threads
    // stop before the service itself goes.
    lib.service->stopThreads (5000);
}

TEST_F (LibraryPanelTest, PaintedCellTextFollowsTheUiScaleAndIsLargerInThai)
{
    // Every text column of every row; the cells are wide and tall enough that nothing is cut.
    constexpr int cellWidth = 600, cellHeight = 60;
    const int columns[] = { LibraryPanel::numberColumn, LibraryPanel::titleColumn,
                            LibraryPanel::artistColumn, LibraryPanel::bpmColumn,
                            LibraryPanel::keyColumn,    LibraryPanel::durationColumn,
                            LibraryPanel::genreColumn,  LibraryPanel::powerColumn,
                            LibraryPanel::playedColumn };
    const int rows = (int)panel->getRows().size();
    // Without rows only empty cells would be painted and there would be no text to measure.
    ASSERT_GT (rows, 0);
    juce::Component& component = *panel;
    looktest::expectTextFollowsScaleAndThai (cellWidth, cellHeight,
                                             [&] (juce::Graphics& g)
                                             {
                                                 // The panel takes its fonts when it lays out, as after
                                                 // every look or language change.
                                                 component.resized();
                                                 // The last argument paints every row as not
                                                 // selected.
                                                 for (int row = 0; row < rows; ++row)
                                                     for (int column : columns)
                                                         panel->paintCell (g, row, column, cellWidth,
                                                                           cellHeight, false);
                                             });
}

// The table at the library's width in the four-deck view of a 1280 x 800 screen, in every language,
// sorted by its own column and by another: each column's heading is drawn whole, as the header's
// look draws it at the column's width. Before, "ОБЛОЖКА" was drawn "ОБЛ…" in the cover column's
// fixed 46 px and a long "NAME" heading at the table's end was cut too.
TEST_F (LibraryPanelTest, EveryColumnHeadingIsDrawnWholeInEveryLanguage)
{
    // Other tests here compare German texts such as "Alle Tracks", so the language must not stay
    // switched. An object sees to that even when a failed assertion leaves the loop early.
    const kelvotest::GermanAfterwards german;
    const auto languages = kelvotest::everyLanguage();
    constexpr int libraryWidth = 1264, libraryHeight = 144;
    for (const int language : languages)
    {
        Localisation::instance().setLanguage (language);
        SCOPED_TRACE (Localisation::languageCode (language));
        // The headings are translated when the panel is made.
        panel = std::make_unique<LibraryPanel> (lib.engine, *lib.service, nullptr);
        // This panel is not put on the desktop. The headings are drawn straight into images below,
        // so only its size matters.
        panel->setBounds (0, 0, libraryWidth, libraryHeight);
        ASSERT_TRUE (waitForRows (juce::numElementsInArray (fixture)));
        auto& header = panel->getTable().getHeader();
        // Two sort columns in turn, so that the title and the tempo heading are each drawn once as
        // the sorted column and once as a plain one.
        for (const int sortedBy : { LibraryPanel::titleColumn, LibraryPanel::bpmColumn })
        {
            header.setSortColumnId (sortedBy, true);
            // Changing the sort asks for a new query; the layout is done again only after that has
            // settled.
            ASSERT_TRUE (waitFor ([&] { return !panel->isRefreshPending(); }));
            panel->resized();
            for (int i = 0; i < header.getNumColumns (true); ++i)
            {
                const int id = header.getColumnIdOfIndex (i, true);
                const auto name = header.getColumnName (id);
                const int width = header.getColumnWidth (id);
                // An image needs at least one pixel of width, even for a column that has none. The
                // software type keeps it in plain memory.
                juce::Image image (juce::Image::ARGB, juce::jmax (1, width), header.getHeight(), true,
                                   juce::SoftwareImageType());
                // Stands in as the drawing target and collects the text that reaches it, so a
                // shortened heading shows up as different text.
                looktest::DrawnText drawn (image);
                {
                    // The inner block ends the Graphics object before the collected text is read.
                    juce::Graphics g (drawn);
                    // Drawn with the mouse neither over the heading nor pressed; only the sorted
                    // column gets the flag for a forward sort.
                    header.getLookAndFeel().drawTableHeaderColumn (
                        g, header, name, id, width, header.getHeight(), false, false,
                        header.getSortColumnId() == id ? juce::TableHeaderComponent::sortedForwards : 0);
                }
                // Spaces are left out of the comparison. A heading that was cut ends in an
                // ellipsis or lacks letters and so does not match.
                EXPECT_EQ (drawn.text, name.removeCharacters (" "))
                    << "column " << id << " " << width << " px wide, sorted by " << sortedBy;
            }
        }
    }
}
