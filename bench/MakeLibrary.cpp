// Writes a library database of many tracks for the start-up measurement (library_start.sh):
//   kelvo_make_library FILE [COUNT] [--fresh]
// COUNT tracks (default 100,000) through the library's own insert, in import-sized batches. By
// default every track is settled as in a library used for years: tempo, key, genre, rating and
// a current beat grid and structure version, and its cover looked for (none found), so that no
// backlog starts. --fresh leaves them as a just-finished import leaves them: every track waits
// for its analysis and its cover. The files need not exist. An existing FILE is replaced.

#include "core/AnalysisResult.h"
#include "core/AnalysisStructures.h"
#include "library/db/LibraryDatabase.h"

#include <sqlite3.h>

#include <cstdio>

namespace
{
constexpr int defaultTrackCount = 100'000;
constexpr int batchSize = 500;
constexpr juce::int64 firstDateAdded = 1'600'000'000'000; // milliseconds, a track a minute from there

const char* const words[] = { "love",   "night", "deep", "house", "summer", "dark",  "sun",
                              "fire",   "dream", "city", "heart", "bass",   "light", "soul",
                              "vision", "rain",  "gold", "wild",  "echo",   "storm" };
const char* const genres[] = { "House", "Techno", "Deep House", "Trance", "Drum & Bass", "Disco", "Pop", "" };
const char* const keys[] = { "C",  "C#",  "D",  "Eb",  "E",  "F",  "F#",  "G",  "Ab",  "A",  "Bb",  "B",
                             "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" };

template <size_t n>
const char* pick (const char* const (&list)[n], juce::Random& r)
{
    return list[r.nextInt ((int)n)];
}

void run (sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec (db, sql, nullptr, nullptr, &error) != SQLITE_OK)
    {
        std::fprintf (stderr, "%s: %s\n", sql, error != nullptr ? error : "?");
        std::exit (1);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: kelvo_make_library FILE [COUNT] [--fresh]\n");
        return 2;
    }
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    int count = defaultTrackCount;
    bool fresh = false;
    for (int i = 2; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--fresh")
            fresh = true;
        else
            count = juce::jmax (1, juce::String (argv[i]).getIntValue());
    }

    file.deleteFile();
    LibraryDatabase::safetyCopyFile (file).deleteFile();
    LibraryDatabase db;
    if (const auto error = db.open (file); error.isNotEmpty())
    {
        std::fprintf (stderr, "cannot open %s: %s\n", file.getFullPathName().toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    juce::Random r (42);
    for (int start = 0; start < count; start += batchSize)
    {
        LibraryDatabase::Transaction batch (db.handle());
        for (int i = start; i < juce::jmin (count, start + batchSize); ++i)
        {
            const auto artist = juce::String (pick (words, r)) + " " + pick (words, r);
            const auto title =
                juce::String (pick (words, r)) + " " + pick (words, r) + " " + juce::String (i);
            const auto path = "/home/dj/Music/" + artist + "/" + pick (words, r) + "/" + title + ".mp3";
            db.insertOrFindTrack (path,
                                  [&]
                                  {
                                      LibraryDatabase::FileMetadata m;
                                      m.title = title;
                                      m.artist = artist;
                                      m.durationSeconds = 120 + r.nextInt (300);
                                      m.sampleRate = 44100;
                                      m.bitrateKbps = 320;
                                      m.format = "mp3";
                                      return m;
                                  });
        }
        batch.commit();
    }

    // One date a minute apart, oldest first, as imports over the years add them.
    run (db.handle(),
         ("UPDATE tracks SET date_added = " + juce::String (firstDateAdded) + " + 60000 * id;").toRawUTF8());

    if (!fresh)
    {
        LibraryDatabase::Transaction settle (db.handle());
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2 (db.handle(),
                            "UPDATE tracks SET bpm = ?2, key = ?3, genre = ?4, rating = ?5, "
                            "analysis_status = 1 WHERE id = ?1;",
                            -1, &st, nullptr);
        for (int id = 1; id <= count; ++id)
        {
            sqlite3_bind_int (st, 1, id);
            sqlite3_bind_double (st, 2, 100.0 + r.nextInt (700) / 10.0);
            sqlite3_bind_text (st, 3, pick (keys, r), -1, SQLITE_STATIC);
            sqlite3_bind_text (st, 4, pick (genres, r), -1, SQLITE_STATIC);
            sqlite3_bind_int (st, 5, r.nextInt (6));
            sqlite3_step (st);
            sqlite3_reset (st);
        }
        sqlite3_finalize (st);
        run (db.handle(), ("INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, "
                           "analysis_version) SELECT id, 0.1, 60.0 / bpm, 0.9, " +
                           juce::String (AnalysisResult::currentVersion) + " FROM tracks;")
                              .toRawUTF8());
        run (db.handle(), ("INSERT INTO analysis_structures (track_id, format_version) SELECT id, " +
                           juce::String (AnalysisStructures::currentFormat) + " FROM tracks;")
                              .toRawUTF8());
        run (db.handle(), "INSERT INTO covers (track_id, thumbnail) SELECT id, NULL FROM tracks;");
        settle.commit();
    }

    std::printf ("%s: %d tracks%s\n", file.getFullPathName().toRawUTF8(), db.countTracks(),
                 fresh ? ", none analysed" : "");
    return 0;
}
