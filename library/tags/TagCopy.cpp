#include "library/tags/TagCopy.h"

#include "core/DescriptorIo.h"
#include "core/FileCopy.h"
#include "core/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace TagCopy
{
namespace
{
constexpr const char* copySuffix = ".kelvo-tags";
constexpr size_t chunkBytes = 1 << 20;
// The marker: a fixed start and the FNV-1a hash of the copy's name, little-endian.
constexpr char markerStart[] = "\0KELVO-TAG-COPY1";
constexpr size_t markerStartBytes = sizeof (markerStart) - 1;
constexpr size_t markerBytes = markerStartBytes + 8;

int writeAt (int fd, const char* data, size_t size, std::int64_t at)
{
    return kelvo::writeAllAt (fd, data, size, at);
}

// Whether size bytes at offset could be read whole.
bool readWholeAt (int fd, char* data, size_t size, off_t offset)
{
    return kelvo::readFullAt (fd, data, size, offset).bytes == size;
}

int copyInto (int in, int out, const std::string& marker, off_t expectedSize,
              const std::function<void()>& afterChunk)
{
    if (const int error = writeAt (out, marker.data(), marker.size(), 0); error != 0)
        return error;
    std::vector<char> buffer (chunkBytes);
    std::int64_t copied = 0;
    for (;;)
    {
        const auto read = kelvo::readFullAt (in, buffer.data(), buffer.size(), copied);
        if (read.error != 0)
            return read.error;
        if (read.bytes == 0)
            break;
        // The part past the marker's place goes first, then the marker behind it, then the part
        // where the marker was: at every moment the marker ends the file.
        const auto size = read.bytes;
        const auto head = std::min (size, marker.size());
        int error = 0;
        if (size > head)
            error = writeAt (out, buffer.data() + head, size - head, copied + (std::int64_t)head);
        if (error == 0)
            error = writeAt (out, marker.data(), marker.size(), copied + (std::int64_t)size);
        if (error == 0)
            error = writeAt (out, buffer.data(), head, copied);
        if (error != 0)
            return error;
        copied += (std::int64_t)size;
        if (afterChunk != nullptr)
            afterChunk();
    }
    // A file that shrank or grew while it was copied gives no faithful copy.
    return copied == expectedSize ? 0 : EIO;
}

bool isMarkedCopy (int fd, off_t size, const juce::String& name)
{
    // A stream that shrank the copy writes the new marker before it cuts the old one off, so the
    // marker may end up to its own length before the end.
    const auto marker = markerFor (name);
    const auto tailBytes = std::min ((off_t)(2 * marker.size() - 1), size);
    std::string tail ((size_t)tailBytes, '\0');
    return readWholeAt (fd, tail.data(), tail.size(), size - tailBytes) &&
           tail.find (marker) != std::string::npos;
}

// Whether the copy's bytes are the start of the file its name was made from (the older form).
bool isStartOfOriginal (int fd, off_t size, const juce::File& copy)
{
    const auto name = copy.getFileName();
    const auto original = copy.getSiblingFile (name.substring (1, name.length() - (int)strlen (copySuffix)));
    kelvo::FileDescriptor in (
        ::open (original.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info
    {
    };
    if (in.get() < 0 || ::fstat (in.get(), &info) != 0 || !S_ISREG (info.st_mode) || info.st_size < size)
        return false;
    std::vector<char> a (chunkBytes), b (chunkBytes);
    for (off_t at = 0; at < size;)
    {
        const auto n = (size_t)std::min ((off_t)chunkBytes, size - at);
        if (!readWholeAt (fd, a.data(), n, at) || !readWholeAt (in.get(), b.data(), n, at) ||
            std::memcmp (a.data(), b.data(), n) != 0)
            return false;
        at += (off_t)n;
    }
    return true;
}
} // namespace

juce::File nameFor (const juce::File& target)
{
    const auto token =
        juce::String::toHexString ((juce::int64) (juce::uint32)juce::Random::getSystemRandom().nextInt())
            .paddedLeft ('0', 8);
    return kelvo::hiddenSiblingOf (target, "." + token + copySuffix);
}

bool hasCopyName (const juce::String& fileName)
{
    return fileName.startsWithChar ('.') && fileName.endsWith (copySuffix) &&
           fileName.length() > 1 + (int)strlen (copySuffix);
}

std::string markerFor (const juce::String& copyName)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char* p = copyName.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (unsigned char)*p) * 1099511628211ull;
    std::string marker (markerStart, markerStartBytes);
    for (int i = 0; i < 8; ++i)
        marker += (char)(unsigned char)(hash >> (8 * i));
    jassert (marker.size() == markerBytes);
    return marker;
}

int create (const juce::File& from, const struct stat& expected, const juce::File& copy,
            const std::function<void()>& afterChunk)
{
    // Non-blocking, so that a FIFO put under the name meanwhile does not hold the save.
    kelvo::FileDescriptor in (::open (from.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        return errno;
    struct stat info
    {
    };
    if (::fstat (in.get(), &info) != 0)
        return errno;
    if (!S_ISREG (info.st_mode) || info.st_dev != expected.st_dev || info.st_ino != expected.st_ino)
        return ESTALE;

    const auto path = copy.getFullPathName();
    kelvo::FileDescriptor out (::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return errno;
    int error = copyInto (in.get(), out.get(), markerFor (copy.getFileName()), info.st_size, afterChunk);
    if (error == 0)
        error = out.close();
    if (error != 0)
        ::unlink (path.toRawUTF8());
    return error;
}

bool isLeftover (const juce::File& file)
{
    if (!hasCopyName (file.getFileName()))
        return false;
    kelvo::FileDescriptor fd (
        ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info
    {
    };
    if (fd.get() < 0 || ::fstat (fd.get(), &info) != 0 || !S_ISREG (info.st_mode))
        return false;
    // Empty: cut off right after it was made; nothing of the user's is in it.
    return info.st_size == 0 || isMarkedCopy (fd.get(), info.st_size, file.getFileName()) ||
           isStartOfOriginal (fd.get(), info.st_size, file);
}

bool removeIfLeftover (const juce::File& file)
{
    if (!isLeftover (file) || ::unlink (file.getFullPathName().toRawUTF8()) != 0)
        return false;
    juce::Logger::writeToLog (juce::String::fromUTF8 ("TagWriter: Übrig gebliebene Kopie entfernt: ") +
                              file.getFullPathName());
    return true;
}

bool removeNotedCopy (const juce::File& file)
{
    struct stat info
    {
    };
    if (!hasCopyName (file.getFileName()) || ::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 ||
        !S_ISREG (info.st_mode) || ::unlink (file.getFullPathName().toRawUTF8()) != 0)
        return false;
    juce::Logger::writeToLog (juce::String::fromUTF8 ("TagWriter: Übrig gebliebene Kopie entfernt: ") +
                              file.getFullPathName());
    return true;
}

int removeLeftoversIn (const juce::File& folder)
{
    int removed = 0;
    for (const auto& file : folder.findChildFiles (
             juce::File::findFiles, false, juce::String ("*") + copySuffix, juce::File::FollowSymlinks::no))
        removed += removeIfLeftover (file) ? 1 : 0;
    return removed;
}
} // namespace TagCopy
