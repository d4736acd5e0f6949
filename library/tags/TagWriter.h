#pragma once

// Reads and writes the six tags of the tag editor (title, artist, album, genre, comment, key)
// through TagLib's property maps. A write edits a copy beside the file and renames it over the
// file only when the copy is whole, with the file's owner and mode, so a full disk or a failed
// save leaves the file as it was. Only the values an edit holds change; an ID3v2 tag keeps its
// version and no ID3v1 tag is added. Runs on the calling thread (the library thread).

#include "library/db/TagEdit.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace TagWriter
{
enum class Outcome
{
    saved,
    notFound,     // no regular file under the path
    unsupported,  // TagLib cannot open the file, or its format cannot hold a value
    readOnly,     // the file is write-protected, or its folder cannot take the copy
    noSpace,      // the disk (or quota, or file size limit) has no room for the copy
    ownerNotKept, // the file belongs to someone the copy cannot be given to
    failed        // any other read or write error
};

// The file's own values; a tag the file does not hold is absent. nullopt when TagLib cannot
// read the file.
std::optional<TagEdit> readTags (const juce::File& file);

// Writes the values the edit holds; an empty value removes its tag. An empty edit writes nothing.
Outcome writeTags (const juce::File& file, const TagEdit& edit);

// All six values; true only when the file was saved with every non-empty value in it.
bool writeTags (const juce::File& file, const juce::String& title, const juce::String& artist,
                const juce::String& album, const juce::String& genre, const juce::String& comment,
                const juce::String& key);

// Why a write failed, as an untranslated user text; empty for saved.
juce::String describe (Outcome outcome);
} // namespace TagWriter
