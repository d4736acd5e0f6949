#include "library/FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace
{
enum class Kind
{
    folder,
    linkedFolder,
    file,
    other
};

Kind kindOf (const juce::String& path, unsigned char type)
{
    if (type == DT_DIR)
        return Kind::folder;
    if (type == DT_REG)
        return Kind::file;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return Kind::other;

    // Links are judged by their target; a dangling link is nothing.
    struct stat info;
    if (::stat (path.toRawUTF8(), &info) != 0)
        return Kind::other;
    if (S_ISDIR (info.st_mode))
        return type == DT_LNK ? Kind::linkedFolder : Kind::folder;
    return S_ISREG (info.st_mode) ? Kind::file : Kind::other;
}
} // namespace

FolderWalk::FolderWalk (const juce::File& root, juce::String extensionList)
    : extensions (std::move (extensionList))
{
    if (root.getFullPathName().isNotEmpty())
        pending.push_back (root.getFullPathName());
}

bool FolderWalk::step (const std::function<bool()>& shouldPause)
{
    while (!isDone())
    {
        if (shouldPause != nullptr && shouldPause())
            return false;
        // Linked folders come last, so that a folder inside the tree keeps its own path.
        if (pending.empty())
        {
            pending.push_back (std::move (linkedFolders.front()));
            linkedFolders.pop_front();
        }
        const auto folder = std::move (pending.back());
        pending.pop_back();
        visit (folder);
    }
    return true;
}

void FolderWalk::visit (const juce::String& folder)
{
    struct stat info;
    if (::stat (folder.toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode))
        return;
    if (!visited.insert ({ (unsigned long long)info.st_dev, (unsigned long long)info.st_ino }).second)
        return;

    DIR* dir = ::opendir (folder.toRawUTF8());
    if (dir == nullptr)
    {
        unreadable.add (folder);
        return;
    }

    const auto prefix = folder.endsWithChar ('/') ? folder : folder + "/";
    juce::StringArray foundFiles, foundFolders;

    while (const auto* entry = ::readdir (dir))
    {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;

        const auto path = prefix + juce::String::fromUTF8 (name);
        switch (kindOf (path, entry->d_type))
        {
        case Kind::folder:
            foundFolders.add (path);
            break;
        case Kind::linkedFolder:
            linkedFolders.push_back (path);
            break;
        case Kind::file:
            if (juce::File (path).hasFileExtension (extensions))
                foundFiles.add (path);
            break;
        case Kind::other:
            break;
        }
    }
    ::closedir (dir);

    foundFiles.sortNatural();
    foundFolders.sortNatural();
    for (const auto& f : foundFiles)
        files.add (juce::File (f));
    for (int i = foundFolders.size(); --i >= 0;)
        pending.push_back (foundFolders[i]);
}
