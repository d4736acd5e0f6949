#include "streaming/EncoderProcess.h"

#include "core/ChildSpawn.h"
#include "core/DescriptorIo.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace streaming
{
namespace
{
constexpr int readChunk = 4096;
constexpr int reapPollMs = 5;
} // namespace

EncoderProcess::~EncoderProcess()
{
    // Also ends what the encoder left running when it went itself.
    terminate (1000);
    closePipe();
    if (feedWrite >= 0)
        ::close (feedWrite);
}

namespace
{
// A pipe that already holds the text, its writing end closed; the reading end or -1.
int pipeHolding (const juce::String& text)
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return -1;
    // The whole text fits the pipe: the write never blocks.
    const size_t size = text.getNumBytesAsUTF8();
    const bool ok = size < 65536 && kelvo::writeAll (fds[1], text.toRawUTF8(), size) == 0;
    ::close (fds[1]);
    if (!ok)
    {
        ::close (fds[0]);
        return -1;
    }
    return fds[0];
}

// The audio feed: the reading end for the child (moved up), the writing end kept here, never
// blocking, with room for feedPipeBytes where the system allows it.
bool feedPipe (int& readEnd, int& writeEnd)
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    ::fcntl (fds[1], F_SETPIPE_SZ, EncoderProcess::feedPipeBytes); // a smaller pipe still works
    // The child reads with waiting: only the writing end stays non-blocking.
    ::fcntl (fds[0], F_SETFL, ::fcntl (fds[0], F_GETFL) & ~O_NONBLOCK);
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}
} // namespace

bool EncoderProcess::start (const juce::StringArray& arguments, const juce::String& secretText,
                            int secretDescriptor, int feedDescriptor)
{
    if (pid != 0 || arguments.isEmpty())
        return false;

    int secretPipe = -1, feedRead = -1, feed = -1, fds[2] = { -1, -1 };
    const auto closeAll = [&]
    {
        for (const int fd : { secretPipe, feedRead, feed, fds[0], fds[1] })
            if (fd >= 0)
                ::close (fd);
    };
    if ((secretText.isNotEmpty() && (secretPipe = pipeHolding (secretText)) < 0) ||
        (feedDescriptor > STDERR_FILENO && !feedPipe (feedRead, feed)) || ::pipe2 (fds, O_CLOEXEC) != 0)
    {
        closeAll();
        return false;
    }

    // Only the pipes named here reach the encoder: none of this program's other descriptors.
    kelvo::childspawn::Options options;
    options.descriptors = { { STDOUT_FILENO, fds[1] }, { STDERR_FILENO, fds[1] } };
    if (secretPipe >= 0)
        options.descriptors.push_back ({ secretDescriptor, secretPipe });
    if (feedRead >= 0)
        options.descriptors.push_back ({ feedDescriptor, feedRead });
    // A script in the encoder's place may start programs of its own; they end with it.
    options.ownProcessGroup = true;
    const pid_t child = kelvo::childspawn::spawn (arguments, options);
    if (child < 0)
    {
        closeAll();
        return false;
    }
    // Only the child holds the reading ends and the writing end of its output.
    pipeRead = std::exchange (fds[0], -1);
    feedWrite = std::exchange (feed, -1);
    closeAll();
    pid = child;
    groupEnded = false;
    ::fcntl (pipeRead, F_SETFL, ::fcntl (pipeRead, F_GETFL) | O_NONBLOCK);
    reaped = false;
    return true;
}

bool EncoderProcess::writeFeed (const void* data, size_t bytes, int waitMs)
{
    // Up to PIPE_BUF bytes go in whole or not at all, so frames are never split.
    if (feedWrite < 0 || bytes == 0 || bytes > PIPE_BUF)
        return false;
    // A write after the program has gone raises SIGPIPE, which would end this program: it is held
    // back for this thread and taken away, so that only the write fails.
    sigset_t pipeSignal, previous;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);
    ssize_t n = -1;
    bool waited = false;
    while ((n = ::write (feedWrite, data, bytes)) < 0)
    {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || waited)
            break;
        // POLLOUT means room for PIPE_BUF bytes.
        pollfd room{ feedWrite, POLLOUT, 0 };
        ::poll (&room, 1, waitMs);
        waited = true;
    }
    if (n < 0 && errno == EPIPE)
    {
        const timespec noWait{};
        while (::sigtimedwait (&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR)
        {
        }
    }
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    return n == (ssize_t)bytes;
}

bool EncoderProcess::isRunning()
{
    if (pid == 0 || reaped)
        return false;
    int status = 0;
    const pid_t r = ::waitpid (pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD))
    {
        reaped = true;
        return false;
    }
    return true;
}

void EncoderProcess::readAvailable (juce::MemoryOutputStream& into)
{
    char buffer[readChunk];
    while (pipeRead >= 0)
    {
        const auto n = kelvo::readOnce (pipeRead, buffer, sizeof (buffer));
        if (n > 0)
            into.write (buffer, (size_t)n);
        else if (n == 0)
            closePipe(); // every writer has gone
        else
            return;
    }
}

void EncoderProcess::terminate (int timeoutMs)
{
    if (pid == 0 || groupEnded)
        return;
    if (isRunning())
    {
        kelvo::childspawn::signalProcessGroup (pid, SIGTERM);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (isRunning() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (reapPollMs);
    }
    // Whatever of the group is left, the encoder itself or programs it started, goes for good.
    kelvo::childspawn::signalProcessGroup (pid, SIGKILL);
    groupEnded = true;
    if (!reaped)
    {
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        reaped = true;
    }
}

void EncoderProcess::closePipe()
{
    if (pipeRead >= 0)
        ::close (pipeRead);
    pipeRead = -1;
}
} // namespace streaming
