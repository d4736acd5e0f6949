/*
 * Opens a path only if it names a regular file, then offers it as a stream, raw bytes or decoded
 * text. Every way of reading goes through openRegular, which checks the path, opens it and checks
 * the descriptor again. The stream keeps that descriptor until it is destroyed, whereas the
 * whole-file reader closes it before returning. The block and text readers build on that
 * whole-file reader, and problems travel back as a FileReadProblem.
 */
#include "core/RegularFile.h"
#include "core/DescriptorIo.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo
{
namespace
{
// An input stream on a descriptor that was checked to be a regular file. Reads by position,
// so the stream needs no seek state of the kernel's.
class RegularFileStream : public juce::InputStream
{
public:
    // Takes over the descriptor, which the destructor closes. The size is the one found at opening
    // and does not follow later changes to the file.
    RegularFileStream (int descriptor, std::int64_t size) : fd (descriptor), totalSize (size) {}
    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return totalSize; }
    bool isExhausted() override { return position >= totalSize; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // A target outside the file is clamped to its start or end and still reported as success.
        position = juce::jlimit<juce::int64> (0, totalSize, newPosition);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        if (maxBytesToRead <= 0)
            return 0;
        // The position moves by the bytes delivered, not by those asked for, so a short read
        // leaves the stream right after the last byte it handed out.
        const auto done = (int)readFullAt (fd, destBuffer, (size_t)maxBytesToRead, position).bytes;
        position += done;
        return done;
    }

private:
    const int fd;
    const std::int64_t totalSize;
    std::int64_t position = 0;
};

// Stores the result when the caller asked for it and also returns it, so one expression can do
// both. It is used for success too, with none.
FileReadProblem fail (FileReadProblem* problem, FileReadProblem what)
{
    if (problem != nullptr)
        *problem = what;
    return what;
}

// A descriptor on the regular file, or -1 and the problem. The path is looked at before it is
// opened, so that opening never touches a device; O_NONBLOCK keeps a FIFO swapped in between from
// blocking the open, and the descriptor is checked once more.
int openRegular (const juce::File& file, std::int64_t& size, FileReadProblem* problem)
{
    const auto path = file.getFullPathName();
    struct stat info;
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
    {
        // errno says why stat failed. With an empty path stat was not called and errno may be
        // stale, but the path test alone makes the result missing.
        fail (problem, errno == ENOENT || errno == ENOTDIR || path.isEmpty() ? FileReadProblem::missing
                                                                             : FileReadProblem::unreadable);
        return -1;
    }
    if (!S_ISREG (info.st_mode))
    {
        fail (problem, FileReadProblem::notRegular);
        return -1;
    }
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        fail (problem, FileReadProblem::unreadable);
        return -1;
    }
    // Refills info from the descriptor, so the size below belongs to the file really opened, even
    // if the path was swapped after the first check.
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
    {
        ::close (fd);
        fail (problem, FileReadProblem::notRegular);
        return -1;
    }
    size = (std::int64_t)info.st_size;
    // Overwrites whatever the caller's variable held before, so an old problem does not outlive a
    // success.
    fail (problem, FileReadProblem::none);
    return fd;
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    const auto path = file.getFullPathName();
    // stat follows links, so a link to a regular file counts as one.
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, FileReadProblem* problem)
{
    std::int64_t size = 0;
    const int fd = openRegular (file, size, problem);
    if (fd < 0)
        return {};
    return std::make_unique<RegularFileStream> (fd, size);
}

FileReadProblem readRegularFile (const juce::File& file, std::int64_t maxBytes, std::string& buffer,
                                 std::size_t& size)
{
    size = 0;
    // The buffer needs at least one byte, so that it already holds an empty terminated text if one
    // of the early returns below is taken.
    if (buffer.empty())
        buffer.resize (1);
    buffer[0] = 0;

    FileReadProblem problem = FileReadProblem::none;
    std::int64_t expected = 0;
    const int fd = openRegular (file, expected, &problem);
    if (fd < 0)
        return problem;
    if (expected > maxBytes)
    {
        ::close (fd);
        return FileReadProblem::tooLarge;
    }

    // One byte past the cap is asked for, so that a file that grew meanwhile is seen as too
    // large, and one more for the NUL.
    const auto cap = (std::size_t)maxBytes + 1;
    // With 10 bytes expected the buffer gets at least 12: the content, one spare byte that lets
    // the next read see the end of the file without growing the buffer, and the NUL.
    if (buffer.size() < (std::size_t)expected + 2)
        buffer.resize ((std::size_t)expected + 2);
    for (;;)
    {
        // Full except for the NUL. The buffer doubles, but to no more than cap + 1 bytes; once it
        // is larger than cap, the byte past the limit has been read and the loop ends. With
        // maxBytes 100, cap is 101 and growth stops at 102.
        if (size + 1 >= buffer.size())
        {
            if (buffer.size() > cap)
                break;
            buffer.resize (std::min (buffer.size() * 2, cap + 1));
        }
        // A reused buffer can be far larger than this file's cap, so the room is bounded by both.
        // Zero room means cap bytes were read.
        const auto room = std::min (buffer.size() - 1, cap) - size;
        if (room == 0)
            break;
        const auto n = readOnce (fd, buffer.data() + size, room);
        if (n < 0)
            problem = FileReadProblem::unreadable;
        if (n <= 0)
            break;
        size += (std::size_t)n;
    }
    ::close (fd);

    // size can exceed maxBytes by one at most, and that one byte proves the file is over the
    // limit.
    if (problem == FileReadProblem::none && size > (std::size_t)maxBytes)
        problem = FileReadProblem::tooLarge;
    // Bytes read before a failure are given up: the caller sees size 0 and an empty terminated
    // text.
    if (problem != FileReadProblem::none)
        size = 0;
    buffer[size] = 0;
    return problem;
}

FileReadProblem readRegularFile (const juce::File& file, std::int64_t maxBytes,
                                 juce::MemoryBlock& destination)
{
    std::string buffer;
    std::size_t size = 0;
    const auto problem = readRegularFile (file, maxBytes, buffer, size);
    // After a problem size is 0, so the destination ends up empty rather than keeping its earlier
    // content.
    destination.replaceAll (buffer.data(), size);
    return problem;
}

std::optional<juce::String> readRegularTextFile (const juce::File& file, std::int64_t maxBytes,
                                                 FileReadProblem* problem)
{
    std::string buffer;
    std::size_t size = 0;
    const auto result = fail (problem, readRegularFile (file, maxBytes, buffer, size));
    if (result != FileReadProblem::none)
        return std::nullopt;
    // UTF-16 with its mark is the framework's; everything else is UTF-8 that may be broken.
    const auto* bytes = buffer.data();
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                      juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int)size);
    // The three mark bytes are skipped, or the text would begin with an invisible U+FEFF.
    const std::size_t mark = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes) ? 3 : 0;
    return kelvo::stringFromUtf8 (bytes + mark, size - mark);
}

juce::String describeFileReadProblem (FileReadProblem problem)
{
    switch (problem)
    {
    case FileReadProblem::none:
        return {};
    case FileReadProblem::missing:
        return "nicht vorhanden";
    case FileReadProblem::notRegular:
        return "keine normale Datei";
    case FileReadProblem::tooLarge:
        return juce::String::fromUTF8 ("zu groß");
    case FileReadProblem::unreadable:
        // Leaves the switch for the return below, which also serves a value outside the enum.
        break;
    }
    return "nicht lesbar";
}
} // namespace kelvo
