#pragma once

// One visual scene drawn by the engine's scene renderer at the component's pixel size. The
// owner hands scenes over on the message thread under sceneLock; the context's render thread
// copies a changed scene into its renderer at the next frame. Frames are driven by the timer
// at the settings' rate and stop while the view is hidden.

#include "vfx/engine/render/SceneRenderer.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vfx
{
class VfxSceneView : public juce::Component, public juce::OpenGLRenderer, public juce::Timer
{
public:
    using FeatureProvider = std::function<FeatureSnapshot()>;

    VfxSceneView();
    ~VfxSceneView() override;

    // Set before the view is first shown: the render thread calls it without a lock.
    void setFeatureProvider (FeatureProvider provider) { featureProvider = std::move (provider); }
    void setScene (const VisualScene& scene);

    int getFrameRate() const noexcept { return frameRate; }
    juce::uint64 getFrameCount() const noexcept { return frameCount.load(); }

    // Render thread, after each frame with the view's target bound (checks of the image).
    std::function<void (int width, int height)> onFrameRendered;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    int frameRate = 0;
    juce::OpenGLContext context;
    std::unique_ptr<SceneRenderer> renderer;
    FeatureProvider featureProvider;
    juce::CriticalSection sceneLock;
    VisualScene pendingScene;
    bool sceneDirty = false;
    double timeOriginMs = 0.0;
    double lastFrameMs = 0.0;
    std::atomic<juce::uint64> frameCount{ 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxSceneView)
};
} // namespace vfx
