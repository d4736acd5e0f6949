#pragma once

// A file that cannot be deleted while this lives, also by root: root gets the immutable flag
// (the permissions do not stop it), other users a read-only folder around the file.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvotest
{
class ScopedUndeletable
{
public:
    explicit ScopedUndeletable (const juce::File& f) : file (f)
    {
        active = ::geteuid() == 0 ? setImmutable (true) : folderMode (0555);
    }
    ~ScopedUndeletable() { release(); }

    // False when the file system offers neither way.
    bool isActive() const noexcept { return active; }

    void release()
    {
        if (active)
            ::geteuid() == 0 ? setImmutable (false) : folderMode (0755);
        active = false;
    }

private:
    bool setImmutable (bool on)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return done;
    }

    bool folderMode (mode_t mode)
    {
        return ::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), mode) == 0;
    }

    juce::File file;
    bool active = false;
};
} // namespace kelvotest
