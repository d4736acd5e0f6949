#pragma once

// The file system calls the visuals' stores make when they write. Tests replace single calls to
// see how a store answers a failed write (they run as root, so permissions cannot make one fail).
// Message thread.

#include <juce_core/juce_core.h>

namespace vfx
{
class FileOperations
{
public:
    virtual ~FileOperations() = default;

    // Replaces the whole file with the UTF-8 text (no byte-order mark). Only a regular file or a
    // new one is written: a FIFO or a link planted under the name is refused, never followed.
    virtual bool writeText (const juce::File& file, const juce::String& text);
    // Renames a file or a folder; an existing target file is replaced in one step.
    virtual bool move (const juce::File& from, const juce::File& to);
    // Copies a regular file over the target.
    virtual bool copyFile (const juce::File& from, const juce::File& to);
    // Deletes a file or an empty folder; true when nothing is left under the name.
    virtual bool deleteFile (const juce::File& file);
    // Creates the folder with its parents; true when it exists afterwards.
    virtual bool createFolder (const juce::File& folder);

    static FileOperations& standard();
};

// Writes the text beside the file under the name + ".tmp" and renames it over the file, so a
// reader finds the old or the new content, never a part. The temporary file is gone afterwards.
bool writeTextAtomically (FileOperations& operations, const juce::File& file, const juce::String& text);
} // namespace vfx
