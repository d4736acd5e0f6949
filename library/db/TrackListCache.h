#pragma once

// The track list as the last query read it, for LibraryQuery.cpp; private to the database.

#include "library/db/LibraryDatabase.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct LibraryDatabase::TrackListCache
{
    // What the database looked like when the rows were read: PRAGMA data_version (commits of
    // other connections) and this connection's change count.
    juce::int64 dataVersion = -1;
    juce::int64 changeCount = -1;

    std::vector<TrackRow> rows; // in id order
    // Title, artist, album, genre and path of every row with ASCII letters folded, each ended
    // by a zero byte so that a search matches inside one field only; row i owns the bytes
    // searchSpans[i] (start, length). A changed row's bytes are appended; the old ones stay
    // until the next full read.
    std::string searchText;
    std::vector<std::pair<size_t, size_t>> searchSpans;
    size_t rowsPatched = 0; // since the full read

    // Appends the row's search fields to the text and gives their span.
    std::pair<size_t, size_t> appendSearchBytes (const TrackRow& row);
    void appendSearchText (const TrackRow& row) { searchSpans.push_back (appendSearchBytes (row)); }
    // Row indices in the order of (sort column, ascending), made on first use.
    std::map<std::pair<int, bool>, std::vector<int>> orders;
};
