#pragma once

// Writes each submitted frame as a numbered PNG (frame_000001.png, ...) into a fresh sub-folder
// aufnahme_N of the base folder. The render thread only copies pixels into a queue of at most
// three frames; the worker "VFX PNG recorder" encodes and writes. A full queue drops frames
// instead of slowing the renderer.

#include "vfx/engine/record/IVisualOutputSink.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <functional>
#include <vector>

namespace vfx
{
class VfxRecordingSink : public IVisualOutputSink, private juce::Thread
{
public:
    static constexpr int maxQueuedFrames = 3;
    static constexpr int maxFolderNumber = 99999;
    static constexpr int frameWaitMs = 250;
    static constexpr int stopTimeoutMs = 10000;
    static constexpr int fileBufferBytes = 16384;
    static constexpr int frameNumberDigits = 6;

    // Writes one encoded image to an open stream; tests replace it to make a write fail.
    using PngWriter = std::function<bool (const juce::Image&, juce::OutputStream&)>;

    explicit VfxRecordingSink (juce::File baseFolder);
    ~VfxRecordingSink() override;

    juce::String begin (int width, int height, double framesPerSecond) override;
    void end() override;
    bool submitFrame (const Frame& frame) override;
    int state() const override { return recorderState.load(); }
    juce::String displayName() const override { return "PNG-Sequenz"; }

    // Only while idle (before begin), since the worker calls it.
    void setPngWriter (PngWriter writer);

    juce::File getRecordingFolder() const { return recordingFolder; }
    double getFramesPerSecond() const { return fps; }
    int getFramesWritten() const { return framesWritten.load(); }
    int getFramesDropped() const { return framesDropped.load(); }

    static juce::String frameFileName (int number);

private:
    struct PendingFrame
    {
        std::vector<std::uint8_t> pixels;
        int width = 0;
        int height = 0;
        double timeSeconds = 0.0;
    };

    void run() override;
    bool writeFrame (const PendingFrame& frame);
    void stopWorker();

    juce::File baseFolder;
    juce::File recordingFolder;
    std::atomic<int> recorderState{ stateIdle };
    std::atomic<int> framesWritten{ 0 };
    std::atomic<int> framesDropped{ 0 };
    int width = 0;
    int height = 0;
    double fps = 0.0;
    juce::CriticalSection queueLock;
    juce::WaitableEvent frameEvent;
    std::deque<PendingFrame> queue;
    PngWriter pngWriter;

    JUCE_DECLARE_NON_COPYABLE (VfxRecordingSink)
};
} // namespace vfx
