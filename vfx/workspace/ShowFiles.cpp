/*
 * Keeps shows as JSON files named by the show's id and reads them back. save asks fileFor for the
 * target, which may give the show a new id, then makes the folder and writes the text atomically.
 * load takes a path alone and fills in a missing name or id from the file's base name where it
 * can.
 */
#include "vfx/workspace/ShowFiles.h"

#include "vfx/engine/io/VfxFiles.h"
#include "vfx/workspace/ShowRecipes.h"

#include <sys/stat.h>

namespace vfx
{
namespace
{
const juce::String showSuffix (".json");
} // namespace

ShowFiles::ShowFiles (juce::File showsFolder, FileOperations& fileOperations)
    : folder (std::move (showsFolder)), operations (fileOperations)
{
}

juce::File ShowFiles::fileFor (VfxPlaylist& show) const
{
    if (const auto file = files::fileForId (folder, show.id, showSuffix))
        return *file;
    // The new id goes into the caller's show, so later saves reach the same file.
    show.id = showrecipes::newShowId();
    return *files::fileForId (folder, show.id, showSuffix);
}

std::optional<juce::File> ShowFiles::save (VfxPlaylist& show) const
{
    const auto file = fileFor (show);
    if (!operations.createFolder (folder))
        return std::nullopt;
    if (!writeTextAtomically (operations, file, show.toFileText()))
        return std::nullopt;
    return file;
}

std::optional<VfxPlaylist> ShowFiles::load (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return std::nullopt;
    auto show = VfxPlaylist::readFile (file);
    if (!show)
        return std::nullopt;
    const auto stem = file.getFileNameWithoutExtension();
    if (show->name.isEmpty())
        show->name = stem;
    // A file Gala.json without an id gives the id Gala, so a later save writes Gala.json in the
    // shows folder.
    if (show->id.isEmpty())
        show->id = files::isPlainFileName (stem) ? stem : showrecipes::newShowId();
    return show;
}

juce::Array<juce::File> ShowFiles::list() const
{
    juce::Array<juce::File> result;
    if (!folder.isDirectory())
        return result;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        // lstat does not follow links, so a symbolic link is left out even when it points to a
        // regular file.
        struct stat info;
        // Regular files only: a FIFO named like a show would block its reader.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            result.add (file);
    }
    return result;
}

juce::String ShowFiles::displayName (const juce::File& file)
{
    if (const auto show = VfxPlaylist::readFile (file))
        if (show->name.isNotEmpty())
            return show->name;
    return file.getFileNameWithoutExtension();
}
} // namespace vfx
