/*
 * Stores and reads the results of track analysis: tempo, key, beat grid, waveform, power score and
 * structures, spread over four tables. storeAnalysis decides first whether the stored grid must
 * survive, then makes its writes in one transaction. getTrackAnalysisSnapshot reads them back and
 * bounds the numbers, and listTracksNeedingAnalysis picks the tracks whose status, grid version or
 * structure format calls for another run. The analysis_status column links them: 0 is not
 * analysed, 1 analysed and 2 failed.
 */
#include "core/MusicTime.h"
#include "library/db/LibraryDatabase.h"

#include <limits>

namespace
{
using MusicTime::secondsPerMinute;

// Confidence that the user's grid save stores; under the old rule it also marked a user grid.
constexpr double userGridConfidence = 1.0;

// The bar origin argument below this keeps the stored one; a new row then gets "not set".
constexpr double keepStoredBarOrigin = -1.5;

bool isUserGrid (int source, double confidence)
{
    if (source == LibraryDatabase::unknownGridSource)
        return confidence >= userGridConfidence;

    return source == LibraryDatabase::userGridSource;
}

bool isReadableFormat (juce::int64 format)
{
    return format >= AnalysisStructures::oldestFormat && format <= AnalysisStructures::currentFormat;
}

void runForTrack (sqlite3* db, const char* sql, juce::int64 trackId)
{
    LibraryDatabase::Statement st (db, sql);
    st.bindInt (1, trackId);
    st.run();
}

// Touches just the version: an existing grid keeps its other columns, and a new row takes the
// schema's defaults for them.
void storeGridVersion (sqlite3* db, juce::int64 trackId, int version)
{
    LibraryDatabase::Statement st (db, "INSERT INTO beatgrids (track_id, analysis_version) VALUES (?1, ?2) "
                                       "ON CONFLICT (track_id) DO UPDATE SET analysis_version = ?2;");
    st.bindInt (1, trackId);
    st.bindInt (2, version);
    st.run();
}

// Writes under the current format number whatever format the data was read from, so structures
// merged from an older row count as current afterwards.
void storeStructures (sqlite3* db, juce::int64 trackId, const AnalysisStructures& structures)
{
    LibraryDatabase::Statement st (db,
                                   "INSERT INTO analysis_structures (track_id, format_version, data) "
                                   "VALUES (?1, ?2, ?3) "
                                   "ON CONFLICT (track_id) DO UPDATE SET format_version = ?2, data = ?3;");
    st.bindInt (1, trackId);
    st.bindInt (2, AnalysisStructures::currentFormat);
    st.bindText (3, structures.toJson());
    st.run();
}
} // namespace

// Returns true when the stored grid was kept, so that the given tempo, beats and bar origin were
// not written. Key, power score and waveform are written either way, but an empty key, a negative
// score or an empty waveform leaves the stored value alone.
bool LibraryDatabase::storeAnalysis (juce::int64 trackId, double bpm, double firstBeat,
                                     const juce::MemoryBlock& waveformBlob, const juce::String& key,
                                     double confidence, double firstDownbeat, double downbeatConfidence,
                                     int analysisVersion, double powerScore, int powerScoreVersion,
                                     const AnalysisStructures& structures, int writeMode, double barOrigin)
{
    Transaction transaction (db);

    bool locked = false;
    bool userGrid = false;

    {
        Statement st (db, "SELECT locked, confidence, grid_source FROM beatgrids WHERE track_id = ?1;");
        st.bindInt (1, trackId);

        if (st.step())
        {
            locked = st.columnInt (0) != 0;
            // A row with a NULL confidence does not count as a user grid here, whatever its source
            // says.
            userGrid = !st.isNull (1) && isUserGrid ((int)st.columnInt (2), st.columnDouble (1));
        }
    }

    juce::int64 storedFormat = 0;
    juce::String storedJson;

    {
        Statement st (db, "SELECT format_version, data FROM analysis_structures WHERE track_id = ?1;");
        st.bindInt (1, trackId);

        if (st.step())
        {
            storedFormat = st.columnInt (0);
            storedJson = st.columnText (1);
        }
    }

    // A user grid over structures of an older format: store version 0 so that the backlog
    // analyses the track again, which then keeps this grid.
    const bool outdatedStructures =
        writeMode == userGridWrite && storedFormat < AnalysisStructures::currentFormat;
    const int versionToWrite = outdatedStructures ? 0 : analysisVersion;
    // A lock stops both kinds of write; a user grid stops an analysis result but can be replaced
    // by another user save.
    const bool keepGrid = locked || (writeMode == analysisResultWrite && userGrid);

    if (keepGrid)
    {
        runForTrack (db, "UPDATE tracks SET analysis_status = 1 WHERE id = ?1;", trackId);
    }
    else
    {
        Statement st (db, "UPDATE tracks SET bpm = ?2, analysis_status = 1 WHERE id = ?1;");
        st.bindInt (1, trackId);
        st.bindDouble (2, bpm);
        st.run();
    }

    if (key.isNotEmpty())
    {
        Statement st (db, "UPDATE tracks SET key = ?2 WHERE id = ?1;");
        st.bindInt (1, trackId);
        st.bindText (2, key);
        st.run();
    }

    if (powerScore >= 0.0)
    {
        Statement st (db, "UPDATE tracks SET power_score = ?2, power_score_version = ?3 WHERE id = ?1;");
        st.bindInt (1, trackId);
        st.bindDouble (2, juce::jmin (powerScore, 1.0));
        st.bindInt (3, juce::jmax (powerScoreVersion, 0));
        st.run();
    }

    if (!keepGrid && bpm > 0.0)
    {
        Statement st (db,
                      "INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, first_downbeat, "
                      "downbeat_confidence, analysis_version, bar_origin, grid_source) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, CASE WHEN ?8 < ?10 THEN -1 ELSE ?8 END, ?9) "
                      "ON CONFLICT (track_id) DO UPDATE SET first_beat = ?2, beat_length = ?3, "
                      "confidence = ?4, first_downbeat = ?5, downbeat_confidence = ?6, "
                      "analysis_version = ?7, "
                      "bar_origin = CASE WHEN ?8 < ?10 THEN bar_origin ELSE ?8 END, grid_source = ?9;");
        st.bindInt (1, trackId);
        st.bindDouble (2, firstBeat);
        // 120 BPM gives a beat of 0.5 seconds.
        st.bindDouble (3, secondsPerMinute / bpm);
        st.bindDouble (4, confidence);
        st.bindDouble (5, firstDownbeat);
        st.bindDouble (6, downbeatConfidence);
        st.bindInt (7, versionToWrite);
        // -2 lies below the limit of -1.5 and keeps the stored origin, or writes -1 in a new row;
        // -1 lies above it and overwrites a stored origin with "not set"; 12.5 is stored as given.
        st.bindDouble (8, barOrigin);
        st.bindInt (9, writeMode == userGridWrite ? userGridSource : analysedGridSource);
        st.bindDouble (10, keepStoredBarOrigin);
        st.run();
    }
    else if (versionToWrite > 0)
    {
        // The version is recorded although no grid was written, or listTracksNeedingAnalysis would
        // keep returning the track.
        storeGridVersion (db, trackId, versionToWrite);
    }

    if (!waveformBlob.isEmpty())
    {
        Statement st (db, "INSERT INTO analysis_cache (track_id, version, data) VALUES (?1, ?2, ?3) "
                          "ON CONFLICT (track_id) DO UPDATE SET version = ?2, data = ?3;");
        st.bindInt (1, trackId);
        // getTrackAnalysisSnapshot asks for this same number, so a blob stored under another one
        // is not read back.
        st.bindInt (2, waveformBlobRowVersion);
        st.bindBlob (3, waveformBlob.getData(), waveformBlob.getSize());
        st.run();
    }

    // Any mode other than the two handled here leaves the stored structures as they are.
    if (writeMode == userGridWrite)
    {
        if (outdatedStructures)
        {
            // Without the row the format counts as 0 in listTracksNeedingAnalysis; together with
            // grid version 0 this gets the track listed despite its user grid.
            runForTrack (db, "DELETE FROM analysis_structures WHERE track_id = ?1;", trackId);
        }
        else
        {
            // Anchors and spans belonged to the analysed grid the user just replaced.
            AnalysisStructures regionsOnly;
            regionsOnly.structures = AnalysisStructures::fromJson (storedJson).structures;
            storeStructures (db, trackId, regionsOnly);
        }
    }
    else if (writeMode == analysisResultWrite)
    {
        if (keepGrid)
        {
            // The kept grid keeps its anchors, statistics and spans; only the regions are new.
            auto kept = isReadableFormat (storedFormat) ? AnalysisStructures::fromJson (storedJson)
                                                        : AnalysisStructures();
            kept.structures = structures.structures;
            storeStructures (db, trackId, kept);
        }
        else
        {
            storeStructures (db, trackId, structures);
        }
    }

    // Leaving earlier through an exception rolls back every write above.
    transaction.commit();
    return keepGrid;
}

// Each table is read on its own, so a missing row leaves that part of the snapshot at its
// defaults. The file may hold odd values, so the numbers are clamped or replaced while reading.
TrackAnalysisSnapshot LibraryDatabase::getTrackAnalysisSnapshot (juce::int64 trackId)
{
    TrackAnalysisSnapshot snapshot;

    {
        Statement st (db, "SELECT bpm, analysis_status, key FROM tracks WHERE id = ?1;");
        st.bindInt (1, trackId);

        if (st.step())
        {
            snapshot.bpm = st.columnTempo (0);
            // A failed analysis, status 2, counts as analysed here too.
            snapshot.analysed = st.columnInt (1) != 0;
            snapshot.key = st.columnText (2);
        }
    }

    {
        Statement st (db,
                      "SELECT first_beat, confidence, first_downbeat, downbeat_confidence, analysis_version, "
                      "bar_origin, grid_source FROM beatgrids WHERE track_id = ?1;");
        st.bindInt (1, trackId);

        if (st.step())
        {
            snapshot.firstBeat = st.columnNumber (0, -maxStoredSeconds, maxStoredSeconds, 0.0);
            snapshot.confidence =
                st.columnNumber (1, minStoredConfidence, maxStoredConfidence, TrackAnalysisSnapshot::unset);
            // The lower limit is the unset marker itself, so anything below it reads as not set.
            snapshot.firstDownbeat = st.columnNumber (2, TrackAnalysisSnapshot::unset, maxStoredSeconds,
                                                      TrackAnalysisSnapshot::unset);
            snapshot.downbeatConfidence =
                st.columnNumber (3, minStoredConfidence, maxStoredConfidence, TrackAnalysisSnapshot::unset);
            // The limits keep the cast to int from changing the number, and a negative version
            // becomes 0.
            snapshot.analysisVersion = (int)st.columnWhole (4, 0, std::numeric_limits<int>::max());
            snapshot.barOrigin = st.columnNumber (5, TrackAnalysisSnapshot::unset, maxStoredSeconds,
                                                  TrackAnalysisSnapshot::unset);
            // Uses the confidence already read above, so the order matters.
            snapshot.userGrid = isUserGrid ((int)st.columnInt (6), snapshot.confidence);
        }
    }

    {
        Statement st (db, "SELECT data FROM analysis_cache WHERE track_id = ?1 AND version = ?2;");
        st.bindInt (1, trackId);
        st.bindInt (2, waveformBlobRowVersion);

        if (st.step())
            snapshot.waveformBlob = st.columnBlob (0);
    }

    {
        Statement st (db, "SELECT format_version, data FROM analysis_structures WHERE track_id = ?1;");
        st.bindInt (1, trackId);

        if (st.step() && isReadableFormat (st.columnInt (0)))
            snapshot.analysisStructures = AnalysisStructures::fromJson (st.columnText (1));
    }

    return snapshot;
}

void LibraryDatabase::markAnalysisFailed (juce::int64 trackId)
{
    // Neither branch of listTracksNeedingAnalysis accepts status 2, so a failed track is not
    // listed again until its status changes.
    runForTrack (db, "UPDATE tracks SET analysis_status = 2 WHERE id = ?1;", trackId);
}

void LibraryDatabase::storeMeasuredDuration (juce::int64 trackId, double seconds)
{
    // An equal duration matches no row, so nothing is written and the update hook stays quiet.
    Statement st (db, "UPDATE tracks SET duration = ?2 WHERE id = ?1 AND duration <> ?2;");
    st.bindInt (1, trackId);
    st.bindDouble (2, juce::jlimit (0.0, maxStoredSeconds, seconds));
    st.run();
}

// Newest tracks come first, at most analysisBacklogLimit per call. A current version of 0 switches
// the second branch off and lists just tracks with status 0. With current version 5, an analysed
// grid of version 4 is listed, while a user grid of version 4 is listed just when its structures
// row is absent or older.
LibraryDatabase::TrackPathList LibraryDatabase::listTracksNeedingAnalysis (int currentAnalysisVersion)
{
    // An outdated analysis is repeated unless the grid is the user's and the structures are
    // current; the user's grid is told apart by its source, or by its confidence in rows
    // written before the source was recorded.
    Statement st (db, "SELECT tracks.id, tracks.file_path FROM tracks "
                      "LEFT JOIN beatgrids bg ON bg.track_id = tracks.id "
                      "LEFT JOIN analysis_structures ast ON ast.track_id = tracks.id "
                      "WHERE missing = 0 AND ("
                      "analysis_status = 0 "
                      "OR (?2 > 0 AND analysis_status = 1 "
                      "AND COALESCE(bg.analysis_version, 0) < ?2 "
                      "AND (NOT (COALESCE(bg.grid_source, ?5) = ?4 "
                      "OR (COALESCE(bg.grid_source, ?5) = ?5 AND COALESCE(bg.confidence, -1) >= ?6)) "
                      "OR COALESCE(ast.format_version, 0) < ?3))) "
                      "ORDER BY date_added DESC LIMIT ?1;");
    st.bindInt (1, analysisBacklogLimit);
    st.bindInt (2, currentAnalysisVersion);
    st.bindInt (3, AnalysisStructures::currentFormat);
    st.bindInt (4, userGridSource);
    st.bindInt (5, unknownGridSource);
    st.bindDouble (6, userGridConfidence);

    TrackPathList result;

    while (st.step())
        result.emplace_back (st.columnInt (0), st.columnText (1));

    return result;
}
