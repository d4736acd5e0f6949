/*
 * Checks that opening a library database left by an older release brings it to the current schema
 * with its rows intact. A table of SQL steps rebuilds the schema of a chosen release, sample rows
 * and a version number go in, and LibraryDatabase then opens the file and migrates it. A separate
 * raw connection reads the result, which is compared with a newly created database and with the
 * rows put in. The other tests cover files whose version number and columns disagree, and a
 * migration that stops halfway. A fixture's raw connection is closed before the library opens the
 * file.
 */
#include "library/tests/LibraryTestSupport.h"

#include <map>

using librarytest::RawDb;

namespace
{
// The schema as each older release left it, written out here on its own so that the
// fixtures do not depend on the migration code they test. Releases before 9 lacked
// tracks.color; the 13 release lacked loops_json, loops.repeat_count and power_score_version.
struct HistoricStep
{
    // Lowest release that has this step. Numbers may repeat or be skipped: 15 has four entries,
    // one for each column added under that number, and 12 has none.
    int version;
    const char* sql;
};

// Array order is execution order, and later entries build on earlier ones: step 7 drops the title
// and artist indexes of step 1 and the genre and key indexes of step 3. Step 11 has empty SQL
// because that version changed rows and not the schema, as the playlist kinds expected further
// down show. An entry records a released state, so a new schema version gets a new entry and the
// old ones stay as they are.
const HistoricStep historicSteps[] = {
    { 1, R"(
CREATE TABLE tracks (id INTEGER PRIMARY KEY, file_path TEXT NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '',
  artist TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '', genre TEXT NOT NULL DEFAULT '',
  bpm REAL NOT NULL DEFAULT 0, key TEXT NOT NULL DEFAULT '', duration REAL NOT NULL DEFAULT 0,
  rating INTEGER NOT NULL DEFAULT 0, comment TEXT NOT NULL DEFAULT '', date_added INTEGER NOT NULL DEFAULT 0,
  last_played INTEGER NOT NULL DEFAULT 0, play_count INTEGER NOT NULL DEFAULT 0,
  waveform_cache_path TEXT NOT NULL DEFAULT '', analysis_status INTEGER NOT NULL DEFAULT 0,
  sample_rate REAL NOT NULL DEFAULT 0, bitrate_kbps INTEGER NOT NULL DEFAULT 0,
  file_format TEXT NOT NULL DEFAULT '', missing INTEGER NOT NULL DEFAULT 0);
CREATE TABLE cue_points (id INTEGER PRIMARY KEY, track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
  idx INTEGER NOT NULL, position REAL NOT NULL, label TEXT NOT NULL DEFAULT '', color INTEGER NOT NULL DEFAULT 0,
  UNIQUE (track_id, idx));
CREATE TABLE loops (id INTEGER PRIMARY KEY, track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
  start_seconds REAL NOT NULL, end_seconds REAL NOT NULL, name TEXT NOT NULL DEFAULT '', UNIQUE (track_id, name));
CREATE TABLE beatgrids (track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
  first_beat REAL NOT NULL DEFAULT 0, beat_length REAL NOT NULL DEFAULT 0);
CREATE TABLE analysis_cache (track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
  version INTEGER NOT NULL DEFAULT 0, data BLOB);
CREATE TABLE play_history (id INTEGER PRIMARY KEY, track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
  played_at INTEGER NOT NULL);
CREATE TABLE playlists (id INTEGER PRIMARY KEY, name TEXT NOT NULL, is_smart INTEGER NOT NULL DEFAULT 0,
  rule TEXT NOT NULL DEFAULT '');
CREATE TABLE playlist_tracks (playlist_id INTEGER NOT NULL REFERENCES playlists (id) ON DELETE CASCADE,
  track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE, position INTEGER NOT NULL,
  PRIMARY KEY (playlist_id, position));
CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE track_tags (track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tags (id) ON DELETE CASCADE, PRIMARY KEY (track_id, tag_id));
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '');
CREATE INDEX idx_tracks_title ON tracks (title);
CREATE INDEX idx_tracks_artist ON tracks (artist);
)" },
    { 2, "CREATE TABLE covers (track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE, "
         "thumbnail BLOB);" },
    { 3, R"(
CREATE INDEX idx_tracks_bpm ON tracks (bpm);
CREATE INDEX idx_tracks_genre ON tracks (genre);
CREATE INDEX idx_tracks_duration ON tracks (duration);
CREATE INDEX idx_tracks_rating ON tracks (rating);
CREATE INDEX idx_tracks_date_added ON tracks (date_added);
CREATE INDEX idx_tracks_key ON tracks (key);
CREATE INDEX idx_playlist_tracks_playlist ON playlist_tracks (playlist_id);
)" },
    { 4, "ALTER TABLE beatgrids ADD COLUMN confidence REAL NOT NULL DEFAULT -1;" },
    { 5, R"(
ALTER TABLE beatgrids ADD COLUMN analysis_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE beatgrids ADD COLUMN first_downbeat REAL NOT NULL DEFAULT -1;
ALTER TABLE beatgrids ADD COLUMN downbeat_confidence REAL NOT NULL DEFAULT -1;
)" },
    { 6, R"(
ALTER TABLE playlists ADD COLUMN kind INTEGER NOT NULL DEFAULT 0;
ALTER TABLE playlists ADD COLUMN color INTEGER NOT NULL DEFAULT 0;
ALTER TABLE playlists ADD COLUMN icon INTEGER NOT NULL DEFAULT 0;
)" },
    { 7, R"(
DROP INDEX idx_tracks_title; DROP INDEX idx_tracks_artist; DROP INDEX idx_tracks_genre; DROP INDEX idx_tracks_key;
CREATE INDEX idx_tracks_title_nc ON tracks (title COLLATE NOCASE);
CREATE INDEX idx_tracks_artist_nc ON tracks (artist COLLATE NOCASE);
CREATE INDEX idx_tracks_genre_nc ON tracks (genre COLLATE NOCASE);
CREATE INDEX idx_tracks_key_nc ON tracks (key COLLATE NOCASE);
)" },
    { 8, "ALTER TABLE beatgrids ADD COLUMN locked INTEGER NOT NULL DEFAULT 0;" },
    { 9, "ALTER TABLE tracks ADD COLUMN color INTEGER NOT NULL DEFAULT 0;" },
    { 10, R"(
ALTER TABLE tracks ADD COLUMN power_score REAL NOT NULL DEFAULT 0;
CREATE INDEX idx_tracks_power ON tracks (power_score);
)" },
    { 11, "" },
    { 13, R"(
CREATE TABLE kvo_playlist_track_states (
  playlist_id INTEGER NOT NULL REFERENCES playlists (id) ON DELETE CASCADE,
  track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
  cue_seconds REAL NOT NULL DEFAULT 0, hotcue_1 REAL NOT NULL DEFAULT -1, hotcue_2 REAL NOT NULL DEFAULT -1,
  hotcue_3 REAL NOT NULL DEFAULT -1, hotcue_4 REAL NOT NULL DEFAULT -1, hotcue_5 REAL NOT NULL DEFAULT -1,
  hotcue_6 REAL NOT NULL DEFAULT -1, hotcue_7 REAL NOT NULL DEFAULT -1, hotcue_8 REAL NOT NULL DEFAULT -1,
  loop_start REAL NOT NULL DEFAULT -1, loop_end REAL NOT NULL DEFAULT -1, key_override TEXT NOT NULL DEFAULT '',
  cue_labels TEXT NOT NULL DEFAULT '[]', cue_colours TEXT NOT NULL DEFAULT '[]',
  PRIMARY KEY (playlist_id, track_id));
CREATE INDEX idx_kvo_track_state_track ON kvo_playlist_track_states (track_id);
)" },
    { 14, R"(
ALTER TABLE kvo_playlist_track_states ADD COLUMN loops_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE loops ADD COLUMN repeat_count INTEGER NOT NULL DEFAULT -1;
ALTER TABLE tracks ADD COLUMN power_score_version INTEGER NOT NULL DEFAULT 0;
CREATE TABLE analysis_structures (track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
  format_version INTEGER NOT NULL DEFAULT 2, data TEXT NOT NULL DEFAULT '[]');
)" },
    { 15, "ALTER TABLE beatgrids ADD COLUMN bar_origin REAL NOT NULL DEFAULT -1;" },
    // Added later at the same version; releases of 15 before it lack the column.
    { 15, "ALTER TABLE beatgrids ADD COLUMN grid_source INTEGER NOT NULL DEFAULT -1;" },
    { 15, "ALTER TABLE kvo_playlist_track_states ADD COLUMN role TEXT NOT NULL DEFAULT '';" },
    { 15, "ALTER TABLE playlists ADD COLUMN set_rules TEXT NOT NULL DEFAULT '';" },
};

// 12 is left out because it has no step of its own above, and 15 because the test of current and
// newer versions covers it. When the schema moves on, the number it leaves behind belongs in this
// list.
const int olderVersions[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14 };

// Builds the schema of a release and the rows a user of it would have.
void buildFixture (const juce::File& file, int version)
{
    // This connection closes when the function returns, so the library later opens the file
    // without a second user.
    RawDb raw (file);

    // Version 13, for example, runs the entries 1 to 11 and 13. Version 15 runs the whole array,
    // including all four entries numbered 15.
    for (const auto& step : historicSteps)
        if (step.version <= version)
            raw.exec (step.sql);

    // These rows name columns of step 1 only, so the same statements fit the schema of each
    // release and later columns take their defaults. The playlists probe the rule for DJ sets: 10
    // and 13 start with "set " in different case and have tracks, 11 matches by name but is empty,
    // and 12 has a track but no space after "Set". The text goes through fromUTF8 because of the
    // umlaut in the second path.
    raw.exec (juce::String::fromUTF8 (R"(
INSERT INTO tracks (id, file_path, title, artist, bpm) VALUES (1, '/music/a.mp3', 'Alpha', 'Artist A', 120.5);
INSERT INTO tracks (id, file_path, title) VALUES (2, '/music/Über/b.flac', 'Beta');
INSERT INTO cue_points (track_id, idx, position, label) VALUES (1, 0, 1.5, 'Intro');
INSERT INTO loops (track_id, start_seconds, end_seconds, name) VALUES (1, 2.0, 4.0, 'Loop 1');
INSERT INTO beatgrids (track_id, first_beat, beat_length) VALUES (1, 0.25, 0.5);
INSERT INTO analysis_cache (track_id, version, data) VALUES (1, 1, x'0102');
INSERT INTO play_history (track_id, played_at) VALUES (1, 1000);
INSERT INTO playlists (id, name) VALUES (10, 'Set Friday'), (11, 'Set Empty'), (12, 'Settings'), (13, 'set monday');
INSERT INTO playlist_tracks (playlist_id, track_id, position) VALUES (10, 1, 1), (10, 2, 2), (12, 1, 1), (13, 2, 1);
)"));

    // The table comes with step 2. The NULL thumbnail checks that a row without image data
    // survives too.
    if (version >= 2)
    {
        raw.exec ("INSERT INTO covers (track_id, thumbnail) VALUES (2, NULL);");
    }

    // The column kind comes with step 6. Playlist 14 fits the name rule and has a track, but its
    // kind is already 1, which the migration must leave alone.
    if (version >= 6)
    {
        raw.exec ("INSERT INTO playlists (id, name, kind) VALUES (14, 'Set Collection', 1);"
                  "INSERT INTO playlist_tracks (playlist_id, track_id, position) VALUES (14, 1, 1);");
    }

    // The cue of 3.0 differs from the column default of 0, so a row rebuilt from defaults would be
    // noticed.
    if (version >= 13)
    {
        raw.exec ("INSERT INTO kvo_playlist_track_states (playlist_id, track_id, cue_seconds) VALUES (10, 1, "
                  "3.0);");
    }

    // Format 3 differs from the column default of 2, again to tell a kept row from a new one.
    if (version >= 14)
    {
        raw.exec ("INSERT INTO analysis_structures (track_id, format_version, data) VALUES (1, 3, '[1]');");
    }

    raw.exec ("PRAGMA user_version = " + juce::String (version) + ";");
}

// Every table's columns (name, type, not-null, default, key) and every index, in name order.
std::map<juce::String, juce::String> schemaOf (RawDb& raw)
{
    // With everything in one map, two schemas can be compared with a single equality, and a
    // failure prints the differing entries by name.
    std::map<juce::String, juce::String> schema;

    for (const auto& table : raw.rows ("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"))
    {
        // The column notnull is quoted because NOTNULL is also an SQL operator in SQLite.
        // dflt_value is the SQL text of the default, so a text default keeps its quotes.
        auto columns = raw.rows ("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                                 table + "');");
        // Column order depends on a file's history, as ALTER TABLE puts a new column at the end.
        // Without the sort, two tables with the same columns could compare as different.
        columns.sort (false);
        schema["table " + table] = columns.joinIntoString (", ");
    }

    // Name and table together form the key, as in "index idx_tracks_bpm|tracks", so the value
    // stays empty. The automatic indexes that SQLite makes for UNIQUE rules are listed as well,
    // which lets the comparison notice a lost UNIQUE.
    for (const auto& index :
         raw.rows ("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY name;"))
        schema["index " + index] = "";

    return schema;
}

// Lets the library create a database from nothing and reads its schema back, as the reference for
// migrated files.
std::map<juce::String, juce::String> freshSchema()
{
    const auto file = kelvotest::freshFolder ("fresh-schema").getChildFile ("library.db");
    {
        // The library closes its connection at the end of this block, before the raw one opens the
        // file. An empty string from open means success.
        LibraryDatabase db;
        EXPECT_EQ (db.open (file), "");
    }
    RawDb raw (file);
    return schemaOf (raw);
}
} // namespace

// Names the expected tables and indexes by hand. The migration test compares with freshSchema, so
// it could not notice something missing from new and migrated files alike.
TEST (LibraryMigration, NewDatabaseHasEveryTableAndIndex)
{
    const auto schema = freshSchema();

    for (const auto* table : { "tracks", "cue_points", "loops", "beatgrids", "analysis_cache",
                               "analysis_structures", "play_history", "playlists", "playlist_tracks", "tags",
                               "track_tags", "settings", "covers", "kvo_playlist_track_states" })
        EXPECT_EQ (schema.count ("table " + juce::String (table)), 1u) << table;

    int indexCount = 0;

    for (const auto* index :
         { "idx_tracks_bpm", "idx_tracks_duration", "idx_tracks_rating", "idx_tracks_date_added",
           "idx_playlist_tracks_playlist", "idx_tracks_title_nc", "idx_tracks_artist_nc",
           "idx_tracks_genre_nc", "idx_tracks_key_nc", "idx_tracks_power", "idx_kvo_track_state_track" })
    {
        // The key also holds the table, which is derived from the index name: idx_kvo leads to
        // kvo_playlist_track_states, idx_playlist_ to playlist_tracks and the rest to tracks. An
        // index on another table needs a branch of its own.
        EXPECT_TRUE (schema.count ("index " + juce::String (index) + "|" +
                                   (juce::String (index).startsWith ("idx_kvo") ? "kvo_playlist_track_states"
                                    : juce::String (index).startsWith ("idx_playlist_") ? "playlist_tracks"
                                                                                        : "tracks")))
            << index;
        ++indexCount;
    }

    // Only the automatic key indexes besides those: the old case-sensitive ones are gone.
    int namedIndexes = 0;

    for (const auto& [key, value] : schema)
        if (key.startsWith ("index idx_"))
            ++namedIndexes;

    // The names were checked one by one above, so equal counts mean there is no further idx_
    // index. If idx_tracks_title were left over, 12 would stand against 11.
    EXPECT_EQ (namedIndexes, indexCount);
    // The fields are name, type, not-null, default and key: bar_origin is a REAL that may not be
    // NULL, defaults to -1 and is not part of the primary key.
    EXPECT_TRUE (schema.at ("table beatgrids").contains ("bar_origin|REAL|1|-1|0"));
    EXPECT_TRUE (schema.at ("table tracks").contains ("power_score_version|INTEGER|1|0|0"));
}

// Sends a fixture of each older release through a real opening and inspects the file from outside.
// Values the fixture wrote must come back unchanged, and columns added since must hold their
// defaults.
TEST (LibraryMigration, EveryOlderVersionEndsAtTheCurrentSchemaWithItsRowsIntact)
{
    const auto expectedSchema = freshSchema();

    for (const int version : olderVersions)
    {
        SCOPED_TRACE ("from version " + std::to_string (version));
        // A file of its own for each version, such as v7.db, keeps one round from meeting the
        // result of another.
        const auto file =
            librarytest::newDatabaseFile().getSiblingFile ("v" + juce::String (version) + ".db");
        buildFixture (file, version);

        {
            LibraryDatabase db;
            // ASSERT ends the test at a failed opening, because the row checks below would then
            // only repeat that failure.
            ASSERT_EQ (db.open (file), "");
            EXPECT_EQ (db.userVersion(), LibraryDatabase::schemaVersion);
            EXPECT_EQ (db.countTracks(), 2);
        }

        RawDb raw (file);
        EXPECT_EQ (schemaOf (raw), expectedSchema);
        EXPECT_EQ (raw.value ("PRAGMA foreign_key_check;"), "");

        // color, power_score and power_score_version came with steps 9, 10 and 14 and must show
        // their defaults. A REAL prints as 0.0 and an INTEGER as 0, so the text also reveals a
        // column of the wrong type.
        EXPECT_EQ (
            raw.rows ("SELECT id, file_path, title, artist, bpm, color, power_score, power_score_version "
                      "FROM tracks ORDER BY id;"),
            juce::StringArray (juce::String ("1|/music/a.mp3|Alpha|Artist A|120.5|0|0.0|0"),
                               juce::String::fromUTF8 ("2|/music/Über/b.flac|Beta||0.0|0|0.0|0")));
        EXPECT_EQ (raw.value ("SELECT track_id, idx, position, label FROM cue_points;"), "1|0|1.5|Intro");
        EXPECT_EQ (raw.value ("SELECT name, start_seconds, end_seconds, repeat_count FROM loops;"),
                   "Loop 1|2.0|4.0|-1");
        EXPECT_EQ (raw.value ("SELECT first_beat, beat_length, confidence, analysis_version, first_downbeat, "
                              "downbeat_confidence, locked, bar_origin FROM beatgrids;"),
                   "0.25|0.5|-1.0|0|-1.0|-1.0|0|-1.0");
        EXPECT_EQ (raw.value ("SELECT version, hex(data) FROM analysis_cache;"), "1|0102");
        EXPECT_EQ (raw.value ("SELECT played_at FROM play_history;"), "1000");
        // Four rows are in each fixture, two for playlist 10 and one each for 12 and 13. From
        // version 6 on, playlist 14 adds the fifth.
        EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM playlist_tracks;"), version >= 6 ? 5 : 4);

        // Old sets become DJ sets once, when passing version 11: named "set " and not empty.
        const juce::String setKind = version < 11 ? "2" : "0";
        juce::StringArray playlists{ "10|Set Friday|" + setKind, "11|Set Empty|0", "12|Settings|0",
                                     "13|set monday|" + setKind };

        if (version >= 6)
        {
            playlists.add ("14|Set Collection|1");
        }

        EXPECT_EQ (raw.rows ("SELECT id, name, kind FROM playlists ORDER BY id;"), playlists);

        if (version >= 2)
        {
            EXPECT_EQ (raw.value ("SELECT track_id, thumbnail FROM covers;"), "2|NULL");
        }

        if (version >= 13)
        {
            // A version 13 file has no loops_json, so there the empty list comes from the
            // migration, while the cue of 3.0 must be the fixture's own.
            EXPECT_EQ (raw.value ("SELECT cue_seconds, hotcue_8, cue_labels, loops_json FROM "
                                  "kvo_playlist_track_states;"),
                       "3.0|-1.0|[]|[]");
        }

        if (version >= 14)
        {
            EXPECT_EQ (raw.value ("SELECT format_version, data FROM analysis_structures;"), "3|[1]");
        }
    }
}

// Opens files whose stored number does not tell the whole truth about their schema. What counts is
// that missing parts are added, existing ones are not added twice, and a higher number is not
// lowered.
TEST (LibraryMigration, CurrentAndNewerVersionsOnlyGetWhatIsMissing)
{
    struct Case
    {
        const char* name;
        // Decides which schema buildFixture creates. storedVersion is written afterwards, and the
        // two differ on purpose in some cases.
        int fixtureVersion;
        const char* change; // applied to the fixture before opening
        int storedVersion;
        int expectedVersion;
    };

    // The second case has bar_origin but the number 14, so step 15 runs on a table that already
    // has the column, and SQLite refuses to add a column twice. The third is the reverse: the
    // number 15 with none of the four columns of that version, so the number alone cannot decide
    // what to add. In the fourth, a file numbered 16 gets its dropped table back and stays 16.
    const Case cases[] = {
        { "complete version 15 stays as it is", 15, "", 15, 15 },
        { "version 14 that already has bar_origin", 15, "", 14, 15 },
        { "version 15 without bar_origin", 14, "", 15, 15 },
        { "newer version keeps its number", 15, "DROP TABLE analysis_structures;", 16, 16 },
        { "version 15 from before the grid source", 15, "ALTER TABLE beatgrids DROP COLUMN grid_source;", 15,
          15 },
        { "version 15 from before the set roles", 15,
          "ALTER TABLE kvo_playlist_track_states DROP COLUMN role;", 15, 15 },
        { "version 15 from before the set rules", 15, "ALTER TABLE playlists DROP COLUMN set_rules;", 15,
          15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file =
            librarytest::newDatabaseFile().getSiblingFile (juce::String (c.name).replaceCharacter (' ', '_'));
        buildFixture (file, c.fixtureVersion);
        juce::String schemaBefore;
        {
            RawDb raw (file);
            raw.exec (c.change);
            // Replaces the number buildFixture wrote, so it has to come after that call.
            raw.exec ("PRAGMA user_version = " + juce::String (c.storedVersion) + ";");
            // Keeps the CREATE statements as stored, which would show even a table that was
            // rebuilt with the same columns.
            schemaBefore = raw.rows ("SELECT sql FROM sqlite_master ORDER BY name;").joinIntoString ("\n");
        }

        LibraryDatabase db;
        ASSERT_EQ (db.open (file), "");
        EXPECT_EQ (db.userVersion(), c.expectedVersion);
        EXPECT_TRUE (db.hasColumn ("beatgrids", "bar_origin"));
        // hasColumn tells upper from lower case, although SQLite itself ignores case in column
        // names.
        EXPECT_FALSE (db.hasColumn ("beatgrids", "Bar_Origin"));
        EXPECT_TRUE (db.hasColumn ("beatgrids", "grid_source"));
        EXPECT_TRUE (db.hasColumn ("kvo_playlist_track_states", "role"));
        EXPECT_EQ (db.countTracks(), 2);
        // The fixture's set row, also one from before the roles, reads as one without a stored role.
        const auto before = db.getKvoPlaylistTrackState (10, 1);
        EXPECT_TRUE (before.found);
        EXPECT_EQ (before.role, "");
        EXPECT_TRUE (db.getKvoPlaylistRoles (10).empty());
        // Its sets have no stored rules, and rules can be stored with them.
        EXPECT_TRUE (db.hasColumn ("playlists", "set_rules"));
        EXPECT_EQ (db.getSetRules (10), "");
        EXPECT_TRUE (db.setSetRules (10, "{}"));
        EXPECT_EQ (db.getSetRules (10), "{}");
        EXPECT_FALSE (db.setSetRules (99, "{}")) << "no such set";

        RawDb raw (file);
        EXPECT_EQ (raw.value ("SELECT kind FROM playlists WHERE id = 10;"), "0"); // step 11 did not run
        // This matters for the case that dropped the table: it must be there again exactly once.
        EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'analysis_structures';"), 1);

        // Applies to the first two cases, whose schema was complete from the start. Opening them
        // may not alter a single statement.
        if (c.fixtureVersion == 15 && juce::String (c.change).isEmpty())
        {
            EXPECT_EQ (raw.rows ("SELECT sql FROM sqlite_master ORDER BY name;").joinIntoString ("\n"),
                       schemaBefore);
        }
    }
}

// Each migration step has a transaction of its own, so a failure costs only the step it happens
// in. Starting at 5 gives one step that succeeds, 6, before 7 meets the obstacle.
TEST (LibraryMigration, FailingStepKeepsEarlierStepsAndClosesTheConnection)
{
    const auto file = librarytest::newDatabaseFile();
    buildFixture (file, 5);
    {
        // An old add-on left a table under the name that step 7 needs for an index.
        RawDb raw (file);
        // Tables and indexes share one namespace in SQLite, so creating an index of this name must
        // fail.
        raw.exec ("CREATE TABLE idx_tracks_title_nc (x);");
    }

    LibraryDatabase db;
    const auto error = db.open (file);
    // The German prefix is the library's own, and the rest is SQLite's message, passed on as it
    // is.
    EXPECT_EQ (error, "Migration fehlgeschlagen: there is already a table named idx_tracks_title_nc");
    EXPECT_FALSE (db.isOpen());

    RawDb raw (file);
    EXPECT_EQ (raw.integer ("PRAGMA user_version;"), 6); // step 6 committed, step 7 rolled back
    // The new artist index is missing and the old title index still exists, so nothing of step 7
    // remains in the file.
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_tracks_artist_nc';"), 0);
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_tracks_title';"), 1);

    // The first opening had no older copy to protect, so the copy of the version 5 file stays.
    RawDb copy (LibraryDatabase::safetyCopyFile (file));
    EXPECT_EQ (copy.integer ("PRAGMA user_version;"), 5);
    EXPECT_EQ (copy.integer ("SELECT COUNT(*) FROM tracks;"), 2);
}
