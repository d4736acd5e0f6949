#pragma once

// A full disk as an unprivileged test can make one: a file size limit for the whole process
// (RLIMIT_FSIZE), under which every write that would take a file past the limit fails with EFBIG.
// The signal such a write raises is ignored while the limit holds. The limit is lifted when the
// object goes; keep it only around the step under test, since it holds for every thread.

#include <csignal>
#include <sys/resource.h>

namespace kelvotest
{
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        active = ::getrlimit (RLIMIT_FSIZE, &original) == 0;
        rlimit limited = original;
        limited.rlim_cur = bytes;
        active = active && ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    bool isActive() const noexcept { return active; }

    // Room again before the object goes.
    void lift()
    {
        if (lifted)
            return;
        lifted = true;
        if (active)
            ::setrlimit (RLIMIT_FSIZE, &original);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit original{};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
    bool lifted = false;
};
} // namespace kelvotest
