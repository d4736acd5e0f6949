#include "vfx/editors/SceneFileWriter.h"

namespace vfx
{
SceneFileWriter::SceneFileWriter (int bytes) : bufferBytes (bytes) {}

SceneFileWriter::~SceneFileWriter()
{
    worker.stop(); // the queued job writes the pending text first
}

void SceneFileWriter::write (const juce::File& target, const juce::String& text)
{
    std::lock_guard<std::mutex> lock (mutex);
    pending = Job{ target, text };
    if (posted)
        return; // the queued job takes this newer text
    // Posted under the lock, so that a flush on another thread never finds the worker idle
    // with a text handed over.
    posted = worker.post ([this] { writePending(); });
}

void SceneFileWriter::flush()
{
    worker.waitUntilIdle (-1);
}

bool SceneFileWriter::writeNow (const juce::File& target, const juce::String& text, int bytes)
{
    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile(), bytes);
        if (!out.openedOk())
            return false;
        out.writeText (text, false, false, nullptr);
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

void SceneFileWriter::writePending()
{
    Job job;
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (!pending.has_value())
            return;
        job = std::move (*pending);
        pending.reset();
        posted = false;
    }
    writeNow (job.target, job.text, bufferBytes); // errors are not reported
}
} // namespace vfx
