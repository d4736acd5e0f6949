/*
 * Gives TagLib a stream over a descriptor and keeps the first error; after it, writes are refused
 * while reads are still tried. Two lengths are in play: end, which TagLib sees, and the real file
 * length, which is end plus the tail. insert and removeBlock shift the audio with moveTail;
 * growing extends the length before the move, shrinking cuts it after. The edits themselves return
 * nothing, so success is known only from error() or finish() after the last one.
 */
#include "library/tags/CheckedFileStream.h"

#include "core/DescriptorIo.h"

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

CheckedFileStream::CheckedFileStream (int descriptor, std::string name, std::string hiddenTail)
    : fd (descriptor), fileName (std::move (name)), tail (std::move (hiddenTail))
{
    struct stat info
    {
    };
    // A file of 1000 bytes with a 16-byte tail gets end 984. On failure end stays 0, so TagLib
    // sees an empty stream and firstError blocks writing.
    if (::fstat (fd, &info) != 0)
        fail (errno);
    else if ((size_t)info.st_size < tail.size())
        fail (EIO);
    else
        end = (long)info.st_size - (long)tail.size();
}

int CheckedFileStream::finish()
{
    // After any earlier failure the tail is left on the file. Clearing it on success makes a
    // second call do nothing.
    if (firstError == 0 && !tail.empty())
    {
        if (::ftruncate (fd, end) != 0)
            fail (errno);
        else
            tail.clear();
    }
    return firstError;
}

void CheckedFileStream::fail (int error) noexcept
{
    // Later errors do not replace the first. A failure that comes with error 0, such as a short
    // read, is stored as EIO, so it cannot pass for success.
    if (firstError == 0)
        firstError = error != 0 ? error : EIO;
}

bool CheckedFileStream::readAt (long offset, char* data, size_t size)
{
    // Short of size (the end of the file) is a failure too.
    const auto read = kelvo::readFullAt (fd, data, size, offset);
    if (read.bytes < size)
    {
        fail (read.error);
        return false;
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
    // A position past the end yields 0 here rather than a negative number turned into a huge
    // unsigned one. Measuring against length() also keeps the tail out of what TagLib reads.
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
    const auto writtenEnd = position + (long)data.size();
    // Growing comes first because it moves the tail away from the bytes about to be written. On
    // failure position stays where it was.
    if (writtenEnd > end && !growTo (writtenEnd))
        return;
    if (writeAt (position, data.data(), data.size()))
        position += (long)data.size();
}

bool CheckedFileStream::growTo (long newEnd)
{
    if (firstError != 0)
        return false;
    if (!tail.empty())
    {
        if (!writeAt (newEnd, tail.data(), tail.size()))
            return false;
        // The old tail's bytes read as the zeros that a longer file holds there.
        const std::string zeros ((size_t)std::min ((long)tail.size(), newEnd - end), '\0');
        // With end 100, a 16-byte tail and newEnd 110, the tail now stands at 110 to 125, so only
        // 100 to 109 are zeroed. Zeroing all 16 bytes would damage the new tail.
        if (!writeAt (end, zeros.data(), zeros.size()))
            return false;
    }
    // Without a tail only the number changes here; the file itself gets longer with the caller's
    // next write.
    end = newEnd;
    return true;
}

bool CheckedFileStream::shrinkTo (long newEnd)
{
    if (firstError != 0)
        return false;
    // The tail overwrites what stands at newEnd, so whatever must survive has to be moved below
    // newEnd before this call.
    if (!tail.empty() && !writeAt (newEnd, tail.data(), tail.size()))
        return false;
    if (::ftruncate (fd, newEnd + (long)tail.size()) != 0)
    {
        fail (errno);
        return false;
    }
    end = newEnd;
    return true;
}

bool CheckedFileStream::moveTail (long from, long to, long dataEnd)
{
    if (from >= dataEnd || from == to)
        return true;
    std::vector<char> buffer ((size_t)std::min (moveChunkBytes, dataEnd - from));
    if (to > from)
    {
        // Growing: from the end backwards, so that no byte is overwritten before it was read.
        for (long chunkEnd = dataEnd; chunkEnd > from;)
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
    // Shrinking: forwards, because each write lands below the chunk just read, on bytes that were
    // already copied.
    for (long chunkStart = from; chunkStart < dataEnd;)
    {
        const auto n = std::min ((long)buffer.size(), dataEnd - chunkStart);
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
    // Putting 3 bytes in place of 10 at offset 50 writes 50 to 52, then removes the 7 bytes from
    // 53 on.
    if (size < replace)
    {
        seek ((long)start);
        writeBlock (data);
        removeBlock (start + size, replace - size);
        return;
    }
    if (size > replace)
    {
        // growTo changes end, but only the bytes before the old end are to be moved. Growing has
        // to come first, or the moved bytes would overwrite the only copy of the tail. Replacing
        // 10 bytes at 0 with 30 in a length of 1000 grows it to 1020 and moves 10 to 999 up to 30.
        const auto dataEnd = end;
        if (!growTo (end + (long)(size - replace)) ||
            !moveTail ((long)(start + replace), (long)(start + size), dataEnd))
            return;
    }
    seek ((long)start);
    writeBlock (data);
}

void CheckedFileStream::removeBlock (unsigned long start, unsigned long length)
{
    if (length == 0 || (long)start >= end)
        return;
    // A length that reaches past the end is cut to what is there. The file is shortened only if
    // the move succeeded.
    const auto removed = std::min ((long)length, end - (long)start);
    if (moveTail ((long)start + removed, (long)start, end))
        shrinkTo (end - removed);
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
    // Seeking before the start lands on 0. Seeking past the end is allowed: reads there give
    // nothing, and a write grows the file.
    position = std::max (0L, position);
}

long CheckedFileStream::length()
{
    return end;
}

void CheckedFileStream::truncate (long newLength)
{
    if (newLength < end)
        shrinkTo (newLength);
    else if (newLength > end && tail.empty())
    {
        // growTo without a tail would not touch the file, so the longer length is set here
        // directly.
        if (firstError == 0 && ::ftruncate (fd, newLength) != 0)
            fail (errno);
        else if (firstError == 0)
            end = newLength;
    }
    else if (newLength > end)
        growTo (newLength);
}
