/*
 * Brings the library database up to the current schema and makes a checked copy of it that can
 * replace the previous safety copy. takeSafetyCopy inspects the file over a connection of its own,
 * refuses a damaged or suddenly empty library, and otherwise writes the copy under a pending name,
 * leaving the previous copy alone. migrate reads the stored version once and runs the steps above
 * it in rising order, each in its own transaction. The later steps also look at the columns
 * themselves, so they complete a table whatever version number is stored.
 */
#include "core/Utf8.h"
#include "library/db/LibraryDatabase.h"

#include <sqlite3.h>

namespace
{
// Both names are built from the database's name without its extension: "library.db" gives
// "library.backup.db" and, while the copy is being written, "library.backup.db.new" in the same
// folder.
constexpr const char* safetyCopySuffix = ".backup.db";
constexpr const char* pendingCopySuffix = ".backup.db.new";
constexpr const char* copyFailedLog = "LibraryDatabase: Backup konnte nicht angelegt werden: ";
// A negative page count makes sqlite3_backup_step copy all remaining pages in one call.
constexpr int backupAllPages = -1;
constexpr const char* emptyFileText = "Datenbankdatei ist leer";
constexpr const char* quickCheckLog = "LibraryDatabase: quick_check: ";
constexpr const char* keptCopyLog = "LibraryDatabase: Sicherung bleibt erhalten: ";
constexpr const char* noCopyLog = "LibraryDatabase: keine Sicherung vorhanden, Datei bleibt unverändert: ";
constexpr int quickCheckLinesLogged = 5;

// Runs only for databases below version 1, so a column added here would never reach existing ones;
// that needs a later step. In beatgrids the track id is the primary key and thus the row id, on
// which the change hook relies. playlist_tracks is keyed by position, so a track may occur twice
// in a playlist. The cascades work only on connections that have foreign keys switched on.
constexpr const char* createVersion1 = R"sql(
CREATE TABLE IF NOT EXISTS tracks (
    id INTEGER PRIMARY KEY,
    file_path TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    album TEXT NOT NULL DEFAULT '',
    genre TEXT NOT NULL DEFAULT '',
    bpm REAL NOT NULL DEFAULT 0,
    key TEXT NOT NULL DEFAULT '',
    duration REAL NOT NULL DEFAULT 0,
    rating INTEGER NOT NULL DEFAULT 0,
    comment TEXT NOT NULL DEFAULT '',
    color INTEGER NOT NULL DEFAULT 0,
    date_added INTEGER NOT NULL DEFAULT 0,
    last_played INTEGER NOT NULL DEFAULT 0,
    play_count INTEGER NOT NULL DEFAULT 0,
    waveform_cache_path TEXT NOT NULL DEFAULT '',
    analysis_status INTEGER NOT NULL DEFAULT 0,
    sample_rate REAL NOT NULL DEFAULT 0,
    bitrate_kbps INTEGER NOT NULL DEFAULT 0,
    file_format TEXT NOT NULL DEFAULT '',
    missing INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS cue_points (
    id INTEGER PRIMARY KEY,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    idx INTEGER NOT NULL,
    position REAL NOT NULL,
    label TEXT NOT NULL DEFAULT '',
    color INTEGER NOT NULL DEFAULT 0,
    UNIQUE (track_id, idx)
);
CREATE TABLE IF NOT EXISTS loops (
    id INTEGER PRIMARY KEY,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    start_seconds REAL NOT NULL,
    end_seconds REAL NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    UNIQUE (track_id, name)
);
CREATE TABLE IF NOT EXISTS beatgrids (
    track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
    first_beat REAL NOT NULL DEFAULT 0,
    beat_length REAL NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS analysis_cache (
    track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
    version INTEGER NOT NULL DEFAULT 0,
    data BLOB
);
CREATE TABLE IF NOT EXISTS play_history (
    id INTEGER PRIMARY KEY,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    played_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS playlists (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    is_smart INTEGER NOT NULL DEFAULT 0,
    rule TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS playlist_tracks (
    playlist_id INTEGER NOT NULL REFERENCES playlists (id) ON DELETE CASCADE,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (playlist_id, position)
);
CREATE TABLE IF NOT EXISTS tags (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS track_tags (
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags (id) ON DELETE CASCADE,
    PRIMARY KEY (track_id, tag_id)
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_tracks_title ON tracks (title);
CREATE INDEX IF NOT EXISTS idx_tracks_artist ON tracks (artist);
)sql";

constexpr const char* createVersion2 = R"sql(
CREATE TABLE IF NOT EXISTS covers (
    track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
    thumbnail BLOB
);
)sql";

// Step 7 later drops the genre and key indexes made here in favour of ones that ignore case.
constexpr const char* createVersion3 = R"sql(
CREATE INDEX IF NOT EXISTS idx_tracks_bpm ON tracks (bpm);
CREATE INDEX IF NOT EXISTS idx_tracks_genre ON tracks (genre);
CREATE INDEX IF NOT EXISTS idx_tracks_duration ON tracks (duration);
CREATE INDEX IF NOT EXISTS idx_tracks_rating ON tracks (rating);
CREATE INDEX IF NOT EXISTS idx_tracks_date_added ON tracks (date_added);
CREATE INDEX IF NOT EXISTS idx_tracks_key ON tracks (key);
CREATE INDEX IF NOT EXISTS idx_playlist_tracks_playlist ON playlist_tracks (playlist_id);
)sql";

// SQLite uses an index for sorting only if its collation is that of the ORDER BY. The queries sort
// these columns with NOCASE, so the plain indexes from steps 1 and 3 make way.
constexpr const char* nocaseIndexesVersion7 = R"sql(
DROP INDEX IF EXISTS idx_tracks_title;
DROP INDEX IF EXISTS idx_tracks_artist;
DROP INDEX IF EXISTS idx_tracks_genre;
DROP INDEX IF EXISTS idx_tracks_key;
CREATE INDEX IF NOT EXISTS idx_tracks_title_nc ON tracks (title COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_tracks_artist_nc ON tracks (artist COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_tracks_genre_nc ON tracks (genre COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_tracks_key_nc ON tracks (key COLLATE NOCASE);
)sql";

// Needs the kind column from step 6. A list of kind 0 named "Set Friday" that holds tracks becomes
// kind 2; "Settings" does not, because the space after "set" is missing, and neither does an empty
// list.
constexpr const char* oldSetsToKindVersion11 = "UPDATE playlists SET kind = 2 "
                                               "WHERE kind = 0 "
                                               "AND LOWER(name) LIKE 'set %' "
                                               "AND EXISTS (SELECT 1 FROM playlist_tracks pt WHERE "
                                               "pt.playlist_id = playlists.id);";

// The key allows one state per track and playlist, even if the track stands there twice. Since
// that key begins with the playlist, finding rows by track alone, as a cascade from tracks does,
// needs the extra index. Columns that came later are added by step 13 itself.
constexpr const char* createSetTrackStatesVersion13 = R"sql(
CREATE TABLE IF NOT EXISTS kvo_playlist_track_states (
    playlist_id INTEGER NOT NULL REFERENCES playlists (id) ON DELETE CASCADE,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    cue_seconds REAL NOT NULL DEFAULT 0,
    hotcue_1 REAL NOT NULL DEFAULT -1,
    hotcue_2 REAL NOT NULL DEFAULT -1,
    hotcue_3 REAL NOT NULL DEFAULT -1,
    hotcue_4 REAL NOT NULL DEFAULT -1,
    hotcue_5 REAL NOT NULL DEFAULT -1,
    hotcue_6 REAL NOT NULL DEFAULT -1,
    hotcue_7 REAL NOT NULL DEFAULT -1,
    hotcue_8 REAL NOT NULL DEFAULT -1,
    loop_start REAL NOT NULL DEFAULT -1,
    loop_end REAL NOT NULL DEFAULT -1,
    key_override TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (playlist_id, track_id)
);
CREATE INDEX IF NOT EXISTS idx_kvo_track_state_track ON kvo_playlist_track_states (track_id);
)sql";

// At most one row per track. The text starts as an empty list, not as NULL.
constexpr const char* createStructuresVersion14 = R"sql(
CREATE TABLE IF NOT EXISTS analysis_structures (
    track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
    format_version INTEGER NOT NULL DEFAULT 2,
    data TEXT NOT NULL DEFAULT '[]'
);
)sql";

// A column that a step adds when an older table lacks it.
struct AddedColumn
{
    const char* table;
    const char* column;
    // Type and constraints as they follow the name in ALTER TABLE. SQLite accepts a new NOT NULL
    // column only with a default that is not NULL.
    const char* definition;
};

// The backup reports a damaged source by its result code; the connection holds no message.
juce::String corruptionText (int resultCode)
{
    // Extended result codes carry the primary one in their low byte: SQLITE_CORRUPT_INDEX is 779,
    // and 779 & 0xff is 11, SQLITE_CORRUPT. Any other failure gives an empty text, which the
    // caller takes as not damaged.
    const auto primary = resultCode & 0xff;

    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return juce::String::fromUTF8 (sqlite3_errstr (primary));

    return {};
}

// "PRAGMA quick_check;" on the connection: its result code, and every row that is not "ok".
int runQuickCheck (sqlite3* connection, juce::StringArray& problems)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2 (connection, "PRAGMA quick_check;", -1, &st, nullptr);

    // A successful prepare starts the loop and each row keeps it going; SQLITE_DONE or an error
    // ends it. If prepare fails, the loop is skipped and its code is returned.
    while (rc == SQLITE_OK || rc == SQLITE_ROW)
    {
        rc = sqlite3_step (st);

        if (rc == SQLITE_ROW)
        {
            const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (st, 0));
            const auto line = kelvo::stringFromUtf8 (text);

            if (line != "ok")
                problems.add (line);
        }
    }

    sqlite3_finalize (st);
    // Damage that the check finds arrives as rows, while the code is still SQLITE_OK. The caller
    // has to look at both.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Rows of the tracks table; 0 when there is no such table or it cannot be read.
juce::int64 countTrackRows (sqlite3* connection)
{
    sqlite3_stmt* st = nullptr;
    juce::int64 count = 0;

    // A failed prepare or step leaves the count at 0, so an unreadable table looks the same as an
    // empty one to the callers.
    if (sqlite3_prepare_v2 (connection, "SELECT COUNT(*) FROM tracks;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step (st) == SQLITE_ROW)
        count = (juce::int64)sqlite3_column_int64 (st, 0);

    sqlite3_finalize (st);
    return count;
}

// The safety copy is a self-contained file, so a read-only connection leaves it untouched.
juce::int64 countTracksInCopy (const juce::File& copy)
{
    // Having no copy yet is the normal first run and counts as 0 tracks, without trying to open
    // anything.
    if (!copy.existsAsFile())
        return 0;

    sqlite3* connection = nullptr;
    juce::int64 count = 0;

    if (sqlite3_open_v2 (copy.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK)
        count = countTrackRows (connection);

    // SQLite usually hands out a connection even when opening fails, and it must be closed all the
    // same. Closing a null one does nothing.
    sqlite3_close (connection);
    return count;
}
} // namespace

//==============================================================================
juce::File LibraryDatabase::safetyCopyFile (const juce::File& databaseFile)
{
    return databaseFile.getSiblingFile (databaseFile.getFileNameWithoutExtension() + safetyCopySuffix);
}

// Returns the finished copy under its pending name, or nothing. The final copy is only read here,
// never replaced, so putting the new one in its place is left to the caller. corruptError is
// filled when the database is found damaged or has lost its content.
std::optional<juce::File> LibraryDatabase::takeSafetyCopy (const juce::File& databaseFile,
                                                           juce::String& corruptError)
{
    const auto finalCopy = safetyCopyFile (databaseFile);
    const auto pending =
        databaseFile.getSiblingFile (databaseFile.getFileNameWithoutExtension() + pendingCopySuffix);
    // An earlier attempt may have been cut off. The backup must start with a new file, not with
    // its remains.
    pending.deleteFile();

    // The yardstick for the two checks against an empty library: if the previous copy holds no
    // tracks, nothing can be lost and an empty library is accepted.
    const auto tracksInPreviousCopy = countTracksInCopy (finalCopy);

    // Notes the outcome and logs the reason; it touches no file.
    const auto keepPreviousCopy = [&] (SafetyCopyOutcome outcome, const juce::String& reason)
    {
        safetyCopyOutcome = outcome;
        // Only a copy that is there can be named as kept.
        if (finalCopy.existsAsFile())
            juce::Logger::writeToLog (keptCopyLog + finalCopy.getFullPathName() + " (" + reason + ")");
        else
            juce::Logger::writeToLog (juce::String::fromUTF8 (noCopyLog) + databaseFile.getFullPathName() +
                                      " (" + reason + ")");
    };

    // SQLite takes a 0-byte file for a new database; beside a copy with tracks it is a lost
    // library, and opening it would start empty and then replace the copy.
    if (databaseFile.getSize() == 0 && tracksInPreviousCopy > 0)
    {
        // JUCE gives size 0 for a missing file as well, so a database that has vanished beside a
        // copy with tracks also ends here.
        corruptError = emptyFileText;
        keepPreviousCopy (SafetyCopyOutcome::keptDamaged, corruptError);
        return std::nullopt;
    }

    // The backup API reads through the write-ahead log, so committed changes that a crash left
    // there are part of the copy; a plain file copy would miss them.
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a missing file is an error and not a new empty
    // database.
    int rc =
        sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &source, SQLITE_OPEN_READWRITE, nullptr);

    // Damage inside a page is not seen by the backup, which copies pages as they are.
    if (rc == SQLITE_OK)
    {
        juce::StringArray problems;
        rc = runQuickCheck (source, problems);

        if (rc == SQLITE_OK && !problems.isEmpty())
        {
            // At most five lines reach the log. The range is cut to what exists, so with three
            // problems nothing is removed.
            problems.removeRange (quickCheckLinesLogged, problems.size());
            juce::Logger::writeToLog (quickCheckLog + problems.joinIntoString ("; "));
            // Problems reported as rows become an error code, so that all later steps, which ask
            // for SQLITE_OK, are skipped.
            rc = SQLITE_CORRUPT;
        }

        corruptError = corruptionText (rc);
    }

    bool emptyLibrary = false;

    // A readable library without tracks beside a copy that has some must not replace that copy.
    // Because a failed count is 0 too, a library whose tracks table cannot be read is held back in
    // the same way.
    if (rc == SQLITE_OK && tracksInPreviousCopy > 0 && countTrackRows (source) == 0)
    {
        emptyLibrary = true;
        // Only stops the steps that follow. The reason is kept in emptyLibrary, since this code
        // says nothing about it.
        rc = SQLITE_ABORT;
    }

    if (rc == SQLITE_OK)
        rc = sqlite3_open_v2 (pending.getFullPathName().toRawUTF8(), &target,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);

    if (rc == SQLITE_OK)
    {
        if (auto* backup = sqlite3_backup_init (target, "main", source, "main"))
        {
            rc = sqlite3_backup_step (backup, backupAllPages);
            // Must follow every successful init, whatever the step returned, to free the backup
            // and release the source.
            sqlite3_backup_finish (backup);

            // Success is SQLITE_DONE here, not SQLITE_OK. Anything else, a busy database included,
            // counts as a failure without another try.
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
            else
                corruptError = corruptionText (rc);
        }
        else
        {
            // When the init fails it returns null and leaves its error on the target connection.
            rc = sqlite3_errcode (target);
        }
    }

    // The copy is one self-contained file, not a database with a log of its own.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec (target, "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr);

    // Both are closed before the file is handed over or deleted. A connection that was never
    // opened is null, and closing it does nothing.
    sqlite3_close (target);
    sqlite3_close (source);

    if (rc == SQLITE_OK)
        return pending;

    // A half-written copy must not be left to be taken for a good one. An interrupted write may
    // also leave SQLite's rollback journal beside it.
    pending.deleteFile();
    pending.getSiblingFile (pending.getFileName() + "-journal").deleteFile();

    // The empty library comes first because corruptError is empty in that case. Any other failure,
    // such as a full disk, is only logged and leaves safetyCopyOutcome as it was.
    if (emptyLibrary)
        keepPreviousCopy (SafetyCopyOutcome::keptEmptyLibrary,
                          juce::String (tracksInPreviousCopy) +
                              " Tracks in der Sicherung, keine in der Bibliothek");
    else if (corruptError.isNotEmpty())
        keepPreviousCopy (SafetyCopyOutcome::keptDamaged, corruptError);
    else
        juce::Logger::writeToLog (copyFailedLog + finalCopy.getFullPathName());

    return std::nullopt;
}

//==============================================================================
bool LibraryDatabase::hasColumn (const juce::String& table, const juce::String& column)
{
    // Column 1 of table_info is the column's name. A table that does not exist gives no rows and
    // therefore false.
    Statement st (db, "PRAGMA table_info(" + table + ");");

    while (st.step())
        if (st.columnText (1) == column)
            return true;

    return false;
}

void LibraryDatabase::migrate()
{
    // Read once. The steps compare with this starting value, not with what earlier steps have
    // written since: a database at version 5 runs step 6 and all after it.
    const int startVersion = userVersion();

    const auto runStep = [this] (int versionToWrite, const std::function<void()>& work)
    {
        // The work and its version number are committed together. If the program stops between two
        // steps, the next opening goes on after the last finished one.
        Transaction transaction (db);
        work();

        // 0 means that the step leaves the stored version alone.
        if (versionToWrite > 0)
            setUserVersion (versionToWrite);

        transaction.commit();
    };

    const auto addMissing = [this] (std::initializer_list<AddedColumn> columns)
    {
        // SQLite has no "IF NOT EXISTS" for columns, and adding one that exists is an error. The
        // check lets a step run again on a table that already has it.
        for (const auto& c : columns)
            if (!hasColumn (c.table, c.column))
                exec (juce::String ("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " +
                      c.definition + ";");
    };

    const auto below = [startVersion] (int step) { return startVersion < step; };

    if (below (1))
        runStep (1, [&] { exec (createVersion1); });

    if (below (2))
        runStep (2, [&] { exec (createVersion2); });

    if (below (3))
        runStep (3, [&] { exec (createVersion3); });

    if (below (4))
        runStep (4, [&] { addMissing ({ { "beatgrids", "confidence", "REAL NOT NULL DEFAULT -1" } }); });

    if (below (5))
        runStep (5,
                 [&]
                 {
                     addMissing ({ { "beatgrids", "analysis_version", "INTEGER NOT NULL DEFAULT 0" },
                                   { "beatgrids", "first_downbeat", "REAL NOT NULL DEFAULT -1" },
                                   { "beatgrids", "downbeat_confidence", "REAL NOT NULL DEFAULT -1" } });
                 });

    if (below (6))
        runStep (6,
                 [&]
                 {
                     // Step 11 reads and writes kind, so this step has to stay before it.
                     addMissing ({ { "playlists", "kind", "INTEGER NOT NULL DEFAULT 0" },
                                   { "playlists", "color", "INTEGER NOT NULL DEFAULT 0" },
                                   { "playlists", "icon", "INTEGER NOT NULL DEFAULT 0" } });
                 });

    if (below (7))
        runStep (7, [&] { exec (nocaseIndexesVersion7); });

    if (below (8))
        runStep (8, [&] { addMissing ({ { "beatgrids", "locked", "INTEGER NOT NULL DEFAULT 0" } }); });

    // New databases already get this column from the first step, so here only older tables change.
    if (below (9))
        runStep (9, [&] { addMissing ({ { "tracks", "color", "INTEGER NOT NULL DEFAULT 0" } }); });

    if (below (10))
        runStep (10,
                 [&]
                 {
                     addMissing ({ { "tracks", "power_score", "REAL NOT NULL DEFAULT 0" } });
                     // After the column, as an index on a missing column would fail.
                     exec ("CREATE INDEX IF NOT EXISTS idx_tracks_power ON tracks (power_score);");
                 });

    if (below (11))
        runStep (11, [&] { exec (oldSetsToKindVersion11); });

    // From here on the steps run at every opening and write their version only when needed.
    runStep (below (13) ? 13 : 0,
             [&]
             {
                 // The table has to exist before columns can be added to it. At version 13 or
                 // above this step gets 0 and only fills in what is missing.
                 exec (createSetTrackStatesVersion13);
                 addMissing ({ { "kvo_playlist_track_states", "cue_labels", "TEXT NOT NULL DEFAULT '[]'" },
                               { "kvo_playlist_track_states", "cue_colours", "TEXT NOT NULL DEFAULT '[]'" },
                               { "kvo_playlist_track_states", "loops_json", "TEXT NOT NULL DEFAULT '[]'" },
                               { "loops", "repeat_count", "INTEGER NOT NULL DEFAULT -1" } });
             });

    // Has no version of its own: the presence of the column alone decides. Asking first avoids a
    // write transaction at openings where nothing is to be done.
    if (!hasColumn ("tracks", "power_score_version"))
        runStep (0,
                 [&] {
                     addMissing ({ { "tracks", "power_score_version", "INTEGER NOT NULL DEFAULT 0" } });
                 });

    runStep (below (14) ? 14 : 0, [&] { exec (createStructuresVersion14); });

    // Either reason is enough. Below 15 the version has to be written even if the column exists;
    // at 15 a missing column is added and the version stays.
    if (below (15) || !hasColumn ("beatgrids", "bar_origin"))
        runStep (below (15) ? 15 : 0,
                 [&] {
                     addMissing ({ { "beatgrids", "bar_origin", "REAL NOT NULL DEFAULT -1" } });
                 });

    // Who wrote each grid, so that an analysis reaching confidence 1 is not taken for the
    // user's grid. Added in place at version 15; rows from before keep -1 ("unknown") and are
    // read by their confidence as they always were.
    if (!hasColumn ("beatgrids", "grid_source"))
        runStep (0, [&] { addMissing ({ { "beatgrids", "grid_source", "INTEGER NOT NULL DEFAULT -1" } }); });

    // The role a set gives each track, so that a role the user chose survives saving; rows from
    // before hold '' and take the role worked out when the set is opened.
    if (!hasColumn ("kvo_playlist_track_states", "role"))
        runStep (0,
                 [&] {
                     addMissing ({ { "kvo_playlist_track_states", "role", "TEXT NOT NULL DEFAULT ''" } });
                 });

    // The Key/BPM rules a set was saved with (JSON text), brought back when it is opened; sets
    // from before hold '' and open with the rules the page shows.
    if (!hasColumn ("playlists", "set_rules"))
        runStep (0, [&] { addMissing ({ { "playlists", "set_rules", "TEXT NOT NULL DEFAULT ''" } }); });
}
