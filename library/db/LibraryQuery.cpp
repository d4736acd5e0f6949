/*
 * Answers track queries from a list of the whole library kept in memory, with SQL as the way out
 * for very long wildcard searches. queryTracks first gets a list that agrees with the database:
 * currentTrackList keeps it, patches the rows this connection changed, or reads it anew. Search
 * and folder then filter the rows, and a stored order for the sort column and direction puts them
 * in sequence. The rows stay in id order and the orders hold row indexes, so whatever moves a row
 * must renew the orders and search spans too. The memory path and the SQL path have to filter and
 * sort alike.
 */
#include "library/db/LibraryDatabase.h"

#include "library/db/TrackListCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace
{
// Not one of sortColumns(). It counts only together with a playlist; without one, sortColumnOf
// turns it into the title.
constexpr const char* playlistOrderColumn = "playlist_position";
constexpr const char* defaultSortColumn = "title";
// Keeps the low 32 bits of the stored 64-bit integer, so a colour stored as -1 reads as
// 0xffffffff.
constexpr juce::int64 colourMask = 0xffffffffLL;

// readRow takes these columns by position, so the two must change together. The LEFT JOIN keeps
// tracks without a beat grid, and COALESCE gives them -1 or 0 in place of NULL.
constexpr const char* selectRows =
    "SELECT tracks.id, file_path, title, artist, duration, bpm, file_format, bitrate_kbps, "
    "play_count, missing, key, genre, rating, date_added, COALESCE(bg.confidence, -1), "
    "COALESCE(bg.locked, 0), tracks.color, album, comment, tracks.power_score, "
    "COALESCE(bg.downbeat_confidence, -1) FROM tracks "
    "LEFT JOIN beatgrids bg ON bg.track_id = tracks.id";

// The columns that the SQL path sorts with NOCASE. They have to be the same as in isTextColumn, or
// the two paths would order rows differently.
const juce::StringArray& caseFreeColumns()
{
    static const juce::StringArray columns{ "title", "artist", "key", "genre", "file_format" };
    return columns;
}

// The sort column of a query, always one of the fixed names.
juce::String sortColumnOf (const LibraryDatabase::Query& query)
{
    // The name becomes part of the SQL text, where it cannot be bound as a value, so an unknown
    // name is replaced by the title instead of being passed on.
    const auto index = LibraryDatabase::sortColumns().indexOf (query.sortColumn);
    return index >= 0 ? LibraryDatabase::sortColumns()[index] : juce::String (defaultSortColumn);
}

juce::String folderPrefixOf (const LibraryDatabase::Query& query)
{
    const auto separator = juce::File::getSeparatorString();
    // The closing separator keeps neighbours apart: "/music/a" becomes "/music/a/", which does not
    // match "/music/ab/x.mp3".
    return query.folder.endsWith (separator) ? query.folder : query.folder + separator;
}

// The numbers count the columns of selectRows from 0. A column put in the middle there shifts all
// later ones here, so new ones belong at the end.
TrackRow readRow (const LibraryDatabase::Statement& st)
{
    TrackRow row;
    row.id = st.columnInt (0);
    row.filePath = st.columnText (1);
    row.title = st.columnText (2);
    row.artist = st.columnText (3);
    row.duration = st.columnNumber (4, 0.0, LibraryDatabase::maxStoredSeconds, 0.0);
    row.bpm = st.columnTempo (5);
    row.fileFormat = st.columnText (6);
    row.bitrateKbps = (int)st.columnWhole (7, 0, LibraryDatabase::maxStoredBitrateKbps);
    row.playCount = (int)st.columnWhole (8, 0, std::numeric_limits<int>::max());
    row.missing = st.columnInt (9) != 0;
    row.key = st.columnText (10);
    row.genre = st.columnText (11);
    row.rating = (int)st.columnWhole (12, 0, LibraryDatabase::maxStoredRating);
    row.dateAdded = st.columnInt (13);
    row.gridConfidence = st.columnNumber (14, LibraryDatabase::minStoredConfidence,
                                          LibraryDatabase::maxStoredConfidence, TrackRow::unsetConfidence);
    row.gridLocked = st.columnInt (15) != 0;
    row.colour = (juce::uint32) (st.columnInt (16) & colourMask);
    row.album = st.columnText (17);
    row.comment = st.columnText (18);
    row.powerScore = st.columnNumber (19, -1.0, 1.0, 0.0);
    row.downbeatConfidence =
        st.columnNumber (20, LibraryDatabase::minStoredConfidence, LibraryDatabase::maxStoredConfidence,
                         TrackRow::unsetConfidence);
    return row;
}

// SQLite's NOCASE and LIKE fold ASCII letters only; every other byte compares as it is.
void appendFolded (std::string& out, const juce::String& text)
{
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // The cast to unsigned keeps the bytes of a UTF-8 sequence (0x80 and up) out of the A to Z
        // range: "ÄB" becomes "Äb".
        const auto c = (unsigned char)*p;
        out.push_back ((char)(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    }
}

std::string folded (const juce::String& text)
{
    std::string out;
    appendFolded (out, text);
    return out;
}

// Rows changed at once beyond which the list is read again instead.
constexpr size_t maxPatchedRows = 2000;

bool hasLikeWildcards (const juce::String& text)
{
    // Without these two characters LIKE '%text%' is a plain substring search, which queryTracks
    // does faster with memmem.
    return text.containsAnyOf ("%_");
}

// SQLite refuses longer LIKE patterns with an error; such a search keeps the SQL path.
constexpr size_t maxLikePatternBytes = 50000;

size_t nextCharacter (std::string_view text, size_t at)
{
    // Steps over the first byte, then over the continuation bytes (binary 10xxxxxx). "é" is C3 A9,
    // so index 0 leads to 2. The caller must pass an index inside the text; the result is at most
    // its size.
    ++at;
    while (at < text.size() && ((unsigned char)text[at] & 0xc0) == 0x80)
        ++at;
    return at;
}

// SQLite's LIKE without ESCAPE on folded bytes: % takes any run of characters, _ exactly one
// character (a whole UTF-8 sequence), every other byte itself. On a mismatch the last % takes
// one character more.
bool likeMatches (std::string_view text, std::string_view pattern)
{
    constexpr auto none = std::string_view::npos;
    // Example: text "abab", pattern "%ab". The % is noted with text start 0, "ab" matches, and
    // then the pattern is used up with text left over. The start moves to 1, where 'b' fails, then
    // to 2, where "ab" matches up to the end: true.
    size_t t = 0, p = 0, afterWildcard = none, wildcardTextStart = 0;
    while (t < text.size())
    {
        // Tested before the literal comparison, so that a % in the pattern stays a wildcard even
        // where the text itself holds a %.
        if (p < pattern.size() && pattern[p] == '%')
        {
            afterWildcard = ++p;
            wildcardTextStart = t;
        }
        else if (p < pattern.size() && pattern[p] == '_')
        {
            t = nextCharacter (text, t);
            ++p;
        }
        else if (p < pattern.size() && pattern[p] == text[t])
        {
            ++t;
            ++p;
        }
        else if (afterWildcard != none)
        {
            // Only the latest % is tried again. What stood before it has already matched at the
            // earliest possible place, so giving an earlier % more text could not help.
            wildcardTextStart = nextCharacter (text, wildcardTextStart);
            t = wildcardTextStart;
            p = afterWildcard;
        }
        else
            return false;
    }
    // The text is used up. A % left in the pattern may stand for nothing; anything else left means
    // no match.
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

// Whether any of a row's searched columns (folded, each ended by a zero byte) is LIKE the pattern.
bool anyColumnLike (const char* columns, size_t length, std::string_view pattern)
{
    const std::string_view all (columns, length);
    for (size_t start = 0; start < all.size();)
    {
        // Each column is matched by itself, so a pattern such as "%a%b%" cannot find its 'a' in
        // the title and its 'b' in the artist.
        const auto end = all.find ('\0', start);
        const auto stop = end == std::string_view::npos ? all.size() : end;
        if (likeMatches (all.substr (start, stop - start), pattern))
            return true;
        // Goes past the zero byte. An empty column is a stretch of length 0 and is still tested,
        // so the search "%" finds it as LIKE does.
        start = stop + 1;
    }
    return false;
}

// Decides which of the two key vectors keysOf fills and how rowLess compares. A text column added
// here also needs its case in textOf and in caseFreeColumns.
bool isTextColumn (const juce::String& column)
{
    return column == "title" || column == "artist" || column == "key" || column == "genre" ||
           column == "file_format";
}

// A name without a case of its own gives the title, so the callers ask isTextColumn first.
const juce::String& textOf (const TrackRow& r, const juce::String& column)
{
    if (column == "artist")
        return r.artist;
    if (column == "key")
        return r.key;
    if (column == "genre")
        return r.genre;
    if (column == "file_format")
        return r.fileFormat;
    return r.title;
}

// The counterpart of textOf for the other sort columns; what is left at the end is power_score.
// Whole numbers stay exact as double up to 2^53, far above dates and counts in practice.
double numberOf (const TrackRow& r, const juce::String& column)
{
    if (column == "duration")
        return r.duration;
    if (column == "bpm")
        return r.bpm;
    if (column == "rating")
        return (double)r.rating;
    if (column == "bitrate_kbps")
        return (double)r.bitrateKbps;
    if (column == "play_count")
        return (double)r.playCount;
    if (column == "date_added")
        return (double)r.dateAdded;
    return r.powerScore;
}

// Sort keys of one column for every cached row; text columns compare their folded bytes,
// which is NOCASE's order (folded bytes, then the shorter first).
struct ColumnKeys
{
    // One of the two is filled and the other stays empty. sortedOrder tells the kind of column by
    // whether this one is empty.
    std::vector<std::string> text;
    std::vector<double> number;
};

ColumnKeys keysOf (const std::vector<TrackRow>& rows, const juce::String& column)
{
    // Folding once per row beats folding in the comparison, which a sort calls many times for each
    // row.
    ColumnKeys keys;
    if (isTextColumn (column))
    {
        keys.text.reserve (rows.size());
        for (const auto& r : rows)
            keys.text.push_back (folded (textOf (r, column)));
    }
    else
    {
        keys.number.reserve (rows.size());
        for (const auto& r : rows)
            keys.number.push_back (numberOf (r, column));
    }
    return keys;
}

template <typename T>
int compare (const T& a, const T& b)
{
    // Gives exactly -1, 0 or 1, so that the result can be negated for a descending sort.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The column in the asked direction, then the title (NOCASE) ascending, then the id.
std::vector<int> sortedOrder (const std::vector<TrackRow>& rows, const juce::String& column, bool ascending)
{
    const auto keys = keysOf (rows, column);
    // Sorting by title needs no second set of keys: the reference below then points to the main
    // keys, and the tie-break on the title simply finds them equal again.
    const auto titles = column == "title" ? ColumnKeys() : keysOf (rows, "title");
    const auto& titleKeys = column == "title" ? keys.text : titles.text;

    // Holds indexes into rows, not track ids, so it is valid only as long as no row changes its
    // place.
    std::vector<int> order (rows.size());
    std::iota (order.begin(), order.end(), 0);
    std::sort (order.begin(), order.end(),
               [&] (int a, int b)
               {
                   const auto ua = (size_t)a, ub = (size_t)b;
                   // std::string compares bytes as unsigned values, as SQLite does, so letters
                   // beyond ASCII come after 'z' in both paths.
                   int c = keys.text.empty() ? compare (keys.number[ua], keys.number[ub])
                                             : keys.text[ua].compare (keys.text[ub]);
                   // Only the chosen column is turned round. With bpm descending, two tracks at
                   // 128 titled "a" and "b" still come as "a", "b", as in the SQL ORDER BY.
                   if (!ascending)
                       c = -c;
                   if (c == 0)
                       c = titleKeys[ua].compare (titleKeys[ub]);
                   // Ids are unique, so two different rows never compare equal. patchTrackList
                   // needs this to find one definite place for a row.
                   if (c == 0)
                       c = compare (rows[ua].id, rows[ub].id);
                   return c < 0;
               });
    return order;
}

// The order of sortedOrder for two rows, with the keys made on the spot.
bool rowLess (const TrackRow& a, const TrackRow& b, const juce::String& column, bool ascending)
{
    // Each step must mirror the comparison in sortedOrder, because patchTrackList runs a binary
    // search with this function through orders made by the other.
    int c = isTextColumn (column) ? folded (textOf (a, column)).compare (folded (textOf (b, column)))
                                  : compare (numberOf (a, column), numberOf (b, column));
    if (!ascending)
        c = -c;
    if (c == 0)
        c = folded (a.title).compare (folded (b.title));
    if (c == 0)
        c = compare (a.id, b.id);
    return c < 0;
}

// Each track of the playlist with its first position there.
std::vector<std::pair<juce::int64, juce::int64>> playlistEntries (sqlite3* db, juce::int64 playlistId)
{
    // A track may stand in a playlist more than once. At positions 3 and 7 it gives one entry at
    // 3, and ORDER BY sorts by that smallest position.
    LibraryDatabase::Statement st (db, "SELECT track_id, MIN(position) AS position FROM playlist_tracks "
                                       "WHERE playlist_id = ?1 GROUP BY track_id ORDER BY position;");
    st.bindInt (1, playlistId);
    std::vector<std::pair<juce::int64, juce::int64>> entries;
    while (st.step())
        entries.emplace_back (st.columnInt (0), st.columnInt (1));
    return entries;
}
} // namespace

std::pair<size_t, size_t> LibraryDatabase::TrackListCache::appendSearchBytes (const TrackRow& row)
{
    // The result is a start and a length, not a pointer, because the shared buffer may move in
    // memory as it grows. The five columns are those that the LIKE condition in
    // queryTracksUncached searches.
    const auto start = searchText.size();
    for (const auto* text : { &row.title, &row.artist, &row.album, &row.genre, &row.filePath })
    {
        appendFolded (searchText, *text);
        searchText.push_back ('\0');
    }
    return { start, searchText.size() - start };
}

const juce::StringArray& LibraryDatabase::sortColumns()
{
    // The place of a name in this list is half of the key under which a sort order is stored in
    // the cache.
    static const juce::StringArray columns{ "title",        "artist",     "duration",   "bpm",
                                            "key",          "genre",      "rating",     "file_format",
                                            "bitrate_kbps", "play_count", "date_added", "power_score" };
    return columns;
}

void LibraryDatabase::noteRowChange (void* self, int, const char*, const char* table, long long rowId)
{
    // Only takes notes, since SQLite forbids using the connection from within an update hook. The
    // rows are read later, in patchTrackList.
    auto& database = *static_cast<LibraryDatabase*> (self);
    // Counts changes in all tables, because SQLite's own total, with which currentTrackList
    // compares this number, does so too.
    ++database.observedChanges;
    // A beat grid's row id is its track's id.
    if (std::strcmp (table, "tracks") == 0 || std::strcmp (table, "beatgrids") == 0)
        database.changedTrackIds.push_back ((juce::int64)rowId);
}

void LibraryDatabase::noteRollback (void* self)
{
    // Undoing changes is not reported row by row, so the list cannot be patched after a rollback.
    // The flag makes currentTrackList read it in full.
    static_cast<LibraryDatabase*> (self)->rolledBack = true;
}

juce::int64 LibraryDatabase::dataVersion()
{
    // This value changes when another connection commits, not for changes made here. Those are
    // followed through the hook.
    Statement st (db, "PRAGMA data_version;");
    return st.step() ? st.columnInt (0) : 0;
}

bool LibraryDatabase::hasCurrentTrackList()
{
    // Changes of this connection that still wait to be patched do not make this false. The flag
    // and the null check come first and spare the query.
    return trackListCache != nullptr && !rolledBack && trackListCache->dataVersion == dataVersion();
}

LibraryDatabase::TrackListCache& LibraryDatabase::currentTrackList()
{
    // Taken before the rows are read. If another connection commits in between, the stored number
    // is the older one and the next call reads again, instead of missing that commit.
    const auto dataVersion = this->dataVersion();

    if (trackListCache != nullptr && trackListCache->dataVersion == dataVersion && !rolledBack)
    {
        // Every change this connection made was seen by the hook: patch the kept rows.
        const auto changeCount = (juce::int64)sqlite3_total_changes64 (db);
        // Example: the list was read at 100 changes and the hook saw 3. A total of 103 allows a
        // patch; 105 means two changes went past the hook, so everything is read. A patch that
        // gives up may leave rows half renewed, which the full read then replaces.
        if (changeCount == trackListCache->changeCount + observedChanges && patchTrackList())
        {
            // The noted changes are now in the list, so the next comparison counts from here.
            trackListCache->changeCount = changeCount;
            changedTrackIds.clear();
            observedChanges = 0;
            return *trackListCache;
        }
    }

    readTrackList (dataVersion);
    return *trackListCache;
}

void LibraryDatabase::readTrackList (juce::int64 dataVersion)
{
    // Built apart and put in place at the end, so the old list stays until the new one is
    // complete. References into the old list are invalid afterwards.
    auto cache = std::make_unique<TrackListCache>();
    cache->dataVersion = dataVersion;
    cache->changeCount = (juce::int64)sqlite3_total_changes64 (db);
    changedTrackIds.clear();
    observedChanges = 0;
    rolledBack = false;

    // Repeated values (artists, genres, keys, formats) share one string, so that copying rows
    // touches far fewer places in memory.
    // The keys view the bytes of the strings the map holds.
    std::unordered_map<std::string_view, juce::String> shared;
    const auto share = [&shared] (juce::String& text)
    {
        if (text.isEmpty())
            return;
        // A copied juce::String shares the bytes of the original, so this view still points to
        // living memory when the map's copy is all that is left.
        const std::string_view bytes (text.toRawUTF8());
        if (const auto known = shared.find (bytes); known != shared.end())
            text = known->second;
        else
            shared.emplace (bytes, text);
    };

    // The order by id is what the binary searches in patchTrackList and queryTracks rely on.
    Statement st (db, juce::String (selectRows) + " ORDER BY tracks.id;");
    while (st.step())
    {
        auto row = readRow (st);
        // The file path is left out because it is unique in the table, so there would be nothing
        // to share.
        for (auto* text : { &row.artist, &row.album, &row.genre, &row.key, &row.fileFormat, &row.comment })
            share (*text);
        // Must come before the move in the next line, which takes the strings out of the row.
        cache->appendSearchText (row);
        cache->rows.push_back (std::move (row));
    }

    trackListCache = std::move (cache);
}

bool LibraryDatabase::patchTrackList()
{
    auto& list = *trackListCache;
    // A copy, because the noted ids are cleared by currentTrackList and only once the patch has
    // succeeded.
    auto ids = changedTrackIds;
    // Changes to other tables alone, such as settings, leave the list as it is.
    if (ids.empty())
        return true;
    std::sort (ids.begin(), ids.end());
    // A track changed three times is handled once. A repeated id would otherwise be put into each
    // order more than once.
    ids.erase (std::unique (ids.begin(), ids.end()), ids.end());

    // The second limit adds up over successive patches. With 10000 rows it is 10000 / 4 + 2000 =
    // 4500 ids, after which the list is read in full.
    auto& rows = list.rows;
    // Past this many, one full read is cheaper than patching every order.
    if (ids.size() > maxPatchedRows || list.rowsPatched + ids.size() > rows.size() / 4 + maxPatchedRows)
        return false;

    // The changed rows as they are now; an id missing here was deleted.
    juce::StringArray idList;
    for (const auto id : ids)
        idList.add (juce::String (id));
    std::unordered_map<juce::int64, TrackRow> current;
    {
        Statement st (db, juce::String (selectRows) + " WHERE tracks.id IN (" + idList.joinIntoString (",") +
                              ");");
        while (st.step())
        {
            auto row = readRow (st);
            current.emplace (row.id, std::move (row));
        }
    }

    const auto indexOfId = [&rows] (juce::int64 id) -> std::optional<size_t>
    {
        const auto at =
            std::lower_bound (rows.begin(), rows.end(), id,
                              [] (const TrackRow& row, juce::int64 value) { return row.id < value; });
        if (at == rows.end() || at->id != id)
            return std::nullopt;
        return (size_t)(at - rows.begin());
    };

    // Rows stay in id order: a new row may only come after the last one.
    std::vector<bool> removed (rows.size());
    std::vector<size_t> changed;
    std::vector<TrackRow> added;
    bool anyRemoved = false;
    for (const auto id : ids)
    {
        const auto index = indexOfId (id);
        const auto now = current.find (id);
        // Four cases: known and still there is a change, known and gone is a deletion, unknown and
        // there is a new track. An id that is neither was added and deleted since the last patch
        // and is skipped.
        if (index)
        {
            if (now == current.end())
            {
                // Only marked here. Taking the row out now would shift the indexes that the rest
                // of the loop still uses.
                removed[*index] = true;
                anyRemoved = true;
            }
            else
            {
                rows[*index] = std::move (now->second);
                // The new text goes to the end of the buffer and the span is pointed at it. The
                // old bytes remain without a user until the next full read.
                list.searchSpans[*index] = list.appendSearchBytes (rows[*index]);
                changed.push_back (*index);
            }
        }
        else if (now != current.end())
        {
            // Example: the last row has id 50 and a new track got id 30. Inserting it in the
            // middle would shift the indexes in all orders, so the full read takes over.
            if (!added.empty() ? id < added.back().id : (!rows.empty() && id < rows.back().id))
                return false;
            added.push_back (std::move (now->second));
        }
    }

    // New index of every kept row once the removed ones are gone.
    std::vector<int> newIndex;
    if (anyRemoved)
    {
        newIndex.resize (rows.size());
        int next = 0;
        // With four rows and the second one removed this gives 0, -1, 1, 2.
        for (size_t i = 0; i < rows.size(); ++i)
            newIndex[i] = removed[i] ? -1 : next++;
        size_t write = 0;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!removed[i])
            {
                // Rows only move towards the front, since write never passes i. The test keeps a
                // row from being moved onto itself.
                if (write != i)
                {
                    rows[write] = std::move (rows[i]);
                    list.searchSpans[write] = list.searchSpans[i];
                }
                ++write;
            }
        rows.resize (write);
        list.searchSpans.resize (write);
        // These rows were all kept, so none of them translates to -1.
        for (auto& index : changed)
            index = (size_t)newIndex[index];
    }
    for (auto& row : added)
    {
        list.appendSearchText (row);
        // The size before push_back is the index the new row is about to get.
        changed.push_back (rows.size());
        rows.push_back (std::move (row));
    }

    std::vector<bool> moved (rows.size());
    for (const auto index : changed)
        moved[index] = true;

    for (auto& [key, order] : list.orders)
    {
        const auto& column = sortColumns()[key.first];
        const bool ascending = key.second;
        // Out go the removed and changed rows; the rest keep their relative order.
        size_t write = 0;
        for (const auto old : order)
        {
            // The stored orders still use the old numbering, so an entry is translated before it
            // is checked against moved, which uses the new one.
            const int index = anyRemoved ? newIndex[(size_t)old] : old;
            if (index >= 0 && !moved[(size_t)index])
                order[write++] = index;
        }
        order.resize (write);
        // What is left in the order is sorted, so each row goes to its place by binary search and
        // the order stays sorted for the next one.
        for (const auto index : changed)
        {
            const auto at = std::lower_bound (
                order.begin(), order.end(), (int)index,
                [&] (int a, int b) { return rowLess (rows[(size_t)a], rows[(size_t)b], column, ascending); });
            order.insert (at, (int)index);
        }
    }

    list.rowsPatched += ids.size();
    return true;
}

std::vector<TrackRow> LibraryDatabase::queryTracks (const Query& query)
{
    const bool likeSearch = hasLikeWildcards (query.searchText);
    const auto needle = folded (query.searchText);
    // A % or _ typed by the user stays active inside the added ones. For a plain search this is
    // empty, so the length limit below never applies to it.
    const auto pattern = likeSearch ? "%" + needle + "%" : std::string();
    if (pattern.size() > maxLikePatternBytes)
        return queryTracksUncached (query);

    auto& list = currentTrackList();
    const auto& rows = list.rows;

    const bool hasSearch = query.searchText.isNotEmpty();
    const bool hasPlaylist = query.playlistId > 0;
    const bool hasFolder = query.folder.isNotEmpty();
    const bool playlistOrder = hasPlaylist && query.sortColumn == playlistOrderColumn;

    const auto folderPrefix = hasFolder ? folderPrefixOf (query) : juce::String();

    // The search runs once through the text in row order, which memory reads fastest.
    std::vector<bool> found;
    if (hasSearch)
    {
        found.resize (rows.size());
        const auto* text = list.searchText.data();
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto* columns = text + list.searchSpans[i].first;
            const auto length = list.searchSpans[i].second;
            // The plain search may run over all columns in one go: the needle holds no zero byte,
            // so a hit cannot reach from one column into the next.
            found[i] = likeSearch ? anyColumnLike (columns, length, pattern)
                                  : ::memmem (columns, length, needle.data(), needle.size()) != nullptr;
        }
    }

    const auto matches = [&] (size_t index)
    {
        // The cheap flag goes first. The folder is compared with its letter case, like substr in
        // the SQL path.
        if (hasSearch && !found[index])
            return false;
        return !hasFolder || rows[index].filePath.startsWith (folderPrefix);
    };

    std::vector<TrackRow> result;

    if (hasPlaylist)
    {
        const auto entries = playlistEntries (db, query.playlistId);
        // Rows are in id order.
        const auto indexOfId = [&rows] (juce::int64 id) -> std::optional<size_t>
        {
            const auto at =
                std::lower_bound (rows.begin(), rows.end(), id,
                                  [] (const TrackRow& row, juce::int64 value) { return row.id < value; });
            if (at == rows.end() || at->id != id)
                return std::nullopt;
            return (size_t)(at - rows.begin());
        };

        if (playlistOrder)
        {
            // The entries already come in playlist order, so no stored order is needed. A track
            // missing from the list is passed over.
            for (const auto& entry : entries)
                if (const auto index = indexOfId (entry.first); index && matches (*index))
                    result.push_back (rows[*index]);
            return result;
        }

        // Flags by row index let the stored order be walked once, which gives each member once and
        // already sorted.
        std::vector<bool> members (rows.size());
        for (const auto& entry : entries)
            if (const auto index = indexOfId (entry.first))
                members[*index] = true;

        // The lookup creates an empty order on first use. Empty therefore means not sorted yet;
        // once filled, it serves later queries and is kept up by patchTrackList.
        auto& order = list.orders[{ sortColumns().indexOf (sortColumnOf (query)), query.ascending }];
        if (order.empty() && !rows.empty())
            order = sortedOrder (rows, sortColumnOf (query), query.ascending);
        for (auto i : order)
            if (members[(size_t)i] && matches ((size_t)i))
                result.push_back (rows[(size_t)i]);
        return result;
    }

    auto& order = list.orders[{ sortColumns().indexOf (sortColumnOf (query)), query.ascending }];
    if (order.empty() && !rows.empty())
        order = sortedOrder (rows, sortColumnOf (query), query.ascending);

    // Reserved only when all rows will be returned; a filter may leave just a few.
    if (!hasSearch && !hasFolder)
        result.reserve (rows.size());
    // Rows are read in sort order, which is random in memory: fetch a few ahead.
    constexpr size_t prefetchDistance = 8;
    for (size_t k = 0; k < order.size(); ++k)
    {
        // Keeps the look ahead inside the order for the last eight rows.
        if (k + prefetchDistance < order.size())
        {
            const auto& ahead = rows[(size_t)order[k + prefetchDistance]];
            __builtin_prefetch (&ahead);
            __builtin_prefetch (ahead.title.getCharPointer().getAddress());
            __builtin_prefetch (ahead.filePath.getCharPointer().getAddress());
        }
        const auto i = (size_t)order[k];
        if (matches (i))
            result.push_back (rows[i]);
    }
    return result;
}

std::vector<TrackRow> LibraryDatabase::queryTracksUncached (const Query& query, int rowLimit)
{
    const bool hasSearch = query.searchText.isNotEmpty();
    const bool hasPlaylist = query.playlistId > 0;
    const bool hasFolder = query.folder.isNotEmpty();
    const bool playlistOrder = hasPlaylist && query.sortColumn == playlistOrderColumn;

    juce::String sql (selectRows);

    // The playlist's positions are gathered once and joined; a position looked up per row
    // would scan the playlist for every track and grow with the square of its length.
    if (playlistOrder)
        sql << " JOIN (SELECT track_id, MIN(position) AS position FROM playlist_tracks WHERE playlist_id = "
               "?2 "
               "GROUP BY track_id) pp ON pp.track_id = tracks.id";

    juce::StringArray conditions;

    // The placeholders have fixed numbers, so a part may be absent without shifting the others.
    // Each test here must appear again at the matching bind call below.
    if (hasSearch)
        conditions.add (
            "(title LIKE ?1 OR artist LIKE ?1 OR album LIKE ?1 OR genre LIKE ?1 OR file_path LIKE ?1)");

    if (hasPlaylist)
        conditions.add ("tracks.id IN (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?2)");

    // Paths here differ by letter case and SQLite folds only ASCII letters, so the folder is
    // compared exactly, character for character.
    const auto folderPrefix = hasFolder ? folderPrefixOf (query) : juce::String();

    if (hasFolder)
        conditions.add ("substr(file_path, 1, ?3) = ?4");

    if (!conditions.isEmpty())
        sql << " WHERE " << conditions.joinIntoString (" AND ");

    if (playlistOrder)
    {
        sql << " ORDER BY pp.position ASC";
    }
    else
    {
        const auto column = sortColumnOf (query);
        const juce::String collation = caseFreeColumns().contains (column) ? " COLLATE NOCASE" : "";

        // The id last, so that equal rows always come in the same order.
        sql << " ORDER BY \"" << column << "\"" << collation << " " << (query.ascending ? "ASC" : "DESC")
            << ", title COLLATE NOCASE ASC, tracks.id ASC";
    }

    // A negative limit means all rows; 0 gives none.
    if (rowLimit >= 0)
        sql << " LIMIT ?5";
    sql << ";";

    Statement st (db, sql);

    if (hasSearch)
        st.bindText (1, "%" + query.searchText + "%");

    if (hasPlaylist)
        st.bindInt (2, query.playlistId);

    if (hasFolder)
    {
        // SQLite's substr counts characters, not bytes, and so does length(): "/music/a/" gives 9.
        st.bindInt (3, folderPrefix.length());
        st.bindText (4, folderPrefix);
    }

    if (rowLimit >= 0)
        st.bindInt (5, rowLimit);

    std::vector<TrackRow> rows;

    while (st.step())
        rows.push_back (readRow (st));

    return rows;
}
