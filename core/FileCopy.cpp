/*
 * Writes files so that a failed call leaves no partial file under the target's name.
 * copyFileChecked creates its target itself, fills it through copyOpened, then sets the mode,
 * syncs and closes, each step running only if those before it succeeded. replaceFileWhole fills a
 * sibling named by hiddenSiblingOf and renames it over the target as the last step.
 */
#include "core/FileCopy.h"

#include "core/DescriptorIo.h"
#include "core/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvo
{
namespace
{
constexpr size_t copyChunkBytes = 1 << 20;

int copyOpened (int in, int out, off_t expectedSize, const std::atomic<bool>* cancel)
{
    std::vector<char> buffer (copyChunkBytes);
    std::int64_t copied = 0;
    for (;;)
    {
        // Asked once per chunk, so a cancel waits for at most one read and write of 1 MiB.
        if (cancel != nullptr && cancel->load())
            return ECANCELED;
        const auto n = readOnce (in, buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        if (const int error = writeAllAt (out, buffer.data(), (size_t)n, copied); error != 0)
            return error;
    }
    // A file that shrank or grew while it was copied gives no faithful copy.
    return copied == expectedSize ? 0 : EIO;
}
} // namespace

int copyFileChecked (const juce::File& from, const juce::File& to, const std::atomic<bool>* cancel)
{
    // Non-blocking open, so that a FIFO under the name does not hold the caller.
    FileDescriptor in (::open (from.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        return errno;
    struct stat info
    {
    };
    if (::fstat (in.get(), &info) != 0)
        return errno;
    if (!S_ISREG (info.st_mode))
        return EINVAL;

    const auto target = to.getFullPathName();
    // O_EXCL makes an existing target fail here, before the unlink below could remove a file this
    // call did not create. Mode 0600 keeps the unfinished copy private to its owner.
    FileDescriptor out (::open (target.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return errno;

    int error = copyOpened (in.get(), out.get(), info.st_size, cancel);
    if (error == 0 && ::fchmod (out.get(), info.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::fsync (out.get()) != 0)
        error = errno;
    // Closed by hand because the destructor drops the result of close.
    if (error == 0)
        error = out.close();
    if (error != 0)
        ::unlink (target.toRawUTF8());
    return error;
}

juce::File hiddenSiblingOf (const juce::File& target, const juce::String& suffix)
{
    const std::string name (target.getFileName().toRawUTF8());
    const std::string tail (suffix.toRawUTF8());
    if (1 + name.size() + tail.size() <= maxFileNameBytes)
        return target.getSiblingFile ("." + target.getFileName() + suffix);

    // FNV-1a: only tells apart names that share their first bytes.
    std::uint32_t hash = 2166136261u;
    for (const auto c : name)
        hash = (hash ^ (unsigned char)c) * 16777619u;
    const auto mark = "~" + juce::String::toHexString ((juce::int64)hash).paddedLeft ('0', 8);

    // With the suffix .tmp and the nine bytes of mark, 255 - 1 - 4 - 9 leaves 241 bytes for the
    // name.
    const auto room = maxFileNameBytes - 1 - tail.size() - (size_t)mark.getNumBytesAsUTF8();
    auto cut = std::min (room, name.size());
    // In a long name of two-byte letters, byte 241 is the second half of one, so the cut moves
    // back to 240.
    while (cut > 0 && ((unsigned char)name[cut] & 0xc0) == 0x80)
        --cut; // not inside a character
    return target.getSiblingFile ("." + juce::String::fromUTF8 (name.data(), (int)cut) + mark + suffix);
}
int replaceFileWhole (const juce::File& target, const void* data, size_t size)
{
    const auto temp = hiddenSiblingOf (target, ".tmp");
    const int fd =
        ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = writeAll (fd, data, size);
    // Synced before the rename, or a crash could leave the target's name on data that never
    // reached the disk.
    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    // Closes after a failed step too, but keeps the first error.
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error == 0 &&
        ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;
    if (error != 0)
        ::unlink (temp.getFullPathName().toRawUTF8());
    return error;
}
} // namespace kelvo
