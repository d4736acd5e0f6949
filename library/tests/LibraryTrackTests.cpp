/*
 * Runs LibraryDatabase's track operations against a real SQLite file and checks what reached the
 * tables. Each test opens its own fresh database through OpenLibrary, calls the methods on lib.db,
 * then reads or prepares rows through a second connection, RawDb, so a result doesn't depend on
 * the class under test reading back its own writes. The second connection sees only committed
 * data, and its writes need the lock that an open transaction on lib.db would hold. Several tests
 * write ids such as 1 or 2 directly, which works because a fresh database numbers its tracks from
 * 1.
 */
#include "library/tests/LibraryTestSupport.h"

using librarytest::OpenLibrary;
using librarytest::RawDb;

namespace
{
// Opens a new connection for each call and closes it on return, so it reads what has been
// committed by then. Only the first row comes back, with its columns joined by "|", which is
// enough for tests that hold a single track.
juce::String column (OpenLibrary& lib, const juce::String& sql)
{
    RawDb raw (lib.file);
    return raw.value (sql);
}
} // namespace

// The metadata callback counts its calls, which shows that tags are read once for a new path and
// not again when the path is already known.
TEST (LibraryTracks, InsertOrFindReadsTagsOnlyForNewPaths)
{
    OpenLibrary lib;
    int metadataReads = 0;
    const auto readMetadata = [&]
    {
        ++metadataReads;
        LibraryDatabase::FileMetadata m;
        m.title = "Title";
        m.artist = "Artist";
        m.durationSeconds = 215.5;
        m.sampleRate = 44100.0;
        m.bitrateKbps = 320;
        m.format = "MP3";
        return m;
    };

    // The clock is read before and after the insert, so date_added can be checked as a range in
    // milliseconds without knowing its exact value.
    const auto before = juce::Time::currentTimeMillis();
    bool inserted = false;
    const auto id = lib.db.insertOrFindTrack ("/music/Song.mp3", readMetadata, &inserted);
    EXPECT_GT (id, 0);
    EXPECT_TRUE (inserted);
    EXPECT_EQ (metadataReads, 1);

    RawDb raw (lib.file);
    // REAL columns come back as text with a decimal point, hence 44100.0 for the sample rate but
    // 320 for the integer bitrate.
    EXPECT_EQ (
        raw.value (
            "SELECT title, artist, duration, sample_rate, bitrate_kbps, file_format, missing FROM tracks;"),
        "Title|Artist|215.5|44100.0|320|MP3|0");
    const auto added = raw.integer ("SELECT date_added FROM tracks;");
    EXPECT_GE (added, before);
    EXPECT_LE (added, juce::Time::currentTimeMillis());

    // inserted is still true from the first call, so the false below proves that the method writes
    // the flag on a find too.
    EXPECT_EQ (lib.db.insertOrFindTrack ("/music/Song.mp3", readMetadata, &inserted), id);
    EXPECT_FALSE (inserted);
    EXPECT_EQ (metadataReads, 1);

    // Another letter case is another file on this platform, for both lookups.
    EXPECT_EQ (lib.db.findTrackIdByPath ("/music/song.mp3"), 0);
    // An empty callback is accepted for a new path; the track is then added without any tags.
    const auto other = lib.db.insertOrFindTrack ("/music/song.mp3", {}, &inserted);
    EXPECT_TRUE (inserted);
    EXPECT_NE (other, id);
    EXPECT_EQ (lib.db.findTrackIdByPath ("/music/song.mp3"), other);
    EXPECT_EQ (lib.db.findTrackIdByPath ("/music/Song.mp3"), id);
    EXPECT_EQ (lib.db.getTrackPath (other), "/music/song.mp3");
    EXPECT_EQ (lib.db.getTrackPath (999), "");
    EXPECT_EQ (lib.db.countTracks(), 2);
}

// The title is the file name up to its last dot and the format is the upper-cased rest:
// "mix.v2.Flac" gives "mix.v2" and "FLAC". A leading dot, as in ".hidden", or a dot in a folder
// name starts no extension, so the format stays empty.
TEST (LibraryTracks, EmptyTitleAndFormatComeFromTheFileName)
{
    struct Case
    {
        const char* path;
        const char* title;
        const char* format;
    };

    const Case cases[] = {
        { "/music/Artist - Tune.mp3", "Artist - Tune", "MP3" },
        { "/music/mix.v2.Flac", "mix.v2", "FLAC" },
        { "/music/noextension", "noextension", "" },
        { "/music/.hidden", ".hidden", "" },
        { "/music/dots.in/name", "name", "" },
        { "/music/Grüße Ärger.ogg", "Grüße Ärger", "OGG" },
    };

    OpenLibrary lib;

    for (const auto& c : cases)
    {
        // The path holds non-ASCII characters, so it has to be converted explicitly as UTF-8.
        const auto path = juce::String::fromUTF8 (c.path);
        SCOPED_TRACE (c.path);
        const auto id = lib.db.insertOrFindTrack (path);
        RawDb raw (lib.file);
        EXPECT_EQ (raw.value ("SELECT title, file_format FROM tracks WHERE id = " + juce::String (id) + ";"),
                   juce::String::fromUTF8 (c.title) + "|" + c.format);
    }
}

// Out-of-range values are pulled to the nearest limit before they are stored, and text is stored
// exactly as given.
TEST (LibraryTracks, EditsClampAndStoreValues)
{
    OpenLibrary lib;
    const auto id = lib.db.insertOrFindTrack ("/music/a.mp3");

    // Pairs of given and stored rating; the stored range is 0 to 5, so 7 becomes 5 and -1 becomes
    // 0.
    const std::pair<int, int> ratings[] = { { 7, 5 }, { -1, 0 }, { 3, 3 } };

    for (auto [given, stored] : ratings)
    {
        lib.db.setRating (id, given);
        EXPECT_EQ (column (lib, "SELECT rating FROM tracks;").getIntValue(), stored) << given;
    }

    // The score is limited to 0.0 to 1.0, and each write also stamps version 2, the one that the
    // power score backlog further down treats as current.
    const std::pair<double, const char*> scores[] = { { 1.7, "1.0|2" },
                                                      { -0.2, "0.0|2" },
                                                      { 0.42, "0.42|2" } };

    for (auto [given, stored] : scores)
    {
        lib.db.setPowerScore (id, given);
        EXPECT_EQ (column (lib, "SELECT power_score, power_score_version FROM tracks;"), stored) << given;
    }

    // 0xffff8000 is above the largest signed 32-bit number. It must arrive as the positive
    // 4294934528, not as a negative value.
    lib.db.setTrackColour (id, 0xffff8000u);
    EXPECT_EQ (column (lib, "SELECT color FROM tracks;"), "4294934528");

    // Both kinds of quotes, a percent sign and non-ASCII letters would break or change a statement
    // that pasted the text in unescaped. The comment " spaced " shows that blanks at the ends are
    // kept.
    const auto quote = juce::String::fromUTF8 ("O'Neil \"Ünïcode\" 100%");
    lib.db.updateTrackMetadata (id, quote, "Artist", "Album", "House", " spaced ", "8A");
    EXPECT_EQ (column (lib, "SELECT title, artist, album, genre, comment, key FROM tracks;"),
               quote + "|Artist|Album|House| spaced |8A");

    lib.db.setGenre (id, "Techno");
    EXPECT_EQ (column (lib, "SELECT genre FROM tracks;"), "Techno");

    // Edits of a track that does not exist change nothing and do not fail.
    EXPECT_NO_THROW (lib.db.setRating (999, 4));
    EXPECT_NO_THROW (lib.db.deleteTrack (999));
}

TEST (LibraryTracks, BeatgridLockAndClear)
{
    OpenLibrary lib;
    const auto id = lib.db.insertOrFindTrack ("/music/a.mp3");

    // No beatgrid row exists yet, so locking has to create one. Its other columns get
    // placeholders: 0.0 for the beat values and -1.0 for confidence and bar origin.
    lib.db.setBeatgridLocked (id, true);
    EXPECT_EQ (column (lib, "SELECT first_beat, beat_length, confidence, locked, bar_origin FROM beatgrids;"),
               "0.0|0.0|-1.0|1|-1.0");
    // Unlocking changes the flag but leaves the row in place.
    lib.db.setBeatgridLocked (id, false);
    EXPECT_EQ (column (lib, "SELECT locked FROM beatgrids;"), "0");

    {
        RawDb raw (lib.file);
        // Gives the track a value in everything that clearing might touch, so the checks below can
        // separate what is reset from what is kept.
        raw.exec ("UPDATE tracks SET bpm = 128, analysis_status = 1, key = 'Am', power_score = 0.5;"
                  "INSERT INTO analysis_structures (track_id, data) VALUES (1, '[]');"
                  "INSERT INTO analysis_cache (track_id, version, data) VALUES (1, 1, x'01');"
                  "INSERT INTO cue_points (track_id, idx, position) VALUES (1, 0, 2.0);");
    }

    // Clearing resets bpm and analysis_status and deletes the beatgrid and structure rows. Key,
    // power score, cached analysis and cue points must survive it.
    lib.db.clearBeatgrid (id);
    RawDb raw (lib.file);
    EXPECT_EQ (raw.value ("SELECT bpm, analysis_status, key, power_score FROM tracks;"), "0.0|0|Am|0.5");
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM beatgrids;"), 0);
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM analysis_structures;"), 0);
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM analysis_cache;"), 1);
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM cue_points;"), 1);

    // Unlike setRating, which ignores an unknown id, locking the grid of an unknown track throws.
    EXPECT_ANY_THROW (lib.db.setBeatgridLocked (999, true));
}

TEST (LibraryTracks, UpdatePathRefusesAnotherTracksPath)
{
    OpenLibrary lib;
    const auto a = lib.db.insertOrFindTrack ("/music/a.mp3");
    const auto b = lib.db.insertOrFindTrack ("/music/b.mp3");
    // Both tracks start as missing, so a successful path update can be seen to clear the flag. The
    // temporary connection closes at the end of this statement.
    RawDb (lib.file).exec ("UPDATE tracks SET missing = 1;");

    // The path belongs to track b, so the call returns false and leaves a's path as it was.
    EXPECT_FALSE (lib.db.updateTrackPath (a, "/music/b.mp3"));
    EXPECT_EQ (lib.db.getTrackPath (a), "/music/a.mp3");

    EXPECT_TRUE (lib.db.updateTrackPath (a, "/music/a.mp3")); // its own path: clears the flag
    EXPECT_TRUE (lib.db.updateTrackPath (b, "/music/B.mp3")); // differs by case only: allowed here
    EXPECT_EQ (lib.db.getTrackPath (b), "/music/B.mp3");
    EXPECT_EQ (column (lib, "SELECT group_concat(missing) FROM tracks;"), "0,0");
}

TEST (LibraryTracks, PlayHistory)
{
    OpenLibrary lib;
    const auto id = lib.db.insertOrFindTrack ("/music/a.mp3");
    lib.db.recordPlay (id);
    lib.db.recordPlay (id);

    RawDb raw (lib.file);
    EXPECT_EQ (raw.integer ("SELECT play_count FROM tracks;"), 2);
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM play_history;"), 2);
    // The newest play is picked by id because two plays may fall in the same millisecond. Its time
    // must be the one copied into last_played.
    EXPECT_EQ (raw.integer ("SELECT last_played FROM tracks;"),
               raw.integer ("SELECT played_at FROM play_history ORDER BY id DESC LIMIT 1;"));
    // An unknown track throws, and the count after it shows that no history row was left behind.
    EXPECT_ANY_THROW (lib.db.recordPlay (999));
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM play_history;"), 2);
}

// Batches continued after the last track handed out give every track without a covers row once,
// in the order of one long list, also across tracks added in the same millisecond.
TEST (LibraryTracks, TheCoverBacklogContinuesAfterTheLastTrackAcrossEqualDates)
{
    OpenLibrary lib;
    {
        // One transaction covers all forty inserts. It has to be committed and its block left
        // before the second connection writes below.
        LibraryDatabase::Transaction t (lib.db.handle());
        for (int i = 0; i < 40; ++i)
            lib.db.insertOrFindTrack ("/music/t" + juce::String (i) + ".mp3");
        t.commit();
    }
    RawDb raw (lib.file);
    // Spreads ids 1 to 40 over only seven dates, so five or six tracks share each date and batch
    // borders fall inside a group of equal dates.
    raw.exec ("UPDATE tracks SET date_added = (id % 7) * 1000;");
    // Marks ids 9, 18, 27 and 36 as missing, which takes them out of the backlog.
    raw.exec ("UPDATE tracks SET missing = 1 WHERE id % 9 = 0;");
    // An empty thumbnail still writes a covers row. None of these six ids is a multiple of 9, so
    // the two exclusions don't overlap and 40 - 4 - 6 = 30 tracks remain.
    for (juce::int64 id : { 2, 3, 17, 30, 31, 32 })
        lib.db.setCoverThumbnail (id, {});

    const auto whole = lib.db.listTracksWithoutCover (1000);
    ASSERT_EQ (whole.size(), 40u - 4u - 6u);
    for (size_t i = 1; i < whole.size(); ++i)
    {
        // Expected order is newest date first, then the higher id: 34, 20, 13, 6 for date 6000,
        // then 40, 33, 26, 19, 12, 5 for date 5000.
        const auto before = whole[i - 1].first % 7, after = whole[i].first % 7;
        EXPECT_TRUE (before > after || (before == after && whole[i - 1].first > whole[i].first)) << i;
    }

    LibraryDatabase::TrackPathList continued;
    // Empty for the first batch, which therefore starts at the head of the list.
    std::optional<LibraryDatabase::CoverBacklogPosition> position;
    for (;;)
    {
        const auto batch = lib.db.listTracksWithoutCoverAfter (8, position);
        for (const auto& entry : batch)
        {
            continued.emplace_back (entry.trackId, entry.path);
            EXPECT_EQ (entry.dateAdded, (entry.trackId % 7) * 1000);
            // The position needs the date and the id. The first batch ends at track 19 with 12 and
            // 5 still to come on the same date; with the date alone they would be skipped, or 40
            // to 19 repeated.
            position = LibraryDatabase::CoverBacklogPosition{ entry.dateAdded, entry.trackId };
        }
        // A short batch marks the end: thirty tracks arrive as 8, 8, 8 and 6.
        if (batch.size() < 8)
            break;
    }
    EXPECT_EQ (continued, whole);
}

TEST (LibraryTracks, CoversAndTheCoverBacklog)
{
    OpenLibrary lib;
    const auto older = lib.db.insertOrFindTrack ("/music/older.mp3");
    const auto newer = lib.db.insertOrFindTrack ("/music/newer.mp3");
    const auto gone = lib.db.insertOrFindTrack ("/music/gone.mp3");
    RawDb raw (lib.file);
    // The three inserts may share a millisecond, so distinct dates are set by hand to fix the
    // order. The missing track gets the newest date and must still be left out.
    raw.exec ("UPDATE tracks SET date_added = id * 1000;");
    raw.exec ("UPDATE tracks SET missing = 1 WHERE id = " + juce::String (gone) + ";");

    EXPECT_EQ (
        lib.db.listTracksWithoutCover (8),
        LibraryDatabase::TrackPathList ({ { newer, "/music/newer.mp3" }, { older, "/music/older.mp3" } }));
    EXPECT_EQ (lib.db.listTracksWithoutCover (1).size(), 1u);

    const char jpeg[] = { '\xff', '\xd8', '\xff', '\xe0' };
    lib.db.setCoverThumbnail (older, juce::MemoryBlock (jpeg, sizeof (jpeg)));
    EXPECT_TRUE (lib.db.hasCover (older));
    EXPECT_EQ (lib.db.getCoverThumbnail (older), juce::MemoryBlock (jpeg, sizeof (jpeg)));

    // Looked at, nothing found: recorded, and out of the backlog.
    lib.db.setCoverThumbnail (newer, {});
    EXPECT_TRUE (lib.db.hasCover (newer));
    EXPECT_EQ (lib.db.getCoverThumbnail (newer).getSize(), 0u);
    EXPECT_TRUE (lib.db.listTracksWithoutCover (8).empty());

    // A track never looked at and one looked at without success both return an empty block; only
    // hasCover tells them apart.
    EXPECT_FALSE (lib.db.hasCover (gone));
    EXPECT_EQ (lib.db.getCoverThumbnail (gone).getSize(), 0u);
}

TEST (LibraryTracks, PowerScoreBacklogTakesAnalysedTracksWithWaveformData)
{
    OpenLibrary lib;

    for (int i = 1; i <= 5; ++i)
        lib.db.insertOrFindTrack ("/music/" + juce::String (i) + ".mp3");

    // The statements run in order, so the later ones override the status set for all tracks. Track
    // 4 has a score, yet its older version number alone puts it back in the backlog.
    RawDb (lib.file).exec (R"(
UPDATE tracks SET analysis_status = 1;
UPDATE tracks SET analysis_status = 2 WHERE id = 2;
UPDATE tracks SET power_score = 0.6, power_score_version = 2 WHERE id = 3;
UPDATE tracks SET power_score = 0.6, power_score_version = 1 WHERE id = 4;
INSERT INTO analysis_cache (track_id, version, data) VALUES (1, 1, x'01'), (2, 1, x'01'), (3, 1, x'01'), (4, 1, x'01');
)");

    // 1: never scored; 4: scored by an older version; 2 failed, 3 is current, 5 has no waveform.
    EXPECT_EQ (lib.db.listTracksNeedingPowerScore(), std::vector<juce::int64> ({ 1, 4 }));
}

TEST (LibraryTracks, DeletingATrackRemovesEveryRowThatReferencesIt)
{
    OpenLibrary lib;
    const auto id = lib.db.insertOrFindTrack ("/music/a.mp3");
    const auto kept = lib.db.insertOrFindTrack ("/music/b.mp3");
    // These calls fill playlist_tracks, play_history, beatgrids and covers; the remaining tables
    // are filled by raw SQL below.
    const auto playlist = lib.db.createPlaylist ("Set", LibraryDatabase::djSetKind);
    lib.db.replacePlaylistTracks (playlist, { id, kept });
    lib.db.recordPlay (id);
    lib.db.setBeatgridLocked (id, true);
    lib.db.setCoverThumbnail (id, {});

    const juce::StringArray referencing{
        "cue_points",   "loops",           "beatgrids",  "analysis_cache", "analysis_structures",
        "play_history", "playlist_tracks", "track_tags", "covers",         "kvo_playlist_track_states"
    };
    {
        RawDb raw (lib.file);
        // SQLite applies this setting per connection, so the second one has to ask for foreign key
        // checks itself. The tag must then be inserted before the track_tags row that refers to
        // it.
        raw.exec ("PRAGMA foreign_keys = ON;");
        const auto t = juce::String (id);
        raw.exec ("INSERT INTO cue_points (track_id, idx, position) VALUES (" + t +
                  ", 0, 1);"
                  "INSERT INTO loops (track_id, start_seconds, end_seconds) VALUES (" +
                  t +
                  ", 1, 2);"
                  "INSERT INTO analysis_cache (track_id) VALUES (" +
                  t +
                  ");"
                  "INSERT INTO analysis_structures (track_id) VALUES (" +
                  t +
                  ");"
                  "INSERT INTO tags (id, name) VALUES (1, 'x');"
                  "INSERT INTO track_tags (track_id, tag_id) VALUES (" +
                  t +
                  ", 1);"
                  "INSERT INTO kvo_playlist_track_states (playlist_id, track_id) VALUES (" +
                  juce::String (playlist) + ", " + t + ");");

        // Every table must hold exactly one row for the track before the delete; otherwise a count
        // of zero afterwards would prove nothing.
        for (const auto& table : referencing)
            ASSERT_EQ (raw.integer ("SELECT COUNT(*) FROM " + table + " WHERE track_id = " + t + ";"), 1)
                << table;
    }

    lib.db.deleteTrack (id);

    RawDb raw (lib.file);

    // Counts whole tables, not just rows of the deleted id. The one row left in playlist_tracks is
    // that of the kept track.
    for (const auto& table : referencing)
        EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM " + table + ";"), table == "playlist_tracks" ? 1 : 0)
            << table;

    EXPECT_EQ (lib.db.countTracks(), 1);
}

TEST (LibraryTracks, MissingFlagsFollowTheFiles)
{
    OpenLibrary lib;
    const auto root = kelvotest::freshFolder ("missing-music");
    const auto folder = root.getChildFile (juce::String::fromUTF8 ("Ärger"));
    const auto fileA = folder.getChildFile ("a.mp3");
    const auto fileB = folder.getChildFile ("b.mp3");
    // create() also makes the parent folder, whose non-ASCII name takes the path check through
    // UTF-8.
    ASSERT_TRUE (fileA.create().wasOk() && fileB.create().wasOk());
    root.getChildFile ("sub").createDirectory();

    lib.db.insertOrFindTrack (fileA.getFullPathName());
    lib.db.insertOrFindTrack (fileB.getFullPathName());
    const auto folderAsTrack = lib.db.insertOrFindTrack (root.getChildFile ("sub").getFullPathName());
    const auto relative = lib.db.insertOrFindTrack ("relative.mp3");

    // Reads through a new connection each time and returns the flagged ids in ascending order,
    // such as "1,2".
    const auto missingIds = [&]
    {
        RawDb raw (lib.file);
        return raw.rows ("SELECT id FROM tracks WHERE missing = 1 ORDER BY id;").joinIntoString (",");
    };

    // A folder and a path without a folder are not files.
    EXPECT_EQ (lib.db.refreshMissingFlags(), 2);
    EXPECT_EQ (missingIds(), juce::String (folderAsTrack) + "," + juce::String (relative));

    lib.db.deleteTrack (folderAsTrack);
    lib.db.deleteTrack (relative);
    EXPECT_EQ (lib.db.refreshMissingFlags(), 0);

    const auto moved = root.getChildFile ("moved");
    // Renaming the folder makes both files vanish from their stored paths at once.
    ASSERT_TRUE (folder.moveFileTo (moved));
    EXPECT_EQ (lib.db.refreshMissingFlags(), 2);
    EXPECT_EQ (missingIds(), "1,2");
    EXPECT_EQ (lib.db.refreshMissingFlags(), 2); // counts all missing, not only changed ones

    // With the folder back and b.mp3 deleted, the refresh has to clear the flag of track 1 and
    // keep that of track 2, so it works in both directions.
    ASSERT_TRUE (moved.moveFileTo (folder));
    ASSERT_TRUE (fileB.deleteFile());
    EXPECT_EQ (lib.db.refreshMissingFlags(), 1);
    EXPECT_EQ (missingIds(), "2");
}
