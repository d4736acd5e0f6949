/*
 * Two private loops do the work for four of the public calls: a null position pointer makes them
 * use the descriptor's own offset, a given one the positioned system calls. Both take a short
 * transfer as progress and go on behind the bytes already moved. Errors come back as values,
 * except from readOnce, which does not loop over short reads and leaves errno to its caller.
 */
#include "core/DescriptorIo.h"

#include <cerrno>
#include <unistd.h>

namespace kelvo
{
namespace
{
// position null: at the descriptor's own offset.
int writeLoop (int fd, const char* from, size_t size, std::int64_t* position) noexcept
{
    while (size > 0)
    {
        const auto n =
            position != nullptr ? ::pwrite (fd, from, size, (off_t)*position) : ::write (fd, from, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A zero result moves nothing forward, so going on could loop for ever.
        if (n == 0)
            return EIO;
        if (position != nullptr)
            *position += n;
        from += n;
        size -= (size_t)n;
    }
    return 0;
}

ReadResult readLoop (int fd, char* into, size_t size, const std::int64_t* position) noexcept
{
    ReadResult result;
    while (result.bytes < size)
    {
        // The start stays fixed while the count moves: from position 100 with 30 bytes read, the
        // next call reads at 130.
        const auto n = position != nullptr ? ::pread (fd, into + result.bytes, size - result.bytes,
                                                      (off_t)(*position + (std::int64_t)result.bytes))
                                           : ::read (fd, into + result.bytes, size - result.bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result.error = errno;
        // Zero means the end of the file and leaves error at 0; bytes read before a failure still
        // count.
        if (n <= 0)
            break;
        result.bytes += (size_t)n;
    }
    return result;
}
} // namespace

int writeAll (int fd, const void* data, size_t size) noexcept
{
    return writeLoop (fd, static_cast<const char*> (data), size, nullptr);
}

int writeAllAt (int fd, const void* data, size_t size, std::int64_t& position) noexcept
{
    return writeLoop (fd, static_cast<const char*> (data), size, &position);
}

ReadResult readFull (int fd, void* data, size_t size) noexcept
{
    return readLoop (fd, static_cast<char*> (data), size, nullptr);
}

ReadResult readFullAt (int fd, void* data, size_t size, std::int64_t position) noexcept
{
    return readLoop (fd, static_cast<char*> (data), size, &position);
}

ssize_t readOnce (int fd, void* data, size_t size) noexcept
{
    for (;;)
    {
        const auto n = ::read (fd, data, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}
} // namespace kelvo
