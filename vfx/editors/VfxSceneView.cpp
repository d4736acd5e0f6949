/*
 * Draws one scene in an OpenGL context that calls back on its own render thread, paced by a timer
 * on the message thread. setScene() only parks the scene and raises a flag; renderOpenGL() moves
 * both into the renderer under the same lock and draws after releasing it. The renderer lives as
 * long as the GL context: it is built when a context appears and released while that context is
 * still current.
 */
#include "vfx/editors/VfxSceneView.h"

#include "settings/Localisation.h"
#include "vfx/editors/SceneViewTiming.h"
#include "vfx/engine/render/RenderThreadPriority.h"

namespace vfx
{
namespace
{
constexpr juce::uint8 captionAlpha = 0x66;
}

VfxSceneView::VfxSceneView() : timeOriginMs (juce::Time::getMillisecondCounterHiRes())
{
    setOpaque (true);
    context.setRenderer (this);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.attachTo (*this);
    frameRate = sceneview::wantedFrameRate();
    startTimer (1000 / frameRate);
}

VfxSceneView::~VfxSceneView()
{
    stopTimer();
    // Detaching ends the render callbacks while the members they use still exist; left to member
    // destruction, a frame could touch a dead renderer.
    context.detach();
}

void VfxSceneView::setScene (const VisualScene& scene)
{
    const juce::ScopedLock sl (sceneLock);
    pendingScene = scene;
    sceneDirty = true;
}

void VfxSceneView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (sceneview::backgroundColour));
    g.setColour (juce::Colours::white.withAlpha (captionAlpha));
    g.drawText (tr ("Szene"), getLocalBounds(), juce::Justification::centred, true);
}

void VfxSceneView::timerCallback()
{
    const int wanted = sceneview::wantedFrameRate();
    if (wanted != frameRate)
    {
        frameRate = wanted;
        startTimer (1000 / frameRate);
    }
    if (isShowing())
        context.triggerRepaint();
}

void VfxSceneView::newOpenGLContextCreated()
{
    renderpriority::lowerForAudio();
    if (renderer != nullptr)
        renderer->release();
    renderer = std::make_unique<SceneRenderer> (context);
    renderer->initialise();
    const juce::ScopedLock sl (sceneLock);
    // The new renderer holds no scene yet, so the pending one is marked changed again even if it
    // was copied into the previous renderer.
    sceneDirty = true;
}

void VfxSceneView::renderOpenGL()
{
    if (renderer == nullptr)
        return;
    {
        // Held only for the copy, so a slow frame doesn't block setScene() on the message thread.
        const juce::ScopedLock sl (sceneLock);
        if (sceneDirty)
        {
            renderer->scene = pendingScene;
            renderer->programsDirty = true;
            sceneDirty = false;
        }
    }
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double time = (now - timeOriginMs) / 1000.0;
    const double step = sceneview::frameStep (now, lastFrameMs);
    lastFrameMs = now;
    const auto features = featureProvider != nullptr ? featureProvider() : sceneview::neutralFeatures();
    const auto size = sceneview::pixelSize (*this, context.getRenderingScale());
    renderer->renderScene (features, size.x, size.y, time, step);
    ++frameCount;
    if (onFrameRendered != nullptr)
        onFrameRendered (size.x, size.y);
}

void VfxSceneView::openGLContextClosing()
{
    if (renderer != nullptr)
        renderer->release();
    renderer.reset();
}
} // namespace vfx
