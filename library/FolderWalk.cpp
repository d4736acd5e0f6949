/*
 * Walks a folder tree in slices and sorts what it finds into accepted files, left-out paths with
 * their reasons, and folders that would not open. step takes one folder at a time from the pending
 * stack, or from the queue of linked folders once the stack is empty, and hands it to visit. visit
 * reads the directory, fills the result lists and puts subfolders back on the stack or the queue,
 * so a later step goes on where the last one stopped.
 */
#include "library/FolderWalk.h"

#include "core/Utf8.h"
#include "library/tags/TagCopy.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
enum class Kind
{
    folder,
    linkedFolder,
    file,
    other
};

// The directory entry's own type settles plain folders and files without a further system call.
// Only links and entries whose type the file system does not report (DT_UNKNOWN) cost a stat.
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

bool FolderWalk::isHoldableName (const char* name)
{
    const auto length = std::strlen (name);
    for (size_t i = 0; i < length; ++i)
    {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there,
        // count as below 0x20, and a name with an umlaut would be refused.
        const auto c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return kelvo::isWellFormedUtf8 (name, length);
}

juce::String FolderWalk::readableName (const char* name)
{
    const auto length = std::strlen (name);
    std::string text;
    const auto escape = [&text] (unsigned char c)
    {
        if (c == '\n')
        {
            text += "\\n";
            return;
        }
        char hex[8];
        std::snprintf (hex, sizeof (hex), "\\x%02X", (unsigned)c);
        text += hex;
    };
    for (size_t i = 0; i < length;)
    {
        const auto c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7f)
        {
            escape (c);
            ++i;
            continue;
        }
        // The lead byte gives the character's length, so 0xE2 asks for 3 bytes. A Latin-1 0xE4
        // before "r" asks for 3 as well, fails the check and becomes \xE4; reading goes on at the
        // next byte, so the "r" is kept.
        const size_t size = c < 0x80 ? 1 : (c >= 0xf0 ? 4 : (c >= 0xe0 ? 3 : 2));
        if (i + size <= length && kelvo::isWellFormedUtf8 (name + i, size))
        {
            text.append (name + i, size);
            i += size;
        }
        else
        {
            escape (c);
            ++i;
        }
    }
    return juce::String::fromUTF8 (text.c_str());
}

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
        // Moved out and popped before the visit, because visit pushes subfolders onto the same
        // vector and a reference to its back could dangle.
        const auto folder = std::move (pending.back());
        pending.pop_back();
        visit (folder);
    }
    return true;
}

void FolderWalk::leaveOut (const juce::String& shown, const ImportRefusal& why)
{
    // Both lists grow together here, so that index i names a path and its reason.
    leftOut.add (shown);
    leftOutReasons.push_back (why);
}

void FolderWalk::visit (const juce::String& folder)
{
    struct stat info;
    if (::stat (folder.toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode))
        return;
    // The folder is marked before it is opened, so one that cannot be read is listed once even
    // when several links lead to it.
    if (!visited.insert ({ (unsigned long long)info.st_dev, (unsigned long long)info.st_ino }).second)
        return;

    DIR* dir = ::opendir (folder.toRawUTF8());
    if (dir == nullptr)
    {
        unreadable.add (folder);
        return;
    }

    // The root "/" already ends with the separator; adding another would give paths such as
    // "//music".
    const auto prefix = folder.endsWithChar ('/') ? folder : folder + "/";
    juce::StringArray foundFiles, foundFolders;

    while (const auto* entry = ::readdir (dir))
    {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;

        if (!isHoldableName (name))
        {
            // The path's text would not name this file again: read its kind by its bytes.
            const auto rawPath = std::string (prefix.toRawUTF8()) + name;
            struct stat target;
            if (::stat (rawPath.c_str(), &target) != 0)
                continue;
            const auto shown = prefix + readableName (name);
            if (S_ISDIR (target.st_mode))
                leaveOut (shown + "/", ImportRefusal::unreadableName());
            else if (juce::File (shown).hasFileExtension (extensions))
                leaveOut (shown, ImportRefusal::unreadableName());
            continue;
        }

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
            // The accepted extension is tested first, so a file that has one is collected and
            // never reaches the removal of leftover copies.
            if (juce::File (path).hasFileExtension (extensions))
                foundFiles.add (path);
            else if (TagCopy::hasCopyName (juce::String::fromUTF8 (name)))
                TagCopy::removeIfLeftover (juce::File (path));
            break;
        case Kind::other:
            // A FIFO or a device under an audio name is no track, but the user should hear why.
            if (juce::File (path).hasFileExtension (extensions))
                leaveOut (path, ImportRefusal::ofSpecialFile (juce::File (path)));
            break;
        }
    }
    ::closedir (dir);

    // readdir promises no order. The natural sort puts "Track 2" before "Track 10".
    foundFiles.sortNatural();
    foundFolders.sortNatural();
    for (const auto& f : foundFiles)
        files.add (juce::File (f));
    // Pushed from last to first because the stack is popped at its back: for A, B, C the back is
    // A, and everything below A is walked before B.
    for (int i = foundFolders.size(); --i >= 0;)
        pending.push_back (foundFolders[i]);
}
