#pragma once

// The copy that a tag save edits before it replaces the file: a hidden file beside it, named so
// that it fits the folder's name limit whatever the file's name, whose last bytes are a marker
// bound to that name for as long as it exists. The save's stream (CheckedFileStream) keeps the
// marker behind the audio file's bytes through the edit, and the save cuts it off just before the
// copy replaces the file. A copy that a crash left behind is therefore told from any file of the
// user's by its name and its marker, and removed when its folder is next looked at: at the next
// start for the folders the library saved tags in, and by every folder scan. A copy left by an
// earlier version ("." + name + ".kelvo-tags", without a marker) is removed only while its bytes
// are the start of the file beside it (its save was cut off while copying).
// Any thread (the library thread in this program); a folder must not be cleaned while a save
// into it runs.

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <sys/stat.h>

namespace TagCopy
{
// A fresh name for a copy of target, with a random part: a leftover never stands in its way.
juce::File nameFor (const juce::File& target);

// Whether a file name has the form of a copy's (a first test before the bytes are read).
bool hasCopyName (const juce::String& fileName);

// The marker of the copy with that file name.
std::string markerFor (const juce::String& copyName);

// Makes the copy of from, which must still be the file `expected` describes: the marker first,
// then the bytes chunk by chunk, so that the marker stays the copy's last bytes throughout;
// afterChunk runs after each chunk. 0, or the errno (EEXIST when the name is taken, ESTALE when
// from is another file by now, EIO when it changed its size); a failure leaves nothing behind.
int create (const juce::File& from, const struct stat& expected, const juce::File& copy,
            const std::function<void()>& afterChunk);

// Whether the file is a copy that a cut-off save left behind (see above).
bool isLeftover (const juce::File& file);

// Removes the file when it is such a copy, with a log line; true when it was removed.
bool removeIfLeftover (const juce::File& file);

// Removes a copy that a save noted just before it cut the marker off (the copy after that, or the
// old file once the copy took its place): a file with a copy's name, regular, not a link. True
// when it was removed, with a log line.
bool removeNotedCopy (const juce::File& file);

// The same for each such copy directly inside folder; returns how many were removed.
int removeLeftoversIn (const juce::File& folder);
} // namespace TagCopy
