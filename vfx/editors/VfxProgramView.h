#pragma once

// The program picture of the scenes page: two scene slots (program, what is live, and preview,
// what comes next), the transition between them, blackout, freeze and a PNG recording of the
// program scene. The owner writes the slots under sceneLock and the switches as atomics on the
// message thread; the context's render thread reads them at the next frame. Outside a
// transition and a recording the chosen scene is drawn straight into the target, otherwise both
// scenes go through pooled framebuffers and the transition renderer mixes them.
//
// A recording is ended off the render thread: ending waits for the PNG writer, and every GL view
// of the program shares that thread, so waiting there would freeze all outputs and previews.

#include "vfx/engine/record/VfxRecordingSink.h"
#include "vfx/engine/render/SceneRenderer.h"
#include "vfx/engine/render/TransitionRenderer.h"
#include "vfx/engine/shader/FramebufferPool.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
class SinkRetirer;

class VfxProgramView : public juce::Component, public juce::OpenGLRenderer, public juce::Timer
{
public:
    using FeatureProvider = std::function<FeatureSnapshot()>;

    // Progress at or below this shows the program scene alone, at or above 1 minus it the preview.
    static constexpr float directEdge = 0.0001f;
    static constexpr double recordingFramesPerSecond = 30.0;

    VfxProgramView();
    ~VfxProgramView() override;

    // Set before the view is first shown: the render thread calls it without a lock.
    void setFeatureProvider (FeatureProvider provider) { featureProvider = std::move (provider); }
    void setProgramScene (const VisualScene& scene);
    void setPreviewScene (const VisualScene& scene);
    // Copies of the two slots as handed over.
    VisualScene getProgramScene() const;
    VisualScene getPreviewScene() const;
    // Replaces the PNG writer of the recordings started from now on (tests hold it).
    void setPngWriter (VfxRecordingSink::PngWriter writer);

    int getFrameRate() const noexcept { return frameRate; }
    juce::uint64 getFrameCount() const noexcept { return frameCount.load(); }
    // Frames that went through the two framebuffers.
    juce::uint64 getMixedFrameCount() const noexcept { return mixedFrameCount.load(); }
    // Scene time of the last rendered frame, seconds.
    double getLastSceneTime() const noexcept { return lastSceneTime.load(); }
    // Render-thread time of the last recorded frame's read-back and of its RGBA conversion.
    double getLastReadbackMs() const noexcept { return lastReadbackMs.load(); }
    double getLastConversionMs() const noexcept { return lastConversionMs.load(); }
    int getPixelBufferAllocations() const noexcept { return pixelBufferAllocations.load(); }
    bool isRecording() const noexcept { return recordingActive.load(); }
    // Frames the sink dropped in the current or last recording.
    int getDroppedFrames() const noexcept { return droppedFrames.load(); }
    // Recordings handed off and not yet ended.
    int getRetiringCount() const;
    juce::File getLastRecordingFolder() const;

    // Render thread, after each frame with the view's target bound (checks of the image).
    std::function<void (int width, int height)> onFrameRendered;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    void startOrStopRecording (int width, int height);
    void retireSink();
    void recordFrame (juce::OpenGLFrameBuffer& frameBuffer, int width, int height, double time);
    void renderInto (juce::uint32 frameBufferId, SceneRenderer& renderer, const FeatureSnapshot& features,
                     int width, int height, double time, double step);

    int frameRate = 0;
    juce::OpenGLContext context;
    std::unique_ptr<SceneRenderer> programRenderer, previewRenderer;
    std::unique_ptr<TransitionRenderer> transitionRenderer;
    FramebufferPool framebuffers;
    FeatureProvider featureProvider;

public:
    juce::CriticalSection sceneLock;

private:
    VisualScene programScene, previewScene;
    bool programDirty = false, previewDirty = false;

public:
    std::atomic<float> transitionProgress{ 0.0f };
    std::atomic<int> transitionType{ 1 };
    std::atomic<bool> blackout{ false };
    std::atomic<bool> freeze{ false };

private:
    double timeOriginMs = 0.0;
    double lastFrameMs = 0.0;
    bool freezeLatched = false;
    double frozenTime = 0.0;
    FeatureSnapshot frozenFeatures;
    std::unique_ptr<VfxRecordingSink> sink;

public:
    std::atomic<bool> recordRequested{ false };
    std::atomic<int> recordedFrames{ 0 };
    juce::CriticalSection recordingLock;
    juce::String recordingFolder; // under recordingLock

private:
    std::vector<juce::uint32> argbPixels;
    std::vector<std::uint8_t> rgbaBytes;
    std::int64_t pixelCount = 0;

    VfxRecordingSink::PngWriter pngWriter; // under recordingLock
    juce::File lastRecordingFolder;        // under recordingLock
    std::atomic<int> recordingGeneration{ 0 };
    std::atomic<bool> recordingActive{ false };
    std::atomic<int> droppedFrames{ 0 };
    std::atomic<juce::uint64> frameCount{ 0 }, mixedFrameCount{ 0 };
    std::atomic<double> lastSceneTime{ 0.0 }, lastReadbackMs{ 0.0 }, lastConversionMs{ 0.0 };
    std::atomic<int> pixelBufferAllocations{ 0 };
    std::unique_ptr<SinkRetirer> retirer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxProgramView)
};
} // namespace vfx
