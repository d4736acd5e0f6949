#include "vfx/editors/SceneFileWriter.h"

namespace vfx
{
SceneFileWriter::SceneFileWriter (int bytes) : bufferBytes (bytes), worker ([this] { run(); }) {}

SceneFileWriter::~SceneFileWriter()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

void SceneFileWriter::write (const juce::File& target, const juce::String& text)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        pending = Job{ target, text };
    }
    wake.notify_all();
}

void SceneFileWriter::flush()
{
    std::unique_lock<std::mutex> lock (mutex);
    idle.wait (lock, [this] { return !pending.has_value() && !writing; });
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

void SceneFileWriter::run()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [this] { return stopping || pending.has_value(); });
            if (!pending.has_value())
                return; // stopping with nothing left to write
            job = std::move (*pending);
            pending.reset();
            writing = true;
        }
        writeNow (job.target, job.text, bufferBytes); // errors are not reported
        {
            std::lock_guard<std::mutex> lock (mutex);
            writing = false;
        }
        idle.notify_all();
    }
}
} // namespace vfx
