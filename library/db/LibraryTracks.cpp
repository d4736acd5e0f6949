/*
 * Keeps the tracks table of the SQLite library and the rows tied to a track id, such as beat
 * grids, play history and covers. A path enters through insertOrFindTrack, which gives the id the
 * other calls take. Simple writes share runUpdate, while changes that span several tables run in
 * one Transaction ended by commit. Stored state steers later work: the missing flag and the lack
 * of a covers row decide what the cover listing returns, and the analysis status, score and score
 * version decide which tracks are due a new power score.
 */
#include "library/db/LibraryDatabase.h"

#include <map>

namespace
{
constexpr int maxRating = 5;
constexpr juce::int64 colourMask = 0xffffffffLL;

// Without a separator lastIndexOfChar gives -1, so the substring starts at 0 and the whole path is
// the name.
juce::String fileNameOf (const juce::String& path)
{
    return path.substring (path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1);
}

// The name up to its last dot; a leading dot starts the name rather than an extension.
juce::String nameWithoutExtension (const juce::String& path)
{
    const auto name = fileNameOf (path);
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

// "/music/a.b.flac" gives "FLAC". A name with no dot, or with its only dot in front as in
// ".hidden", gives an empty string.
juce::String upperCaseExtension (const juce::String& path)
{
    const auto name = fileNameOf (path);
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (dot + 1).trimCharactersAtStart (".").toUpperCase() : juce::String();
}

juce::String folderOf (const juce::String& path)
{
    const auto separator = path.lastIndexOfChar (juce::File::getSeparatorChar());

    // A bare "song.mp3" comes back unchanged; it is not an absolute path, so refreshMissingFlags
    // counts such a track as missing.
    if (separator < 0)
        return path;

    // For "/song.mp3" the folder is the root itself; cutting at the separator would give an empty
    // string.
    if (separator == 0)
        return juce::String::charToString (juce::File::getSeparatorChar());

    return path.substring (0, separator);
}

// Gives 0 when no row has the path, which is why insertOrFindTrack takes only ids above 0 as
// found.
juce::int64 selectTrackId (sqlite3* db, const juce::String& path)
{
    LibraryDatabase::Statement st (db, "SELECT id FROM tracks WHERE file_path = ?1;");
    st.bindText (1, path);
    return st.step() ? st.columnInt (0) : 0;
}

// The SQL must use ?1 for the track id; bind then fills ?2 and up, or does nothing when the id is
// the only parameter.
void runUpdate (sqlite3* db, const char* sql, juce::int64 trackId,
                const std::function<void (LibraryDatabase::Statement&)>& bind)
{
    LibraryDatabase::Statement st (db, sql);
    st.bindInt (1, trackId);
    bind (st);
    st.run();
}
} // namespace

// A path that is already stored returns before readMetadata is called, so scanning a known file
// again costs one lookup and leaves its row as it was.
juce::int64 LibraryDatabase::insertOrFindTrack (const juce::String& path,
                                                const MetadataCallback& readMetadata, bool* inserted)
{
    if (inserted != nullptr)
        *inserted = false;

    if (auto existing = selectTrackId (db, path); existing > 0)
        return existing;

    if (inserted != nullptr)
        *inserted = true;

    // An empty callback is allowed: the default metadata then applies, and a title or format left
    // empty is derived from the path below.
    const auto meta = readMetadata ? readMetadata() : FileMetadata{};

    {
        Statement st (db,
                      "INSERT INTO tracks (file_path, title, artist, duration, sample_rate, bitrate_kbps, "
                      "file_format, date_added, missing) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0) "
                      "ON CONFLICT (file_path) DO NOTHING;");
        st.bindText (1, path);
        st.bindText (2, meta.title.isNotEmpty() ? meta.title : nameWithoutExtension (path));
        st.bindText (3, meta.artist);
        st.bindDouble (4, meta.durationSeconds);
        st.bindDouble (5, meta.sampleRate);
        st.bindInt (6, meta.bitrateKbps);
        st.bindText (7, meta.format.isNotEmpty() ? meta.format : upperCaseExtension (path));
        st.bindInt (8, juce::Time::currentTimeMillis());
        st.run();
    }

    // The id is read back by path because an insert that met a conflict adds no row, and SQLite's
    // last insert id would then belong to some other insert.
    return selectTrackId (db, path);
}

// Rows flagged as missing are counted too.
int LibraryDatabase::countTracks()
{
    Statement st (db, "SELECT COUNT(*) FROM tracks;");
    return st.step() ? (int)st.columnInt (0) : 0;
}

juce::int64 LibraryDatabase::findTrackIdByPath (const juce::String& path)
{
    // Paths on this platform differ by letter case, so the lookup is exact.
    Statement st (db, "SELECT id FROM tracks WHERE file_path = ?1 LIMIT 1;");
    st.bindText (1, path);
    return st.step() ? st.columnInt (0) : 0;
}

bool LibraryDatabase::hasFailedAnalysis (juce::int64 trackId)
{
    Statement st (db, "SELECT analysis_status FROM tracks WHERE id = ?1;");
    st.bindInt (1, trackId);
    return st.step() && st.columnInt (0) == analysisFailedStatus;
}

juce::String LibraryDatabase::getTrackPath (juce::int64 trackId)
{
    Statement st (db, "SELECT file_path FROM tracks WHERE id = ?1;");
    st.bindInt (1, trackId);
    return st.step() ? st.columnText (0) : juce::String();
}

double LibraryDatabase::getTrackDuration (juce::int64 trackId)
{
    Statement st (db, "SELECT duration FROM tracks WHERE id = ?1;");
    st.bindInt (1, trackId);
    return st.step() ? st.columnNumber (0, 0.0, maxStoredSeconds, 0.0) : 0.0;
}

// Resets what was derived from the old audio but keeps the row, so its id, tags, rating and play
// count survive. With the status at 0, listTracksNeedingPowerScore leaves the track out until an
// analysis sets the status to 1 again.
void LibraryDatabase::forgetReplacedFile (juce::int64 trackId, double decodedSeconds)
{
    Transaction transaction (db);
    {
        Statement st (db, "UPDATE tracks SET duration = ?2, bpm = 0, key = '', analysis_status = 0, "
                          "power_score = 0 WHERE id = ?1;");
        st.bindInt (1, trackId);
        st.bindDouble (2, juce::jlimit (0.0, maxStoredSeconds, decodedSeconds));
        st.run();
    }
    // Also a locked or hand-made grid: it was set for the old file.
    for (const auto* table : { "beatgrids", "analysis_cache", "analysis_structures" })
    {
        // SQLite cannot bind a table name as a parameter, so it is joined into the text from the
        // fixed list above.
        Statement st (db, juce::String ("DELETE FROM ") + table + " WHERE track_id = ?1;");
        st.bindInt (1, trackId);
        st.run();
    }
    // The deck state is loaded, trimmed to the new length and saved before the commit, so it
    // changes together with the row.
    auto state = loadDeckState (trackId);
    state.dropPastEnd (decodedSeconds);
    saveDeckState (trackId, state);
    transaction.commit();
}

// Compares each stored path with the disk, writes only the flags that changed and returns the
// number of tracks missing now, including those flagged earlier.
int LibraryDatabase::refreshMissingFlags()
{
    struct Stored
    {
        juce::int64 id;
        juce::String path;
        bool missing;
    };

    // The rows are read in full first, so the SELECT is finished before the loop updates the table
    // it reads from.
    std::vector<Stored> tracks;

    {
        Statement st (db, "SELECT id, file_path, missing FROM tracks;");

        while (st.step())
            tracks.push_back ({ st.columnInt (0), st.columnText (1), st.columnInt (2) != 0 });
    }

    Transaction transaction (db);
    Statement update (db, "UPDATE tracks SET missing = ?2 WHERE id = ?1;");
    // Remembers the result for each folder: if 300 tracks lie in a folder that is gone, one
    // directory check settles them all and no file is looked up.
    std::map<juce::String, bool> folderExists;
    int missingCount = 0;

    for (const auto& track : tracks)
    {
        const auto folder = folderOf (track.path);
        auto found = folderExists.find (folder);

        // The absolute path test comes first because juce::File expects an absolute path and
        // asserts on a relative one.
        if (found == folderExists.end())
            found = folderExists
                        .emplace (folder,
                                  juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory())
                        .first;

        bool missing = true;

        if (found->second)
            missing = !(track.path.isNotEmpty() && juce::File (track.path).existsAsFile());

        if (missing)
            ++missingCount;

        if (missing != track.missing)
        {
            update.bindInt (1, track.id);
            update.bindInt (2, missing ? 1 : 0);
            update.run();
            // The prepared statement is reused, and SQLite refuses new bindings on a statement
            // that has been stepped until it is reset.
            update.reset();
        }
    }

    transaction.commit();
    return missingCount;
}

void LibraryDatabase::deleteTrack (juce::int64 trackId)
{
    runUpdate (db, "DELETE FROM tracks WHERE id = ?1;", trackId, [] (Statement&) {});
}

// Removes the grid row with its lock, but unlike forgetReplacedFile leaves the key, the power
// score and the analysis_cache row in place.
void LibraryDatabase::clearBeatgrid (juce::int64 trackId)
{
    Transaction transaction (db);
    runUpdate (db, "DELETE FROM beatgrids WHERE track_id = ?1;", trackId, [] (Statement&) {});
    runUpdate (db, "DELETE FROM analysis_structures WHERE track_id = ?1;", trackId, [] (Statement&) {});
    runUpdate (db, "UPDATE tracks SET bpm = 0, analysis_status = 0 WHERE id = ?1;", trackId,
               [] (Statement&) {});
    transaction.commit();
}

// The upsert lets a track without a grid row take a lock; where a row exists, only its locked
// column changes.
void LibraryDatabase::setBeatgridLocked (juce::int64 trackId, bool locked)
{
    runUpdate (db,
               "INSERT INTO beatgrids (track_id, locked) VALUES (?1, ?2) "
               "ON CONFLICT (track_id) DO UPDATE SET locked = ?2;",
               trackId, [locked] (Statement& st) { st.bindInt (2, locked ? 1 : 0); });
}

// The colour is stored as a non-negative 64-bit number: 0xffff0000 becomes 4294901760, not -65536.
void LibraryDatabase::setTrackColour (juce::int64 trackId, juce::uint32 argb)
{
    runUpdate (db, "UPDATE tracks SET color = ?2 WHERE id = ?1;", trackId,
               [argb] (Statement& st) { st.bindInt (2, (juce::int64)argb & colourMask); });
}

// All six values count as present here, so an empty string overwrites the stored tag instead of
// leaving it alone.
void LibraryDatabase::updateTrackMetadata (juce::int64 trackId, const juce::String& title,
                                           const juce::String& artist, const juce::String& album,
                                           const juce::String& genre, const juce::String& comment,
                                           const juce::String& key)
{
    updateTrackMetadata (trackId, TagEdit::allOf (title, artist, album, genre, comment, key));
}

void LibraryDatabase::updateTrackMetadata (juce::int64 trackId, const TagEdit& edit)
{
    juce::StringArray assignments;
    // The size is read before the add, so numbering starts at ?2. With only title and genre
    // present the list is "title = ?2, genre = ?3".
    for (const auto& field : tagFields)
        if (edit.*field.value)
            assignments.add (juce::String (field.column) + " = ?" + juce::String (assignments.size() + 2));
    // With no assignment the statement would read "SET WHERE", which is a syntax error.
    if (assignments.isEmpty())
        return;

    // The named string keeps the text alive while runUpdate uses the raw pointer.
    const auto sql = "UPDATE tracks SET " + assignments.joinIntoString (", ") + " WHERE id = ?1;";
    runUpdate (db, sql.toRawUTF8(), trackId,
               [&] (Statement& st)
               {
                   // This must walk tagFields in the same order and skip the same absent values as
                   // the loop above, or values would land in the wrong columns.
                   int index = 2;
                   for (const auto& field : tagFields)
                       if (const auto& value = edit.*field.value)
                           st.bindText (index++, *value);
               });
}

// Returns false and changes nothing if another track holds the path, as file_path is unique. A
// track's own current path passes and just clears its missing flag; the disk is not checked here.
bool LibraryDatabase::updateTrackPath (juce::int64 trackId, const juce::String& newPath)
{
    {
        Statement st (db, "SELECT id FROM tracks WHERE file_path = ?1 AND id != ?2;");
        st.bindText (1, newPath);
        st.bindInt (2, trackId);

        if (st.step())
            return false;
    }

    runUpdate (db, "UPDATE tracks SET file_path = ?2, missing = 0 WHERE id = ?1;", trackId,
               [&] (Statement& st) { st.bindText (2, newPath); });
    return true;
}

void LibraryDatabase::setGenre (juce::int64 trackId, const juce::String& genre)
{
    runUpdate (db, "UPDATE tracks SET genre = ?2 WHERE id = ?1;", trackId,
               [&] (Statement& st) { st.bindText (2, genre); });
}

// Stars outside 0 to 5 are clamped: 7 is stored as 5, and -1 as 0.
void LibraryDatabase::setRating (juce::int64 trackId, int stars)
{
    runUpdate (db, "UPDATE tracks SET rating = ?2 WHERE id = ?1;", trackId,
               [stars] (Statement& st) { st.bindInt (2, juce::jlimit (0, maxRating, stars)); });
}

void LibraryDatabase::recordPlay (juce::int64 trackId)
{
    // One timestamp serves both writes, so last_played matches the played_at of the history row.
    const auto now = juce::Time::currentTimeMillis();
    const auto bindNow = [now] (Statement& st) { st.bindInt (2, now); };

    Transaction transaction (db);
    runUpdate (db, "INSERT INTO play_history (track_id, played_at) VALUES (?1, ?2);", trackId, bindNow);
    runUpdate (db, "UPDATE tracks SET play_count = play_count + 1, last_played = ?2 WHERE id = ?1;", trackId,
               bindNow);
    transaction.commit();
}

LibraryDatabase::TrackPathList LibraryDatabase::listTracksWithoutCover (int limit)
{
    TrackPathList result;
    for (auto& entry : listTracksWithoutCoverAfter (limit, std::nullopt))
        result.emplace_back (entry.trackId, std::move (entry.path));
    return result;
}

// The date index holds the row id after the date, so both orders and the continuation's range
// come from it without a sort, and a batch starts where the last one ended.
std::vector<LibraryDatabase::CoverBacklogEntry>
LibraryDatabase::listTracksWithoutCoverAfter (int limit, const std::optional<CoverBacklogPosition>& after)
{
    // The pair comparison goes by date first, then by id. After position (100, 7) come (100, 6)
    // and (99, 50), but not (100, 7) or (100, 8), so tracks added in the same millisecond are
    // neither repeated nor skipped.
    Statement st (db, juce::String ("SELECT tracks.id, file_path, date_added FROM tracks "
                                    "LEFT JOIN covers c ON c.track_id = tracks.id "
                                    "WHERE missing = 0 AND c.track_id IS NULL") +
                          (after ? " AND (date_added, tracks.id) < (?2, ?3)" : "") +
                          " ORDER BY date_added DESC, tracks.id DESC LIMIT ?1;");
    st.bindInt (1, limit);
    if (after)
    {
        st.bindInt (2, after->dateAdded);
        st.bindInt (3, after->trackId);
    }

    std::vector<CoverBacklogEntry> result;
    while (st.step())
        result.push_back ({ st.columnInt (0), st.columnText (1), st.columnInt (2) });
    return result;
}

// Also true for a row whose thumbnail is NULL, so it tells that a cover result was stored, not
// that there is an image.
bool LibraryDatabase::hasCover (juce::int64 trackId)
{
    Statement st (db, "SELECT 1 FROM covers WHERE track_id = ?1;");
    st.bindInt (1, trackId);
    return st.step();
}

juce::MemoryBlock LibraryDatabase::getCoverThumbnail (juce::int64 trackId)
{
    Statement st (db, "SELECT thumbnail FROM covers WHERE track_id = ?1;");
    st.bindInt (1, trackId);
    return st.step() ? st.columnBlob (0) : juce::MemoryBlock();
}

void LibraryDatabase::setCoverThumbnail (juce::int64 trackId, const juce::MemoryBlock& jpegBytes)
{
    runUpdate (db,
               "INSERT INTO covers (track_id, thumbnail) VALUES (?1, ?2) "
               "ON CONFLICT (track_id) DO UPDATE SET thumbnail = ?2;",
               trackId,
               [&] (Statement& st)
               {
                   // Empty bytes still create a row, with a NULL thumbnail. That row takes the
                   // track out of the cover listing, so a file without a cover is not offered
                   // again.
                   if (jpegBytes.isEmpty())
                       st.bindNull (2);
                   else
                       st.bindBlob (2, jpegBytes.getData(), jpegBytes.getSize());
               });
}

// The version is saved with the score, so raising currentPowerScoreVersion puts older scores back
// on the list below.
void LibraryDatabase::setPowerScore (juce::int64 trackId, double score)
{
    runUpdate (db, "UPDATE tracks SET power_score = ?2, power_score_version = ?3 WHERE id = ?1;", trackId,
               [score] (Statement& st)
               {
                   st.bindDouble (2, juce::jlimit (0.0, 1.0, score));
                   st.bindInt (3, currentPowerScoreVersion);
               });
}

std::vector<juce::int64> LibraryDatabase::listTracksNeedingPowerScore()
{
    // The inner join limits the list to tracks that have an analysis_cache row. A score of 0
    // counts as not yet computed.
    Statement st (db, "SELECT tracks.id FROM tracks JOIN analysis_cache ac ON ac.track_id = tracks.id "
                      "WHERE tracks.analysis_status = 1 "
                      "AND (tracks.power_score <= 0 OR tracks.power_score_version < ?1);");
    st.bindInt (1, currentPowerScoreVersion);

    std::vector<juce::int64> ids;

    while (st.step())
        ids.push_back (st.columnInt (0));

    return ids;
}
