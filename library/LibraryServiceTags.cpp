#include "library/LibraryService.h"

void LibraryService::readTrackTags (const juce::String& path,
                                    std::function<void (std::optional<TagEdit>)> callback)
{
    if (callback == nullptr)
        return;
    enqueueTask (
        [path, callback = std::move (callback)]
        {
            auto tags = TagWriter::readTags (juce::File (path));
            juce::MessageManager::callAsync ([callback, tags = std::move (tags)] { callback (tags); });
        },
        true);
}

void LibraryService::updateTrackMetadata (juce::int64 trackId, const juce::String& path, const TagEdit& edit,
                                          std::function<void (TagWriter::Outcome)> done)
{
    if (trackId <= 0)
        return;

    enqueueTask (
        [this, trackId, path, edit, done = std::move (done)]
        {
            // The row follows the file: a file left as it was keeps the row as it was.
            const auto outcome = TagWriter::writeTags (juce::File (path), edit);
            if (outcome != TagWriter::Outcome::saved)
                juce::Logger::writeToLog ("TagWriter: Datei-Tags konnten nicht geschrieben werden: " + path);
            else if (database().isOpen() && !edit.isEmpty())
            {
                database().updateTrackMetadata (trackId, edit);
                notifyLibraryChanged();
            }
            if (done != nullptr)
                juce::MessageManager::callAsync ([done, outcome] { done (outcome); });
        },
        false);
}
