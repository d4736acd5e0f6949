/*
 * Runs LibraryService on a database file and watches how it works through tracks whose covers have
 * not been read yet. Each test fills the database first, sets its own cover reader before starting
 * the service, and lets that reader note what the database held at the moment of each read. Those
 * notes show the order of work: a deck load gets in ahead of waiting covers, and a track is marked
 * as looked at before its file is decoded. Reads come in on the library thread, while the test
 * runs the message loop and polls.
 */
#include "library/tests/LibraryServiceTestSupport.h"
#include "testing/TestAudioFiles.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace librarytest;

namespace
{
// Answers at once without opening the file, so the tests do not wait for a real analysis.
AnalysisEngine::Result quickAnalysis (juce::AudioFormatManager&, const juce::File&,
                                      const AnalysisEngine::CancelCallback&,
                                      const AnalysisEngine::ProgressCallback&)
{
    AnalysisEngine::Result r;
    r.ok = true;
    r.bpm = 120.0;
    r.confidence = 0.8;
    return r;
}

juce::File writeWav (const juce::File& file)
{
    // 4410 frames at 44100 Hz are 0.1 s of silence.
    juce::AudioBuffer<float> buffer (2, 4410);
    buffer.clear();
    return kelvotest::writeWav (file, buffer, 44100.0);
}

juce::String quoted (const juce::File& file)
{
    // Doubles single quotes for SQL, so it's.mp3 becomes 'it''s.mp3'; otherwise the path would end
    // the literal early.
    return "'" + file.getFullPathName().replace ("'", "''") + "'";
}

// Tracks whose files the test's cover reader answers for; nothing is read from disk.
void addTracks (const juce::File& dbFile, const juce::Array<juce::File>& files)
{
    LibraryDatabase db;
    ASSERT_EQ (db.open (dbFile), juce::String());
    for (const auto& f : files)
        ASSERT_GT (db.insertOrFindTrack (f.getFullPathName()), 0);
}

// Cover reads seen by a test reader, in order, with what the database held at each read.
struct Reads
{
    // Needed because the reader adds entries on the library thread while the test thread polls
    // get().
    std::mutex mutex;
    std::vector<std::pair<juce::File, juce::String>> seen;

    size_t add (const juce::File& file, const juce::String& state)
    {
        std::lock_guard<std::mutex> guard (mutex);
        seen.emplace_back (file, state);
        // The count includes the new entry, so the first read gets 1; the deck load test uses this
        // to hold only that read.
        return seen.size();
    }

    std::vector<std::pair<juce::File, juce::String>> get()
    {
        // Hands out a copy made under the lock, so callers can loop over it while further reads
        // arrive.
        std::lock_guard<std::mutex> guard (mutex);
        return seen;
    }
};

bool startAndWait (LibraryService& service, const juce::File& dbFile)
{
    bool opened = false;
    // An error leaves opened false, so a failed start shows up as a wait that runs out.
    service.start (dbFile, [&] (const juce::String& error) { opened = error.isEmpty(); });
    return kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs);
}
} // namespace

TEST (LibraryCoverBacklog, ADeckLoadIsServedBeforeTheRestOfALongBacklog)
{
    constexpr int backlogTracks = 3 * LibraryService::coverBatchSize;
    const auto dbFile = newDatabaseFile();
    const auto folder = dbFile.getParentDirectory();
    juce::Array<juce::File> covers;
    for (int i = 0; i < backlogTracks; ++i)
        covers.add (folder.getChildFile ("cover-" + juce::String (i) + ".mp3"));
    addTracks (dbFile, covers);
    const auto loaded = writeWav (folder.getChildFile ("loaded.wav"));

    AudioEngine engine (nullptr);
    LibraryService service (engine, quickAnalysis);
    RawDb raw (dbFile);
    Reads reads;
    juce::WaitableEvent firstReadEntered, releaseFirstRead;

    // Each read notes whether the load has already put its row in; the first read holds the
    // library thread inside the backlog until the load has been requested.
    service.setCoverReader (
        [&] (const juce::File& file)
        {
            // The loaded file's own cover read is left out, which keeps the expected number of
            // reads at backlogTracks.
            if (file == loaded)
                return juce::Image();
            const auto loadRan =
                raw.value ("SELECT COUNT(*) FROM tracks WHERE file_path = " + quoted (loaded) + ";");
            if (reads.add (file, loadRan) == 1)
            {
                firstReadEntered.signal();
                // The wait is limited, so a test that fails early does not hang the library thread
                // for good.
                releaseFirstRead.wait (waitMs);
            }
            return juce::Image();
        });

    service.start (dbFile, {});
    ASSERT_TRUE (firstReadEntered.wait (waitMs));
    // Requested while the first read is still held, so the load is certain to be waiting before a
    // second read can begin.
    service.loadIntoDeck (0, loaded, 0);
    releaseFirstRead.signal();

    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            auto t = engine.getDeck (0).getCurrentTrack();
            return t != nullptr && t->file == loaded;
        },
        waitMs));
    // The last read is counted before the service has finished with it, so the count alone would
    // end the wait too early.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return reads.get().size() == (size_t)backlogTracks && !service.isCoverBacklogRunning(); },
        waitMs));

    // Only the read under way when the load came waited; every later one saw the load done.
    const auto seen = reads.get();
    EXPECT_EQ (seen.front().second, "0");
    EXPECT_EQ (std::count_if (seen.begin() + 1, seen.end(), [] (const auto& r) { return r.second != "1"; }),
               0);
    // Finding no image still leaves a row per track; the extra one belongs to the loaded file.
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM covers;"), backlogTracks + 1);
}

TEST (LibraryCoverBacklog, TheCoversRowIsStoredBeforeDecodingSoACrashingFileIsNotReadAgain)
{
    const auto dbFile = newDatabaseFile();
    const auto folder = dbFile.getParentDirectory();
    const auto poison = folder.getChildFile ("poison.mp3"), fine = folder.getChildFile ("fine.mp3"),
               later = folder.getChildFile ("later.mp3");
    addTracks (dbFile, { poison, fine });

    RawDb raw (dbFile);
    // The covers row of a file as it is on disk: count and thumbnail length (-1 for NULL).
    auto rowOf = [&] (const juce::File& file)
    {
        // No row gives "0|-1" and a row without a thumbnail "1|-1", so the count tells apart what
        // the length alone cannot.
        return raw.value ("SELECT COUNT(*), COALESCE(MAX(LENGTH(c.thumbnail)), -1) FROM covers c "
                          "JOIN tracks t ON t.id = c.track_id WHERE t.file_path = " +
                          quoted (file) + ";");
    };

    {
        // This scope ends the first service, so the one created further down behaves like the next
        // program start.
        LogLines log;
        AudioEngine engine (nullptr);
        LibraryService service (engine, quickAnalysis);
        Reads reads;
        service.setCoverReader (
            [&] (const juce::File& file)
            {
                reads.add (file, rowOf (file));
                if (file == poison)
                    throw std::runtime_error ("decoder died"); // where a crash in the decoder would hit
                return juce::Image (juce::Image::RGB, 4, 4, true);
            });
        ASSERT_TRUE (startAndWait (service, dbFile));
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] { return reads.get().size() == 2 && !service.isCoverBacklogRunning(); }, waitMs));

        for (const auto& [file, rowAtRead] : reads.get())
        {
            SCOPED_TRACE (file.getFileName());
            EXPECT_EQ (rowAtRead, "1|-1"); // marked as looked at, committed, before decoding
        }
        // The error is caught and logged once, and the other track is still read.
        EXPECT_EQ (log.count ("LibraryService: Cover-Extraktion fehlgeschlagen: decoder died"), 1);
    }
    EXPECT_EQ (rowOf (poison), "1|-1");
    // Takes the number behind the bar, the thumbnail's length in bytes.
    EXPECT_GT (rowOf (fine).fromFirstOccurrenceOf ("|", false, false).getIntValue(), 0);

    // The next start reads only the new track.
    addTracks (dbFile, { later });
    AudioEngine engine (nullptr);
    LibraryService service (engine, quickAnalysis);
    Reads reads;
    service.setCoverReader (
        [&] (const juce::File& file)
        {
            reads.add (file, {});
            return juce::Image();
        });
    ASSERT_TRUE (startAndWait (service, dbFile));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return reads.get().size() == 1 && !service.isCoverBacklogRunning(); }, waitMs));
    // Lets remaining work finish before counting, so a late second read of an old track would
    // still be noticed.
    ASSERT_TRUE (drain (service));
    const auto seen = reads.get();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen.front().first, later);
}
