#include "library/tests/LibraryServiceTestSupport.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace librarytest;

namespace
{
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
    juce::AudioBuffer<float> buffer (2, 4410);
    buffer.clear();
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

juce::String quoted (const juce::File& file)
{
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
    std::mutex mutex;
    std::vector<std::pair<juce::File, juce::String>> seen;

    size_t add (const juce::File& file, const juce::String& state)
    {
        std::lock_guard<std::mutex> guard (mutex);
        seen.emplace_back (file, state);
        return seen.size();
    }

    std::vector<std::pair<juce::File, juce::String>> get()
    {
        std::lock_guard<std::mutex> guard (mutex);
        return seen;
    }
};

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
            if (file == loaded)
                return juce::Image();
            const auto loadRan =
                raw.value ("SELECT COUNT(*) FROM tracks WHERE file_path = " + quoted (loaded) + ";");
            if (reads.add (file, loadRan) == 1)
            {
                firstReadEntered.signal();
                releaseFirstRead.wait (waitMs);
            }
            return juce::Image();
        });

    service.start (dbFile, {});
    ASSERT_TRUE (firstReadEntered.wait (waitMs));
    service.loadIntoDeck (0, loaded, 0);
    releaseFirstRead.signal();

    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            auto t = engine.getDeck (0).getCurrentTrack();
            return t != nullptr && t->file == loaded;
        },
        waitMs));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return reads.get().size() == (size_t)backlogTracks && !service.isCoverBacklogRunning(); },
        waitMs));

    // Only the read under way when the load came waited; every later one saw the load done.
    const auto seen = reads.get();
    EXPECT_EQ (seen.front().second, "0");
    EXPECT_EQ (std::count_if (seen.begin() + 1, seen.end(), [] (const auto& r) { return r.second != "1"; }),
               0);
    EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM covers;"), backlogTracks + 1);
}
