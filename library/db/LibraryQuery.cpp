#include "library/db/LibraryDatabase.h"

namespace
{
constexpr const char* playlistOrderColumn = "playlist_position";
constexpr const char* defaultSortColumn = "title";
constexpr juce::int64 colourMask = 0xffffffffLL;

const juce::StringArray& caseFreeColumns()
{
    static const juce::StringArray columns{ "title", "artist", "key", "genre", "file_format" };
    return columns;
}
} // namespace

const juce::StringArray& LibraryDatabase::sortColumns()
{
    static const juce::StringArray columns{ "title",        "artist",     "duration",   "bpm",
                                            "key",          "genre",      "rating",     "file_format",
                                            "bitrate_kbps", "play_count", "date_added", "power_score" };
    return columns;
}

std::vector<TrackRow> LibraryDatabase::queryTracks (const Query& query)
{
    const bool hasSearch = query.searchText.isNotEmpty();
    const bool hasPlaylist = query.playlistId > 0;
    const bool hasFolder = query.folder.isNotEmpty();
    const bool playlistOrder = hasPlaylist && query.sortColumn == playlistOrderColumn;

    juce::String sql ("SELECT tracks.id, file_path, title, artist, duration, bpm, file_format, bitrate_kbps, "
                      "play_count, missing, key, genre, rating, date_added, COALESCE(bg.confidence, -1), "
                      "COALESCE(bg.locked, 0), tracks.color, album, comment, tracks.power_score, "
                      "COALESCE(bg.downbeat_confidence, -1) FROM tracks "
                      "LEFT JOIN beatgrids bg ON bg.track_id = tracks.id");

    // The playlist's positions are gathered once and joined; a position looked up per row
    // would scan the playlist for every track and grow with the square of its length.
    if (playlistOrder)
        sql << " JOIN (SELECT track_id, MIN(position) AS position FROM playlist_tracks WHERE playlist_id = "
               "?2 "
               "GROUP BY track_id) pp ON pp.track_id = tracks.id";

    juce::StringArray conditions;

    if (hasSearch)
        conditions.add (
            "(title LIKE ?1 OR artist LIKE ?1 OR album LIKE ?1 OR genre LIKE ?1 OR file_path LIKE ?1)");

    if (hasPlaylist)
        conditions.add ("tracks.id IN (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?2)");

    // Paths here differ by letter case and SQLite folds only ASCII letters, so the folder is
    // compared exactly, character for character.
    juce::String folderPrefix;

    if (hasFolder)
    {
        const auto separator = juce::File::getSeparatorString();
        folderPrefix = query.folder.endsWith (separator) ? query.folder : query.folder + separator;
        conditions.add ("substr(file_path, 1, ?3) = ?4");
    }

    if (!conditions.isEmpty())
        sql << " WHERE " << conditions.joinIntoString (" AND ");

    if (playlistOrder)
    {
        sql << " ORDER BY pp.position ASC;";
    }
    else
    {
        // Only one of the fixed names is ever written into the statement.
        const auto index = sortColumns().indexOf (query.sortColumn);
        const juce::String column = index >= 0 ? sortColumns()[index] : juce::String (defaultSortColumn);
        const juce::String collation = caseFreeColumns().contains (column) ? " COLLATE NOCASE" : "";

        sql << " ORDER BY \"" << column << "\"" << collation << " " << (query.ascending ? "ASC" : "DESC")
            << ", title COLLATE NOCASE ASC;";
    }

    Statement st (db, sql);

    if (hasSearch)
        st.bindText (1, "%" + query.searchText + "%");

    if (hasPlaylist)
        st.bindInt (2, query.playlistId);

    if (hasFolder)
    {
        st.bindInt (3, folderPrefix.length());
        st.bindText (4, folderPrefix);
    }

    std::vector<TrackRow> rows;

    while (st.step())
    {
        TrackRow row;
        row.id = st.columnInt (0);
        row.filePath = st.columnText (1);
        row.title = st.columnText (2);
        row.artist = st.columnText (3);
        row.duration = st.columnDouble (4);
        row.bpm = st.columnDouble (5);
        row.fileFormat = st.columnText (6);
        row.bitrateKbps = (int)st.columnInt (7);
        row.playCount = (int)st.columnInt (8);
        row.missing = st.columnInt (9) != 0;
        row.key = st.columnText (10);
        row.genre = st.columnText (11);
        row.rating = (int)st.columnInt (12);
        row.dateAdded = st.columnInt (13);
        row.gridConfidence = st.columnDouble (14);
        row.gridLocked = st.columnInt (15) != 0;
        row.colour = (juce::uint32) (st.columnInt (16) & colourMask);
        row.album = st.columnText (17);
        row.comment = st.columnText (18);
        row.powerScore = st.columnDouble (19);
        row.downbeatConfidence = st.columnDouble (20);
        rows.push_back (std::move (row));
    }

    return rows;
}
