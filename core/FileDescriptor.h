#pragma once

// An open file descriptor that is closed when it goes, for the places that work on files by
// their descriptor (checked copies, the tag copies). close() reports what a late write refused.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <unistd.h>

namespace kelvo
{
class FileDescriptor
{
public:
    explicit FileDescriptor (int fd) noexcept : fd (fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int get() const noexcept { return fd; }
    // Closes now: 0, or the errno (network and some local file systems report a refused write
    // only here).
    int close() noexcept
    {
        const int result = ::close (fd);
        fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd;
    JUCE_DECLARE_NON_COPYABLE (FileDescriptor)
};
} // namespace kelvo
