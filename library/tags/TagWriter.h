#pragma once

// Reads and writes the six tags of the tag editor (title, artist, album, genre, comment, key)
// through TagLib's property maps. A write edits a copy beside the file (TagCopy) and puts it in
// the file's place only when the copy is whole, with the file's owner and mode, and only while the
// path still names the file that was copied, unchanged, so a full disk, a failed save, a move or
// another program's change meanwhile leaves every file as it was. Only the values an edit holds change; an
// ID3v2 tag keeps its version and no ID3v1 tag is added. Runs on the calling thread (the library thread).

#include "library/db/TagEdit.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace TagWriter
{
enum class Outcome
{
    saved,
    notFound,              // no regular file under the path
    unsupported,           // TagLib cannot open the file, or its format cannot hold a value
    damaged,               // the file's own sizes contradict each other, so no tag can be placed safely
    readOnly,              // the file is write-protected, or its folder cannot take the copy
    noSpace,               // the disk (or quota, or file size limit) has no room for the copy
    ownerNotKept,          // the file belongs to someone the copy cannot be given to
    moved,                 // the path names another file (or none) by the time the copy is done
    changedMeanwhile,      // another program changed the file in place while the copy was made
    linked,                // the file has further names (hard links) and Links::keep was asked for
    libraryReadOnly,       // the library is only read (its folder cannot be written): no edit is saved
    libraryOfNewerVersion, // the library is a newer version's, only read: no edit is saved
    failed                 // any other read or write error
};

// A file with further names (hard links): a save replaces only the name it was given, and the
// other names keep the old file, since writing into the one file that all names share could
// leave it half written. keep refuses such a save; split is for a caller that asked the user.
enum class Links
{
    keep,
    split
};

// The file's own values; a tag the file does not hold is absent. nullopt when TagLib cannot
// read the file.
std::optional<TagEdit> readTags (const juce::File& file);

// Called with the copy's path just before its marker is cut off (see TagCopy): from then until
// the old file is gone, a crash leaves a copy that only this note tells from a file of the
// user's, so the caller keeps it where the next start looks (LibraryService does).
using CopyNote = std::function<void (const juce::File& copy)>;

// Writes the values the edit holds; an empty value removes its tag. An empty edit writes nothing.
Outcome writeTags (const juce::File& file, const TagEdit& edit, Links links = Links::keep,
                   const CopyNote& noteCopy = {});

// How many names the file has besides this one (hard links); 0 also when it cannot be read.
int otherNames (const juce::File& file);

// The folder a save of the file puts its copy in: that of the file a symbolic link points to.
juce::File copyFolderOf (const juce::File& file);

// All six values; true only when the file was saved with every non-empty value in it.
bool writeTags (const juce::File& file, const juce::String& title, const juce::String& artist,
                const juce::String& album, const juce::String& genre, const juce::String& comment,
                const juce::String& key);

// Why a write failed, as an untranslated user text; empty for saved.
juce::String describe (Outcome outcome);

// For tests: runs on the saving thread with the copy at each step of a save (after each chunk
// copied into it, once it is edited, once its marker is cut off, and once it has taken the file's
// place) and may block there to hold the save. Set while no save runs; empty for none.
enum class Stage
{
    copying,
    edited,
    unmarked, // the marker is cut off; the copy is about to take the file's place
    exchanged // the copy has the file's name; the old file, under the copy's, is about to go
};
void setStageHook (std::function<void (Stage, const juce::File& copy)> hook);
} // namespace TagWriter
