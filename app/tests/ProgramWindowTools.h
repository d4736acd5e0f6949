#pragma once

// For tests that start the real program: run a helper program and read its output, and find
// the program's windows with xdotool. Each test gets an X server of its own, so windows and
// pointer moves of tests running beside it cannot swallow its clicks.

#include "testing/ChildProgram.h"
#include "testing/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace programtools
{
// The display the program and the helpers are started on; empty means the test's own.
inline juce::String& childDisplay()
{
    static juce::String display;
    return display;
}

// A command line that starts on the child display. The environment of the test process stays
// as it is: its own connection must not end up on a server that goes away with the test.
inline juce::StringArray onChildDisplay (juce::StringArray args)
{
    if (childDisplay().isNotEmpty())
    {
        args.insert (0, "DISPLAY=" + childDisplay());
        args.insert (0, "env");
    }
    return args;
}

inline juce::String run (const juce::StringArray& args)
{
    constexpr int helperTimeoutMs = 10000;
    kelvotest::ChildProgram process;
    if (!process.start (onChildDisplay (args), kelvotest::ChildProgram::wantStdOut))
        return {};
    // A helper that hangs (xdotool's --sync waits for ever when the pointer is already there)
    // must not hang the test: it is ended after the time-out.
    if (!process.waitForProcessToFinish (helperTimeoutMs))
        process.kill();
    return process.readAllProcessOutput().trim();
}

inline bool haveDisplayTools()
{
    return std::getenv ("DISPLAY") != nullptr && run ({ "xdotool", "version" }).isNotEmpty() &&
           run ({ "sh", "-c", "command -v Xvfb" }).isNotEmpty();
}

inline juce::String findWindow (const juce::String& exactName)
{
    return run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + exactName + "$" })
        .upToFirstOccurrenceOf ("\n", false, false);
}

// A virtual X server for one test, on the first free display number from a number derived from
// the process id; two tests that pick the same number see the second server end and move on.
class PrivateDisplay
{
public:
    // screen: "WIDTHxHEIGHTxDEPTH" of the server's one screen.
    explicit PrivateDisplay (const juce::String& screen = "1920x1080x24")
    {
        constexpr int firstNumber = 300;
        constexpr int numberRange = 2000;
        constexpr int attempts = 40;
        constexpr int readyTimeoutMs = 20000;

        const auto base = firstNumber + (int)(::getpid() % numberRange);
        for (int i = 0; i < attempts && name.isEmpty(); ++i)
        {
            const auto candidate = ":" + juce::String (base + i);
            if (juce::File ("/tmp/.X" + juce::String (base + i) + "-lock").exists())
                continue;
            server = std::make_unique<kelvotest::ChildProgram>();
            if (!server->start ({ "Xvfb", candidate, "-screen", "0", screen, "-nolisten", "tcp" },
                                kelvotest::ChildProgram::wantStdErr))
                continue;
            const bool ready = kelvotest::runMessageLoopUntil (
                [&] {
                    return !server->isRunning() ||
                           run ({ "xdpyinfo", "-display", candidate }).contains ("name of display");
                },
                readyTimeoutMs);
            if (ready && server->isRunning())
                name = candidate;
            else
                server.reset();
        }
        previous = childDisplay();
        if (name.isNotEmpty())
            childDisplay() = name;
    }

    ~PrivateDisplay()
    {
        childDisplay() = previous;
        if (server != nullptr)
            server->terminate (serverStopTimeoutMs);
    }

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    bool isReady() const { return name.isNotEmpty(); }

private:
    static constexpr int serverStopTimeoutMs = 5000;
    std::unique_ptr<kelvotest::ChildProgram> server;
    juce::String name, previous;
};
} // namespace programtools
