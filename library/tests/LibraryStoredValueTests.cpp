// Numbers in library.db are outside input: a file written by another program, or damaged, may
// hold huge, infinite or non-numeric values where the library expects times, tempos and counts.

#include "library/tests/LibraryTestSupport.h"

#include <cmath>

namespace
{
using librarytest::OpenLibrary;
using librarytest::RawDb;

// SQLite keeps 9e999 as infinity and a text that is no number as text in a REAL column.
struct DurationCase
{
    // SQL literal pasted unquoted into the INSERT, so it can be a number, an overflowing number or
    // a quoted text.
    const char* stored;
    double expected;
};

// Separates three kinds of bad value: a finite number above the bound is cut to the bound, a
// negative one becomes 0, and an infinity or a text counts as no value and also reads as 0. An
// ordinary 200.5 passes unchanged.
const DurationCase durationCases[] = {
    { "1e308", LibraryDatabase::maxStoredSeconds },
    { "-1e308", 0.0 },
    { "9e999", 0.0 },
    { "-9e999", 0.0 },
    { "'NaN'", 0.0 },
    { "'inf'", 0.0 },
    { "200.5", 200.5 },
};

// Both bounds are included. The finiteness check comes first, so an infinity or NaN fails whatever
// the bounds are.
bool within (double value, double lo, double hi)
{
    return std::isfinite (value) && value >= lo && value <= hi;
}
} // namespace

// Puts the same bad value into each numeric column of a row and reads it back through queryTracks,
// so one table of cases tests the limits of all these fields together.
TEST (LibraryStoredValues, TrackRowsReadEveryNumberFiniteAndBounded)
{
    OpenLibrary lib;
    {
        RawDb raw (lib.file);
        int n = 0;
        for (const auto& c : durationCases)
        {
            ++n;
            raw.exec (
                juce::String ("INSERT INTO tracks (id, file_path, title, duration, bpm, rating, play_count, "
                              "bitrate_kbps, power_score) VALUES (") +
                juce::String (n) + ", '/m/" + juce::String (n) + ".mp3', 't" + juce::String (n) + "', " +
                c.stored + ", " + c.stored + ", " + c.stored + ", " + c.stored + ", " + c.stored + ", " +
                c.stored + ");");
            // First beat and beat length stay ordinary, so only the two confidences are put to the
            // test here.
            raw.exec ("INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, "
                      "downbeat_confidence) VALUES (" +
                      juce::String (n) + ", 0, 0.5, " + c.stored + ", " + c.stored + ");");
        }
    }

    LibraryDatabase::Query query;
    // Sorts by the column holding the extreme values, so the rows come back in another order than
    // they were inserted.
    query.sortColumn = "duration";
    const auto rows = lib.db.queryTracks (query);
    ASSERT_EQ (rows.size(), std::size (durationCases));
    double sum = 0.0;
    for (const auto& row : rows)
    {
        // Ids were given from 1 in table order, so id - 1 finds the case whatever the sort made of
        // the rows.
        const auto& c = durationCases[(size_t)row.id - 1];
        SCOPED_TRACE (c.stored);
        EXPECT_EQ (row.duration, c.expected);
        EXPECT_TRUE (within (row.bpm, 0.0, LibraryDatabase::maxStoredBpm)) << row.bpm;
        EXPECT_TRUE (row.rating >= 0 && row.rating <= LibraryDatabase::maxStoredRating) << row.rating;
        EXPECT_GE (row.playCount, 0);
        EXPECT_TRUE (row.bitrateKbps >= 0 && row.bitrateKbps <= LibraryDatabase::maxStoredBitrateKbps);
        EXPECT_TRUE (within (row.powerScore, -1.0, 1.0)) << row.powerScore;
        EXPECT_TRUE (within (row.gridConfidence, -1.0, 1.0)) << row.gridConfidence;
        EXPECT_TRUE (within (row.downbeatConfidence, -1.0, 1.0)) << row.downbeatConfidence;
        sum += row.duration;
    }
    // A single infinite or NaN duration would spoil a total over the whole list.
    EXPECT_TRUE (std::isfinite (sum));

    // Sorting by a column that held infinities keeps a strict order.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE (rows[i - 1].duration, rows[i].duration);
    // The huge tempo is clamped, the infinite one is none.
    EXPECT_EQ (rows.back().bpm, LibraryDatabase::maxStoredBpm);
}

// The limit lies at exactly 1: a stored 0.5 reads as 0, while 1 stays 1. Large tempos are cut
// instead, so 1e6 becomes maxStoredBpm.
TEST (LibraryStoredValues, TempoBelowOneBpmIsReadAsNone)
{
    // A tiny stored tempo would give the decks an infinite sync ratio.
    const struct
    {
        const char* stored;
        double expected;
    } cases[] = { { "0", 0.0 },      { "5e-324", 0.0 },
                  { "1e-300", 0.0 }, { "-128", 0.0 },
                  { "0.5", 0.0 },    { "'NaN'", 0.0 },
                  { "9e999", 0.0 },  { "1e6", LibraryDatabase::maxStoredBpm },
                  { "1", 1.0 },      { "128", 128.0 } };
    OpenLibrary lib;
    {
        RawDb raw (lib.file);
        int n = 0;
        for (const auto& c : cases)
        {
            ++n;
            raw.exec (juce::String ("INSERT INTO tracks (id, file_path, bpm, analysis_status) VALUES (") +
                      juce::String (n) + ", '/m/" + juce::String (n) + ".mp3', " + c.stored + ", 1);");
        }
    }

    LibraryDatabase::Query query;
    const auto rows = lib.db.queryTracks (query);
    ASSERT_EQ (rows.size(), std::size (cases));
    for (const auto& row : rows)
    {
        const auto& c = cases[(size_t)row.id - 1];
        SCOPED_TRACE (c.stored);
        EXPECT_EQ (row.bpm, c.expected);
        // The track list and the analysis snapshot read the tempo by separate calls, and both have
        // to apply the same limit.
        EXPECT_EQ (lib.db.getTrackAnalysisSnapshot (row.id).bpm, c.expected);
    }
}

// One damaged track is read through three calls: its analysis snapshot, its own deck state and its
// state within a playlist.
TEST (LibraryStoredValues, AnalysisSnapshotAndCueStatesReadBounded)
{
    OpenLibrary lib;
    {
        RawDb raw (lib.file);
        raw.exec (
            "INSERT INTO tracks (id, file_path, bpm, analysis_status) VALUES (1, '/m/a.mp3', 9e999, 1);");
        raw.exec ("INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, first_downbeat, "
                  "downbeat_confidence, analysis_version, bar_origin) "
                  "VALUES (1, 1e308, 0.5, -9e999, -1e308, 'NaN', 1e308, 9e999);");
        // Index 0 is the main cue and index n the hot cue at n - 1, so the 12.5 stored under index
        // 3 is expected in hotCuePositions[2].
        raw.exec ("INSERT INTO cue_points (track_id, idx, position) VALUES (1, 0, 1e308), (1, 1, 9e999), "
                  "(1, 2, -9e999), (1, 3, 12.5);");
        raw.exec (
            "INSERT INTO loops (track_id, start_seconds, end_seconds, name) VALUES (1, 9e999, 1e308, ''), "
            "(1, 4, 1e308, 'kelvo:2');");
        raw.exec ("INSERT INTO playlists (id, name, kind) VALUES (1, 'Set', 2);");
        // The lists are JSON text. Labels and colours begin with the main cue, followed by the hot
        // cues; a loop is start, end and repeat count.
        raw.exec ("INSERT INTO kvo_playlist_track_states (playlist_id, track_id, cue_seconds, hotcue_1, "
                  "loop_start, loop_end, cue_labels, cue_colours, loops_json) VALUES (1, 1, 9e999, 1e308, "
                  "-9e999, 9e999, '[\"a\", 9e99999999999]', '[1e300, -1e300, 255]', "
                  "'[[1e300, 2e300, 1e300], [2, 3, 1e300]]');");
    }

    const auto snapshot = lib.db.getTrackAnalysisSnapshot (1);
    EXPECT_EQ (snapshot.bpm, 0.0);
    // A finite 1e308 is cut to the bound, whereas the infinite bar origin below counts as unset.
    EXPECT_EQ (snapshot.firstBeat, LibraryDatabase::maxStoredSeconds);
    EXPECT_EQ (snapshot.confidence, TrackAnalysisSnapshot::unset);
    // Finite but negative, and still unset rather than raised to 0, which would be a valid
    // position.
    EXPECT_EQ (snapshot.firstDownbeat, TrackAnalysisSnapshot::unset);
    EXPECT_TRUE (within (snapshot.downbeatConfidence, -1.0, 1.0));
    EXPECT_EQ (snapshot.barOrigin, TrackAnalysisSnapshot::unset);
    EXPECT_GE (snapshot.analysisVersion, 0);

    const auto state = lib.db.loadDeckState (1);
    EXPECT_EQ (state.cuePosition, LibraryDatabase::maxStoredSeconds);
    // An infinite hot cue position reads as -1, the empty slot, and not as a cue at the bound.
    EXPECT_EQ (state.hotCuePositions[0], -1.0);
    EXPECT_EQ (state.hotCuePositions[1], -1.0);
    EXPECT_EQ (state.hotCuePositions[2], 12.5);
    // The loop that starts at infinity is gone; the one that ends beyond any track ends at the bound.
    ASSERT_EQ (state.savedLoops.size(), 1u);
    EXPECT_EQ (state.savedLoops[0].start, 4.0);
    EXPECT_EQ (state.savedLoops[0].end, LibraryDatabase::maxStoredSeconds);

    const auto set = lib.db.getKvoPlaylistTrackState (1, 1);
    ASSERT_TRUE (set.found);
    EXPECT_EQ (set.state.cuePosition, 0.0); // the main cue unset
    // The same 1e308 rule as for the track's own cues, here read from the hotcue_1 column.
    EXPECT_EQ (set.state.hotCuePositions[0], LibraryDatabase::maxStoredSeconds);
    EXPECT_EQ (set.state.cueColour, 0u);
    // The colour -1e300 does not fit an unsigned value and reads as 0; the valid 255 after it
    // keeps its place in slot 1.
    EXPECT_EQ (set.state.hotCueColours[0], 0u);
    EXPECT_EQ (set.state.hotCueColours[1], 255u);
    // A list with a number the parser cannot hold is not parsed at all.
    EXPECT_TRUE (set.state.cueLabel.isEmpty());
    // Only the loop within bounds stays, its repeat count capped.
    ASSERT_EQ (set.state.savedLoops.size(), 1u);
    // The loop from 1e300 to 2e300 is dropped, so the loop from 2 to 3 moves up to the first
    // place.
    EXPECT_EQ (set.state.savedLoops[0].start, 2.0);
    EXPECT_EQ (set.state.savedLoops[0].end, 3.0);
    EXPECT_EQ (set.state.savedLoops[0].repeatCount, StoredDeckState::maxRepeats);
}
