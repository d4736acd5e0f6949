#include "library/tags/CheckedFileStream.h"

#include "core/FileCopy.h"

#include <taglib/tbytevector.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr long moveChunkBytes = 1 << 20;
} // namespace

CheckedFileStream::CheckedFileStream (int descriptor, std::string name)
    : fd (descriptor), fileName (std::move (name))
{
}

void CheckedFileStream::fail (int error) noexcept
{
    if (firstError == 0)
        firstError = error != 0 ? error : EIO;
}

bool CheckedFileStream::readAt (long offset, char* data, size_t size)
{
    // A short read is continued; none at all (end of file) is a failure.
    for (size_t done = 0; done < size;)
    {
        const auto n = ::pread (fd, data + done, size - done, offset + (long)done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            fail (n < 0 ? errno : EIO);
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

bool CheckedFileStream::writeAt (long offset, const char* data, size_t size)
{
    if (firstError != 0)
        return false; // nothing more goes into a copy that is already broken
    std::int64_t at = offset;
    if (const int error = kelvo::writeAllAt (fd, data, size, at); error != 0)
    {
        fail (error);
        return false;
    }
    return true;
}

TagLib::ByteVector CheckedFileStream::readBlock (unsigned long length)
{
    const auto size = this->length();
    const auto available = (unsigned long)std::max (0L, size - position);
    const auto count = std::min (length, available);
    TagLib::ByteVector block ((unsigned int)count, 0);
    if (count > 0 && !readAt (position, block.data(), count))
        return {};
    position += (long)count;
    return block;
}

void CheckedFileStream::writeBlock (const TagLib::ByteVector& data)
{
    if (writeAt (position, data.data(), data.size()))
        position += (long)data.size();
}

bool CheckedFileStream::moveTail (long from, long to)
{
    const auto end = length();
    if (from >= end || from == to)
        return true;
    std::vector<char> buffer ((size_t)std::min (moveChunkBytes, end - from));
    if (to > from)
    {
        // Growing: from the end backwards, so that no byte is overwritten before it was read.
        for (long chunkEnd = end; chunkEnd > from;)
        {
            const auto n = std::min ((long)buffer.size(), chunkEnd - from);
            const auto chunkStart = chunkEnd - n;
            if (!readAt (chunkStart, buffer.data(), (size_t)n) ||
                !writeAt (chunkStart + (to - from), buffer.data(), (size_t)n))
                return false;
            chunkEnd = chunkStart;
        }
        return true;
    }
    for (long chunkStart = from; chunkStart < end;)
    {
        const auto n = std::min ((long)buffer.size(), end - chunkStart);
        if (!readAt (chunkStart, buffer.data(), (size_t)n) ||
            !writeAt (chunkStart - (from - to), buffer.data(), (size_t)n))
            return false;
        chunkStart += n;
    }
    return true;
}

void CheckedFileStream::insert (const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    const auto size = (unsigned long)data.size();
    if (size < replace)
    {
        seek ((long)start);
        writeBlock (data);
        removeBlock (start + size, replace - size);
        return;
    }
    if (size > replace && !moveTail ((long)(start + replace), (long)(start + size)))
        return;
    seek ((long)start);
    writeBlock (data);
}

void CheckedFileStream::removeBlock (unsigned long start, unsigned long length)
{
    const auto end = this->length();
    if (length == 0 || (long)start >= end)
        return;
    const auto removed = std::min ((long)length, end - (long)start);
    if (moveTail ((long)start + removed, (long)start))
        truncate (end - removed);
}

void CheckedFileStream::seek (long offset, Position p)
{
    switch (p)
    {
    case Beginning:
        position = offset;
        break;
    case Current:
        position += offset;
        break;
    case End:
        position = length() + offset;
        break;
    }
    position = std::max (0L, position);
}

long CheckedFileStream::length()
{
    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0)
    {
        fail (errno);
        return 0;
    }
    return (long)info.st_size;
}

void CheckedFileStream::truncate (long newLength)
{
    if (firstError == 0 && ::ftruncate (fd, newLength) != 0)
        fail (errno);
}
