// The cover backlog's database work over a whole library of 10,000 and 100,000 tracks without
// covers: each batch of 8 asks for the next tracks without a covers row, and each track is checked
// and recorded as looked at (no picture), as the library thread's step does. Two ways to ask:
// from the newest track every time, which walks past every track already done, and continued
// after the last track looked at. Reported per track of the whole backlog, with the processor
// time of the first 60 s (the backlog's thread is the benchmark's thread).

#include "library/db/LibraryDatabase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

namespace
{
constexpr int batchSize = 8;
constexpr double firstSeconds = 60.0;

juce::File benchFolder()
{
    static const auto folder = []
    {
        auto f =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("kelvo-cover-backlog-bench-" + juce::String (juce::Time::currentTimeMillis()));
        f.createDirectory();
        return f;
    }();
    return folder;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// One library per size, made once; tracks are added a second apart, several to a second.
LibraryDatabase& library (int tracks)
{
    static std::map<int, std::unique_ptr<LibraryDatabase>> libraries;
    auto& db = libraries[tracks];
    if (db == nullptr)
    {
        db = std::make_unique<LibraryDatabase>();
        const auto file = benchFolder().getChildFile ("library-" + juce::String (tracks) + ".db");
        if (const auto error = db->open (file); error.isNotEmpty())
        {
            std::fprintf (stderr, "cannot open the library: %s\n", error.toRawUTF8());
            std::abort();
        }
        LibraryDatabase::Transaction t (db->handle());
        for (int i = 0; i < tracks; ++i)
            db->insertOrFindTrack ("/home/dj/Music/track " + juce::String (i) + ".mp3");
        db->exec ("UPDATE tracks SET date_added = 1700000000000 + (id / 3) * 1000;");
        t.commit();
    }
    return *db;
}

// Returns the tracks looked at; stops after a batch of fewer than 8.
int runBacklog (LibraryDatabase& db, bool continued, double& firstMinuteSeconds)
{
    const auto start = threadSeconds();
    firstMinuteSeconds = -1.0;
    std::optional<LibraryDatabase::CoverBacklogPosition> position;
    int done = 0;
    for (;;)
    {
        std::vector<LibraryDatabase::CoverBacklogEntry> batch;
        if (continued)
            batch = db.listTracksWithoutCoverAfter (batchSize, position);
        else
            for (auto& [id, path] : db.listTracksWithoutCover (batchSize))
                batch.push_back ({ id, path, 0 });
        for (const auto& entry : batch)
        {
            if (!db.hasCover (entry.trackId))
                db.setCoverThumbnail (entry.trackId, {});
            position = LibraryDatabase::CoverBacklogPosition{ entry.dateAdded, entry.trackId };
            ++done;
        }
        if (firstMinuteSeconds < 0.0 && threadSeconds() - start >= firstSeconds)
            firstMinuteSeconds = firstSeconds;
        if ((int)batch.size() < batchSize)
            break;
    }
    if (firstMinuteSeconds < 0.0)
        firstMinuteSeconds = threadSeconds() - start;
    return done;
}

// Arguments: tracks, and 1 to continue after the last track (0: from the newest every time).
void coverBacklog (benchmark::State& state)
{
    auto& db = library ((int)state.range (0));
    const bool continued = state.range (1) != 0;
    int tracks = 0;
    double firstMinute = 0.0, seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        db.exec ("DELETE FROM covers;");
        state.ResumeTiming();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        tracks = runBacklog (db, continued, firstMinute);
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    if (tracks != state.range (0))
        state.SkipWithError ("the backlog did not look at every track");
    state.counters["us_per_track"] =
        seconds * 1e6 / std::max (1.0, (double)tracks * (double)state.iterations());
    state.counters["cpu_s_first_60s"] = firstMinute;
}
} // namespace

BENCHMARK (coverBacklog)
    ->ArgsProduct ({ { 10000, 100000 }, { 0, 1 } })
    ->ArgNames ({ "tracks", "continued" })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
