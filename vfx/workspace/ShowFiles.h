#pragma once

// The saved shows: one JSON file per show in the shows folder, named after the show's id (never
// after its name). Files there come from outside: only regular files within the show file cap,
// parsed through the guarded JSON reader, are read; an id that is no plain file name never
// names a file. Message thread.

#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/show/VfxPlaylist.h"

#include <optional>

namespace vfx
{
class ShowFiles
{
public:
    explicit ShowFiles (juce::File showsFolder, FileOperations& operations = FileOperations::standard());

    const juce::File& getFolder() const noexcept { return folder; }

    // The file the show is written to: folder / (id + ".json"). A show without an id, or with
    // one that cannot name a file in the folder, gets a new id first.
    juce::File fileFor (VfxPlaylist& show) const;

    // Writes the show (indented JSON, CR LF) through a temporary file beside the target,
    // creating the folder. The written file, or nothing when the folder or the file could not
    // be written (the old file then stays as it was).
    std::optional<juce::File> save (VfxPlaylist& show) const;

    // A show file read back. Nothing for a path that names no regular file, one past the cap or
    // one that is not a show. A show without a name takes the file's base name; one without a
    // usable id takes the base name when that can be an id, else a new id.
    static std::optional<VfxPlaylist> load (const juce::File& file);

    // The "*.json" regular files directly in the folder, in the order the file system lists them.
    juce::Array<juce::File> list() const;

    // The stored show's name, or the file's base name when the name is empty or unreadable.
    static juce::String displayName (const juce::File& file);

private:
    juce::File folder;
    FileOperations& operations;
};
} // namespace vfx
