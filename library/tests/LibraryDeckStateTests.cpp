/*
 * Checks how a deck's cues and loops are stored for a track, and how a set keeps its own copy of
 * them. A prepared state goes in through the database class, a raw connection inspects or alters
 * the rows, and loading shows what comes back. Track cues and loops are rows of their own, whereas
 * a set's row holds them in JSON columns that must survive broken content.
 */
#include "library/tests/LibraryTestSupport.h"

using librarytest::OpenLibrary;
using librarytest::RawDb;

namespace
{
StoredDeckState preparedState()
{
    StoredDeckState s;
    s.cuePosition = 12.5;
    s.cueLabel = "Intro";
    // With the top byte set this exceeds a signed 32-bit integer, so it must be stored as
    // 4294901760 and not as a negative number.
    s.cueColour = 0xffff0000u;
    s.hotCuePositions[0] = 0.0; // a hot cue at the very start is still a hot cue
    s.hotCueLabels[0] = juce::String::fromUTF8 ("Drop ü");
    s.hotCueColours[0] = 0xff00ff00u;
    // The last of the eight slots; the slots between stay unset and must produce no rows.
    s.hotCuePositions[7] = 200.25;
    s.hotCueColours[7] = 0xfffffffeu;
    // Each loop is start, end and repeat count. The one from 5 to 5 has no length and the one from
    // -2 starts before the track, so four of the six are valid.
    s.savedLoops = { { 40.0, 48.0, 3 }, { 90.0, 92.0, -5 }, { 10.0, 14.0, 0 },
                     { 5.0, 5.0, 1 },   { -2.0, 4.0, 1 },   { 60.0, 64.0, 12000 } };
    return s;
}
} // namespace

TEST (LibraryDeckStates, RoundTripKeepsCuesNormalisesLoopsAndSparesForeignLoops)
{
    OpenLibrary lib;
    const auto id = lib.db.insertOrFindTrack ("/music/a.mp3");
    // A loop under a foreign name, which saving must not delete. The temporary connection closes
    // at the end of the statement and leaves no lock behind.
    RawDb (lib.file).exec ("INSERT INTO loops (track_id, start_seconds, end_seconds, name) VALUES (" +
                           juce::String (id) + ", 1, 2, 'user loop');");

    lib.db.saveDeckState (id, preparedState());
    lib.db.saveDeckState (id, preparedState()); // saving twice replaces, never duplicates

    RawDb raw (lib.file);
    // The main cue takes idx 0 and hot cue slot n takes n + 1, so slot 7 is stored as idx 8.
    EXPECT_EQ (
        raw.rows ("SELECT idx, position, label, color FROM cue_points ORDER BY idx;"),
        (juce::StringArray{ "0|12.5|Intro|4294901760", juce::String::fromUTF8 ("1|0.0|Drop ü|4278255360"),
                            "8|200.25||4294967294" }));
    // Invalid loops dropped, counts -5/0/3/12000 stored as -1/1/3/9999, the first loop unnamed.
    EXPECT_EQ (raw.rows ("SELECT name, start_seconds, end_seconds, repeat_count FROM loops ORDER BY id;"),
               (juce::StringArray{ "user loop|1.0|2.0|-1", "|40.0|48.0|3", "kelvo:2|90.0|92.0|-1",
                                   "kelvo:3|10.0|14.0|1", "kelvo:4|60.0|64.0|9999" }));

    const auto back = lib.db.loadDeckState (id);
    EXPECT_EQ (back.cuePosition, 12.5);
    EXPECT_EQ (back.cueLabel, "Intro");
    EXPECT_EQ (back.cueColour, 0xffff0000u);
    EXPECT_EQ (back.hotCuePositions[0], 0.0);
    EXPECT_EQ (back.hotCueLabels[0], juce::String::fromUTF8 ("Drop ü"));
    // An unset hot cue reads as -1, because 0 is a valid position.
    EXPECT_EQ (back.hotCuePositions[1], -1.0);
    EXPECT_EQ (back.hotCueColours[7], 0xfffffffeu);
    // The first loop stays first, the rest come back by start time.
    ASSERT_EQ (back.savedLoops.size(), 4u);
    // Five rows exist but four loops come back: the foreign one is left out.
    EXPECT_EQ (back.savedLoops[0].start, 40.0);
    EXPECT_EQ (back.savedLoops[1].start, 10.0);
    EXPECT_EQ (back.savedLoops[2].start, 60.0);
    EXPECT_EQ (back.savedLoops[3].start, 90.0);
    // The prepared state never set these two fields; they are filled from the first saved loop.
    EXPECT_EQ (back.loopStart, 40.0);
    EXPECT_EQ (back.loopEnd, 48.0);
}

TEST (LibraryDeckStates, MainCueAtZeroAndSingleLoopFields)
{
    OpenLibrary lib;
    const auto id = lib.db.insertOrFindTrack ("/music/a.mp3");
    StoredDeckState s;
    // With no saved loops listed, this single pair is stored as the unnamed first loop.
    s.loopStart = 10.0;
    s.loopEnd = 14.0;
    lib.db.saveDeckState (id, s);

    RawDb raw (lib.file);
    // A main cue at 0 counts as unset and gets no row, unlike a hot cue at 0. Loading gives 0
    // again, so nothing is lost.
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM cue_points;"), 0);
    EXPECT_EQ (raw.rows ("SELECT name, start_seconds, end_seconds, repeat_count FROM loops;"),
               (juce::StringArray{ "|10.0|14.0|-1" }));

    const auto back = lib.db.loadDeckState (id);
    EXPECT_EQ (back.cuePosition, 0.0);
    ASSERT_EQ (back.savedLoops.size(), 1u);
    EXPECT_EQ (back.savedLoops[0].end, 14.0);
    EXPECT_EQ (back.savedLoops[0].repeatCount, -1);
}

TEST (LibraryDeckStates, SetRowsCopyTheTrackAndReadTheirJsonColumnsLeniently)
{
    OpenLibrary lib;
    const auto id = lib.db.insertOrFindTrack ("/music/a.mp3");
    const auto set = lib.db.createPlaylist ("Set 1", LibraryDatabase::djSetKind);
    lib.db.saveDeckState (id, preparedState());
    // Gives the track the key "Am", which the set row picks up below.
    lib.db.storeAnalysis (id, 128.0, 0.1, {}, "Am", 0.9, -1.0, 0.0, 27, -1.0, 2, {}, 1, -1.0);

    EXPECT_FALSE (lib.db.getKvoPlaylistTrackState (set, id).found);
    EXPECT_FALSE (lib.db.getKvoPlaylistTrackState (0, id).found);

    // No set row and no state given: the track's own cues and key are copied in.
    KvoPlaylistTrackState entry;
    entry.trackId = id;
    // The second entry has no track id and the next call has no set; neither may add a row, as the
    // count of 1 confirms.
    lib.db.saveKvoPlaylistTrackStates (set, { entry, KvoPlaylistTrackState{} });
    lib.db.saveKvoPlaylistTrackStates (0, { entry });

    auto record = lib.db.getKvoPlaylistTrackState (set, id);
    EXPECT_TRUE (record.found && record.hasState && record.hasKeyOverride);
    EXPECT_EQ (record.keyOverride, "Am");
    EXPECT_EQ (record.state.cuePosition, 12.5);
    EXPECT_EQ (record.state.cueLabel, "Intro");
    EXPECT_EQ (record.state.hotCueColours[7], 0xfffffffeu);
    EXPECT_EQ (record.state.savedLoops.size(), 4u);

    RawDb raw (lib.file);
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM kvo_playlist_track_states;"), 1);
    // Nine values: the main cue first, then the eight hot cues, with 0 for an unset one.
    EXPECT_EQ (raw.value ("SELECT cue_colours FROM kvo_playlist_track_states;"),
               "[4294901760, 4278255360, 0, 0, 0, 0, 0, 0, 4294967294]");

    // Label entry 0 belongs to the main cue, so entry 2 is the label of hot cue 2, found at
    // hotCueLabels[1].
    struct Case
    {
        const char* labels;
        const char* loops;
        juce::String expectedHot2Label;
        juce::String expectedHot3Label;
        size_t expectedLoops;
        double expectedFirstLoop;
    };
    // In the last case [5] has no end, [9, 3] ends before it starts and "x" is no list. [7, 8]
    // stays, so a repeat count may be missing.
    const Case cases[] = {
        // 12 labels: the first nine are used.
        { R"(["m","h1","h2","h3","h4","h5","h6","h7","h8","x","y","z"])", "[[1.5, 3.5, 2]]", "h2", "h3", 1,
          1.5 },
        // 3 labels: hot cues 3..8 stay empty; an empty loop list falls back to loop_start/end.
        { R"(["m","h1","h2"])", "[]", "h2", "", 1, 20.0 },
        { R"(["m","h1"])", "[]", "", "", 1, 20.0 },
        // Not JSON at all: defaults, and the loop columns still give the loop.
        { "{broken", "nope", "", "", 1, 20.0 },
        // Entries too short or invalid are skipped.
        { "[]", "[[5], [9, 3], \"x\", [7, 8]]", "", "", 1, 7.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.labels);
        // No WHERE is needed with a single row. The loop from 20 to 24 differs from the copied one
        // at 40, so a fall back to these columns is recognisable.
        raw.exec (juce::String (
                      "UPDATE kvo_playlist_track_states SET loop_start = 20, loop_end = 24, cue_labels = '") +
                  c.labels + "', loops_json = '" + c.loops + "';");
        record = lib.db.getKvoPlaylistTrackState (set, id);
        EXPECT_EQ (record.state.hotCueLabels[1], c.expectedHot2Label);
        EXPECT_EQ (record.state.hotCueLabels[2], c.expectedHot3Label);
        ASSERT_EQ (record.state.savedLoops.size(), c.expectedLoops);
        EXPECT_EQ (record.state.savedLoops[0].start, c.expectedFirstLoop);
    }

    // A given state and key replace the stored ones.
    entry.hasState = entry.hasKeyOverride = true;
    entry.state = StoredDeckState();
    entry.state.cuePosition = 3.0;
    entry.keyOverride = "C";
    lib.db.saveKvoPlaylistTrackStates (set, { entry });
    record = lib.db.getKvoPlaylistTrackState (set, id);
    EXPECT_EQ (record.state.cuePosition, 3.0);
    EXPECT_EQ (record.keyOverride, "C");
    // The columns still held 20 and 24 before this save. An empty list shows that they were
    // replaced too, or the fallback would have produced a loop.
    EXPECT_TRUE (record.state.savedLoops.empty());
}
