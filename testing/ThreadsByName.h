#pragma once

// The threads of this process whose name starts with a prefix, read from /proc/self/task, so that
// a test can ask the scheduler about threads a class starts on its own. The kernel keeps names of
// up to 15 bytes only: a thread whose name is longer keeps the name of the thread that started it.

#include <juce_core/juce_core.h>

#include <vector>

namespace kelvotest
{
struct NamedThread
{
    long id = 0;
    juce::String name;
};

inline std::vector<NamedThread> threadsNamed (const juce::String& prefix)
{
    std::vector<NamedThread> found;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        const auto name = entry.getFile().getChildFile ("comm").loadFileAsString().trimEnd();
        if (name.startsWith (prefix))
            found.push_back ({ entry.getFile().getFileName().getLargeIntValue(), name });
    }
    return found;
}
} // namespace kelvotest
