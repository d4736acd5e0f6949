#pragma once

// For tests that start the real program: run a helper program and read its output, and find
// the program's windows with xdotool. Each test of these programs runs on an X server of its own
// (testing/PrivateDisplay.h), which the program and the helpers inherit, so windows and pointer
// moves of tests running beside it cannot swallow its clicks.

#include "testing/ChildProgram.h"
#include "testing/TestEnvironment.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <unistd.h>

namespace programtools
{
inline juce::String run (const juce::StringArray& args)
{
    constexpr int helperTimeoutMs = 10000;
    kelvotest::ChildProgram process;
    if (!process.start (args, kelvotest::ChildProgram::wantStdOut))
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

// Asked of the window itself: a search over all windows ends with an X error and lists nothing
// when any window goes while it runs, so its silence does not mean that a window has closed.
inline bool windowIsGone (const juce::String& windowId)
{
    const auto info = run ({ "sh", "-c", "xwininfo -id " + windowId + " 2>&1" });
    return info.contains ("No such window") || info.contains ("IsUnMapped") || info.contains ("IsUnviewable");
}

// Programs and helpers started while it lives go to another X server, such as one with a smaller
// screen; this process keeps its own connection, which is opened first so that it stays on the
// server the test main gave it.
class ChildrenOnDisplay
{
public:
    explicit ChildrenOnDisplay (const juce::String& display)
    {
        juce::Desktop::getInstance().getDisplays();
        if (const auto* current = std::getenv ("DISPLAY"))
            previous = current;
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
    }

    ~ChildrenOnDisplay()
    {
        if (previous.isEmpty())
            ::unsetenv ("DISPLAY");
        else
            ::setenv ("DISPLAY", previous.toRawUTF8(), 1);
    }

    ChildrenOnDisplay (const ChildrenOnDisplay&) = delete;
    ChildrenOnDisplay& operator= (const ChildrenOnDisplay&) = delete;

private:
    juce::String previous;
};
} // namespace programtools
