#include "testing/PrivateDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvotest
{
namespace
{
constexpr const char* wantedVariable = "KELVO_PRIVATE_DISPLAY";
// The shared display of the test command has this screen; a test may ask for another one by
// giving it as the variable's value ("1280x800x24").
constexpr const char* defaultScreen = "1920x1080x24";
// A loaded machine with sanitized test programs beside it can take a few seconds.
constexpr int readyTimeoutMs = 20000;
constexpr int stopTimeoutMs = 5000;
constexpr int waitStepMs = 5;
// The descriptor the server writes its display number to once it accepts connections.
constexpr int displayNumberFd = 3;
constexpr int firstNumber = 300;
constexpr int numberRange = 4000;
constexpr int attempts = 40;

std::string findServer()
{
    const juce::String path (std::getenv ("PATH"));
    for (const auto& folder :
         juce::StringArray::fromTokens (path.isEmpty() ? "/usr/bin:/bin" : path, ":", {}))
    {
        const auto candidate =
            juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile ("Xvfb") : juce::File();
        if (candidate != juce::File() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName().toStdString();
    }
    return {};
}

bool waitForExit (pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += waitStepMs)
    {
        const auto r = ::waitpid (pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        ::usleep (waitStepMs * 1000);
    }
    return false;
}

juce::String screenAsked()
{
    const juce::String value (std::getenv (wantedVariable));
    const auto parts = juce::StringArray::fromTokens (value, "x", {});
    if (parts.size() == 3 && value.containsOnly ("0123456789x"))
        return value;
    return defaultScreen;
}
} // namespace

bool PrivateDisplay::isWanted()
{
    const auto* value = std::getenv (wantedVariable);
    return value != nullptr && *value != '\0' && juce::String (value) != "0";
}

PrivateDisplay::PrivateDisplay (const juce::String& screen)
{
    const auto server = findServer();
    if (server.empty())
    {
        error = "Xvfb is not installed";
        return;
    }
    const auto screenText = (screen.isNotEmpty() ? screen : screenAsked()).toStdString();

    // Numbers well above 0: the framework falls back to ":0" when DISPLAY is not set, and a test
    // that starts the program without a display must not find one there. A number another server
    // holds makes this one end at once, and the next is tried.
    const int base = firstNumber + (int)(::getpid() % numberRange);
    for (int i = 0; i < attempts && name.isEmpty(); ++i)
    {
        const int number = base + i;
        if (::access (("/tmp/.X" + std::to_string (number) + "-lock").c_str(), F_OK) == 0)
            continue;
        startOn (number, server, screenText);
    }
    if (name.isEmpty() && error.isEmpty())
        error = "no free display number for Xvfb";
}

void PrivateDisplay::startOn (int number, const std::string& server, const std::string& screen)
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        error = "no pipe for the X server's display number";
        return;
    }

    // Everything the child needs is made here: between fork and exec it may only make calls that
    // take no lock, since another thread of the test may hold the allocator's.
    std::vector<std::string> strings{ server,       ":" + std::to_string (number),
                                      "-displayfd", std::to_string (displayNumberFd),
                                      "-screen",    "0",
                                      screen,       "-nolisten",
                                      "tcp" };
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    const auto parent = ::getpid();

    pid = ::fork();
    if (pid == 0)
    {
        // The server must not outlive a test process that crashes or is killed by its time-out.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit (127);
        ::dup2 (fds[1], displayNumberFd); // dup2 clears close-on-exec on the copy
        const int null = ::open ("/dev/null", O_RDWR);
        if (null >= 0)
        {
            ::dup2 (null, STDIN_FILENO);
            ::dup2 (null, STDOUT_FILENO);
            ::dup2 (null, STDERR_FILENO);
        }
        ::execve (argv[0], argv.data(), environ);
        ::_exit (127);
    }
    ::close (fds[1]);
    if (pid < 0)
    {
        pid = 0;
        ::close (fds[0]);
        error = "the X server could not be started";
        return;
    }

    // The server writes its number once it accepts connections, or ends without a word.
    std::string written;
    for (int waited = 0; waited < readyTimeoutMs;)
    {
        pollfd p{ fds[0], POLLIN, 0 };
        constexpr int sliceMs = 100;
        const int r = ::poll (&p, 1, sliceMs);
        waited += sliceMs;
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char chunk[32];
        const auto got = ::read (fds[0], chunk, sizeof (chunk));
        if (got <= 0)
            break;
        written.append (chunk, (size_t)got);
        if (written.find ('\n') != std::string::npos)
            break;
    }
    ::close (fds[0]);

    if (juce::String (written).trim() == juce::String (number))
    {
        name = ":" + juce::String (number);
        return;
    }
    ::kill (pid, SIGKILL);
    waitForExit (pid, stopTimeoutMs);
    pid = 0;
}

PrivateDisplay::~PrivateDisplay()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    if (!waitForExit (pid, stopTimeoutMs))
    {
        ::kill (pid, SIGKILL);
        waitForExit (pid, stopTimeoutMs);
    }
}
} // namespace kelvotest
