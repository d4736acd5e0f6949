#include "streaming/EncoderProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace streaming
{
namespace
{
constexpr int readChunk = 4096;
constexpr int reapPollMs = 5;
} // namespace

EncoderProcess::~EncoderProcess()
{
    if (isRunning())
        terminate (1000);
    closePipe();
}

namespace
{
// A pipe that already holds the text, its writing end closed; the reading end (close-on-exec,
// above the descriptors the child is given) or -1.
int pipeHolding (const juce::String& text)
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return -1;
    const char* data = text.toRawUTF8();
    size_t left = text.getNumBytesAsUTF8();
    bool ok = left < 65536; // the whole text fits the pipe: the write never blocks
    while (ok && left > 0)
    {
        const auto n = ::write (fds[1], data, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        data += ok ? n : 0;
        left -= ok ? (size_t)n : 0;
    }
    ::close (fds[1]);
    const int moved = ok ? ::fcntl (fds[0], F_DUPFD_CLOEXEC, 10) : -1;
    ::close (fds[0]);
    return moved;
}
} // namespace

bool EncoderProcess::start (const juce::StringArray& arguments, const juce::String& secretText,
                            int secretDescriptor)
{
    if (pid != 0 || arguments.isEmpty())
        return false;

    int secretPipe = -1;
    if (secretText.isNotEmpty() && (secretPipe = pipeHolding (secretText)) < 0)
        return false;

    std::vector<std::string> strings;
    for (const auto& a : arguments)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        if (secretPipe >= 0)
            ::close (secretPipe);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
    if (secretPipe >= 0)
        posix_spawn_file_actions_adddup2 (&actions, secretPipe, secretDescriptor);

    // The child starts with default signal handling and nothing blocked, whatever this program set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int result = ::posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    if (secretPipe >= 0)
        ::close (secretPipe);
    if (result != 0)
    {
        ::close (fds[0]);
        return false;
    }
    pid = child;
    pipeRead = fds[0];
    ::fcntl (pipeRead, F_SETFL, ::fcntl (pipeRead, F_GETFL) | O_NONBLOCK);
    reaped = false;
    return true;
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
        const auto n = ::read (pipeRead, buffer, sizeof (buffer));
        if (n > 0)
            into.write (buffer, (size_t)n);
        else if (n == 0)
            closePipe(); // every writer has gone
        else if (errno != EINTR)
            return;
    }
}

void EncoderProcess::terminate (int timeoutMs)
{
    if (!isRunning())
        return;
    ::kill (pid, SIGTERM);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (isRunning() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (reapPollMs);
    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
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
