#include "core/FileCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kelvo
{
namespace
{
constexpr size_t copyChunkBytes = 1 << 20;

class Descriptor
{
public:
    explicit Descriptor (int fd) noexcept : fd (fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int get() const noexcept { return fd; }
    // close() reports a write the disk refused late (network and some local file systems).
    int release() noexcept
    {
        const int result = ::close (fd);
        fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd;
    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

int copyOpened (int in, int out, off_t expectedSize, const std::atomic<bool>* cancel)
{
    std::vector<char> buffer (copyChunkBytes);
    std::int64_t copied = 0;
    for (;;)
    {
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
    Descriptor in (::open (from.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
    Descriptor out (::open (target.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return errno;

    int error = copyOpened (in.get(), out.get(), info.st_size, cancel);
    if (error == 0 && ::fchmod (out.get(), info.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::fsync (out.get()) != 0)
        error = errno;
    if (error == 0)
        error = out.release();
    if (error != 0)
        ::unlink (target.toRawUTF8());
    return error;
}

} // namespace kelvo
