// FIFOs and devices with audio names, as a stored session, a drop or a replaced file can bring
// them: nothing the library reads for a track may block on them, and none becomes a track.

#include "library/covers/CoverArtReader.h"
#include "library/tags/TagWriter.h"
#include "library/tests/ImportTestSupport.h"
#include "library/tests/LibraryServiceTestSupport.h"

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace librarytest;

namespace
{
constexpr int boundMs = 5000;

// A FIFO and two links to character devices, each with an audio file's name, beside a good file.
// While it lives it watches the FIFO: whoever opens it for reading is counted and let go at once
// (a writer comes and goes), so a fault shows as a count instead of a blocked thread.
struct SpecialFiles
{
    juce::File folder = kelvotest::freshFolder ("special files");
    juce::File fifo = folder.getChildFile ("pipe.mp3");
    juce::File zero = folder.getChildFile ("zero.flac");
    juce::File null = folder.getChildFile ("null.wav");
    juce::File good = folder.getChildFile ("good.wav");

    SpecialFiles()
    {
        EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
        EXPECT_TRUE (juce::File ("/dev/null").createSymbolicLink (null, true));
        importtest::tone (good);
        watcher = std::thread (
            [this]
            {
                constexpr int pollMs = 10;
                while (!stop.load())
                {
                    if (releaseReaders())
                        ++readersSeen;
                    std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
                }
            });
    }

    ~SpecialFiles()
    {
        stop.store (true);
        watcher.join();
    }

    juce::Array<juce::File> special() const { return { fifo, zero, null }; }

    // True when somebody had the FIFO open for reading.
    bool releaseReaders() const
    {
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close (fd);
        return true;
    }

    std::atomic<int> readersSeen{ 0 };
    std::atomic<bool> stop{ false };
    std::thread watcher;
};

// Runs fn on a thread of its own; false when it has not returned within the bound. A thread
// that blocks for good is left behind (threads are not killed), so fn captures by value.
template <typename Fn>
bool returnsWithin (Fn fn)
{
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    std::thread (
        [fn, finished]
        {
            fn();
            finished->set_value();
        })
        .detach();
    return future.wait_for (std::chrono::milliseconds (boundMs)) == std::future_status::ready;
}
} // namespace

TEST (LibrarySpecialFiles, CoverAndTagReadersRefuseThemWithoutBlocking)
{
    SpecialFiles files;
    for (const auto& file : files.special())
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        auto cover = std::make_shared<juce::Image>();
        if (returnsWithin ([file, cover] { *cover = CoverArtReader::readEmbeddedCover (file); }))
            EXPECT_TRUE (cover->isNull());
        else
            ADD_FAILURE() << "reading the cover blocked";

        auto written = std::make_shared<bool> (true);
        const auto write = [file, written]
        { *written = TagWriter::writeTags (file, "T", "A", "", "", "", ""); };
        if (returnsWithin (write))
            EXPECT_FALSE (*written);
        else
            ADD_FAILURE() << "writing tags blocked";
    }
    EXPECT_EQ (files.readersSeen.load(), 0) << "the FIFO was opened";
}

TEST (LibrarySpecialFiles, DeckLoadsAndImportsNeverAddThemAndTheLibraryThreadStaysFree)
{
    SpecialFiles files;
    std::atomic<int> analysed{ 0 };
    auto analyser = [&] (juce::AudioFormatManager&, const juce::File&, const AnalysisEngine::CancelCallback&,
                         const AnalysisEngine::ProgressCallback&)
    {
        ++analysed;
        return AnalysisEngine::Result();
    };
    std::atomic<int> coversRead{ 0 };
    AudioEngine engine (nullptr);
    auto service = std::make_unique<LibraryService> (engine, analyser);
    service->setCoverReader (
        [&] (const juce::File& file)
        {
            ++coversRead;
            return CoverArtReader::readEmbeddedCover (file);
        });
    const auto dbFile = newDatabaseFile();
    bool opened = false;
    service->start (dbFile, [&] (const juce::String&) { opened = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));

    // As a stored session restores them: one per deck, then each deck's loader answers.
    const auto special = files.special();
    for (int deck = 0; deck < special.size(); ++deck)
        service->loadIntoDeck (deck, special[deck], 0);
    const bool answered = kelvotest::runMessageLoopUntil (
        [&]
        {
            for (int deck = 0; deck < special.size(); ++deck)
                if (engine.getDeck (deck).getLoadError().isEmpty())
                    return false;
            return true;
        },
        waitMs);
    EXPECT_TRUE (answered) << "a deck got no answer for its special file";
    EXPECT_TRUE (drain (*service, true)) << "the library thread is blocked";

    // A list import of the same files with one good file among them.
    importtest::Watch watch;
    auto request = special;
    request.add (files.good);
    service->scanFiles (request, watch.progress(), watch.imported());
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return watch.ids.has_value(); }, waitMs));
    EXPECT_EQ (watch.ids->size(), 1u);
    ASSERT_TRUE (drain (*service));

    service.reset();
    LibraryDatabase db;
    ASSERT_EQ (db.open (dbFile), juce::String());
    EXPECT_EQ (db.countTracks(), 1);
    for (const auto& file : special)
        EXPECT_LE (db.findTrackIdByPath (file.getFullPathName()), 0) << file.getFileName();
    EXPECT_GT (db.findTrackIdByPath (files.good.getFullPathName()), 0);
    EXPECT_EQ (coversRead.load(), 1) << "only the good file is looked at for a cover";
    EXPECT_EQ (files.readersSeen.load(), 0) << "the FIFO was opened";
}
