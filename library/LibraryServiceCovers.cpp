/*
 * Hands stored cover thumbnails to the message thread and fills in missing ones in the background.
 * The backlog is a chain of tasks: each lists a batch of tracks without a cover, extracts them one
 * by one, moves a position past each handled track and queues the next step. It gives way to
 * urgent tasks between two tracks, and an atomic flag keeps a second chain from starting.
 */
#include "library/LibraryService.h"

#include "imaging/SafeImageDecoders.h"
#include "library/covers/CoverArtReader.h"

namespace
{
// The empty entry that extractCover writes before parsing has 0 bytes, so it is not decoded and
// the image stays null.
constexpr size_t minThumbnailBytes = 5;
}

void LibraryService::getCoverThumbnail (juce::int64 trackId,
                                        std::function<void (const juce::Image&)> callback)
{
    if (callback == nullptr)
        return;

    enqueueTask (
        [this, trackId, callback = std::move (callback)]
        {
            juce::Image image;
            if (database().isOpen() && trackId >= 1)
            {
                try
                {
                    const auto bytes = database().getCoverThumbnail (trackId);
                    if (bytes.getSize() >= minThumbnailBytes)
                        image = SafeImageDecoders::decodeJpeg (bytes.getData(), bytes.getSize());
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: Cover laden fehlgeschlagen: " +
                                              juce::String::fromUTF8 (e.what()));
                }
            }
            // Runs for a closed library, a bad id or a failed read as well, then with a null
            // image, so the caller gets an answer.
            juce::MessageManager::callAsync ([callback, image] { callback (image); });
        },
        true);
}

void LibraryService::startCoverBacklog()
{
    KELVO_ASSERT_LIBRARY_THREAD
    // Also a running chain goes back to the newest track: tracks added since it began lie before
    // its position.
    coverBacklogPosition.reset();
    // The order matters: the flag is taken only when work is allowed, otherwise it would stay set
    // with no chain to clear it. If it was set already, the running chain just picks up the reset
    // position.
    if (backgroundWorkAllowed.load (std::memory_order_relaxed) &&
        !coverBacklogRunning.exchange (true, std::memory_order_relaxed))
        enqueueCoverBacklogStep();
}

void LibraryService::enqueueCoverBacklogStep()
{
    enqueueTask ([this] { runCoverBacklogStep(); }, false);
}

void LibraryService::runCoverBacklogStep()
{
    if (!backgroundWorkAllowed.load (std::memory_order_relaxed))
    {
        coverBacklogRunning.store (false, std::memory_order_relaxed);
        return;
    }

    std::vector<LibraryDatabase::CoverBacklogEntry> batch;
    try
    {
        if (database().isOpen())
            batch = database().listTracksWithoutCoverAfter (coverBatchSize, coverBacklogPosition);
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("LibraryService: Cover-Backlog fehlgeschlagen: " +
                                  juce::String::fromUTF8 (e.what()));
    }

    bool finished = true, changed = false;
    for (const auto& entry : batch)
    {
        if (hasUrgentTasks() || threadShouldExit() || !backgroundWorkAllowed.load (std::memory_order_relaxed))
        {
            finished = false;
            break;
        }
        // The call stands left of the ||, since after the first success the short circuit would
        // skip it for the remaining tracks.
        changed = extractCover (entry.trackId, entry.path) || changed;
        // Moves on even when no picture was found. After a break it still names the last handled
        // track, so the next step lists the rest again.
        coverBacklogPosition = LibraryDatabase::CoverBacklogPosition{ entry.dateAdded, entry.trackId };
    }

    if (changed)
        notifyLibraryChanged();

    // A batch that is not full marks the end of the list; a failed query leaves it empty and ends
    // the chain too. When work was disallowed mid-batch, one more step is queued, which clears the
    // flag at its start.
    if ((finished && batch.size() < (size_t)coverBatchSize) || threadShouldExit())
        coverBacklogRunning.store (false, std::memory_order_relaxed);
    else
        enqueueCoverBacklogStep();
}

bool LibraryService::extractCover (juce::int64 trackId, const juce::String& path)
{
    if (trackId <= 0 || !database().isOpen())
        return false;

    try
    {
        if (database().hasCover (trackId))
            return false;

        // The empty row goes in before the file is parsed: a picture that brings the program down
        // is then never looked at again.
        database().setCoverThumbnail (trackId, {});

        const juce::File file (path);
        const auto cover =
            coverReader != nullptr ? coverReader (file) : CoverArtReader::readEmbeddedCover (file);
        const auto jpeg = CoverArtReader::makeThumbnailJpeg (cover);
        if (jpeg.isEmpty())
            return false;
        database().setCoverThumbnail (trackId, jpeg);
        return true;
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("LibraryService: Cover-Extraktion fehlgeschlagen: " +
                                  juce::String::fromUTF8 (e.what()));
        return false;
    }
}
