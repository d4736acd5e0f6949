/*
 * Performs the stores' file writes with plain POSIX calls and JUCE, reporting failure as false.
 * Text and copies share one routine that checks what it opened before changing it. The atomic
 * write goes through the virtual calls of the object it is given, so a replaced call also takes
 * effect there.
 */
#include "vfx/engine/io/FileOperations.h"

#include "core/DescriptorIo.h"
#include "vfx/engine/io/VfxFiles.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vfx
{
namespace
{
bool writeBytes (const juce::File& file, const void* data, size_t size)
{
    // O_NONBLOCK and O_NOFOLLOW: a FIFO or a link planted under the name fails at once.
    const int fd = ::open (file.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    struct stat info;
    // Truncation waits until fstat has shown a regular file, which is why open does not get
    // O_TRUNC.
    const bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && ::ftruncate (fd, 0) == 0 &&
                    kelvo::writeAll (fd, data, size) == 0;
    // close comes first in the expression so the descriptor is released even after a failed write;
    // an error from close itself also fails the write.
    return ::close (fd) == 0 && ok;
}
} // namespace

bool FileOperations::writeText (const juce::File& file, const juce::String& text)
{
    return writeBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool FileOperations::move (const juce::File& from, const juce::File& to)
{
    return ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

bool FileOperations::copyFile (const juce::File& from, const juce::File& to)
{
    juce::MemoryBlock data;
    // The source is read completely before the target is opened, so a failed read leaves the
    // target as it was.
    return files::readBytes (from, files::maxCopiedFileBytes, data) &&
           writeBytes (to, data.getData(), data.getSize());
}

bool FileOperations::deleteFile (const juce::File& file)
{
    return file.deleteFile();
}

bool FileOperations::createFolder (const juce::File& folder)
{
    return folder.createDirectory().wasOk() && folder.isDirectory();
}

FileOperations& FileOperations::standard()
{
    static FileOperations operations;
    return operations;
}

bool writeTextAtomically (FileOperations& operations, const juce::File& file, const juce::String& text)
{
    const auto temporary = file.getSiblingFile (file.getFileName() + ".tmp");
    // Clears a leftover from an interrupted write; a link under this name would otherwise make
    // writeText fail.
    operations.deleteFile (temporary);
    if (operations.writeText (temporary, text) && operations.move (temporary, file))
        return true;
    operations.deleteFile (temporary);
    return false;
}
} // namespace vfx
