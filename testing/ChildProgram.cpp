/*
 * Spawns a program with its wanted streams on one shared pipe, which a reader thread empties into
 * a locked buffer. A second pipe carries no data: closing its write end is what tells the reader
 * to stop. The process itself is followed through waitpid(), and the first call that reaps it
 * stores the status, which later calls use instead of waiting again. Destruction ends the program
 * first and the reader after it.
 */
#include "testing/ChildProgram.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvotest
{
namespace
{
constexpr int pollIntervalMs = 2;
constexpr int readChunk = 4096;
constexpr juce::uint32 signalExitBase = 128;
constexpr int terminateTimeoutMs = 5000;
} // namespace

ChildProgram::~ChildProgram()
{
    if (isRunning())
        terminate (terminateTimeoutMs);
    stopReader();
}

bool ChildProgram::start (const juce::StringArray& arguments, int streamFlags)
{
    // pid is never reset, so one object starts one program, even after that program has ended.
    if (pid != 0 || arguments.isEmpty())
        return false;

    // Empty arguments are dropped. The strings are complete before pointers into them are taken,
    // since a growing vector would move them.
    std::vector<std::string> strings;
    for (const auto& a : arguments)
        if (a.isNotEmpty())
            strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // Close-on-exec keeps both pipes out of the child; only the copies that dup2 makes on its
    // standard streams stay open there.
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;
    int wake[2];
    if (::pipe2 (wake, O_CLOEXEC) != 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto route = [&] (int wanted, int target)
    {
        if ((streamFlags & wanted) != 0)
            posix_spawn_file_actions_adddup2 (&actions, fds[1], target);
        else
            posix_spawn_file_actions_addopen (&actions, target, "/dev/null", O_WRONLY, 0);
    };
    route (wantStdOut, STDOUT_FILENO);
    route (wantStdErr, STDERR_FILENO);

    pid_t child = 0;
    const int result = ::posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed as well, or the reader would never see the end of the
    // output.
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    if (result != 0)
    {
        ::close (fds[0]);
        ::close (wake[0]);
        ::close (wake[1]);
        return false;
    }
    pid = child;
    status = -1;
    wakeWrite = wake[1];
    reader = std::thread ([this, readEnd = fds[0], wakeEnd = wake[0]] { drainOutput (readEnd, wakeEnd); });
    return true;
}

bool ChildProgram::isRunning()
{
    if (pid == 0 || status >= 0)
        return false;
    int s = 0;
    // With WNOHANG, 0 means still running. A clean exit stores status 0, which is why -1 marks a
    // program not yet reaped.
    const pid_t r = ::waitpid (pid, &s, WNOHANG);
    if (r == pid)
    {
        status = s;
        return false;
    }
    return r == 0;
}

bool ChildProgram::waitForProcessToFinish (int timeoutMs)
{
    // A negative time-out waits without limit; 0 checks once.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (isRunning())
    {
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (pollIntervalMs);
    }
    return true;
}

void ChildProgram::drainOutput (int readEnd, int wakeEnd)
{
    char buffer[readChunk];
    for (;;)
    {
        pollfd p[2]{ { readEnd, POLLIN, 0 }, { wakeEnd, POLLIN, 0 } };
        if (::poll (p, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        // Output is looked at before the wake pipe, so what already lies in the pipe is collected
        // before a wake ends the loop.
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto n = ::read (readEnd, buffer, sizeof (buffer));
            if (n > 0)
            {
                const std::lock_guard<std::mutex> hold (collectedLock);
                collected.write (buffer, (size_t)n);
                continue;
            }
            if (n == 0 || errno != EINTR)
                break; // every writer has closed its end
            continue;
        }
        if (p[1].revents != 0)
            break;
    }
    ::close (readEnd);
    ::close (wakeEnd);
}

juce::String ChildProgram::readAllProcessOutput()
{
    if (reader.joinable())
        reader.join();
    // The streams can close before the program has been reaped, so this picks up its status if it
    // has ended.
    isRunning();
    const std::lock_guard<std::mutex> hold (collectedLock);
    return collected.toUTF8();
}

juce::uint32 ChildProgram::getExitCode()
{
    // A program still running also gives 0. One ended by SIGKILL (9) gives 128 + 9 = 137.
    isRunning();
    if (status < 0)
        return 0;
    if (WIFEXITED (status))
        return (juce::uint32)WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        return signalExitBase + (juce::uint32)WTERMSIG (status);
    return 0;
}

bool ChildProgram::kill()
{
    if (pid == 0 || status >= 0)
        return false;
    ::kill (pid, SIGKILL);
    int s = 0;
    while (::waitpid (pid, &s, 0) < 0 && errno == EINTR)
    {
    }
    status = s;
    return true;
}

bool ChildProgram::terminate (int timeoutMs)
{
    if (!isRunning())
        return false;
    ::kill (pid, SIGTERM);
    // The result says that the program was running when called, not which signal ended it.
    if (!waitForProcessToFinish (timeoutMs))
        kill();
    return true;
}

void ChildProgram::stopReader()
{
    // Closing must come before joining: the reader polls without a time-out. A second call finds
    // nothing left to do.
    if (wakeWrite >= 0)
        ::close (wakeWrite);
    wakeWrite = -1;
    if (reader.joinable())
        reader.join();
}
} // namespace kelvotest
