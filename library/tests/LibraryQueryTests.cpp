/*
 * Track queries are checked against two kinds of reference. The first tests load a small fixed
 * table of tracks and compare sorting, search, folder and playlist filters with orders computed in
 * C++ or written out by hand. The last two look at the track list that queryTracks keeps between
 * calls: one compares its answers with queryTracksUncached on a random library and again after a
 * series of writes, the other follows when the list counts as current. A new sort column has to be
 * added to expectedOrder as well, because the tests loop over whatever sortColumns() returns.
 */
#include "library/tests/LibraryTestSupport.h"

#include <algorithm>

using librarytest::RawDb;

namespace
{
// One track as plain literals. Path, title and artist may hold UTF-8 and are decoded with fromUTF8
// where they are used; album, genre, key and format are handed to juce::String as they are and so
// have to stay ASCII.
struct Fixture
{
    const char* path;
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    const char* key;
    const char* format;
    double duration;
    double bpm;
    int rating;
    int bitrate;
    int playCount;
    juce::int64 dateAdded;
    double power;
};

// Ties in every column, letter-case variants and non-ASCII text, so that the sort direction,
// the case-free collation and the title tie-break all show.
const Fixture fixtures[] = {
    { "/music/House/alpha.mp3", "alpha", "DJ B", "One", "house", "8A", "MP3", 200, 124, 3, 320, 2, 5000,
      0.5 },
    { "/music/House/Beta.flac", "Beta", "dj a", "Two", "House", "8a", "FLAC", 180, 128, 5, 900, 0, 3000,
      0.9 },
    { "/music/Über/gamma.mp3", "gamma", "Zed", "", "Techno", "1B", "mp3", 200, 124, 0, 192, 7, 4000, 0.1 },
    { "/music/Über/Delta's 50% mix.wav", "Delta's 50% mix", "Ärzte", "Live", "techno", "12A", "WAV", 95.5, 0,
      3, 1411, 2, 1000, 0 },
    { "/music/über/epsilon_1.ogg", "epsilon_1", "Björk", "Post", "Pop", "", "OGG", 300, 98.5, 1, 160, 0, 2000,
      0.5 },
    { "/music/Musicals/zeta.mp3", "Zeta \"quoted\"", "", "", "", "3A", "mp3", 60, 140, 5, 320, 1, 6000, 0.7 },
    { "/music/house/eta.mp3", "Eta", "Artist 5000", "", "HOUSE", "8A", "MP3", 180, 128, 2, 256, 9, 3000,
      0.9 },
};

// A library filled with the fixtures. The OpenLibrary base is constructed first, so db is usable
// in the constructor body. ids[i] belongs to fixtures[i], which lets tests name a track by its
// place in the table.
struct QueryLibrary : librarytest::OpenLibrary
{
    QueryLibrary()
    {
        RawDb raw (file);

        for (const auto& f : fixtures)
        {
            const auto id = db.insertOrFindTrack (juce::String::fromUTF8 (f.path));
            // The id goes into the comment, so that a row can be checked for carrying its own
            // comment and not that of another track.
            db.updateTrackMetadata (id, juce::String::fromUTF8 (f.title), juce::String::fromUTF8 (f.artist),
                                    f.album, f.genre, "comment " + juce::String (id), f.key);
            db.setRating (id, f.rating);
            db.setPowerScore (id, f.power);
            // These columns are written by SQL to give them exact values, above all play_count and
            // date_added, whose ties the sort tests depend on. The numbers in the statement tie
            // each bind call to its column; ?1 is the id in the WHERE clause.
            LibraryDatabase::Statement st (db.handle(),
                                           "UPDATE tracks SET file_format = ?2, duration = ?3, bpm = ?4, "
                                           "bitrate_kbps = ?5, play_count = ?6, date_added = ?7 "
                                           "WHERE id = ?1;");
            st.bindInt (1, id);
            st.bindText (2, f.format);
            st.bindDouble (3, f.duration);
            st.bindDouble (4, f.bpm);
            st.bindInt (5, f.bitrate);
            st.bindInt (6, f.playCount);
            st.bindInt (7, f.dateAdded);
            st.run();
            ids.push_back (id);
        }
    }

    // The titles in the order the query returned them. The fixture titles are all different, so a
    // title is enough to identify a row.
    juce::StringArray titles (const LibraryDatabase::Query& q)
    {
        juce::StringArray result;

        for (const auto& row : db.queryTracks (q))
            result.add (row.title);

        return result;
    }

    std::vector<juce::int64> ids;
};

// Folds A to Z and leaves other letters alone, as SQLite's NOCASE does: "DJ B" becomes "dj b", but
// the first letter of "Ärzte" stays a capital. A Unicode-aware lower case would follow a different
// rule from the database.
juce::String asciiLower (const juce::String& s)
{
    juce::String result;

    for (auto c : s)
        result += (juce::juce_wchar) (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);

    return result;
}

// The expected order, computed here from the fixtures rather than by SQL.
juce::StringArray expectedOrder (const juce::String& column, bool ascending)
{
    std::vector<const Fixture*> rows;

    for (const auto& f : fixtures)
        rows.push_back (&f);

    // Any column not named here falls back to the title, so a new text column needs a branch of
    // its own as well as an entry in isText.
    const auto text = [&] (const Fixture& f) -> juce::String
    {
        if (column == "artist")
            return juce::String::fromUTF8 (f.artist);
        if (column == "key")
            return f.key;
        if (column == "genre")
            return f.genre;
        if (column == "file_format")
            return f.format;
        return juce::String::fromUTF8 (f.title);
    };

    // The last return serves every numeric column without a branch, so a new one would be compared
    // by power score until it gets its own line.
    const auto number = [&] (const Fixture& f) -> double
    {
        if (column == "duration")
            return f.duration;
        if (column == "bpm")
            return f.bpm;
        if (column == "rating")
            return f.rating;
        if (column == "bitrate_kbps")
            return f.bitrate;
        if (column == "play_count")
            return f.playCount;
        if (column == "date_added")
            return (double)f.dateAdded;
        return f.power;
    };

    // Decides which of the two lambdas above supplies the value. A text column left out of this
    // list would be compared as a number.
    const bool isText =
        juce::StringArray ({ "title", "artist", "key", "genre", "file_format" }).contains (column);

    std::stable_sort (rows.begin(), rows.end(),
                      [&] (const Fixture* a, const Fixture* b)
                      {
                          int c = 0;

                          if (isText)
                              c = asciiLower (text (*a)).compare (asciiLower (text (*b)));
                          else
                              c = number (*a) < number (*b) ? -1 : (number (*a) > number (*b) ? 1 : 0);

                          // The direction turns round the column comparison alone; ties are still
                          // broken by ascending title. With rating, Beta and Zeta both have 5, and
                          // Beta comes first of the two in either direction.
                          if (!ascending)
                              c = -c;

                          if (c != 0)
                              return c < 0;

                          return asciiLower (juce::String::fromUTF8 (a->title)) <
                                 asciiLower (juce::String::fromUTF8 (b->title));
                      });

    juce::StringArray titles;

    for (auto* f : rows)
        titles.add (juce::String::fromUTF8 (f->title));

    return titles;
}
} // namespace

TEST (LibraryQuery, SortsByEveryColumnBothWaysWithTitleBreakingTies)
{
    QueryLibrary lib;

    // The columns come from the database class, so a column added there is tested here without a
    // change to this loop.
    for (const auto& column : LibraryDatabase::sortColumns())
    {
        for (const bool ascending : { true, false })
        {
            SCOPED_TRACE ((column + (ascending ? " ASC" : " DESC")).toStdString());
            LibraryDatabase::Query q;
            q.sortColumn = column;
            q.ascending = ascending;
            EXPECT_EQ (lib.titles (q), expectedOrder (column, ascending));
        }
    }

    // Unknown names, wrong case and the playlist order without a playlist sort by title.
    for (const auto* name : { "", "Title", "playlist_position", "title; DROP TABLE tracks", "\"rating\"" })
    {
        SCOPED_TRACE (name);
        LibraryDatabase::Query q;
        q.sortColumn = name;
        // Descending, so the check also shows that falling back to the title keeps the requested
        // direction.
        q.ascending = false;
        EXPECT_EQ (lib.titles (q), expectedOrder ("title", false));
    }

    // One of the names above holds SQL text; the full count shows that it did not run.
    EXPECT_EQ (lib.db.countTracks(), (int)std::size (fixtures));
}

TEST (LibraryQuery, RowsCarryEveryColumn)
{
    QueryLibrary lib;
    const auto id = lib.ids[1];
    // This has to come before the UPDATE of beatgrids below. Locking leaves a grid row for the
    // track, and the UPDATE fills in that row; with no row there it would change nothing and the
    // confidences would stay unset.
    lib.db.setBeatgridLocked (id, true);
    lib.db.setTrackColour (id, 0xff112233u);
    RawDb (lib.file).exec ("UPDATE beatgrids SET confidence = 0.75, downbeat_confidence = 0.5;"
                           "UPDATE tracks SET missing = 1 WHERE id = " +
                           juce::String (id) + ";");

    LibraryDatabase::Query q;
    q.searchText = "Beta";
    const auto rows = lib.db.queryTracks (q);
    // An ASSERT rather than an EXPECT, because rows[0] is read next and must exist.
    ASSERT_EQ (rows.size(), 1u);
    const auto& r = rows[0];
    EXPECT_EQ (r.id, id);
    EXPECT_EQ (r.filePath, "/music/House/Beta.flac");
    EXPECT_EQ (r.title, "Beta");
    EXPECT_EQ (r.artist, "dj a");
    EXPECT_EQ (r.album, "Two");
    EXPECT_EQ (r.comment, "comment " + juce::String (id));
    EXPECT_DOUBLE_EQ (r.duration, 180);
    EXPECT_DOUBLE_EQ (r.bpm, 128);
    EXPECT_EQ (r.key, "8a");
    EXPECT_EQ (r.genre, "House");
    EXPECT_EQ (r.rating, 5);
    EXPECT_EQ (r.dateAdded, 3000);
    EXPECT_EQ (r.fileFormat, "FLAC");
    EXPECT_EQ (r.bitrateKbps, 900);
    EXPECT_EQ (r.playCount, 0);
    EXPECT_TRUE (r.missing);
    EXPECT_DOUBLE_EQ (r.gridConfidence, 0.75);
    EXPECT_DOUBLE_EQ (r.downbeatConfidence, 0.5);
    EXPECT_TRUE (r.gridLocked);
    EXPECT_EQ (r.colour, 0xff112233u);
    EXPECT_DOUBLE_EQ (r.powerScore, 0.9);

    // Without a beat grid row: unset confidences, not locked.
    q.searchText = "alpha";
    const auto plain = lib.db.queryTracks (q);
    ASSERT_EQ (plain.size(), 1u);
    EXPECT_DOUBLE_EQ (plain[0].gridConfidence, -1.0);
    EXPECT_DOUBLE_EQ (plain[0].downbeatConfidence, -1.0);
    EXPECT_FALSE (plain[0].gridLocked);
    EXPECT_FALSE (plain[0].missing);
}

// Search looks for the text in title, artist, album, genre and path. The cases set no sort, so the
// expected titles are in the default order, ascending by title.
TEST (LibraryQuery, SearchMatchesAnywhereWithSpecialCharacters)
{
    QueryLibrary lib;

    struct Case
    {
        const char* search;
        juce::StringArray titles; // in title order
    };

    // The case "Über/" also shows that letters outside ASCII are not folded: epsilon_1 lies in
    // "/music/über/" and is not found, although "BETA" finds Beta.
    const Case cases[] = {
        { "BETA", { "Beta" } },                       // ASCII letters ignore case
        { "Delta's", { "Delta's 50% mix" } },         // a quote is just a character
        { "\"quoted\"", { "Zeta \"quoted\"" } },      // so is a double quote
        { "50%", { "Delta's 50% mix", "Eta" } },      // % stays a wildcard: "Artist 5000"
        { "n_1", { "epsilon_1" } },                   // _ matches any one character
        { "psilon_", { "epsilon_1" } },               //
        { "Björk", { "epsilon_1" } },                 // Unicode artist
        { "Ärzte", { "Delta's 50% mix" } },           //
        { "Über/", { "Delta's 50% mix", "gamma" } },  // in the path only
        { "techno", { "Delta's 50% mix", "gamma" } }, // genre
        { "Live", { "Delta's 50% mix" } },            // album
        { "'; DROP TABLE tracks; --", {} },           //
        { " alpha", {} },                             // not trimmed
        { "nothing like this", {} },                  //
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        LibraryDatabase::Query q;
        q.searchText = juce::String::fromUTF8 (c.search);
        EXPECT_EQ (lib.titles (q), c.titles);
    }

    EXPECT_EQ (lib.db.countTracks(), (int)std::size (fixtures));
}

// A folder takes in everything below it, and a slash at its end makes no difference. Unlike
// search, the comparison respects ASCII case, so "/music/House" leaves out Eta in "/music/house".
// The path has to go on with a slash after the folder name, which is why "/music/Music" does not
// reach Musicals and the path of a file gives nothing.
TEST (LibraryQuery, FolderFilterComparesWholeFolderNamesExactly)
{
    QueryLibrary lib;

    struct Case
    {
        const char* folder;
        juce::StringArray titles;
    };

    const Case cases[] = {
        { "/music/House", { "alpha", "Beta" } },
        { "/music/House/", { "alpha", "Beta" } },
        { "/music/house", { "Eta" } }, // paths differ by case here
        { "/music/Über", { "Delta's 50% mix", "gamma" } },
        { "/music/über", { "epsilon_1" } }, // not folded, whatever the letter
        { "/music/Übe", {} },               // a folder name, not any prefix
        { "/music/Music", {} },             // Musicals is another folder
        { "/music", { "alpha", "Beta", "Delta's 50% mix", "epsilon_1", "Eta", "gamma", "Zeta \"quoted\"" } },
        { "/", { "alpha", "Beta", "Delta's 50% mix", "epsilon_1", "Eta", "gamma", "Zeta \"quoted\"" } },
        { "/mus", {} },
        { "/music/Über/Delta's 50% mix.wav", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        LibraryDatabase::Query q;
        q.folder = juce::String::fromUTF8 (c.folder);
        EXPECT_EQ (lib.titles (q), c.titles);
    }
}

TEST (LibraryQuery, PlaylistFilterOrderAndCombinedConditions)
{
    QueryLibrary lib;
    const auto& id = lib.ids; // alpha, Beta, gamma, Delta, epsilon, Zeta, Eta
    const auto list = lib.db.createPlaylist ("List", LibraryDatabase::playlistKind);
    const auto other = lib.db.createPlaylist ("Other", LibraryDatabase::playlistKind);
    // The positions are Zeta 0, gamma 1, alpha 2, gamma 3 and Eta 4.
    lib.db.replacePlaylistTracks (list, { id[5], id[2], id[0], id[2], id[6] });
    lib.db.replacePlaylistTracks (other, { id[0], id[5] });

    LibraryDatabase::Query q;
    q.playlistId = list;
    q.sortColumn = "playlist_position";

    // A track listed twice comes back once.
    auto titles = lib.titles (q);
    // The size is checked first because removeString takes out every gamma and would hide a
    // double. Which of its positions, 1 or 3, places gamma is left open, so the order is compared
    // without it.
    EXPECT_EQ (titles.size(), 4);
    titles.removeString ("gamma");
    EXPECT_EQ (titles, juce::StringArray ({ "Zeta \"quoted\"", "alpha", "Eta" }));

    q.sortColumn = "bpm";
    q.ascending = false;
    // alpha and gamma both have 124 bpm, so the title decides between them, ascending even though
    // the sort is descending.
    EXPECT_EQ (lib.titles (q), juce::StringArray ({ "Zeta \"quoted\"", "Eta", "alpha", "gamma" }));

    // Search, playlist and folder together.
    q.searchText = "a";
    q.folder = "/music/House";
    // All conditions have to hold at once. Beta is in this folder and contains an "a", but it is
    // not in the playlist.
    EXPECT_EQ (lib.titles (q), juce::StringArray ({ "alpha" }));
    q.folder = "/music/house";
    EXPECT_EQ (lib.titles (q), juce::StringArray ({ "Eta" }));
    // Zeta is in the playlist but lies in Musicals, so the folder still set from above rules it
    // out.
    q.searchText = "Zeta";
    EXPECT_TRUE (lib.titles (q).isEmpty());

    // A playlist without entries gives no rows. It must not be mistaken for playlist id 0, which
    // stands for no playlist filter and gives the whole library.
    LibraryDatabase::Query empty;
    empty.playlistId = lib.db.createPlaylist ("Empty", LibraryDatabase::playlistKind);
    EXPECT_TRUE (lib.db.queryTracks (empty).empty());
}

namespace
{
// Flattens rows to text, one per line, so that a single EXPECT_EQ covers order and content and
// prints the rows that differ. A field takes part in the comparison if it is joined here, so a new
// one that the kept list has to carry belongs in this string.
juce::String describe (const std::vector<TrackRow>& rows)
{
    juce::StringArray parts;
    for (const auto& r : rows)
        parts.add (juce::String (r.id) + ":" + r.title + ":" + r.artist + ":" + juce::String (r.bpm) + ":" +
                   juce::String (r.rating) + ":" + r.filePath + ":" + r.genre + ":" +
                   juce::String (r.powerScore) + ":" + juce::String (r.gridConfidence) + ":" +
                   juce::String (r.playCount));
    return parts.joinIntoString ("\n");
}
} // namespace

// The answer from the kept track list equals the one from SQL for every sort, search and
// filter, on a library with ties, letter-case variants, non-ASCII text and wildcard characters.
TEST (LibraryQuery, TheKeptTrackListAnswersExactlyLikeSql)
{
    librarytest::OpenLibrary lib;
    // The fixed seed repeats the same draws on each run. Some calls below draw several words
    // within one argument list, where the compiler chooses the order, so the data may vary between
    // compilers. That does no harm, since the expected rows come from SQL and not from literals.
    juce::Random r (11);
    // Pairs that differ in ASCII case, which the database folds, stand beside pairs that differ in
    // the case of other letters, which it does not. "50%" and "a_b" put wildcard characters into
    // the data, and the empty word gives blank fields.
    const char* const words[] = { "Alpha", "alpha", "ÄRZTE", "ärzte", "Über", "über", "Café", "CAFÉ",
                                  "50%",   "a_b",   "Zed",   "zed",   "Ökö",  "",     "DJ" };
    const auto word = [&] { return juce::String::fromUTF8 (words[r.nextInt ((int)std::size (words))]); };
    const char* const folders[] = { "/m/House/", "/m/house/", "/m/Über/", "/m/über/sub/" };
    {
        // The block ends the transaction before the playlist is made. Without commit() the
        // destructor would roll all 400 tracks back.
        LibraryDatabase::Transaction t (lib.db.handle());
        for (int i = 0; i < 400; ++i)
        {
            // The counter makes each path different, so insertOrFindTrack makes 400 tracks instead
            // of finding earlier ones. The ids drawn for the playlist below rely on that.
            const auto path =
                juce::String::fromUTF8 (folders[r.nextInt (4)]) + word() + juce::String (i) + ".mp3";
            const auto id = lib.db.insertOrFindTrack (path);
            lib.db.updateTrackMetadata (id, word() + " " + word(), word(), word(), word(), "", word());
            LibraryDatabase::Statement st (
                lib.db.handle(), "UPDATE tracks SET bpm = ?2, rating = ?3, duration = ?4, play_count = ?5, "
                                 "date_added = ?6, power_score = ?7, bitrate_kbps = ?8 WHERE id = ?1;");
            st.bindInt (1, id);
            // Few distinct values on purpose, here 120, 120.5, 121 and 121.5. With 400 tracks this
            // leaves long runs of ties in which both ways of answering must agree on the order.
            st.bindDouble (2, 120 + r.nextInt (4) * 0.5);
            st.bindInt (3, r.nextInt (6));
            st.bindDouble (4, r.nextInt (3) * 60.0);
            st.bindInt (5, r.nextInt (3));
            st.bindInt (6, 1000 + r.nextInt (5));
            st.bindDouble (7, r.nextInt (3) / 2.0);
            st.bindInt (8, r.nextInt (2) == 0 ? 320 : 128);
            st.run();
        }
        t.commit();
    }
    const auto set = lib.db.createPlaylist ("Set", LibraryDatabase::djSetKind);
    // 120 draws from ids 1 to 400, where the same id may turn up more than once.
    std::vector<juce::int64> entries;
    for (int i = 0; i < 120; ++i)
        entries.push_back (1 + r.nextInt (400));
    lib.db.replacePlaylistTracks (set, entries);

    const std::vector<const char*> searches = { "",    "a",   "ALPHA", "über", "ÜBER", "é",
                                                "50%", "a_b", "_",     "zz",   " " };
    const std::vector<const char*> folderFilters = { "", "/m/House", "/m/über/", "/m/Über" };
    constexpr size_t firstRows = 25;
    // Runs every combination of sort column, direction, search, folder and playlist through both
    // query methods. Returns how many of them gave rows, or the count so far as soon as something
    // has failed. With 11 searches, 4 folders, 2 directions and 2 playlist settings, that is 176
    // combinations per column.
    const auto compareAll = [&] (const std::vector<const char*>& searchList,
                                 const std::vector<const char*>& folderList, bool withFirstRows = false)
    {
        int compared = 0;
        for (auto column : LibraryDatabase::sortColumns())
            for (bool ascending : { true, false })
                for (auto search : searchList)
                    for (auto folder : folderList)
                        for (juce::int64 playlist : { (juce::int64)0, set })
                        {
                            LibraryDatabase::Query q;
                            q.sortColumn = column;
                            q.ascending = ascending;
                            q.searchText = juce::String::fromUTF8 (search);
                            q.folder = juce::String::fromUTF8 (folder);
                            q.playlistId = playlist;
                            // The playlist order needs a playlist, so within the set it takes the
                            // turn of rating. Sorting by rating is still compared for the whole
                            // library.
                            if (playlist > 0 && column == "rating")
                                q.sortColumn = "playlist_position";
                            const auto kept = lib.db.queryTracks (q);
                            const auto direct = lib.db.queryTracksUncached (q);
                            EXPECT_EQ (describe (kept), describe (direct))
                                << q.sortColumn << (ascending ? " asc" : " desc") << " search '" << search
                                << "' folder '" << folder << "' playlist " << playlist;
                            // The whole library's first rows alone, as a table gets them ahead
                            // of the rest.
                            if (withFirstRows && q.searchText.isEmpty() && q.folder.isEmpty() &&
                                playlist == 0)
                                EXPECT_EQ (
                                    describe (lib.db.queryTracksUncached (q, firstRows)),
                                    describe (std::vector<TrackRow> (
                                        kept.begin(), kept.begin() + std::min (kept.size(), firstRows))))
                                    << q.sortColumn << (ascending ? " asc" : " desc") << " search '" << search
                                    << "' folder '" << folder << "' playlist " << playlist;
                            // Stops at the first failure. One wrong row would otherwise be
                            // reported again for a great many combinations.
                            if (::testing::Test::HasFailure())
                                return compared;
                            // Empty results are left out of the count. Two empty answers agree
                            // whatever the code does, so the minimum the callers ask for shows
                            // that enough comparisons had rows in them.
                            compared += kept.empty() ? 0 : 1;
                        }
        return compared;
    };
    // Asks for the first-rows check too: the uncached query with a limit of 25 has to match the
    // beginning of the full kept answer.
    EXPECT_GT (compareAll (searches, folderFilters, true), 500);

    // % and _ are answered from the kept list too, with SQLite's LIKE: at the start and the end,
    // both together, and beside non-ASCII letters, which LIKE compares as they are (_ takes one
    // whole letter, case is folded for ASCII only).
    const std::vector<const char*> wildcardSearches = { "%",   "_",    "%%",  "__",  "50%",  "%50",
                                                        "a_b", "_b",   "a_",  "%a_", "_%_",  "A%Z",
                                                        "Ä%",  "ä_",   "_ü",  "%Ü%", "Caf_", "caf%",
                                                        "_É",  "c_f_", "Ö_ö", "é_",  "%ber", "ü%r_%" };
    EXPECT_GT (compareAll (wildcardSearches, { "" }), 200);

    // Writes through this connection patch the kept rows and every order sorted so far; each
    // step is compared again with SQL.
    const std::vector<const char*> fewSearches = { "", "über" };
    const std::vector<const char*> fewFolders = { "" };
    // The steps run in this order on the same library, so each starts from what the ones before it
    // left. The edited ids 3, 77, 150 and 399 are not among those deleted later.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        { "edits move rows in every order",
          [&]
          {
              for (juce::int64 id : { 3, 77, 150, 399 })
              {
                  // The four calls change values behind different sort orders: rating, play count,
                  // the text columns and power score. The ratings become 3, 5, 0 and 3.
                  lib.db.setRating (id, (int)(id % 6));
                  lib.db.recordPlay (id);
                  lib.db.updateTrackMetadata (id, word() + " moved", word(), word(), word(), "", word());
                  lib.db.setPowerScore (id, 0.25);
              }
          } },
        { "removed tracks, one of them first and one last",
          [&]
          {
              for (juce::int64 id : { 1, 42, 200, 400 })
                  lib.db.deleteTrack (id);
          } },
        { "new tracks after the last",
          [&]
          {
              for (int i = 0; i < 5; ++i)
              {
                  const auto id = lib.db.insertOrFindTrack ("/m/House/new " + juce::String (i) + ".mp3");
                  lib.db.updateTrackMetadata (id, word() + " new", word(), word(), word(), "", word());
              }
          } },
        { "beat grids stored and cleared",
          [&]
          {
              // Plain SQL through exec, not a setter, yet on the same connection, so the kept rows
              // have to pick this up as well. Track 10 ends without a grid and track 11 with a
              // locked one.
              lib.db.exec ("INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence) VALUES "
                           "(10, 0.1, 0.47, 0.8), (11, 0.2, 0.5, 0.6);");
              lib.db.setBeatgridLocked (11, true);
              lib.db.clearBeatgrid (10);
          } },
        { "a rolled back transaction after a query inside it",
          [&]
          {
              // There is no commit, so the transaction rolls back when the lambda ends. The query
              // inside brings the kept list up to date with the uncommitted rating and deletion;
              // compareAll then checks that both are gone from it again.
              LibraryDatabase::Transaction t (lib.db.handle());
              lib.db.setRating (20, 5);
              lib.db.deleteTrack (21);
              LibraryDatabase::Query q;
              q.sortColumn = "rating";
              EXPECT_EQ (describe (lib.db.queryTracks (q)), describe (lib.db.queryTracksUncached (q)));
          } },
        { "another connection",
          [&] { RawDb (lib.file).exec ("UPDATE tracks SET title = 'zzz other' WHERE id = 30;"); } },
    };
    for (const auto& [what, write] : writes)
    {
        // Names the step in failure messages, which would otherwise show the query but not the
        // write before it.
        SCOPED_TRACE (what);
        write();
        EXPECT_GT (compareAll (fewSearches, fewFolders), 40);
        // Later steps build on this state, so their results would say little after a failure.
        if (HasFailure())
            return;
    }
}

// Uses hasCurrentTrackList() to tell a list that was patched from one that has to be read again.
// Results alone would not show the difference, since both ways give the right rows.
TEST (LibraryQuery, TheKeptTrackListFollowsChangesFromThisAndOtherConnections)
{
    librarytest::OpenLibrary lib;
    const auto a = lib.db.insertOrFindTrack ("/m/a.mp3");
    const auto b = lib.db.insertOrFindTrack ("/m/b.mp3");
    LibraryDatabase::Query byRating;
    byRating.sortColumn = "rating";
    byRating.ascending = false;
    // The id with the highest rating. Calling it runs a query, which also brings the kept list up
    // to date, so the order of these calls and the checks around them matters.
    const auto first = [&] { return lib.db.queryTracks (byRating).front().id; };

    // Inserting tracks does not build the list; the first query does.
    EXPECT_FALSE (lib.db.hasCurrentTrackList());
    lib.db.setRating (a, 4);
    EXPECT_EQ (first(), a);
    EXPECT_TRUE (lib.db.hasCurrentTrackList());
    lib.db.setRating (b, 5); // this connection
    // Checked before the next query: a write on this connection leaves the list current instead of
    // dropping it.
    EXPECT_TRUE (lib.db.hasCurrentTrackList());
    EXPECT_EQ (first(), b);
    RawDb (lib.file).exec ("UPDATE tracks SET rating = 0 WHERE id = " + juce::String (b) +
                           ";"); // another one
    // A write from another connection makes the list out of date at once, without a query in
    // between. The next query reads b with rating 0, so a with 4 leads again.
    EXPECT_FALSE (lib.db.hasCurrentTrackList());
    EXPECT_EQ (first(), a);
    EXPECT_TRUE (lib.db.hasCurrentTrackList());
    RawDb (lib.file).exec ("DELETE FROM tracks WHERE id = " + juce::String (a) + ";");
    // No hasCurrentTrackList() call comes first this time: the query has to notice the deletion by
    // itself.
    ASSERT_EQ (lib.db.queryTracks (byRating).size(), 1u);
    EXPECT_EQ (first(), b);
}
