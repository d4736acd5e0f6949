#include "library/LibraryService.h"

#include "library/tags/TagCopy.h"

namespace
{
constexpr const char* tagSaveFolderListName = "tag-save-folders.txt";
} // namespace

void LibraryService::readTrackTags (const juce::String& path,
                                    std::function<void (std::optional<TagEdit>, int)> callback)
{
    if (callback == nullptr)
        return;
    enqueueTask (
        [path, callback = std::move (callback)]
        {
            const juce::File file (path);
            auto tags = TagWriter::readTags (file);
            const int otherNames = TagWriter::otherNames (file);
            juce::MessageManager::callAsync ([callback, tags = std::move (tags), otherNames]
                                             { callback (tags, otherNames); });
        },
        true);
}

void LibraryService::updateTrackMetadata (juce::int64 trackId, const juce::String& path, const TagEdit& edit,
                                          std::function<void (TagWriter::Outcome)> done,
                                          TagWriter::Links links)
{
    if (trackId <= 0)
        return;

    enqueueTask (
        [this, trackId, path, edit, done = std::move (done), links]
        {
            const juce::File file (path);
            if (!edit.isEmpty())
                noteTagSaveFolder (TagWriter::copyFolderOf (file));
            // The row follows the file: a file left as it was keeps the row as it was.
            const auto outcome = TagWriter::writeTags (file, edit, links);
            if (outcome != TagWriter::Outcome::saved)
                juce::Logger::writeToLog ("TagWriter: Datei-Tags konnten nicht geschrieben werden: " + path +
                                          " (" + TagWriter::describe (outcome) + ")");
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

void LibraryService::noteTagSaveFolder (const juce::File& folder)
{
    KELVO_ASSERT_LIBRARY_THREAD
    const auto path = folder.getFullPathName();
    // Without a data folder (before the start) nothing is noted; the next scan still cleans up.
    if (tagSaveFolderList == juce::File() || !tagSaveFoldersNoted.insert (path).second)
        return;
    // Before the save: the line must be there if the save is cut off.
    tagSaveFolderList.appendText (path + "\n", false, false, "\n");
}

void LibraryService::removeLeftoverTagCopies (const juce::File& databaseFile)
{
    KELVO_ASSERT_LIBRARY_THREAD
    tagSaveFolderList = databaseFile.getSiblingFile (tagSaveFolderListName);
    juce::StringArray folders;
    folders.addLines (tagSaveFolderList.loadFileAsString());
    folders.removeEmptyStrings();
    folders.removeDuplicates (false);
    for (const auto& folder : folders)
        if (juce::File::isAbsolutePath (folder))
            TagCopy::removeLeftoversIn (juce::File (folder));
    tagSaveFolderList.deleteFile();
}
