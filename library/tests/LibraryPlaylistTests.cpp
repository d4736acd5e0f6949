/*
 * Playlist edits go through LibraryDatabase and are then checked in the database file itself: a
 * RawDb on the same file reads the stored rows back as text, with the columns joined by "|". Each
 * test opens its own library, so tracks and playlists get ids counting from 1 and the expected
 * rows can hold those ids as literals. The order of the inserts within a test therefore matters.
 */
#include "library/tests/LibraryTestSupport.h"

using librarytest::OpenLibrary;
using librarytest::RawDb;

namespace
{
// Gives "track_id|position" strings. The connection is opened anew for each call, so the result is
// what the file holds rather than what lib.db may keep in memory.
juce::StringArray entries (OpenLibrary& lib, juce::int64 playlistId)
{
    RawDb raw (lib.file);
    return raw.rows ("SELECT track_id, position FROM playlist_tracks WHERE playlist_id = " +
                     juce::String (playlistId) + " ORDER BY position;");
}

juce::String playlistRow (OpenLibrary& lib, juce::int64 playlistId)
{
    RawDb raw (lib.file);
    return raw.value (
        "SELECT name, kind, color, icon FROM playlists WHERE id = " + juce::String (playlistId) + ";");
}
} // namespace

TEST (LibraryPlaylists, CreateUsesDefaultNamesAndClampsTheKind)
{
    struct Case
    {
        const char* name;
        int kind;
        const char* stored;
    };

    // A kind outside 0 to 2 moves to the nearest end: 5 is stored as 2 and -1 as 0. An empty name
    // gets a default that depends on the kind. Spaces around a name are kept here, whereas a
    // rename trims them.
    const Case cases[] = {
        { "", LibraryDatabase::collectionKind, "Neue Sammlung|1|0|0" },
        { "", LibraryDatabase::playlistKind, "Neue Playlist|0|0|0" },
        { "", LibraryDatabase::djSetKind, "Neue Playlist|2|0|0" },
        { "Friday", 5, "Friday|2|0|0" },
        { "  Untrimmed ", -1, "  Untrimmed |0|0|0" },
    };

    OpenLibrary lib;

    for (const auto& c : cases)
    {
        const auto id = lib.db.createPlaylist (c.name, c.kind);
        EXPECT_GT (id, 0);
        EXPECT_EQ (playlistRow (lib, id), c.stored) << c.name << " " << c.kind;
    }
}

TEST (LibraryPlaylists, RenameColourAndIcon)
{
    OpenLibrary lib;
    const auto id = lib.db.createPlaylist ("Old", LibraryDatabase::playlistKind);

    // A name made of nothing but spaces leaves the old one in place.
    lib.db.renamePlaylist (id, "  ");
    EXPECT_EQ (playlistRow (lib, id), "Old|0|0|0");
    lib.db.renamePlaylist (id, juce::String::fromUTF8 ("  Grüße '; DROP TABLE playlists; -- \t"));
    lib.db.setPlaylistColour (id, 0xff00ff00u);
    // A negative icon is stored as 0. The colour goes in as an unsigned number, so 0xff00ff00
    // reads back as 4278255360.
    lib.db.setPlaylistIcon (id, -3);
    EXPECT_EQ (playlistRow (lib, id),
               juce::String::fromUTF8 ("Grüße '; DROP TABLE playlists; --|0|4278255360|0"));

    lib.db.setPlaylistIcon (id, 4);
    EXPECT_EQ (lib.db.listPlaylists().at (0).icon, 4);
    EXPECT_EQ (lib.db.listPlaylists().at (0).colour, 0xff00ff00u);
}

TEST (LibraryPlaylists, AddAppendsOnceAndRemoveTakesEveryEntry)
{
    OpenLibrary lib;
    const auto a = lib.db.insertOrFindTrack ("/music/a.mp3");
    const auto b = lib.db.insertOrFindTrack ("/music/b.mp3");
    const auto c = lib.db.insertOrFindTrack ("/music/c.mp3");
    const auto list = lib.db.createPlaylist ("List", LibraryDatabase::playlistKind);

    lib.db.addTrackToPlaylist (list, a);
    lib.db.addTrackToPlaylist (list, b);
    // Adding a again changes nothing and uses up no position, so c gets 3 rather than 4.
    lib.db.addTrackToPlaylist (list, a);
    lib.db.addTrackToPlaylist (list, c);
    EXPECT_EQ (entries (lib, list), juce::StringArray ({ "1|1", "2|2", "3|3" }));

    // Removal leaves a gap instead of renumbering. When b comes back it goes after the highest
    // position, to 4, and not to its old place 2.
    lib.db.removeTrackFromPlaylist (list, b);
    lib.db.addTrackToPlaylist (list, b);
    EXPECT_EQ (entries (lib, list), juce::StringArray ({ "1|1", "3|3", "2|4" }));

    EXPECT_ANY_THROW (lib.db.addTrackToPlaylist (list, 999));
    EXPECT_ANY_THROW (lib.db.addTrackToPlaylist (999, a));

    // A rewritten list may hold a track twice; removing it takes both entries.
    lib.db.replacePlaylistTracks (list, { a, b, a });
    lib.db.removeTrackFromPlaylist (list, a);
    // A rewrite counts from 0, unlike adding, which starts at 1. So b stood at 1 between the two
    // entries of a and keeps that number.
    EXPECT_EQ (entries (lib, list), juce::StringArray ({ "2|1" }));
}

TEST (LibraryPlaylists, ReplaceRewritesTheOrderAndDropsStatesOfTracksThatLeft)
{
    OpenLibrary lib;
    std::vector<juce::int64> ids;

    for (int i = 1; i <= 8; ++i)
        ids.push_back (lib.db.insertOrFindTrack ("/music/" + juce::String (i) + ".mp3"));

    const auto set = lib.db.createPlaylist ("Set", LibraryDatabase::djSetKind);
    const auto other = lib.db.createPlaylist ("Other", LibraryDatabase::djSetKind);
    lib.db.replacePlaylistTracks (set, { 5, 6, 7 });
    lib.db.replacePlaylistTracks (other, { 6 });

    // The literal playlist ids follow the order of creation above: 1 is set, 2 is other.
    RawDb (lib.file).exec ("INSERT INTO kvo_playlist_track_states (playlist_id, track_id) VALUES "
                           "(1, 5), (1, 6), (1, 7), (2, 6);");

    // Id 0 is skipped without taking a position, and the repeated 5 stays. Track 6 leaves set, so
    // its state (1, 6) goes, while (2, 6) belongs to other and remains.
    lib.db.replacePlaylistTracks (set, { 5, 0, 7, 5 });
    EXPECT_EQ (entries (lib, set), juce::StringArray ({ "5|0", "7|1", "5|2" }));

    const auto states = [&]
    {
        return RawDb (lib.file).rows (
            "SELECT playlist_id, track_id FROM kvo_playlist_track_states ORDER BY 1, 2;");
    };
    EXPECT_EQ (states(), juce::StringArray ({ "1|5", "1|7", "2|6" }));

    // A failing id rolls the whole rewrite back.
    EXPECT_ANY_THROW (lib.db.replacePlaylistTracks (set, { 6, 999 }));
    // Track 6 is valid and comes before 999, so a rewrite kept half done would show here.
    EXPECT_EQ (entries (lib, set), juce::StringArray ({ "5|0", "7|1", "5|2" }));

    // Playlist id 0 with no tracks has to pass without an exception.
    lib.db.replacePlaylistTracks (0, {});
    lib.db.replacePlaylistTracks (set, {});
    EXPECT_TRUE (entries (lib, set).isEmpty());
    EXPECT_EQ (states(), juce::StringArray ({ "2|6" }));

    // Deleting a playlist takes its entries and states along but leaves the tracks.
    lib.db.deletePlaylist (other);
    EXPECT_TRUE (states().isEmpty());
    EXPECT_TRUE (entries (lib, other).isEmpty());
    EXPECT_EQ (lib.db.countTracks(), 8);
}

TEST (LibraryPlaylists, ListPutsCollectionsFirstAndSortsNamesWithoutCase)
{
    OpenLibrary lib;
    const auto a = lib.db.insertOrFindTrack ("/music/a.mp3");
    const auto gamma = lib.db.createPlaylist ("Gamma", LibraryDatabase::playlistKind);
    lib.db.createPlaylist ("beta", LibraryDatabase::djSetKind);
    const auto zoo = lib.db.createPlaylist ("Zoo", LibraryDatabase::collectionKind);
    lib.db.createPlaylist ("alpha", LibraryDatabase::collectionKind);
    lib.db.replacePlaylistTracks (gamma, { a, a });
    lib.db.addTrackToPlaylist (zoo, a);
    lib.db.setPlaylistColour (zoo, 0xfffefdfcu);

    juce::StringArray listed;

    for (const auto& p : lib.db.listPlaylists())
        listed.add (p.name + "|" + juce::String (p.trackCount) + "|" + juce::String (p.kind) + "|" +
                    juce::String::toHexString ((juce::int64)p.colour));

    // Kinds 0 and 2 form one group sorted by name, so beta (2) stands before Gamma (0). Comparing
    // bytes would put Gamma before beta and Zoo before alpha. Gamma counts 2 because both entries
    // of the same track count.
    EXPECT_EQ (listed,
               juce::StringArray ({ "alpha|0|1|0", "Zoo|1|1|fffefdfc", "beta|0|2|0", "Gamma|2|0|0" }));
}
