// queryTracks on libraries of 10,000 and 100,000 tracks (default sort, a sorted search, a
// playlist in its own order), the import-shaped insert of 10,000 tracks in batches of 50, and
// the opening of an existing library (check, safety copy and migration).

#include "library/db/LibraryDatabase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace
{
// Builds track libraries in a temporary folder and times queries, inserts and opens on them. The
// query benchmarks take their library from libraryOf, which builds one per size on first request,
// outside the timed loop, and keeps it for the process. They therefore share state:
// BM_QueryAfterChange alters a rating and BM_QueryAfterImportBatch adds tracks, which later
// benchmarks of that size also see. The insert and open benchmarks make files of their own and
// delete them. Random contents come from fixed seeds, so the data repeats from run to run.
constexpr int importBatchSize = 50;
constexpr int insertTrackCount = 10000;
constexpr int playlistEveryNth = 10;         // a playlist of a tenth of the library
// With 2,000 tracks, as in the blob case of BM_OpenExistingLibrary, this makes 131,072,000 bytes,
// or 125 MB as the counter there divides it.
constexpr int waveformBlobBytes = 64 * 1024; // of the order of a stored waveform

juce::File benchFolder()
{
    // The lambda runs on the first call only, so the time in the name is taken once and later
    // calls return the same folder.
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kelvo-library-bench-" + juce::String (juce::Time::currentTimeMillis()));
        f.createDirectory();
        return f;
    }();
    return folder;
}

// The searches below look for "love", "night" and "summer", so these three must stay in the list.
// Changing its length changes the contents of every generated library.
const char* const words[] = { "love",   "night", "deep", "house", "summer", "dark",  "sun",
                              "fire",   "dream", "city", "heart", "bass",   "light", "soul",
                              "vision", "rain",  "gold", "wild",  "echo",   "storm" };

// An empty string from open means success. A failure ends the process, since figures from an
// unopened library would mean nothing.
void openOrDie (LibraryDatabase& db, const juce::File& file)
{
    if (const auto error = db.open (file); error.isNotEmpty())
    {
        std::fprintf (stderr, "cannot open %s: %s\n", file.getFullPathName().toRawUTF8(), error.toRawUTF8());
        std::abort();
    }
}

// Takes one draw from r, so adding or dropping a call shifts all the words that follow.
juce::String word (juce::Random& r)
{
    return words[r.nextInt ((int)std::size (words))];
}

// Inserts count tracks numbered from firstIndex, with one transaction per batch. A count of 120
// gives batches starting at 0, 50 and 100, the last one with 20 tracks.
void insertTracks (LibraryDatabase& db, int count, int firstIndex, juce::Random& r)
{
    for (int start = 0; start < count; start += importBatchSize)
    {
        LibraryDatabase::Transaction batch (db.handle());

        for (int i = start; i < std::min (count, start + importBatchSize); ++i)
        {
            // The number goes into the title and so into the path. It keeps paths unique, so that
            // insertOrFindTrack inserts and does not find an earlier track.
            const auto n = firstIndex + i;
            const auto artist = word (r) + " " + word (r);
            const auto title = word (r) + " " + word (r) + " " + juce::String (n);
            const auto path = "/home/dj/Music/" + artist + "/" + word (r) + "/" + title + ".mp3";

            db.insertOrFindTrack (path,
                                  [&]
                                  {
                                      LibraryDatabase::FileMetadata m;
                                      m.title = title;
                                      m.artist = artist;
                                      // Gives 120 to 419 seconds. The draw comes from the same
                                      // generator as the words, so whether this callback runs also
                                      // affects the tracks after it.
                                      m.durationSeconds = 120 + r.nextInt (300);
                                      m.sampleRate = 44100;
                                      m.bitrateKbps = 320;
                                      return m;
                                  });
        }

        batch.commit();
    }
}

struct BenchLibrary
{
    LibraryDatabase db;
    juce::int64 playlistId = 0;
};

// One library per size, built once and kept for every benchmark of that size.
BenchLibrary& libraryOf (int trackCount)
{
    static std::map<int, std::unique_ptr<BenchLibrary>> libraries;
    // A new size gets a null entry here, which is the sign to build the library.
    auto& lib = libraries[trackCount];

    if (lib == nullptr)
    {
        lib = std::make_unique<BenchLibrary>();
        const auto file = benchFolder().getChildFile ("library-" + juce::String (trackCount) + ".db");
        file.deleteFile();
        openOrDie (lib->db, file);

        juce::Random r (42);
        insertTracks (lib->db, trackCount, 0, r);
        // Values follow from the id. Since 7919 % 90 is 89, the tempo falls by one from track to
        // track: id 1 gets 169, id 2 gets 168, id 90 gets 80, and id 91 starts again at 169.
        // Genres repeat every four tracks and ratings every six.
        lib->db.exec (
            "UPDATE tracks SET bpm = 80 + (id * 7919) % 90, genre = CASE id % 4 WHEN 0 THEN 'House' "
            "WHEN 1 THEN 'Techno' WHEN 2 THEN 'Pop' ELSE 'Drum & Bass' END, rating = id % 6;");

        std::vector<juce::int64> entries;

        // Counts down, so the playlist's order is the reverse of the order of insertion: 10000,
        // 9990 and so on to 10, which is 1,000 entries. This relies on the ids of a fresh file
        // running from 1 to trackCount.
        for (juce::int64 id = trackCount; id >= 1; id -= playlistEveryNth)
            entries.push_back (id);

        lib->playlistId = lib->db.createPlaylist ("Bench", LibraryDatabase::playlistKind);
        lib->db.replacePlaylistTracks (lib->playlistId, entries);
        // Collects the statistics SQLite's query planner uses. It comes last so that they cover
        // the filled columns and the playlist.
        lib->db.exec ("ANALYZE;");
    }

    return *lib;
}

// Repeated queries, as while typing in the search field; the first one, untimed, reads the
// track list and sorts it (BM_QueryAfterChange measures that case).
void runQuery (benchmark::State& state, const LibraryDatabase::Query& query, BenchLibrary& lib)
{
    size_t rows = lib.db.queryTracks (query).size();

    for (auto _ : state)
    {
        // The result lives for one pass, so freeing the rows is part of the measured time.
        auto result = lib.db.queryTracks (query);
        rows = result.size();
        benchmark::DoNotOptimize (result);
    }

    state.counters["rows"] = (double)rows;
}

void BM_QueryDefaultSort (benchmark::State& state)
{
    // The first benchmark of a size builds the library here, before the timed loop starts.
    auto& lib = libraryOf ((int)state.range (0));
    runQuery (state, {}, lib);
}

void BM_QuerySearchSortedByBpm (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    LibraryDatabase::Query q;
    q.searchText = "love";
    q.sortColumn = "bpm";
    q.ascending = false;
    runQuery (state, q, lib);
}

void BM_QuerySearchSortedByArtist (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    LibraryDatabase::Query q;
    q.searchText = "night";
    q.sortColumn = "artist";
    runQuery (state, q, lib);
}

void BM_QueryPlaylistOrder (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    LibraryDatabase::Query q;
    q.playlistId = lib.playlistId;
    // This column stands for the playlist's own order and so goes together with playlistId.
    q.sortColumn = "playlist_position";
    runQuery (state, q, lib);
}

void BM_QueryPlaylistSortedByTitle (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    // Leaves the sort column at its default, so the same playlist is sorted and not returned in
    // its own order.
    LibraryDatabase::Query q;
    q.playlistId = lib.playlistId;
    runQuery (state, q, lib);
}

// The first query after a change: the track list is read again and sorted.
void BM_QueryAfterChange (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    LibraryDatabase::Query q;
    q.sortColumn = "bpm";
    q.ascending = false;
    int round = 0;

    for (auto _ : state)
    {
        // Writes to the library shared by this size. Ratings run from 0 to 5 and around again, so
        // each pass stores another value than the pass before. The write is timed together with
        // the query.
        lib.db.setRating (1, round++ % 6);
        auto result = lib.db.queryTracks (q);
        benchmark::DoNotOptimize (result);
    }
}

// The first query of a just-opened connection, as at start-up: the track list is read from
// the file (in the page cache) and sorted by title.
void BM_FirstQueryAfterOpen (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    // SQLite itself names the file behind the shared library, which stays open while a second
    // connection reads the same file.
    const auto path = juce::String (sqlite3_db_filename (lib.db.handle(), "main"));
    LibraryDatabase db;

    for (auto _ : state)
    {
        // Opening is kept out of the time; BM_OpenExistingLibrary measures that.
        state.PauseTiming();
        if (const auto error = db.openConnection (path); error.isNotEmpty())
            std::abort();
        state.ResumeTiming();
        auto result = db.queryTracks ({});
        benchmark::DoNotOptimize (result);
    }
}

// A search after an import batch of 50 new tracks has committed.
void BM_QueryAfterImportBatch (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    LibraryDatabase::Query q;
    q.searchText = "love";
    q.sortColumn = "artist";
    // Has the track list read once before the first batch, so the first timed query also follows a
    // change and not a cold start.
    lib.db.queryTracks (q);
    int batch = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        {
            // The inner block ends the transaction before the clock starts again, so only the
            // search is timed.
            LibraryDatabase::Transaction t (lib.db.handle());
            for (int i = 0; i < 50; ++i)
            {
                // Batch and index make the path new, as in /bench/new/3-17.mp3, so each pass adds
                // 50 tracks to the shared library.
                const auto id = lib.db.insertOrFindTrack ("/bench/new/" + juce::String (batch) + "-" +
                                                          juce::String (i) + ".mp3");
                // Each new title contains the search word, so the result grows by 50 rows with
                // each pass.
                lib.db.updateTrackMetadata (id, "Love " + juce::String (i), "New Artist", "", "House", "",
                                            "");
            }
            t.commit();
        }
        ++batch;
        state.ResumeTiming();
        auto result = lib.db.queryTracks (q);
        benchmark::DoNotOptimize (result);
    }
}

// Every sort column in both directions, each with a search, repeated.
void BM_QueryEverySortWithSearch (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    std::vector<LibraryDatabase::Query> queries;
    for (const auto& column : LibraryDatabase::sortColumns())
        for (bool ascending : { true, false })
        {
            LibraryDatabase::Query q;
            q.sortColumn = column;
            q.ascending = ascending;
            q.searchText = "summer";
            queries.push_back (q);
            // Runs each query once untimed, so the loop below measures repeats.
            lib.db.queryTracks (q);
        }

    double slowestMs = 0.0;
    // One pass runs the whole list, so the reported time is the sum over all queries, while
    // slowest_ms is the longest single query of any pass.
    for (auto _ : state)
        for (const auto& q : queries)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            auto result = lib.db.queryTracks (q);
            benchmark::DoNotOptimize (result);
            slowestMs = std::max (slowestMs, juce::Time::getMillisecondCounterHiRes() - start);
        }

    state.counters["slowest_ms"] = slowestMs;
    state.counters["queries"] = (double)queries.size();
}

// The same search and sort as above, stepped through by the engine without reading columns:
// the part of the cost that lies in SQLite rather than in building the rows.
void BM_EngineOnlySearchSortedByBpm (benchmark::State& state)
{
    auto& lib = libraryOf ((int)state.range (0));
    // The left join keeps tracks without a beat grid, and COALESCE supplies values for them. The
    // single parameter ?1 serves all five LIKE tests, so one binding is enough.
    const juce::String sql (
        "SELECT tracks.id, file_path, title, artist, duration, bpm, file_format, bitrate_kbps, play_count, "
        "missing, "
        "key, genre, rating, date_added, COALESCE(bg.confidence, -1), COALESCE(bg.locked, 0), tracks.color, "
        "album, "
        "comment, tracks.power_score, COALESCE(bg.downbeat_confidence, -1) FROM tracks LEFT JOIN beatgrids "
        "bg ON "
        "bg.track_id = tracks.id WHERE (title LIKE ?1 OR artist LIKE ?1 OR album LIKE ?1 OR genre LIKE ?1 OR "
        "file_path LIKE ?1) ORDER BY \"bpm\" DESC, title COLLATE NOCASE ASC;");

    for (auto _ : state)
    {
        // Prepared anew in each pass, so compiling the SQL counts towards the time.
        LibraryDatabase::Statement st (lib.db.handle(), sql);
        // The leading wildcard rules out an index for the match, so SQLite tests each track. A
        // path holds five drawn words out of 20, so about 23 percent of the generated tracks
        // match.
        st.bindText (1, "%love%");
        int rows = 0;

        while (st.step())
            ++rows;

        benchmark::DoNotOptimize (rows);
    }
}

void BM_InsertTracksInBatches (benchmark::State& state)
{
    int round = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto file = benchFolder().getChildFile ("insert-" + juce::String (round++) + ".db");
        // Held by pointer so that it can be closed further down, with the clock stopped and before
        // its file is deleted.
        auto db = std::make_unique<LibraryDatabase>();
        openOrDie (*db, file);
        // Seeded anew in each pass, so that all passes insert the same tracks.
        juce::Random r (7);
        state.ResumeTiming();

        insertTracks (*db, insertTrackCount, 0, r);

        state.PauseTiming();
        db.reset();
        file.deleteFile();
        state.ResumeTiming();
    }

    // Makes the report show tracks per second.
    state.SetItemsProcessed (state.iterations() * insertTrackCount);
}

// range(0) tracks, range(1) = 1 stores a waveform-sized blob per track.
void BM_OpenExistingLibrary (benchmark::State& state)
{
    const auto trackCount = (int)state.range (0);
    const bool withBlobs = state.range (1) != 0;
    const auto file = benchFolder().getChildFile ("open-" + juce::String (trackCount) +
                                                  (withBlobs ? "-blobs" : "") + ".db");
    {
        // The block closes this connection before the timed loop opens the file. The benchmark
        // library may call the function several times, and each call fills the file again.
        LibraryDatabase db;
        openOrDie (db, file);
        juce::Random r (3);
        insertTracks (db, trackCount, 0, r);

        if (withBlobs)
        {
            juce::MemoryBlock blob (waveformBlobBytes);
            r.fillBitsRandomly (blob.getData(), blob.getSize());
            LibraryDatabase::Transaction t (db.handle());
            // Stores the same blob once per track with a single statement; SELECT supplies the
            // ids.
            LibraryDatabase::Statement st (
                db.handle(), "INSERT INTO analysis_cache (track_id, version, data) SELECT id, 1, ?1 "
                             "FROM tracks;");
            st.bindBlob (1, blob.getData(), blob.getSize());
            st.run();
            t.commit();
        }
    }

    for (auto _ : state)
    {
        // Constructed and destroyed in each pass, so closing is timed along with opening.
        LibraryDatabase db;
        openOrDie (db, file);
    }

    state.counters["MB"] = (double)file.getSize() / (1024.0 * 1024.0);
    // Both the library and the safety copy that opening makes are removed, so the next call starts
    // from an empty file.
    file.deleteFile();
    LibraryDatabase::safetyCopyFile (file).deleteFile();
}
} // namespace

BENCHMARK (BM_QueryDefaultSort)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_QuerySearchSortedByBpm)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_QuerySearchSortedByArtist)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_QueryPlaylistOrder)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_QueryPlaylistSortedByTitle)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_QueryAfterChange)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FirstQueryAfterOpen)->Arg (100000)->Unit (benchmark::kMillisecond);
// The fixed count bounds the growth of the shared library: 20 passes of 50 add 1,000 tracks, which
// the two benchmarks after it at this size also query.
BENCHMARK (BM_QueryAfterImportBatch)->Arg (100000)->Iterations (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_QueryEverySortWithSearch)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineOnlySearchSortedByBpm)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_InsertTracksInBatches)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenExistingLibrary)
    ->Args ({ 10000, 0 })
    ->Args ({ 100000, 0 })
    ->Args ({ 2000, 1 })
    ->Unit (benchmark::kMillisecond);
