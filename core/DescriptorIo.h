#pragma once

// Reading and writing through a file descriptor without losing bytes to the system's short
// answers: a write goes on after short writes and interrupted calls (EINTR) until every byte
// landed or the system refused one; a read goes on until the bytes asked for, the end of the file
// or an error. The one place that loops over write(), pwrite(), read() and pread(). Any thread;
// each call blocks as long as its descriptor does.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace kelvo
{
// Writes size bytes. Returns 0, or the errno of the write that failed (EIO when the system wrote
// nothing without saying why).
int writeAll (int fd, const void* data, size_t size) noexcept;

// The same at position (pwrite); position moves on by every byte that landed, also when a later
// write fails.
int writeAllAt (int fd, const void* data, size_t size, std::int64_t& position) noexcept;

struct ReadResult
{
    size_t bytes = 0; // read before the end, the error or the size was reached
    int error = 0;    // the errno of the read that failed; 0 at the end of the file
};

// Reads up to size bytes, fewer only at the end of the file or on an error.
ReadResult readFull (int fd, void* data, size_t size) noexcept;

// The same at position (pread); the descriptor's own offset is left alone.
ReadResult readFullAt (int fd, void* data, size_t size, std::int64_t position) noexcept;

// One read() that is repeated only when a signal interrupted it: the bytes read, 0 at the end of
// the file, or -1 with errno set.
ssize_t readOnce (int fd, void* data, size_t size) noexcept;
} // namespace kelvo
