/*
 * Exercises a running library service against a real database file, covering track edits, queries,
 * analysis requests, playlists, task order and the saved cues that reach decks. A test calls the
 * service, which does its work on the library thread and replies through a callback or a change
 * notification delivered by the message loop. The test therefore has to run that loop, by waiting
 * for a callback's slot to fill or by draining the queue, before it checks anything. Stored
 * results are then read through a separate database connection, so the checks see what was written
 * to the file and not what the service holds in memory.
 */
#include "library/tests/ImportTestSupport.h"
#include "library/tests/LibraryServiceTestSupport.h"

#include <optional>

using namespace librarytest;

namespace
{
// A service on an open database holding `count` tracks (ids 1..count) whose files exist.
struct Library : ServiceFixture
{
    // Running total of change notifications since construction. Tests compare it with a value
    // taken earlier, since it is not reset between steps.
    int changes = 0;
    // Index i belongs to track id i + 1, so files[4] is the file of track 5.
    std::vector<juce::File> files;

    // The default length is a twentieth of a second: 88200 samples make two seconds, so 2205 make
    // 0.05. Tests that place cues or loops must ask for longer files.
    explicit Library (int count, int samples = 2205)
    {
        {
            // This connection lives only in the inner scope, so it is gone before the service
            // starts on the same file. Inserting in loop order into a fresh database is what gives
            // the tracks ids 1 to count.
            LibraryDatabase db;
            EXPECT_EQ (db.open (databaseFile), juce::String());
            const auto folder = databaseFile.getParentDirectory().getChildFile ("audio");
            for (int i = 0; i < count; ++i)
            {
                files.push_back (importtest::tone (
                    folder.getChildFile ("track" + juce::String (i + 1) + ".wav"), samples));
                db.insertOrFindTrack (files.back().getFullPathName());
            }
        }
        // No background analysis, and a deck load's analysis that finds nothing: results would
        // rewrite the grids, tempos and keys under test.
        service = std::make_unique<LibraryService> (
            engine, [] (juce::AudioFormatManager&, const juce::File&, const AnalysisEngine::CancelCallback&,
                        const AnalysisEngine::ProgressCallback&) { return AnalysisEngine::Result{}; });
        service->setLowResourceMode (true);
        open();
        // Hooked up after open(), so notifications delivered while opening are not counted. The
        // lambda holds this, so a Library must stay where it was constructed.
        service->onLibraryChanged = [this] { ++changes; };
    }

    // Runs queued work and the notifications it posted.
    int changesAfterDrain()
    {
        // The drain task is queued behind the regular work already waiting and posts its own
        // message when it runs. Notifications posted by that earlier work are delivered first, so
        // the total is complete when drain returns.
        EXPECT_TRUE (drain (*service));
        return changes;
    }

    // Opens a connection for just this query. Several columns come back joined by a bar, for
    // example "1|1" for a play count and a history count.
    juce::String value (const juce::String& sql) { return RawDb (databaseFile).value (sql); }
    juce::StringArray rows (const juce::String& sql) { return RawDb (databaseFile).rows (sql); }
};

// Runs the message loop until the callback has filled the slot. What counts is that a value is
// present, so an answer of false or 0 ends the wait too. After a timeout the result is empty, and
// callers must check it before dereferencing.
template <typename T>
std::optional<T> await (std::optional<T>& slot)
{
    kelvotest::runMessageLoopUntil ([&] { return slot.has_value(); }, waitMs);
    return slot;
}
} // namespace

TEST (LibraryServiceTracks, EditsStoreTheirValueAndNotifyAndBadIdsQueueNothing)
{
    // Declared before the library so that it is destroyed after it: the service can still log
    // while shutting down without reaching a dead logger.
    LogLines log;
    Library lib (3);
    auto& s = *lib.service;

    struct Case
    {
        const char* name;
        std::function<void()> edit;
        const char* query;
        // Null means that the loop checks just the notification. The grid lock and the taken path
        // use this: both must notify once, and the path is compared after the loop because it is
        // known only at run time.
        const char* expected;
    };
    // Ratings are clamped to 0..5, so 9 is stored as 5 and -3 as 0. The colour is stored as an
    // unsigned decimal: 0xff102030 is 4278190080 + 1056816 = 4279246896. A signed 32-bit value
    // would come out negative.
    const Case cases[] = {
        { "rating above five", [&] { s.setRating (1, 9); }, "SELECT rating FROM tracks WHERE id = 1;", "5" },
        { "rating below zero", [&] { s.setRating (2, -3); }, "SELECT rating FROM tracks WHERE id = 2;", "0" },
        { "genre", [&] { s.setGenre (1, juce::String::fromUTF8 ("Hörspiel")); },
          "SELECT genre FROM tracks WHERE id = 1;", "Hörspiel" },
        { "colour", [&] { s.setTrackColour (2, 0xff102030u); }, "SELECT color FROM tracks WHERE id = 2;",
          "4279246896" },
        { "play", [&] { s.recordPlay (3); },
          "SELECT play_count, (SELECT COUNT(*) FROM play_history) FROM tracks WHERE id = 3;", "1|1" },
        { "grid lock", [&] { s.setBeatgridLocked (1, true); },
          "SELECT COALESCE((SELECT locked FROM beatgrids WHERE track_id = 1), 'none');", nullptr },
        { "path taken by another track", [&] { s.updateTrackPath (1, lib.files[1].getFullPathName()); },
          "SELECT file_path FROM tracks WHERE id = 1;", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int before = lib.changes;
        c.edit();
        EXPECT_EQ (lib.changesAfterDrain(), before + 1);
        if (c.expected != nullptr)
        {
            // The expected text goes through fromUTF8 because a plain juce::String built from a
            // char pointer expects ASCII, which would spoil the umlaut in the genre.
            EXPECT_EQ (lib.value (c.query), juce::String::fromUTF8 (c.expected));
        }
    }
    EXPECT_EQ (lib.value ("SELECT file_path FROM tracks WHERE id = 1;"), lib.files[0].getFullPathName());
    EXPECT_EQ (
        log.count ("updateTrackPath: Zielpfad bereits in der Bibliothek: " + lib.files[1].getFullPathName()),
        1);

    // Guards on the calling thread: nothing reaches the library thread.
    const int before = lib.changes;
    // Ids of zero or below and an empty list are turned away. The two playlist calls put the zero
    // in different places, once as the playlist and once as the track, so both arguments are
    // covered.
    s.setRating (0, 3);
    s.setGenre (-1, "x");
    s.recordPlay (0);
    s.clearBeatgrid (0);
    s.removeTracksFromLibrary ({});
    s.addTrackToPlaylist (0, 1);
    s.removeTrackFromPlaylist (1, 0);
    EXPECT_EQ (lib.changesAfterDrain(), before);
}

TEST (LibraryServiceTracks, APathChangeTellsItsCallerWhetherTheRowTookIt)
{
    LogLines log;
    Library lib (2);
    auto& s = *lib.service;
    const auto moved = lib.files[0].getSiblingFile ("moved.wav").getFullPathName();

    struct Case
    {
        const char* name;
        juce::int64 id;
        juce::String path;
        bool stored;
        juce::String pathOfOne;
    };
    // The cases share one database and depend on their order. The first moves track 1 to a path
    // where no file was created, which shows that the update does not require one; the two
    // refusals must then leave that new path in place, not the original.
    const Case cases[] = {
        { "free path", 1, moved, true, moved },
        { "held by track 2", 1, lib.files[1].getFullPathName(), false, moved },
        { "no such id", 0, "/elsewhere.wav", false, moved },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh slot for each case, otherwise the previous answer would end the wait at once.
        std::optional<bool> answer;
        s.updateTrackPath (c.id, c.path, [&answer] (bool stored) { answer = stored; });
        ASSERT_EQ (await (answer), std::optional<bool> (c.stored));
        EXPECT_EQ (lib.value ("SELECT file_path FROM tracks WHERE id = 1;"), c.pathOfOne);
    }

    // Without a database the answer still comes, false.
    ServiceFixture closed;
    std::optional<bool> answer;
    closed.service->updateTrackPath (1, "/x.wav", [&answer] (bool stored) { answer = stored; });
    EXPECT_EQ (await (answer), std::optional<bool> (false));
}

TEST (LibraryServiceTracks, RemovingTracksDeletesEachIdOnceAndNotifiesOnce)
{
    Library lib (6);
    // Id 0 is skipped and the repeated 5 counts once, so tracks 5 and 2 go and 1, 3, 4 and 6
    // remain, with one notification for the whole batch.
    lib.service->removeTracksFromLibrary ({ 0, 5, 5, 2 });
    EXPECT_EQ (lib.changesAfterDrain(), 1);
    EXPECT_EQ (lib.rows ("SELECT id FROM tracks ORDER BY id;"), juce::StringArray ({ "1", "3", "4", "6" }));
    EXPECT_TRUE (lib.files[4].existsAsFile()); // the file stays on disk
}

TEST (LibraryServiceTracks, TheUsersGridIsStoredWithItsDownbeatRule)
{
    Library lib (2);
    // Gives track 2 a grid with a downbeat and a bar origin of 0.6, so that the save below meets
    // stored values. Track 1 has no grid row and takes the insert path.
    RawDb (lib.databaseFile)
        .exec (
            "INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, analysis_version, "
            "first_downbeat, downbeat_confidence, bar_origin) VALUES (2, 0.1, 0.5, 0.4, 27, 0.6, 0.7, 0.6);");

    // After the id come tempo, first beat, downbeat and bar origin. Track 1's downbeat of -1 is
    // stored as it is, with a downbeat confidence of -1 as well, while the grid's own confidence
    // becomes 1. The call for id 0 is dropped, which is why three calls give two notifications.
    lib.service->saveBeatgrid (1, 124.0, 0.25, -1.0, -1.0);
    lib.service->saveBeatgrid (2, 126.0, 0.3, 0.8, -2.0);
    lib.service->saveBeatgrid (0, 120.0, 0.0, 0.0, 0.0);
    EXPECT_EQ (lib.changesAfterDrain(), 2);

    EXPECT_EQ (
        lib.value ("SELECT t.bpm, bg.first_beat, bg.confidence, bg.first_downbeat, bg.downbeat_confidence, "
                   "bg.grid_source FROM tracks t JOIN beatgrids bg ON bg.track_id = t.id WHERE t.id = 1;"),
        "124.0|0.25|1.0|-1.0|-1.0|1");
    // Bar origin below -1.5 keeps the stored one; a downbeat at or after 0 is trusted fully.
    EXPECT_EQ (lib.value ("SELECT bg.first_downbeat, bg.downbeat_confidence, bg.bar_origin FROM beatgrids bg "
                          "WHERE track_id = 2;"),
               "0.8|1.0|0.6");
}

TEST (LibraryServiceTracks, QueriesAnswerEmptyWithoutDatabaseAndRowsWithOne)
{
    {
        ServiceFixture closed;
        std::optional<std::vector<TrackRow>> rows;
        closed.service->queryTracks ({}, [&] (std::vector<TrackRow> r) { rows = std::move (r); });
        ASSERT_TRUE (await (rows).has_value());
        EXPECT_TRUE (rows->empty());
    }

    Library lib (3);
    // Tempos become 129, 128 and 127 for ids 1 to 3. Ascending tempo is thus the reverse of id
    // order, and a query that ignored the sort column would fail.
    RawDb (lib.databaseFile).exec ("UPDATE tracks SET bpm = 130 - id;");
    LibraryDatabase::Query q;
    q.sortColumn = "bpm";
    std::optional<std::vector<TrackRow>> rows;
    lib.service->queryTracks (q, [&] (std::vector<TrackRow> r) { rows = std::move (r); });
    ASSERT_TRUE (await (rows).has_value());
    ASSERT_EQ (rows->size(), 3u);
    EXPECT_EQ ((*rows)[0].id, 3);
    EXPECT_EQ ((*rows)[2].id, 1);
    EXPECT_EQ (lib.changes, 0);
}

// A table's query of the whole library gets its first rows at once while the track list must
// still be read, then the whole answer; a kept list, a search and a plain query answer once.
TEST (LibraryServiceTracks, TheWholeLibrarysFirstRowsComeAheadWhileItsTrackListIsRead)
{
    constexpr int firstRows = 5;
    Library lib (12);
    // Titles sort against the ids, so the first rows are not simply the first read.
    RawDb (lib.databaseFile).exec ("UPDATE tracks SET title = 'T' || (100 - id);");

    struct Answer
    {
        std::vector<juce::int64> ids;
        bool complete = false;
    };
    const auto ask = [&] (const juce::String& search)
    {
        // Shared with the callback, which may still be called after a wait that timed out, when
        // this frame is gone.
        auto answers = std::make_shared<std::vector<Answer>>();
        LibraryDatabase::Query q;
        q.searchText = search;
        lib.service->queryTracksWithFirstRows (q, firstRows,
                                               [answers] (std::vector<TrackRow> rows, bool complete)
                                               {
                                                   Answer a;
                                                   for (const auto& r : rows)
                                                       a.ids.push_back (r.id);
                                                   a.complete = complete;
                                                   answers->push_back (a);
                                               });
        // Waits for the answer marked complete, then drains, so that a surplus answer arriving
        // late would still be counted in the size checks.
        EXPECT_TRUE (kelvotest::runMessageLoopUntil (
            [answers] { return !answers->empty() && answers->back().complete; }, waitMs));
        EXPECT_TRUE (drain (*lib.service));
        return *answers;
    };
    const auto expectFirstRowsAhead = [&] (const std::vector<Answer>& answers)
    {
        ASSERT_EQ (answers.size(), 2u);
        EXPECT_FALSE (answers[0].complete);
        ASSERT_EQ (answers[1].ids.size(), 12u);
        EXPECT_EQ (answers[1].ids.front(), 12);
        // The early rows must be the start of the final sorted answer, here ids 12 down to 8, so
        // that a table showing them does not have to reorder when the rest arrives.
        EXPECT_EQ (answers[0].ids,
                   std::vector<juce::int64> (answers[1].ids.begin(), answers[1].ids.begin() + firstRows));
    };

    expectFirstRowsAhead (ask ({}));
    // The list is kept now.
    auto answers = ask ({});
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0].ids.size(), 12u);
    // Another program's change makes it read the list again.
    RawDb (lib.databaseFile).exec ("UPDATE tracks SET rating = 3 WHERE id = 4;");
    expectFirstRowsAhead (ask ({}));

    // Writing from another connection makes the kept list stale again. Without this the search
    // would get a single answer merely because the list was still kept, and the test would prove
    // nothing about searches.
    RawDb (lib.databaseFile).exec ("UPDATE tracks SET rating = 2 WHERE id = 4;");
    answers = ask ("T9");
    ASSERT_EQ (answers.size(), 1u);
    // Titles run from T99 for id 1 to T88 for id 12. "T9" matches T90 to T99, which are ids 10 to
    // 1 in title order, and leaves out ids 11 and 12.
    EXPECT_EQ (answers[0].ids, (std::vector<juce::int64>{ 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 }));

    RawDb (lib.databaseFile).exec ("UPDATE tracks SET rating = 1 WHERE id = 4;");
    int calls = 0;
    // The sum tells apart how often and with what the callback came: one full answer gives 1,
    // while an early partial one followed by the full one would give 101.
    lib.service->queryTracks ({},
                              [&] (std::vector<TrackRow> rows) { calls += rows.size() == 12u ? 1 : 100; });
    ASSERT_TRUE (drain (*lib.service));
    EXPECT_EQ (calls, 1);
}

TEST (LibraryServiceTracks, AnalysisRequestsNeedAnExistingFileAndBackgroundOnesNeedBackgroundWork)
{
    // Counter, event and engine are declared before the service, so they outlive it and the
    // analyser may use them until the service is gone. The counter is atomic because the analyser
    // runs off the test's thread.
    std::atomic<int> analysed{ 0 };
    juce::WaitableEvent done;
    AudioEngine engine (nullptr);
    LibraryService service (engine,
                            [&] (juce::AudioFormatManager&, const juce::File&,
                                 const AnalysisEngine::CancelCallback&,
                                 const AnalysisEngine::ProgressCallback&)
                            {
                                ++analysed;
                                done.signal();
                                return AnalysisEngine::Result{};
                            });
    const auto folder = kelvotest::freshFolder ("analysis-requests");
    const auto file = importtest::tone (folder.getChildFile ("a.wav"));
    const auto deleted = importtest::tone (folder.getChildFile ("b.wav"));
    deleted.deleteFile();

    service.setLowResourceMode (true);
    // Each of the four requests fails for a reason of its own: the file is gone, the id is 0, the
    // path is a folder, or it is a background request in low resource mode.
    service.requestAnalysis (1, deleted, true);
    service.requestAnalysis (0, file, true);
    service.requestAnalysis (2, folder, true);
    service.requestAnalysis (3, file, false); // background work is off
    EXPECT_FALSE (done.wait (300));
    EXPECT_EQ (analysed.load(), 0);

    service.requestAnalysis (4, file, true);
    // The same file is accepted once the id is valid and the request is not a background one, so
    // the silence before came from the guards and not from an analyser that cannot run.
    EXPECT_TRUE (done.wait (waitMs));
    EXPECT_EQ (analysed.load(), 1);
}

TEST (LibraryServicePlaylists, OrderOperationsKeepOrderAndMembershipConsistent)
{
    Library lib (8);
    auto& s = *lib.service;
    const auto order = [&] (juce::int64 id)
    {
        return lib.rows ("SELECT track_id FROM playlist_tracks WHERE playlist_id = " + juce::String (id) +
                         " ORDER BY position;");
    };

    std::optional<juce::int64> setId;
    // Zero, negative and repeated ids are dropped and the first occurrence keeps its place, so 3,
    // 0, 7, 3, -4 is stored as 3, 7.
    s.createPlaylistWithTracks ("Freitag", { 3, 0, 7, 3, -4 }, [&] (juce::int64 id) { setId = id; });
    ASSERT_TRUE (await (setId).has_value());
    ASSERT_GT (*setId, 0);
    EXPECT_EQ (order (*setId), juce::StringArray ({ "3", "7" }));
    EXPECT_EQ (lib.value ("SELECT name, kind FROM playlists WHERE id = " + juce::String (*setId) + ";"),
               "Freitag|2");

    // A track already present changes nothing but still notifies.
    int before = lib.changes;
    s.addTrackToPlaylist (*setId, 7);
    s.addTrackToPlaylist (*setId, 1);
    EXPECT_EQ (lib.changesAfterDrain(), before + 2);
    EXPECT_EQ (order (*setId), juce::StringArray ({ "3", "7", "1" }));

    s.removeTrackFromPlaylist (*setId, 7);
    lib.changesAfterDrain();
    EXPECT_EQ (order (*setId), juce::StringArray ({ "3", "1" }));

    // A rewrite: new order, new members, and set states only for tracks still in the set.
    {
        LibraryDatabase direct;
        ASSERT_EQ (direct.open (lib.databaseFile), juce::String());
        KvoPlaylistTrackState a, b;
        a.trackId = 3, b.trackId = 1;
        a.hasState = b.hasState = true;
        direct.saveKvoPlaylistTrackStates (*setId, { a, b });
    }
    std::optional<bool> replaced;
    // Track 3 moves from first to second place and keeps its saved state, while track 1 leaves the
    // set and its state goes with it. The 0 is skipped here as well.
    s.replacePlaylistTracks (*setId, { 5, 0, 3, 8 }, [&] (bool ok) { replaced = ok; });
    ASSERT_TRUE (await (replaced).has_value());
    EXPECT_TRUE (*replaced);
    EXPECT_EQ (order (*setId), juce::StringArray ({ "5", "3", "8" }));
    EXPECT_EQ (lib.rows ("SELECT track_id FROM kvo_playlist_track_states;"), juce::StringArray ({ "3" }));

    std::optional<bool> refused;
    // Unlike the plain edits, which drop a bad id silently, a call with a callback must still
    // answer, or its caller would wait forever.
    s.replacePlaylistTracks (0, { 1 }, [&] (bool ok) { refused = ok; });
    ASSERT_TRUE (await (refused).has_value());
    EXPECT_FALSE (*refused);

    // Plain playlists and collections, their looks and names, and the sidebar list.
    s.createPlaylist ("", LibraryDatabase::collectionKind);
    s.createPlaylist ("Warm-up", LibraryDatabase::playlistKind);
    lib.changesAfterDrain();
    // The drain above is needed first: the row has to exist before its id can be looked up.
    const auto warmUp = RawDb (lib.databaseFile).integer ("SELECT id FROM playlists WHERE name = 'Warm-up';");
    s.renamePlaylist (warmUp, juce::String::fromUTF8 ("  Aufwärmen "));
    s.setPlaylistColour (warmUp, 0xff00ff00u);
    s.setPlaylistIcon (warmUp, -3);
    // Taken after the three edits were queued, which works because their notifications are
    // delivered only once the message loop runs again.
    before = lib.changes;
    EXPECT_EQ (lib.changesAfterDrain(), before + 3);

    std::optional<std::vector<LibraryDatabase::PlaylistInfo>> list;
    s.listPlaylists ([&] (std::vector<LibraryDatabase::PlaylistInfo> l) { list = std::move (l); });
    ASSERT_TRUE (await (list).has_value());
    ASSERT_EQ (list->size(), 3u);
    EXPECT_EQ ((*list)[0].kind, LibraryDatabase::collectionKind); // collections first
    EXPECT_EQ ((*list)[1].name, juce::String::fromUTF8 ("Aufwärmen"));
    EXPECT_EQ ((*list)[1].colour, 0xff00ff00u);
    // The negative icon number given above was stored as 0, and the name lost its surrounding
    // spaces.
    EXPECT_EQ ((*list)[1].icon, 0);
    EXPECT_EQ ((*list)[2].trackCount, 3);

    s.deletePlaylist (*setId);
    lib.changesAfterDrain();
    EXPECT_EQ (lib.value ("SELECT COUNT(*) FROM playlist_tracks;"), "0");
}

TEST (LibraryServicePlaylists, ACreatedSetThatFailsMidwayAnswersZeroAndLeavesNothing)
{
    Library lib (3);
    auto& s = *lib.service;
    LogLines log;
    // The playlist row goes in, its second track does not.
    RawDb (lib.databaseFile)
        .exec ("CREATE TRIGGER refuse BEFORE INSERT ON playlist_tracks WHEN NEW.track_id = 2 "
               "BEGIN SELECT RAISE(ABORT, 'voll'); END;");
    // RAISE(ABORT) undoes just the failing insert. The playlist row and track 1 would survive it,
    // so the empty tables below show that the service rolls back the whole creation.
    const int before = lib.changesAfterDrain();

    std::optional<juce::int64> failed;
    s.createPlaylistWithTracks ("Kaputt", { 1, 2, 3 }, [&] (juce::int64 id) { failed = id; });
    ASSERT_TRUE (await (failed).has_value());
    EXPECT_EQ (*failed, 0);
    EXPECT_EQ (lib.value ("SELECT COUNT(*) FROM playlists;"), "0");
    EXPECT_EQ (lib.value ("SELECT COUNT(*) FROM playlist_tracks;"), "0");
    EXPECT_EQ (log.count ("LibraryService: createPlaylistWithTracks: "), 1);
    // A creation that failed changed nothing, so it must not notify either.
    EXPECT_EQ (lib.changesAfterDrain(), before);

    // Without the fault the same call makes the set.
    RawDb (lib.databaseFile).exec ("DROP TRIGGER refuse;");
    // Also shows that the failure left the service's connection usable, with no transaction still
    // open.
    std::optional<juce::int64> made;
    s.createPlaylistWithTracks ("Heil", { 1, 2, 3 }, [&] (juce::int64 id) { made = id; });
    ASSERT_TRUE (await (made).has_value());
    EXPECT_GT (*made, 0);
    EXPECT_EQ (lib.rows ("SELECT track_id FROM playlist_tracks ORDER BY position;"),
               juce::StringArray ({ "1", "2", "3" }));
}

TEST (LibraryServiceQueues, ADeckLoadGoesBeforeUrgentReadsQueuedEarlier)
{
    // Starts with no tracks, and the file made below is not inserted. A row for its path can
    // therefore come only from the deck load.
    Library lib (0);
    auto& s = *lib.service;
    const auto file = importtest::tone (
        lib.databaseFile.getParentDirectory().getChildFile ("audio").getChildFile ("new.wav"), 2205);
    const auto countSql = "SELECT COUNT(*) FROM tracks WHERE file_path = '" + file.getFullPathName() + "';";

    // The library thread is held while a page queues its reads, then a deck load follows.
    juce::WaitableEvent release;
    std::atomic<bool> holding{ false };
    s.enqueueTask (
        [&]
        {
            holding = true;
            release.wait (waitMs);
        },
        true);
    // The reads may be queued only once the library thread is known to be held. Otherwise some
    // could run before the load is even requested, and the order would depend on timing.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return holding.load(); }, waitMs));
    constexpr int reads = 20;
    std::vector<juce::String> seen (reads);
    std::atomic<int> done{ 0 };
    for (int i = 0; i < reads; ++i)
        s.enqueueTask (
            [&, i]
            {
                // Each read writes its own slot of a vector sized beforehand, so no lock is
                // needed. A count of 1 means that the load had already committed the track's row
                // when this read ran.
                seen[(size_t)i] = RawDb (lib.databaseFile).value (countSql);
                ++done;
            },
            true);
    s.loadIntoDeck (0, file, 0);
    release.signal();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done.load() == reads; }, waitMs));
    for (int i = 0; i < reads; ++i)
        EXPECT_EQ (seen[(size_t)i], "1") << "read " << i << " ran before the load";
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return lib.engine.getDeck (0).getCurrentTrack() != nullptr; }, waitMs));
}

TEST (LibraryServicePlaylists, SavedSetStatesReachOnlyDecksThatLoadedTheTrackFromThatSet)
{
    Library lib (2, 88200); // two-second tracks, so that the cues below fit
    auto& s = *lib.service;
    std::optional<juce::int64> setId, otherSet;
    s.createPlaylistWithTracks ("Set", { 1, 2 }, [&] (juce::int64 id) { setId = id; });
    s.createPlaylistWithTracks ("Anderes Set", { 1 }, [&] (juce::int64 id) { otherSet = id; });
    ASSERT_TRUE (await (setId).has_value() && await (otherSet).has_value());

    const auto& file = lib.files[0];
    s.loadIntoDeck (0, file, *setId);
    s.loadIntoDeck (1, file, 0);
    s.loadIntoDeck (2, file, *otherSet);
    s.loadIntoDeck (3, lib.files[1], *setId);
    // The saved states are to reach decks by the track they hold, so the save must wait until the
    // four loads have arrived.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            for (int d = 0; d < LibraryService::numDecks; ++d)
                if (lib.engine.getDeck (d).getCurrentTrack() == nullptr)
                    return false;
            return true;
        },
        waitMs));

    KvoPlaylistTrackState state;
    state.trackId = 1;
    state.hasState = state.hasKeyOverride = true;
    // The array counts from 0 and the database columns from 1, so index 2 is read back below as
    // hotcue_3.
    state.state.hotCuePositions[2] = 1.5;
    state.state.cuePosition = 0.5;
    state.state.setLoops ({ { 0.25, 0.75, 4 } });
    state.keyOverride = "8A";
    KvoPlaylistTrackState noKey; // the other track of the set, stored without a key override
    noKey.trackId = 2;
    noKey.hasState = noKey.hasKeyOverride = true;
    noKey.state.hotCuePositions[0] = 0.75;
    // Gives deck 3 a key of its own, so that an empty override wrongly applied to it would show.
    lib.engine.getDeck (3).setKey ("5A");
    const int revision = s.getCueStateRevision();

    std::optional<bool> saved;
    s.saveKvoPlaylistTrackStates (*setId, { state, noKey }, [&] (bool ok) { saved = ok; });
    ASSERT_TRUE (await (saved).has_value());
    EXPECT_TRUE (*saved);
    // The revision goes up once per save, not once per track or deck: two states reaching two
    // decks still add 1.
    EXPECT_EQ (s.getCueStateRevision(), revision + 1);

    auto& fromSet = lib.engine.getDeck (0);
    EXPECT_EQ (fromSet.getHotCue (2), 1.5);
    EXPECT_EQ (fromSet.getStoredState().cuePosition, 0.5);
    ASSERT_EQ (fromSet.getStoredState().savedLoops.size(), 1u);
    EXPECT_EQ (fromSet.getStoredState().savedLoops[0].repeatCount, 4);
    EXPECT_EQ (fromSet.getKeyText(), "8A");
    for (int d : { 1, 2, 3 }) // plain library, another set, another track of the set
    {
        SCOPED_TRACE (d);
        // -1 marks a hot cue that is not set.
        EXPECT_EQ (lib.engine.getDeck (d).getHotCue (2), -1.0);
        EXPECT_NE (lib.engine.getDeck (d).getKeyText(), "8A");
    }
    // The other track's deck gets its own saved cues; its empty override leaves the key alone.
    EXPECT_EQ (lib.engine.getDeck (3).getHotCue (0), 0.75);
    EXPECT_EQ (lib.engine.getDeck (3).getKeyText(), "5A");
    EXPECT_EQ (
        lib.value ("SELECT hotcue_3, key_override FROM kvo_playlist_track_states WHERE track_id = 1 AND "
                   "playlist_id = " +
                   juce::String (*setId) + ";"),
        "1.5|8A");

    std::optional<bool> refused;
    s.saveKvoPlaylistTrackStates (0, { state }, [&] (bool ok) { refused = ok; });
    ASSERT_TRUE (await (refused).has_value());
    EXPECT_FALSE (*refused);
    // A refused save must leave the revision alone, since no deck's cues changed.
    EXPECT_EQ (s.getCueStateRevision(), revision + 1);
}
