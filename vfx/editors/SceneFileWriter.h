#pragma once

// Writes a text file on a thread of its own, keeping only the newest text: the scenes page
// rewrites default_scene.json at every edit, including each step of a slider, and on a busy
// disk the create-and-rename of one atomic write alone takes several milliseconds of the
// message thread. Each write goes to a temporary file beside the target that then replaces it.

#include "core/realtime/BackgroundWorker.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>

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

    void writePending();

    const int bufferBytes;
    std::mutex mutex;
    std::optional<Job> pending; // the newest text not yet taken by the worker
    bool posted = false;        // a job that will take pending is queued
    // Last: it writes what is pending before the rest goes.
    kelvo::BackgroundWorker worker{ "Szenen-Datei", kelvo::BackgroundWorker::AtStop::runWaiting };
};
} // namespace vfx
