/*
 * Reads and writes cues, hot cues and loops at two levels: per track in cue_points and loops, and
 * per track within one playlist in kvo_playlist_track_states. Both levels meet in StoredDeckState,
 * and times held in columns pass through one clamping helper when read. A playlist row begins as a
 * copy: on its first save, whatever the caller does not supply comes from the track's own deck
 * state and analysed key, while later saves fall back to the row itself. Each save is one
 * transaction, so a failed statement leaves the former state in place.
 */
#include "library/db/LibraryDatabase.h"

namespace
{
// In cue_points idx 0 is the main cue and idx 1 upwards are the hot cues, so hot cue slot i of the
// arrays is stored as idx i + 1.
constexpr int mainCueIndex = 0;
// The LIKE 'kelvo:%' patterns below repeat this text; a change here alone would leave the loops
// saved under it neither loaded nor deleted.
constexpr const char* loopNamePrefix = "kelvo:";
constexpr juce::int64 low32Bits = 0xffffffffLL;
// Doubles as the lower clamp bound in storedTime, so a stored -1 comes back unchanged instead of
// turning into a valid time of 0.
constexpr double unsetTime = -1.0;

// A stored cue or loop time; a value that is no number reads as not set.
double storedTime (const LibraryDatabase::Statement& st, int column, double notSet)
{
    // A stored -7 becomes -1 and an overlong time becomes the maximum; only NULL and non-finite
    // values give notSet, which is 0 for the main cue and -1 elsewhere.
    return st.columnNumber (column, unsetTime, LibraryDatabase::maxStoredSeconds, notSet);
}
} // namespace

// Rows may come in any order because idx picks the target; an idx outside the known range is
// skipped. A track without rows keeps the defaults of StoredDeckState and passes an empty list to
// setLoops.
StoredDeckState LibraryDatabase::loadDeckState (juce::int64 trackId)
{
    StoredDeckState state;

    {
        Statement st (db, "SELECT idx, position, label, color FROM cue_points WHERE track_id = ?1;");
        st.bindInt (1, trackId);
        while (st.step())
        {
            const auto idx = st.columnInt (0);
            // The column is a signed 64-bit integer. Keeping the low 32 bits gives the same colour
            // whether it was stored as 4294967295 or as -1.
            const auto colour = static_cast<std::uint32_t> (st.columnInt (3) & low32Bits);
            if (idx == mainCueIndex)
            {
                state.cuePosition = storedTime (st, 1, 0.0);
                state.cueLabel = st.columnText (2);
                state.cueColour = colour;
            }
            else if (idx >= 1 && idx <= StoredDeckState::numHotCues)
            {
                const auto slot = (size_t)idx - 1;
                state.hotCuePositions[slot] = storedTime (st, 1, unsetTime);
                state.hotCueLabels[slot] = st.columnText (2);
                state.hotCueColours[slot] = colour;
            }
        }
    }

    // The unnamed loop is the one saveDeckState wrote first, so it must lead here too; the others
    // follow by start time, with id settling ties. Loops under any other name are not read.
    Statement st (db, "SELECT start_seconds, end_seconds, repeat_count FROM loops WHERE track_id = ?1 "
                      "AND (name = '' OR name LIKE 'kelvo:%') "
                      "ORDER BY CASE WHEN name = '' THEN 0 ELSE 1 END, start_seconds, id;");
    st.bindInt (1, trackId);
    std::vector<StoredDeckState::SavedLoop> loops;
    // The count is clamped before it is narrowed: 5000000000 reads as 2147483647, where a plain
    // cast would keep only its low bits.
    while (st.step())
        loops.push_back ({ storedTime (st, 0, unsetTime), storedTime (st, 1, unsetTime),
                           static_cast<std::int32_t> (
                               juce::jlimit<juce::int64> (INT32_MIN, INT32_MAX, st.columnInt (2))) });
    state.setLoops (loops);
    return state;
}

// Replaces the stored state instead of merging it: the track's old rows go first, then only the
// cues and loops that are set are inserted.
void LibraryDatabase::saveDeckState (juce::int64 trackId, const StoredDeckState& state)
{
    Transaction transaction (db);

    {
        Statement remove (db, "DELETE FROM cue_points WHERE track_id = ?1;");
        remove.bindInt (1, trackId);
        remove.run();
    }

    {
        Statement insert (db, "INSERT INTO cue_points (track_id, idx, position, label, color) "
                              "VALUES (?1, ?2, ?3, ?4, ?5);");
        // One prepared insert serves all cues; it has to be reset after each run before SQLite
        // accepts new bindings.
        auto add = [&] (int idx, double position, const juce::String& label, std::uint32_t colour)
        {
            insert.bindInt (1, trackId);
            insert.bindInt (2, idx);
            insert.bindDouble (3, position);
            insert.bindText (4, label);
            insert.bindInt (5, colour);
            insert.run();
            insert.reset();
        };

        // A main cue at 0 gets no row, and neither do its label and colour. For hot cues 0 is a
        // real position, so the test below is >= 0 and only negative times count as unset.
        if (state.cuePosition > 0.0)
            add (mainCueIndex, state.cuePosition, state.cueLabel, state.cueColour);
        for (size_t i = 0; i < (size_t)StoredDeckState::numHotCues; ++i)
            if (state.hotCuePositions[i] >= 0.0)
                add ((int)i + 1, state.hotCuePositions[i], state.hotCueLabels[i], state.hotCueColours[i]);
    }

    {
        // Uses the same name filter as loadDeckState, so loops under other names survive a save.
        Statement remove (db,
                          "DELETE FROM loops WHERE track_id = ?1 AND (name = '' OR name LIKE 'kelvo:%');");
        remove.bindInt (1, trackId);
        remove.run();
    }

    {
        Statement insert (db, "INSERT INTO loops (track_id, start_seconds, end_seconds, name, repeat_count) "
                              "VALUES (?1, ?2, ?3, ?4, ?5);");
        // The first loop gets the empty name and the rest are numbered from 2: three loops are
        // stored as '', 'kelvo:2' and 'kelvo:3'.
        const auto loops = state.effectiveLoops();
        for (size_t j = 0; j < loops.size(); ++j)
        {
            insert.bindInt (1, trackId);
            insert.bindDouble (2, loops[j].start);
            insert.bindDouble (3, loops[j].end);
            insert.bindText (4, j == 0 ? juce::String() : loopNamePrefix + juce::String ((juce::int64)j + 1));
            insert.bindInt (5, loops[j].repeatCount);
            insert.run();
            insert.reset();
        }
    }

    transaction.commit();
}

// An id of 0 or less, or a missing row, returns a result that carries just the track id, without
// found being set.
KvoPlaylistTrackState LibraryDatabase::getKvoPlaylistTrackState (juce::int64 playlistId, juce::int64 trackId)
{
    KvoPlaylistTrackState result;
    result.trackId = trackId;
    if (playlistId <= 0 || trackId <= 0)
        return result;

    Statement st (
        db, "SELECT cue_seconds, hotcue_1, hotcue_2, hotcue_3, hotcue_4, hotcue_5, hotcue_6, "
            "hotcue_7, hotcue_8, loop_start, loop_end, key_override, cue_labels, cue_colours, "
            "loops_json, role FROM kvo_playlist_track_states WHERE playlist_id = ?1 AND track_id = ?2;");
    st.bindInt (1, playlistId);
    st.bindInt (2, trackId);
    if (!st.step())
        return result;

    // A row counts as holding both a state and a key override, even when the key text is empty.
    result.found = result.hasState = result.hasKeyOverride = true;
    auto& state = result.state;
    state.cuePosition = storedTime (st, 0, 0.0);
    for (int i = 0; i < StoredDeckState::numHotCues; ++i)
        state.hotCuePositions[(size_t)i] = storedTime (st, 1 + i, unsetTime);
    state.loopStart = storedTime (st, 9, unsetTime);
    state.loopEnd = storedTime (st, 10, unsetTime);
    result.keyOverride = st.columnText (11);
    StoredDeckStateLoops::readLabelsJson (state, st.columnText (12));
    StoredDeckStateLoops::readColoursJson (state, st.columnText (13));
    StoredDeckStateLoops::readLoopsJson (state, st.columnText (14));
    result.role = st.columnText (15);
    return result;
}

// The role != '' test also drops NULL, since SQL does not treat a comparison with NULL as true.
std::map<juce::int64, juce::String> LibraryDatabase::getKvoPlaylistRoles (juce::int64 playlistId)
{
    std::map<juce::int64, juce::String> roles;
    if (playlistId <= 0)
        return roles;
    Statement st (
        db, "SELECT track_id, role FROM kvo_playlist_track_states WHERE playlist_id = ?1 AND role != '';");
    st.bindInt (1, playlistId);
    while (st.step())
        roles[st.columnInt (0)] = st.columnText (1);
    return roles;
}

void LibraryDatabase::saveKvoPlaylistTrackStates (juce::int64 playlistId,
                                                  const std::vector<KvoPlaylistTrackState>& entries)
{
    if (playlistId <= 0)
        return;

    Transaction transaction (db);
    // SQLite needs a unique index on (playlist_id, track_id) for this conflict clause. An update
    // overwrites every other listed column, so values to be kept must be bound again.
    Statement upsert (
        db, "INSERT INTO kvo_playlist_track_states (playlist_id, track_id, cue_seconds, "
            "hotcue_1, hotcue_2, hotcue_3, hotcue_4, hotcue_5, hotcue_6, hotcue_7, hotcue_8, "
            "loop_start, loop_end, key_override, cue_labels, cue_colours, loops_json, role) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18) "
            "ON CONFLICT (playlist_id, track_id) DO UPDATE SET "
            "cue_seconds = excluded.cue_seconds, hotcue_1 = excluded.hotcue_1, "
            "hotcue_2 = excluded.hotcue_2, hotcue_3 = excluded.hotcue_3, "
            "hotcue_4 = excluded.hotcue_4, hotcue_5 = excluded.hotcue_5, "
            "hotcue_6 = excluded.hotcue_6, hotcue_7 = excluded.hotcue_7, "
            "hotcue_8 = excluded.hotcue_8, loop_start = excluded.loop_start, "
            "loop_end = excluded.loop_end, key_override = excluded.key_override, "
            "cue_labels = excluded.cue_labels, cue_colours = excluded.cue_colours, "
            "loops_json = excluded.loops_json, role = excluded.role;");

    for (const auto& entry : entries)
    {
        if (entry.trackId <= 0)
            continue;

        // Read inside the transaction, so a track listed twice finds the row its first entry has
        // just written.
        const auto existing = getKvoPlaylistTrackState (playlistId, entry.trackId);
        // State and key are resolved separately, each from the entry, then the existing row, then
        // the track itself. An entry that brings only a role for a new track therefore still
        // stores the track's current cues, loops and analysed key.
        auto state = entry.hasState   ? entry.state
                     : existing.found ? existing.state
                                      : loadDeckState (entry.trackId);
        // Done on the local copy before binding, so loop_start, loop_end and loops_json describe
        // the same loops.
        state.normaliseLoops();
        const auto key = entry.hasKeyOverride ? entry.keyOverride
                         : existing.found     ? existing.keyOverride
                                              : getTrackAnalysisSnapshot (entry.trackId).key;

        upsert.bindInt (1, playlistId);
        upsert.bindInt (2, entry.trackId);
        upsert.bindDouble (3, state.cuePosition);
        // Fills ?4 to ?11 and the loop start follows at ?12, so the statement fits exactly eight
        // hot cues.
        for (int i = 0; i < StoredDeckState::numHotCues; ++i)
            upsert.bindDouble (4 + i, state.hotCuePositions[(size_t)i]);
        upsert.bindDouble (12, state.loopStart);
        upsert.bindDouble (13, state.loopEnd);
        upsert.bindText (14, key);
        upsert.bindText (15, StoredDeckStateLoops::labelsToJson (state));
        upsert.bindText (16, StoredDeckStateLoops::coloursToJson (state));
        upsert.bindText (17, StoredDeckStateLoops::loopsToJson (state));
        // A changed role is stored only when the entry sets hasRole; otherwise the stored one is
        // written back.
        upsert.bindText (18, entry.hasRole ? entry.role : existing.role);
        upsert.run();
        upsert.reset();
    }

    transaction.commit();
}
