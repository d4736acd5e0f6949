#pragma once

// The OpenGL surface of one output window. Each frame it renders the scene the output manager
// handed it into an off-screen picture, runs a pending transition, draws the show overlay or a
// test pattern, and puts the picture on the screen through the output's calibration. It also
// lets the operator drag corner-pin, mesh and polygon handles on the window and publishes its
// frame rate, frame time and a failure flag.
//
// Setters run on the message thread and only copy under a short lock or store atomics; the
// frame copies what it needs under the same lock and renders after releasing it, so a setter
// never waits for a frame.

#include "core/realtime/BackgroundWorker.h"
#include "vfx/engine/audio/FeatureSnapshot.h"
#include "vfx/engine/output/OutputConfig.h"
#include "vfx/engine/render/VisualScene.h"
#include "vfx/engine/shader/FramebufferPool.h"
#include "vfx/engine/show/ShowOverlay.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vfx
{
class SceneRenderer;
class TransitionRenderer;
class CalibrationPass;
class OutputPainter;

class VfxOutputView : public juce::Component, public juce::OpenGLRenderer, private juce::Timer
{
public:
    static constexpr int lowResFps = 10;
    static constexpr std::array<int, 3> fpsChoices{ 30, 45, 60 };
    static constexpr float lowResScale = 0.25f;
    static constexpr std::array<float, 3> scaleChoices{ 1.0f, 0.75f, 0.5f };
    static constexpr int minRenderSide = 2;
    static constexpr int feedbackCapSide = 960;
    static constexpr double maxFrameStepSeconds = 0.1;
    static constexpr float statisticsWeight = 0.15f;

    explicit VfxOutputView (int displayIndex);
    ~VfxOutputView() override;

    std::function<void (std::array<float, 8>)> onCornersDragged;
    std::function<void (std::vector<float>)> onMeshDragged;
    std::function<void (std::vector<float>)> onPolygonDragged;
    std::function<void()> onDoubleClick;
    // Called on the render thread each frame; set before the view is shown.
    std::function<FeatureSnapshot()> featureProvider;

    std::atomic<bool> interactiveEditing{ false };
    std::atomic<float> smoothedFps{ 0.0f }, smoothedFrameMs{ 0.0f };
    std::atomic<bool> failed{ false };

    void setScene (const VisualScene& scene);
    void setSceneWithTransition (const VisualScene& scene, int type, double seconds);
    void setOverlay (const ShowOverlay& overlay);
    // A picture set with setOverlay is still being decoded; the overlay before it shows meanwhile.
    bool isPreparingOverlay() const noexcept
    {
        return overlayShownGeneration.load() != overlayGeneration.load();
    }
    void setBlackout (bool on);
    void setTestPatternEnabled (bool on);
    void setTestPatternKind (int kind) { testPatternKind = kind; }
    void setSlice (bool on, float x, float y, float w, float h);
    void setCanvasSize (int width, int height);
    void setDisplayIndex (int index) { displayIndex = index; }
    void setRenderScalePercent (int percent) { renderScalePct = percent; }
    void setCalibration (const OutputCalibration& calibration);
    OutputCalibration getCalibration() const;

    bool isBlackedOut() const noexcept { return blackout; }
    bool isTestPatternEnabled() const noexcept { return testPatternOn; }
    int getDisplayIndex() const noexcept { return displayIndex; }

    static juce::Image makeOverlayImage (const ShowOverlay& overlay);

    // From the render settings, read anew on every tick and frame.
    static int framesPerSecond();
    static int timerPeriodMs() { return 1000 / framesPerSecond(); }
    static float renderScale (int renderScalePercent);

    juce::OpenGLContext& getOpenGLContext() noexcept { return context; }

    // What the last frame did, for the monitor tiles' diagnostics and for tests.
    struct FrameReport
    {
        int renderWidth = 0, renderHeight = 0, outputWidth = 0, outputHeight = 0;
        bool transitionRunning = false, transitionDrawn = false;
    };
    FrameReport getLastFrame() const;
    int getFrameCount() const noexcept { return frames; }
    int getTimerPeriod() const noexcept { return getTimerInterval(); }
    // Makes every off-screen target request fail, to see the failure screen.
    std::atomic<bool> refuseFramebuffersForTesting{ false };
    int getTransitionsStarted() const noexcept { return transitionsStarted; }
    // Runs on the render thread at the end of each frame, the screen framebuffer still bound.
    std::function<void (int outW, int outH)> afterFrame;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    void timerCallback() override;
    // Message thread: draws the card the render thread last asked for, if it is not made yet.
    void makeWantedCard();
    void reportFailure (const juce::String& message, juce::uint32 screen, int outW, int outH);
    void requestFrame();

    juce::OpenGLContext context;
    std::unique_ptr<SceneRenderer> sceneRenderer;
    std::unique_ptr<TransitionRenderer> transitionRenderer;
    std::unique_ptr<CalibrationPass> calibrationPass;
    std::unique_ptr<OutputPainter> painter;
    // The information card's picture, drawn on the message thread for the key the render thread
    // asked for (text is not drawn on the render thread while the message thread paints).
    struct CardPicture
    {
        std::mutex lock;
        int wantedDisplay = -1, wantedWidth = 0, wantedHeight = 0;
        int madeDisplay = -1, madeWidth = 0, madeHeight = 0;
        juce::Image picture;
    };
    std::shared_ptr<CardPicture> cardPicture = std::make_shared<CardPicture>();
    juce::OpenGLFrameBuffer captureFrameBuffer;
    FramebufferPool pool;
    juce::OpenGLTexture overlayTexture;

    mutable juce::CriticalSection lock;
    VisualScene pendingScene;
    bool pendingSceneHasFeedback = false;
    bool sceneChanged = false, transitionPending = false;
    int requestedTransitionType = 0;
    double requestedTransitionSeconds = 0.0;
    juce::Image pendingOverlayImage;
    ShowOverlay pendingOverlay;
    bool overlayChanged = false;
    OutputCalibration calibration;

    // Render thread only.
    bool transitionRunning = false;
    int runningTransitionType = 0;
    double transitionStartMs = 0.0, transitionDurationMs = 0.0;
    bool sceneRenderedOnce = false;
    bool sceneHasFeedback = false;
    ShowOverlay currentOverlay;
    double overlayStartMs = 0.0;
    double startMs = 0.0, previousFrameMs = 0.0;
    bool contextLogged = false, failureLogged = false;

    std::atomic<bool> blackout{ false }, testPatternOn{ false }, sliceOn{ false };
    std::atomic<float> sliceX{ 0.0f }, sliceY{ 0.0f }, sliceW{ 1.0f }, sliceH{ 1.0f };
    std::atomic<int> canvasWidth{ OutputCanvas::defaultWidth }, canvasHeight{ OutputCanvas::defaultHeight };
    std::atomic<int> displayIndex;
    std::atomic<int> testPatternKind{ 0 };
    std::atomic<int> renderScalePct{ 0 };
    std::atomic<int> componentWidth{ 0 }, componentHeight{ 0 };
    std::atomic<int> frames{ 0 }, transitionsStarted{ 0 };
    int fps = 0;
    int draggedCorner = -1, draggedMeshPoint = -1, draggedPolygonPoint = -1;

    mutable juce::CriticalSection reportLock;
    FrameReport lastFrame;

    // A show's picture (a user's file, of any size) is decoded here, not on the message thread;
    // only the newest overlay set is shown. Last, so that it stops before the rest goes.
    void applyOverlay (const ShowOverlay& overlay, juce::Image image, juce::uint64 generation);
    std::atomic<juce::uint64> overlayGeneration{ 0 }, overlayShownGeneration{ 0 };
    kelvo::BackgroundWorker overlayWorker{ "Ausgang-Bild", kelvo::BackgroundWorker::AtStop::dropWaiting };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxOutputView)
};
} // namespace vfx
