#pragma once

// The threads of this process whose name starts with a prefix, read from /proc/self/task, so that
// a test can ask the scheduler about threads a class starts on its own. The kernel keeps names of
// up to 15 bytes only: a thread whose name is longer keeps the name of the thread that started it.

#include <juce_core/juce_core.h>

#include <fstream>
#include <string>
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

// How often the threads of this process with exactly that name have gone to sleep so far (their
// voluntary context switches, summed); -1 when no thread has the name. A thread that wakes for
// nothing shows here.
inline long sleepsOfThreadsNamed (const juce::String& name)
{
    long sum = -1;
    for (const auto& thread : threadsNamed (name))
    {
        if (thread.name != name)
            continue;
        std::ifstream status ("/proc/self/task/" + std::to_string (thread.id) + "/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                sum = (sum < 0 ? 0 : sum) + std::stol (line.substr (line.find (':') + 1));
    }
    return sum;
}
} // namespace kelvotest
