/*
 * Keeps playlists, collections and sets as rows of one playlists table told apart by kind, with
 * their members in playlist_tracks ordered by position. Most methods run a single bound statement,
 * for which an unknown id simply matches no row. Building or replacing a whole track list takes
 * several statements and is wrapped in a transaction. Replacing a list also prunes the per-track
 * states in kvo_playlist_track_states, so that they match the new members.
 */
#include "library/db/LibraryDatabase.h"

#include <sqlite3.h>

namespace
{
// Colours are stored as non-negative 64-bit numbers: 0xff000000 goes in as 4278190080, and reading
// masks back to the same 32 bits.
constexpr juce::int64 colourMask = 0xffffffffLL;
constexpr const char* newCollectionName = "Neue Sammlung";
constexpr const char* newPlaylistName = "Neue Playlist";
} // namespace

std::vector<LibraryDatabase::PlaylistInfo> LibraryDatabase::listPlaylists()
{
    // The LEFT JOIN keeps empty playlists, and COUNT over pt.track_id skips their NULL, giving 0
    // instead of 1. The literal 1 is collectionKind: collections come first, while playlists and
    // sets share one run sorted by name.
    Statement st (db, "SELECT p.id, p.name, COUNT(pt.track_id), p.kind, p.color, p.icon FROM playlists p "
                      "LEFT JOIN playlist_tracks pt ON pt.playlist_id = p.id GROUP BY p.id "
                      "ORDER BY CASE WHEN p.kind = 1 THEN 0 ELSE 1 END, p.name COLLATE NOCASE;");

    std::vector<PlaylistInfo> result;

    while (st.step())
    {
        PlaylistInfo info;
        info.id = st.columnInt (0);
        info.name = st.columnText (1);
        info.trackCount = (int)st.columnInt (2);
        info.kind = (int)st.columnInt (3);
        info.colour = (juce::uint32) (st.columnInt (4) & colourMask);
        info.icon = (int)st.columnInt (5);
        result.push_back (std::move (info));
    }

    return result;
}

juce::int64 LibraryDatabase::createPlaylist (const juce::String& name, int kind)
{
    // Clamps instead of refusing: a kind of 7 becomes 2 and -1 becomes 0.
    kind = juce::jlimit ((int)playlistKind, (int)djSetKind, kind);

    Statement st (db, "INSERT INTO playlists (name, kind) VALUES (?1, ?2);");

    // Only a truly empty name is replaced, and a set gets the playlist default. Spaces are kept
    // here, whereas renamePlaylist trims them.
    if (name.isNotEmpty())
        st.bindText (1, name);
    else
        st.bindText (1, kind == collectionKind ? newCollectionName : newPlaylistName);

    st.bindInt (2, kind);
    st.run();
    // Must directly follow the insert, because another insert on this connection would change the
    // id.
    return lastInsertId();
}

juce::int64 LibraryDatabase::createPlaylistWithTracks (const juce::String& name, int kind,
                                                       const std::vector<juce::int64>& trackIds)
{
    // addTrackToPlaylist drops repeats and numbers from 1, so the ids 5, 5, 0, 7 become 5 at
    // position 1 and 7 at position 2.
    Transaction transaction (db);
    const auto id = createPlaylist (name, kind);
    for (auto trackId : trackIds)
        if (trackId > 0)
            addTrackToPlaylist (id, trackId);
    transaction.commit();
    return id;
}

void LibraryDatabase::renamePlaylist (juce::int64 playlistId, const juce::String& name)
{
    const auto trimmed = name.trim();

    // A blank name leaves the old one in place without an error.
    if (trimmed.isEmpty())
        return;

    Statement st (db, "UPDATE playlists SET name = ?2 WHERE id = ?1;");
    st.bindInt (1, playlistId);
    st.bindText (2, trimmed);
    st.run();
}

void LibraryDatabase::setPlaylistColour (juce::int64 playlistId, juce::uint32 argb)
{
    Statement st (db, "UPDATE playlists SET color = ?2 WHERE id = ?1;");
    st.bindInt (1, playlistId);
    st.bindInt (2, (juce::int64)argb & colourMask);
    st.run();
}

void LibraryDatabase::setPlaylistIcon (juce::int64 playlistId, int icon)
{
    Statement st (db, "UPDATE playlists SET icon = ?2 WHERE id = ?1;");
    st.bindInt (1, playlistId);
    st.bindInt (2, juce::jmax (0, icon));
    st.run();
}

void LibraryDatabase::deletePlaylist (juce::int64 playlistId)
{
    Statement st (db, "DELETE FROM playlists WHERE id = ?1;");
    st.bindInt (1, playlistId);
    st.run();
}

void LibraryDatabase::addTrackToPlaylist (juce::int64 playlistId, juce::int64 trackId)
{
    {
        // A track already present keeps its position; adding it again does nothing.
        Statement st (db, "SELECT 1 FROM playlist_tracks WHERE playlist_id = ?1 AND track_id = ?2;");
        st.bindInt (1, playlistId);
        st.bindInt (2, trackId);

        if (st.step())
            return;
    }

    // Appends after the highest position, not after the row count, so gaps cause no clash: 1, 2, 5
    // continues with 6, and an empty playlist starts at 1.
    Statement st (db,
                  "INSERT INTO playlist_tracks (playlist_id, track_id, position) VALUES (?1, ?2, "
                  "(SELECT COALESCE(MAX(position), 0) + 1 FROM playlist_tracks WHERE playlist_id = ?1));");
    st.bindInt (1, playlistId);
    st.bindInt (2, trackId);
    st.run();
}

void LibraryDatabase::removeTrackFromPlaylist (juce::int64 playlistId, juce::int64 trackId)
{
    // The remaining positions are not renumbered; only their order matters.
    Statement st (db, "DELETE FROM playlist_tracks WHERE playlist_id = ?1 AND track_id = ?2;");
    st.bindInt (1, playlistId);
    st.bindInt (2, trackId);
    st.run();
}

void LibraryDatabase::replacePlaylistTracks (juce::int64 playlistId, const std::vector<juce::int64>& trackIds)
{
    if (playlistId <= 0)
        return;

    Transaction transaction (db);

    {
        Statement st (db, "DELETE FROM playlist_tracks WHERE playlist_id = ?1;");
        st.bindInt (1, playlistId);
        st.run();
    }

    {
        Statement insert (
            db, "INSERT INTO playlist_tracks (playlist_id, track_id, position) VALUES (?1, ?2, ?3);");
        // Counts only inserted ids, so 4, 0, 9 gives positions 0 and 1. An empty list leaves the
        // playlist empty.
        juce::int64 position = 0;

        for (auto trackId : trackIds)
        {
            if (trackId <= 0)
                continue;

            insert.bindInt (1, playlistId);
            insert.bindInt (2, trackId);
            insert.bindInt (3, position++);
            insert.run();
            insert.reset();
        }
    }

    {
        // Has to run after the inserts: with the member list still empty, it would delete every
        // state of the playlist. Tracks in both the old and the new list keep their cues, key and
        // role.
        Statement st (db, "DELETE FROM kvo_playlist_track_states WHERE playlist_id = ?1 AND track_id NOT IN "
                          "(SELECT track_id FROM playlist_tracks WHERE playlist_id = ?1);");
        st.bindInt (1, playlistId);
        st.run();
    }

    transaction.commit();
}

juce::String LibraryDatabase::getSetRules (juce::int64 playlistId)
{
    Statement st (db, "SELECT set_rules FROM playlists WHERE id = ?1;");
    st.bindInt (1, playlistId);
    return st.step() ? st.columnText (0) : juce::String();
}

bool LibraryDatabase::setSetRules (juce::int64 playlistId, const juce::String& rules)
{
    Statement st (db, "UPDATE playlists SET set_rules = ?2 WHERE id = ?1;");
    st.bindInt (1, playlistId);
    st.bindText (2, rules);
    st.run();
    // SQLite counts matched rows, even when the text is unchanged, so saving the same rules again
    // still returns true.
    return sqlite3_changes (db) > 0;
}
