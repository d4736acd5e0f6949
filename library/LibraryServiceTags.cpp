#include "library/LibraryService.h"

#include "core/DescriptorIo.h"
#include "library/tags/TagCopy.h"

#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace
{
constexpr const char* tagSaveFolderListName = "tag-save-folders.txt";
// A line of that list that names a copy rather than a folder.
constexpr const char* copyLinePrefix = "copy\t";
// A line that notes an edit about to be saved into a file, before its row is written.
constexpr const char* editLinePrefix = "edit\t";
// A line that notes that the edit of that name is settled (saved with its row, or not saved).
constexpr const char* doneLinePrefix = "done\t";

juce::String editLine (const juce::String& name, juce::int64 trackId, const juce::String& path,
                       const TagEdit& edit)
{
    auto* note = new juce::DynamicObject();
    note->setProperty ("name", name);
    note->setProperty ("track", trackId);
    note->setProperty ("path", path);
    for (const auto& field : tagFields)
        if (const auto& value = edit.*field.value)
            note->setProperty (field.column, *value);
    return editLinePrefix + juce::JSON::toString (juce::var (note), true) + "\n";
}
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
            // A library that is only read takes no edit, and so the file takes none either.
            if (database().isOpen() && database().isReadOnly())
            {
                const auto outcome = madeByNewerVersion ? TagWriter::Outcome::libraryOfNewerVersion
                                                        : TagWriter::Outcome::libraryReadOnly;
                juce::Logger::writeToLog ("TagWriter: Datei-Tags nicht geschrieben, Bibliothek nur lesbar: " +
                                          path);
                if (done != nullptr)
                    juce::MessageManager::callAsync ([done, outcome] { done (outcome); });
                return;
            }
            if (!edit.isEmpty())
                noteTagSaveFolder (TagWriter::copyFolderOf (file));
            // Before the file is replaced: a stop between the file and the row is settled at the
            // next start from this note, unless a later line says the edit got through or not.
            const bool noted = database().isOpen() && !edit.isEmpty();
            const auto name = juce::Uuid().toString();
            if (noted)
                noteTagSaveLine (editLine (name, trackId, path, edit));
            // The row follows the file: a file left as it was keeps the row as it was.
            const auto outcome = TagWriter::writeTags (
                file, edit, links, [this] (const juce::File& copy) { noteTagSaveCopy (copy); });
            if (outcome != TagWriter::Outcome::saved)
                juce::Logger::writeToLog ("TagWriter: Datei-Tags konnten nicht geschrieben werden: " + path +
                                          " (" + TagWriter::describe (outcome) + ")");
            else if (database().isOpen() && !edit.isEmpty())
            {
                database().updateTrackMetadata (trackId, edit);
                notifyLibraryChanged();
            }
            if (noted)
                noteTagSaveLine (doneLinePrefix + name + "\n");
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

void LibraryService::noteTagSaveCopy (const juce::File& copy)
{
    // On the disk before the copy loses its marker: from then on only this line tells it.
    noteTagSaveLine (copyLinePrefix + copy.getFullPathName() + "\n");
}

void LibraryService::noteTagSaveLine (const juce::String& text)
{
    KELVO_ASSERT_LIBRARY_THREAD
    if (tagSaveFolderList == juce::File())
        return;
    const auto line = text.toStdString();
    const int fd = ::open (tagSaveFolderList.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (kelvo::writeAll (fd, line.data(), line.size()) == 0)
        ::fsync (fd);
    ::close (fd);
}

void LibraryService::removeLeftoverTagCopies (const juce::File& databaseFile)
{
    KELVO_ASSERT_LIBRARY_THREAD
    tagSaveFolderList = databaseFile.getSiblingFile (tagSaveFolderListName);
    juce::StringArray folders;
    folders.addLines (tagSaveFolderList.loadFileAsString());
    folders.removeEmptyStrings();
    folders.removeDuplicates (false);
    std::set<juce::String> done;
    for (const auto& line : folders)
        if (line.startsWith (doneLinePrefix))
            done.insert (line.substring ((int)std::strlen (doneLinePrefix)));
    bool settled = true;
    for (const auto& line : folders)
    {
        if (line.startsWith (doneLinePrefix))
            continue;
        if (line.startsWith (editLinePrefix))
        {
            // Only an edit that no later line settled was cut off between its file and its row.
            const auto note = juce::JSON::parse (line.substring ((int)std::strlen (editLinePrefix)));
            if (done.count (note["name"].toString()) == 0)
                settled = settlePendingEdit (note) && settled;
            continue;
        }
        if (juce::File::isAbsolutePath (line))
            TagCopy::removeLeftoversIn (juce::File (line));
        // A copy a save was cutting off or putting in place when it stopped: its marker is gone.
        else if (line.startsWith (copyLinePrefix))
            TagCopy::removeNotedCopy (juce::File (line.substring ((int)std::strlen (copyLinePrefix))));
    }
    // A library that could not take a pending edit now keeps the list for the next start.
    if (settled)
        tagSaveFolderList.deleteFile();
}

bool LibraryService::settlePendingEdit (const juce::var& note)
{
    KELVO_ASSERT_LIBRARY_THREAD
    const auto trackId = (juce::int64)note["track"];
    const auto path = note["path"].toString();
    if (trackId <= 0 || path.isEmpty())
        return true;
    if (!database().isOpen() || database().isReadOnly())
        return false;
    TagEdit edit;
    for (const auto& field : tagFields)
        if (note.hasProperty (field.column))
            edit.*field.value = note[field.column].toString();
    // The row takes the edit only when the file holds it: the save got through before the stop.
    const auto inFile = TagWriter::readTags (juce::File (path));
    if (!inFile || edit.isEmpty() || database().getTrackPath (trackId) != path)
        return true;
    for (const auto& field : tagFields)
        if (const auto& value = edit.*field.value; value && ((*inFile).*field.value).value_or ("") != *value)
            return true;
    database().updateTrackMetadata (trackId, edit);
    juce::Logger::writeToLog (
        juce::String::fromUTF8 ("LibraryService: Unterbrochene Tag-Bearbeitung in die Bibliothek \xc3\xbc"
                                "bernommen: ") +
        path);
    notifyLibraryChanged();
    return true;
}
