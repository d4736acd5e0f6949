#pragma once

// Writes a text file on a thread of its own, keeping only the newest text: the scenes page
// rewrites default_scene.json at every edit, including each step of a slider, and on a busy
// disk the create-and-rename of one atomic write alone takes several milliseconds of the
// message thread. Each write goes to a temporary file beside the target that then replaces it.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vfx
{
class SceneFileWriter
{
public:
    SceneFileWriter (int bufferBytes);
    // Writes what is still pending first.
    ~SceneFileWriter();

    // Any thread; replaces a text not yet written.
    void write (const juce::File& target, const juce::String& text);
    // Waits until every text handed over so far is on disk.
    void flush();

    // The atomic write itself; false when the file could not be written.
    static bool writeNow (const juce::File& target, const juce::String& text, int bufferBytes);

private:
    struct Job
    {
        juce::File target;
        juce::String text;
    };

    void run();

    const int bufferBytes;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::optional<Job> pending;
    bool writing = false;
    bool stopping = false;
    std::thread worker;
};
} // namespace vfx
