#include "vfx/engine/output/VfxOutputView.h"
#include "core/Utf8.h"

#include "core/ThreadRole.h"
#include "settings/Settings.h"
#include "vfx/engine/output/CalibrationPass.h"
#include "vfx/engine/output/OutputPainter.h"
#include "vfx/engine/output/OutputPictures.h"
#include "vfx/engine/render/RenderThreadPriority.h"
#include "vfx/engine/render/SceneRenderer.h"
#include "vfx/engine/render/TransitionRenderer.h"
#include "vfx/engine/shader/IsfMetadata.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

namespace vfx
{
namespace
{
constexpr float failureRed = 0.16f, failureGreenBlue = 0.02f;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Visuals that read their own last frame: more than one pass, or one persistent pass.
bool sceneHasFeedbackPasses (const VisualScene& scene)
{
    for (const auto& layer : scene.layers)
    {
        const auto metadata = isf::parseMetadata (layer.instance.isfSource);
        if (metadata.passes.size() > 1 || (metadata.passes.size() == 1 && metadata.passes.front().persistent))
            return true;
    }
    return false;
}

juce::String glString (GLenum name)
{
    const auto* text = reinterpret_cast<const char*> (glGetString (name));
    return text != nullptr ? kelvo::stringFromUtf8 (text) : juce::String ("?");
}

void assertNotAudioThread()
{
    assert (!ThreadRole::isCurrent (ThreadRole::audio));
}
} // namespace

VfxOutputView::VfxOutputView (int index) : displayIndex (index)
{
    setOpaque (true);
    context.setRenderer (this);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.attachTo (*this);
    startMs = nowMs();
    fps = framesPerSecond();
    startTimer (1000 / fps);
}

VfxOutputView::~VfxOutputView()
{
    overlayWorker.stop();
    stopTimer();
    // Closes the context on its own thread, which releases every GL object here.
    context.detach();
}

int VfxOutputView::framesPerSecond()
{
    if (settings::daZoLowResMode.load (std::memory_order_relaxed))
        return lowResFps;
    const auto index =
        std::clamp (settings::vfxFpsIdx.load (std::memory_order_relaxed), 0, (int)fpsChoices.size() - 1);
    return fpsChoices[(size_t)index];
}

float VfxOutputView::renderScale (int percent)
{
    if (percent >= 1)
        return (float)percent / 100.0f;
    if (settings::daZoLowResMode.load (std::memory_order_relaxed))
        return lowResScale;
    const auto index =
        std::clamp (settings::vfxScaleIdx.load (std::memory_order_relaxed), 0, (int)scaleChoices.size() - 1);
    return scaleChoices[(size_t)index];
}

juce::Image VfxOutputView::makeOverlayImage (const ShowOverlay& overlay)
{
    return pictures::makeOverlayImage (overlay);
}

void VfxOutputView::requestFrame()
{
    context.triggerRepaint();
}

void VfxOutputView::setScene (const VisualScene& scene)
{
    const auto feedback = sceneHasFeedbackPasses (scene);
    {
        const juce::ScopedLock sl (lock);
        pendingScene = scene;
        pendingSceneHasFeedback = feedback;
        sceneChanged = true;
        transitionPending = false;
    }
    requestFrame();
}

void VfxOutputView::setSceneWithTransition (const VisualScene& scene, int type, double seconds)
{
    const auto feedback = sceneHasFeedbackPasses (scene);
    {
        const juce::ScopedLock sl (lock);
        pendingScene = scene;
        pendingSceneHasFeedback = feedback;
        sceneChanged = true;
        requestedTransitionType = type;
        requestedTransitionSeconds = seconds;
        transitionPending = seconds > 0.0 && type != 0;
    }
    requestFrame();
}

void VfxOutputView::setOverlay (const ShowOverlay& overlay)
{
    const auto generation = ++overlayGeneration;
    if (overlay.kind == 1 && overlay.mediaPath.isNotEmpty())
    {
        overlayWorker.post ([this, overlay, generation]
                            { applyOverlay (overlay, makeOverlayImage (overlay), generation); });
        return;
    }
    applyOverlay (overlay, makeOverlayImage (overlay), generation);
}

void VfxOutputView::applyOverlay (const ShowOverlay& overlay, juce::Image image, juce::uint64 generation)
{
    {
        const juce::ScopedLock sl (lock);
        if (generation != overlayGeneration.load())
            return; // a newer overlay was set meanwhile
        std::swap (pendingOverlayImage, image);
        pendingOverlay = overlay;
        overlayChanged = true;
        overlayShownGeneration = generation;
    }
    requestFrame();
    // The replaced picture goes here, outside the lock.
}

void VfxOutputView::setBlackout (bool on)
{
    if (blackout.exchange (on) != on)
        requestFrame();
}

void VfxOutputView::setTestPatternEnabled (bool on)
{
    if (testPatternOn.exchange (on) != on)
        requestFrame();
}

void VfxOutputView::setSlice (bool on, float x, float y, float w, float h)
{
    sliceOn = on;
    sliceX = x;
    sliceY = y;
    sliceW = w;
    sliceH = h;
}

void VfxOutputView::setCanvasSize (int width, int height)
{
    canvasWidth = width;
    canvasHeight = height;
}

void VfxOutputView::setCalibration (const OutputCalibration& newCalibration)
{
    const juce::ScopedLock sl (lock);
    calibration = newCalibration;
}

OutputCalibration VfxOutputView::getCalibration() const
{
    const juce::ScopedLock sl (lock);
    return calibration;
}

VfxOutputView::FrameReport VfxOutputView::getLastFrame() const
{
    const juce::ScopedLock sl (reportLock);
    return lastFrame;
}

void VfxOutputView::timerCallback()
{
    const auto wanted = framesPerSecond();
    if (wanted != fps)
    {
        fps = wanted;
        startTimer (1000 / fps);
    }
    if (isShowing())
        requestFrame();
    makeWantedCard();
}

void VfxOutputView::makeWantedCard()
{
    int display = -1, width = 0, height = 0;
    {
        const std::lock_guard<std::mutex> hold (cardPicture->lock);
        if (cardPicture->wantedDisplay < 0 || (cardPicture->wantedDisplay == cardPicture->madeDisplay &&
                                               cardPicture->wantedWidth == cardPicture->madeWidth &&
                                               cardPicture->wantedHeight == cardPicture->madeHeight))
            return;
        display = cardPicture->wantedDisplay;
        width = cardPicture->wantedWidth;
        height = cardPicture->wantedHeight;
    }
    auto picture = pictures::makeInformationCard (display, width, height);
    {
        const std::lock_guard<std::mutex> hold (cardPicture->lock);
        cardPicture->picture = picture;
        cardPicture->madeDisplay = display;
        cardPicture->madeWidth = width;
        cardPicture->madeHeight = height;
    }
    requestFrame();
}

void VfxOutputView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void VfxOutputView::resized()
{
    componentWidth = getWidth();
    componentHeight = getHeight();
}

void VfxOutputView::newOpenGLContextCreated()
{
    assertNotAudioThread();
    renderpriority::lowerForAudio();
    sceneRenderer = std::make_unique<SceneRenderer> (context);
    sceneRenderer->initialise();
    transitionRenderer = std::make_unique<TransitionRenderer> (context);
    transitionRenderer->initialise();
    if (!contextLogged)
    {
        contextLogged = true;
        juce::Logger::writeToLog ("VFX-Ausgang " + juce::String (displayIndex.load()) +
                                  juce::String::fromUTF8 (": GL-Kontext erstellt — Renderer=") +
                                  glString (GL_RENDERER) + ", Version=" + glString (GL_VERSION));
    }
    calibrationPass = std::make_unique<CalibrationPass> (context);
    calibrationPass->initialise();
    painter = std::make_unique<OutputPainter> (context);
    painter->initialise();
    painter->cardSource = [card = cardPicture] (int display, int width, int height)
    {
        const std::lock_guard<std::mutex> hold (card->lock);
        card->wantedDisplay = display;
        card->wantedWidth = width;
        card->wantedHeight = height;
        const bool made =
            card->madeDisplay == display && card->madeWidth == width && card->madeHeight == height;
        return made ? card->picture : juce::Image();
    };
    const juce::ScopedLock sl (lock);
    // The first frame hands the pending scene to the new renderer.
    sceneChanged = true;
}

void VfxOutputView::openGLContextClosing()
{
    assertNotAudioThread();
    if (sceneRenderer != nullptr)
        sceneRenderer->release();
    if (transitionRenderer != nullptr)
        transitionRenderer->release();
    captureFrameBuffer.release();
    transitionRunning = false;
    sceneRenderedOnce = false;
    overlayTexture.release();
    if (calibrationPass != nullptr)
        calibrationPass->release();
    if (painter != nullptr)
        painter->release();
    pool.clear();
    sceneRenderer.reset();
    transitionRenderer.reset();
    calibrationPass.reset();
    painter.reset();
}

void VfxOutputView::reportFailure (const juce::String& message, juce::uint32 screen, int outW, int outH)
{
    failed = true;
    if (!failureLogged)
    {
        failureLogged = true;
        juce::Logger::writeToLog ("VFX-Ausgang " + juce::String (displayIndex.load()) +
                                  juce::String::fromUTF8 (": kein Bild — ") + message);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, screen);
    glViewport (0, 0, outW, outH);
    glClearColor (failureRed, failureGreenBlue, failureGreenBlue, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

void VfxOutputView::renderOpenGL()
{
    assertNotAudioThread();
    const auto frameStart = nowMs();
    GLint boundOnEntry = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &boundOnEntry);
    const auto screen = (GLuint)boundOnEntry;
    const auto displayScale = context.getRenderingScale();
    const int outW = std::max (1, juce::roundToInt (componentWidth.load() * displayScale));
    const int outH = std::max (1, juce::roundToInt (componentHeight.load() * displayScale));
    ++frames;

    const auto finish = [&]
    {
        if (afterFrame)
            afterFrame (outW, outH);
    };

    if (sceneRenderer == nullptr)
    {
        reportFailure ("SceneRenderer nicht initialisiert (GL-Kontext?)", screen, outW, outH);
        finish();
        return;
    }
    if (blackout)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, screen);
        glViewport (0, 0, outW, outH);
        glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        finish();
        return;
    }

    const auto now = nowMs();
    const auto time = (now - startMs) / 1000.0;
    // The animation steps at most maxFrameStepSeconds; the frame-rate figure counts the real gap,
    // or a slow output would never read below 1 / maxFrameStepSeconds.
    const auto realStep = previousFrameMs > 0.0 ? (now - previousFrameMs) / 1000.0 : 0.0;
    const auto dt = previousFrameMs > 0.0 ? std::clamp (realStep, 0.0, maxFrameStepSeconds) : 1.0 / 60.0;
    previousFrameMs = now;
    const auto snapshot = featureProvider ? featureProvider() : FeatureSnapshot{};

    // Short copies under the lock; everything that draws happens after it.
    juce::Image newOverlayImage;
    bool takeOverlay = false, takeScene = false, wantTransition = false;
    int transitionType = 0;
    double transitionSeconds = 0.0;
    VisualScene newScene;
    bool newSceneFeedback = false;
    OutputCalibration calib;
    {
        const juce::ScopedLock sl (lock);
        if (overlayChanged)
        {
            std::swap (newOverlayImage, pendingOverlayImage);
            currentOverlay = pendingOverlay;
            overlayChanged = false;
            takeOverlay = true;
        }
        if (sceneChanged)
        {
            newScene = pendingScene;
            newSceneFeedback = pendingSceneHasFeedback;
            wantTransition = transitionPending;
            transitionType = requestedTransitionType;
            transitionSeconds = requestedTransitionSeconds;
            sceneChanged = transitionPending = false;
            takeScene = true;
        }
        calib = calibration;
    }
    if (takeOverlay)
    {
        OutputPainter::loadPicture (overlayTexture, newOverlayImage);
        overlayStartMs = now;
    }

    const bool patternOn = testPatternOn;
    const CanvasSlice slice{ sliceOn, sliceX, sliceY, sliceW, sliceH };
    const auto scale = renderScale (renderScalePct);
    const auto baseW = slice.on ? canvasWidth.load() : outW;
    const auto baseH = slice.on ? canvasHeight.load() : outH;
    // Held at the pool's largest target before rounding: a huge render scale must not overflow.
    const auto renderSide = [scale] (int base, int largest)
    { return std::max (minRenderSide, juce::roundToInt (std::min ((float)base * scale, (float)largest))); };
    int rw = renderSide (baseW, FramebufferPool::maxWidth);
    int rh = renderSide (baseH, FramebufferPool::maxHeight);
    if (settings::vfxCapFeedback.load (std::memory_order_relaxed) && sceneHasFeedback &&
        std::max (rw, rh) > feedbackCapSide)
    {
        const auto k = (float)feedbackCapSide / (float)std::max (rw, rh);
        rw = std::max (minRenderSide, juce::roundToInt ((float)rw * k));
        rh = std::max (minRenderSide, juce::roundToInt ((float)rh * k));
    }

    if (takeScene)
    {
        if (wantTransition && sceneRenderedOnce && transitionRenderer != nullptr && !patternOn)
        {
            if (!captureFrameBuffer.isValid() || captureFrameBuffer.getWidth() != rw ||
                captureFrameBuffer.getHeight() != rh)
            {
                captureFrameBuffer.release();
                captureFrameBuffer.initialise (context, rw, rh);
            }
            if (captureFrameBuffer.isValid())
            {
                // The outgoing scene once more, frozen as the transition's start.
                glBindFramebuffer (GL_FRAMEBUFFER, captureFrameBuffer.getFrameBufferID());
                glViewport (0, 0, rw, rh);
                sceneRenderer->renderScene (snapshot, rw, rh, time, dt);
                glBindFramebuffer (GL_FRAMEBUFFER, screen);
            }
            transitionRunning = true;
            runningTransitionType = transitionType;
            transitionDurationMs = std::max (1.0, transitionSeconds * 1000.0);
            transitionStartMs = now;
            ++transitionsStarted;
        }
        sceneRenderer->scene = std::move (newScene);
        sceneRenderer->programsDirty = true;
        sceneHasFeedback = newSceneFeedback;
    }

    auto* target = refuseFramebuffersForTesting ? nullptr : pool.acquire (context, rw, rh);
    if (target == nullptr)
    {
        pool.markAllFree();
        reportFailure ("FBO-Anforderung fehlgeschlagen (" + juce::String (rw) + "x" + juce::String (rh) + ")",
                       screen, outW, outH);
        finish();
        return;
    }
    failed = false;
    failureLogged = false;
    glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
    glViewport (0, 0, rw, rh);
    if (patternOn)
    {
        painter->drawTestPattern (testPatternKind, displayIndex, rw, rh, *calibrationPass);
    }
    else
    {
        sceneRenderer->renderScene (snapshot, rw, rh, time, dt);
        sceneRenderedOnce = true;
        if (overlayTexture.getTextureID() != 0)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
            glViewport (0, 0, rw, rh);
            glEnable (GL_BLEND);
            glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            painter->drawOverlay (overlayTexture.getTextureID(), currentOverlay,
                                  (float)std::max (0.0, (now - overlayStartMs) / 1000.0));
            glDisable (GL_BLEND);
        }
    }
    glBindFramebuffer (GL_FRAMEBUFFER, screen);
    auto picture = target->getTextureID();

    bool transitionDrawn = false;
    if (transitionRunning && !patternOn && transitionRenderer != nullptr)
    {
        const auto progress = (now - transitionStartMs) / std::max (1.0, transitionDurationMs);
        if (progress >= 1.0)
            transitionRunning = false;
        else if (captureFrameBuffer.isValid())
            if (auto* mixed = pool.acquire (context, rw, rh))
            {
                glBindFramebuffer (GL_FRAMEBUFFER, mixed->getFrameBufferID());
                glViewport (0, 0, rw, rh);
                transitionRenderer->render (captureFrameBuffer.getTextureID(), picture, (float)progress,
                                            runningTransitionType);
                glBindFramebuffer (GL_FRAMEBUFFER, screen);
                picture = mixed->getTextureID();
                transitionDrawn = true;
            }
    }

    calibrationPass->draw (picture, calib, slice, rw, rh, outW, outH, screen);

    pool.markAllFree();
    pool.endFrame();
    glActiveTexture (GL_TEXTURE0);
    glBindVertexArray (0);
    finish();
    glFlush();

    const auto frameMs = (float)(nowMs() - frameStart);
    smoothedFrameMs = statisticsWeight * frameMs + (1.0f - statisticsWeight) * smoothedFrameMs.load();
    if (realStep > 0.0)
        smoothedFps =
            statisticsWeight * (float)(1.0 / realStep) + (1.0f - statisticsWeight) * smoothedFps.load();
    const juce::ScopedLock sl (reportLock);
    lastFrame = { rw, rh, outW, outH, transitionRunning, transitionDrawn };
}

void VfxOutputView::mouseDown (const juce::MouseEvent& event)
{
    if (!interactiveEditing)
        return;
    draggedCorner = draggedMeshPoint = draggedPolygonPoint = -1;
    const auto u = (float)event.x / (float)std::max (1, getWidth());
    const auto v = (float)event.y / (float)std::max (1, getHeight());
    auto calib = getCalibration();
    const auto nearest = [u, v] (const float* points, int count)
    {
        int best = -1;
        float bestDistance = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            const auto dx = points[2 * i] - u, dy = points[2 * i + 1] - v;
            const auto d = dx * dx + dy * dy;
            if (best < 0 || d < bestDistance)
                best = i, bestDistance = d;
        }
        return best;
    };
    if (calib.meshEnabled)
    {
        calib.ensureMeshSize();
        draggedMeshPoint = nearest (calib.meshPoints.data(), (int)calib.meshPoints.size() / 2);
    }
    else if (calib.polyEnabled)
    {
        if (calib.polyPoints.size() < 6)
            calib.resetPolygon();
        draggedPolygonPoint = nearest (calib.polyPoints.data(), (int)calib.polyPoints.size() / 2);
    }
    else
    {
        draggedCorner = nearest (calib.corners.data(), 4);
    }
}

void VfxOutputView::mouseDrag (const juce::MouseEvent& event)
{
    if (!interactiveEditing)
        return;
    const auto u = std::clamp ((float)event.x / (float)std::max (1, getWidth()), 0.0f, 1.0f);
    const auto v = std::clamp ((float)event.y / (float)std::max (1, getHeight()), 0.0f, 1.0f);
    const auto setPoint = [u, v] (std::vector<float>& points, int index)
    {
        if (index >= 0 && (size_t)(2 * index + 1) < points.size())
        {
            points[(size_t)(2 * index)] = u;
            points[(size_t)(2 * index + 1)] = v;
        }
    };
    if (draggedPolygonPoint >= 0)
    {
        std::vector<float> points;
        {
            const juce::ScopedLock sl (lock);
            if (calibration.polyPoints.size() < 6)
                calibration.resetPolygon();
            setPoint (calibration.polyPoints, draggedPolygonPoint);
            points = calibration.polyPoints;
        }
        if (onPolygonDragged)
            onPolygonDragged (std::move (points));
    }
    else if (draggedMeshPoint >= 0)
    {
        std::vector<float> points;
        {
            const juce::ScopedLock sl (lock);
            calibration.ensureMeshSize();
            setPoint (calibration.meshPoints, draggedMeshPoint);
            points = calibration.meshPoints;
        }
        if (onMeshDragged)
            onMeshDragged (std::move (points));
    }
    else if (draggedCorner >= 0 && draggedCorner < 4)
    {
        std::array<float, 8> corners{};
        {
            const juce::ScopedLock sl (lock);
            calibration.corners[(size_t)(2 * draggedCorner)] = u;
            calibration.corners[(size_t)(2 * draggedCorner + 1)] = v;
            calibration.cornerPin = true;
            corners = calibration.corners;
        }
        if (onCornersDragged)
            onCornersDragged (corners);
    }
}

void VfxOutputView::mouseUp (const juce::MouseEvent&)
{
    draggedCorner = draggedMeshPoint = draggedPolygonPoint = -1;
}

void VfxOutputView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}
} // namespace vfx
