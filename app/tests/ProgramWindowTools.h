#pragma once

// For tests that start the real program: run a helper program and read its output, and find
// the program's windows with xdotool on the test's X display.

#include "testing/ChildProgram.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace programtools
{
inline juce::String run (const juce::StringArray& args)
{
    constexpr int helperTimeoutMs = 10000;
    kelvotest::ChildProgram process;
    if (!process.start (args, kelvotest::ChildProgram::wantStdOut))
        return {};
    auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (helperTimeoutMs);
    return out.trim();
}

inline bool haveDisplayTools()
{
    return std::getenv ("DISPLAY") != nullptr && run ({ "xdotool", "version" }).isNotEmpty();
}

inline juce::String findWindow (const juce::String& exactName)
{
    return run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + exactName + "$" })
        .upToFirstOccurrenceOf ("\n", false, false);
}
} // namespace programtools
