/*
 * Shows a program scene, a preview scene or a transition between them in an OpenGL view, and can
 * record the program scene as it plays. Setters copy scenes under a lock and mark them dirty;
 * renderOpenGL hands them to the renderers, works out time and features, and draws either one
 * scene straight to the screen or both into offscreen buffers that are then mixed. Recording
 * follows a request flag read on the render thread, which owns the active sink. Ending a sink can
 * take long, so finished sinks pass to a retiring thread that reports the final frame count back.
 */
#include "vfx/editors/VfxProgramView.h"

#include "core/realtime/BackgroundWorker.h"
#include "vfx/editors/SceneViewTiming.h"
#include "vfx/engine/render/RenderThreadPriority.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace vfx
{
using namespace juce::gl;

// Ends and deletes recording sinks on a thread of its own. Jobs are run in order; the
// destructor finishes every job before it returns, so no sink outlives the view.
class SinkRetirer
{
public:
    // Called on the retiring thread after a sink ended: its generation and frames written.
    using Ended = std::function<void (int generation, int framesWritten)>;

    // The callback runs on the retiring thread, so what it touches must be atomic or locked and
    // must live until this object is destroyed.
    explicit SinkRetirer (Ended whenEnded) : ended (std::move (whenEnded)) {}

    void add (std::unique_ptr<VfxRecordingSink> sink, int generation)
    {
        // Counted before the job is posted, so pending() already includes a sink whose job has not
        // started.
        ++outstanding;
        // Shared: a job is a copyable function.
        std::shared_ptr<VfxRecordingSink> held (std::move (sink));
        worker.post (
            [this, held, generation]() mutable
            {
                // The frame count is read after end(), when the frames still queued have been
                // dealt with. The counter falls last, so pending() at 0 means that each sink added
                // has ended and reported.
                held->end(); // waits for the PNG writer
                ended (generation, held->getFramesWritten());
                held.reset();
                --outstanding;
            });
    }

    int pending() const { return outstanding.load(); }

private:
    Ended ended;
    std::atomic<int> outstanding{ 0 };
    // Last: it finishes the jobs before the rest goes.
    kelvo::BackgroundWorker worker{ "Aufnahme-Ende", kelvo::BackgroundWorker::AtStop::runWaiting };
};

namespace
{
GLuint boundFrameBuffer()
{
    GLint binding = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &binding);
    return (GLuint)binding;
}

void bindAndClearBlack (GLuint frameBuffer, int width, int height)
{
    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
    glViewport (0, 0, width, height);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}
} // namespace

// The generation check guards the frame count: if recording 1 ends late while recording 2 runs,
// its total would otherwise replace the count of recording 2. The context is set up before
// attachTo, since rendering can begin right after it.
VfxProgramView::VfxProgramView()
    : timeOriginMs (juce::Time::getMillisecondCounterHiRes()),
      retirer (std::make_unique<SinkRetirer> (
          [this] (int generation, int written)
          {
              // A newer recording owns the count once it started.
              if (recordingGeneration.load() == generation)
                  recordedFrames = written;
          }))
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

// detach makes openGLContextClosing hand a running sink to the retirer, so the retirer goes after
// it. Its jobs write to members of this view, so it must finish here, while they all still exist.
VfxProgramView::~VfxProgramView()
{
    stopTimer();
    context.detach();
    retirer.reset();
}

// Only stores a copy; the render thread takes it at its next frame that is not blacked out.
// Setting several scenes between two frames draws just the last.
void VfxProgramView::setProgramScene (const VisualScene& scene)
{
    const juce::ScopedLock sl (sceneLock);
    programScene = scene;
    programDirty = true;
}

void VfxProgramView::setPreviewScene (const VisualScene& scene)
{
    const juce::ScopedLock sl (sceneLock);
    previewScene = scene;
    previewDirty = true;
}

// The scene last set, which may not have been drawn yet.
VisualScene VfxProgramView::getProgramScene() const
{
    const juce::ScopedLock sl (sceneLock);
    return programScene;
}

VisualScene VfxProgramView::getPreviewScene() const
{
    const juce::ScopedLock sl (sceneLock);
    return previewScene;
}

// Copied when a recording starts, so a change does not affect one already running.
void VfxProgramView::setPngWriter (VfxRecordingSink::PngWriter writer)
{
    const juce::ScopedLock sl (recordingLock);
    pngWriter = std::move (writer);
}

int VfxProgramView::getRetiringCount() const
{
    return retirer->pending();
}

// Set once a recording has begun successfully, and kept after it ends; a failed start leaves the
// former folder.
juce::File VfxProgramView::getLastRecordingFolder() const
{
    const juce::ScopedLock sl (recordingLock);
    return lastRecordingFolder;
}

void VfxProgramView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (sceneview::backgroundColour));
}

void VfxProgramView::timerCallback()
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

// Renderers hold GL objects of the former context, so they are made anew. Both scenes are marked
// dirty because the new renderers start without them.
void VfxProgramView::newOpenGLContextCreated()
{
    renderpriority::lowerForAudio();
    if (programRenderer != nullptr)
        programRenderer->release();
    if (previewRenderer != nullptr)
        previewRenderer->release();
    if (transitionRenderer != nullptr)
        transitionRenderer->release();
    programRenderer = std::make_unique<SceneRenderer> (context);
    previewRenderer = std::make_unique<SceneRenderer> (context);
    transitionRenderer = std::make_unique<TransitionRenderer> (context);
    programRenderer->initialise();
    previewRenderer->initialise();
    transitionRenderer->initialise();
    const juce::ScopedLock sl (sceneLock);
    programDirty = previewDirty = true;
}

// Needs a sink. The counts published here are provisional, as the sink may still have frames to
// write; the retirer corrects the written count later. Moving the sink away leaves the pointer
// null, which lets startOrStopRecording begin another at once.
void VfxProgramView::retireSink()
{
    recordedFrames = sink->getFramesWritten();
    droppedFrames = sink->getFramesDropped();
    recordingActive = false;
    retirer->add (std::move (sink), recordingGeneration.load());
}

// Brings the sink in line with the request, once per frame on the render thread. The folder and
// writer are copied out so that the lock is not held while the sink starts.
void VfxProgramView::startOrStopRecording (int width, int height)
{
    const bool wanted = recordRequested.load();
    if (wanted && sink == nullptr)
    {
        juce::String folder;
        VfxRecordingSink::PngWriter writer;
        {
            const juce::ScopedLock sl (recordingLock);
            folder = recordingFolder;
            writer = pngWriter;
        }
        // An empty or relative path becomes an empty juce::File, because the File constructor
        // expects an absolute one.
        auto fresh = std::make_unique<VfxRecordingSink> (
            juce::File::isAbsolutePath (folder) ? juce::File (folder) : juce::File());
        if (writer != nullptr)
            fresh->setPngWriter (std::move (writer));
        // Raised before the counters are cleared, so an older sink that reports from here on no
        // longer matches.
        ++recordingGeneration;
        recordedFrames = 0;
        droppedFrames = 0;
        const auto error = fresh->begin (width, height, recordingFramesPerSecond);
        if (error.isNotEmpty())
        {
            juce::Logger::writeToLog ("VFX recording: " + error);
            // Withdraws the request; otherwise each following frame would try again and log the
            // same error.
            recordRequested = false;
            return; // the failed sink started no worker, so deleting it here waits for nothing
        }
        {
            const juce::ScopedLock sl (recordingLock);
            lastRecordingFolder = fresh->getRecordingFolder();
        }
        sink = std::move (fresh);
        recordingActive = true;
    }
    else if (!wanted && sink != nullptr)
    {
        retireSink();
    }
}

// Reads the drawn frame back, turns it upright, reorders the channels to RGBA and submits it.
// Needs an active sink. glReadPixels into memory waits until the GPU has finished, so this adds to
// the frame time.
void VfxProgramView::recordFrame (juce::OpenGLFrameBuffer& frameBuffer, int width, int height, double time)
{
    const double started = juce::Time::getMillisecondCounterHiRes();
    const auto count = (std::int64_t)width * height;
    // The buffers are sized again only when the pixel count changes: 1920 x 1080 needs 2073600
    // words and 8294400 bytes.
    if (count != pixelCount)
    {
        argbPixels.resize ((size_t)count);
        rgbaBytes.resize ((size_t)count * 4);
        pixelCount = count;
        ++pixelBufferAllocations;
    }

    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer.getFrameBufferID());
    // Rows are width * 4 bytes, so an alignment of 4 adds no padding. With 8, a row of 3 pixels
    // would take 16 bytes instead of 12 and run past the tightly sized buffer.
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    // BGRA bytes are 0xAARRGGBB words on this little-endian machine, bottom row first.
    glReadPixels (0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, argbPixels.data());
    const double readMs = juce::Time::getMillisecondCounterHiRes();
    lastReadbackMs = readMs - started;

    for (int y = 0; y < height; ++y)
    {
        // OpenGL's last row is the top of the picture: at height 1080, output row 0 comes from
        // source row 1079.
        const auto* source = argbPixels.data() + (size_t)(height - 1 - y) * (size_t)width;
        auto* out = rgbaBytes.data() + (size_t)y * (size_t)width * 4;
#if JUCE_LITTLE_ENDIAN
        // R, G, B, A in memory is the word with red and blue exchanged: one store per pixel,
        // which the compiler vectorises.
        for (int x = 0; x < width; ++x)
        {
            const auto word = source[x];
            // Green and alpha stay in place while red and blue trade ends. The word 0xff112233
            // becomes 0xff332211, which lies in memory as 11 22 33 ff.
            const juce::uint32 rgba = (word & 0xff00ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16);
            std::memcpy (out + (size_t)x * 4, &rgba, 4);
        }
#else
        for (int x = 0; x < width; ++x)
        {
            const auto word = source[x];
            out[0] = (std::uint8_t) (word >> 16);
            out[1] = (std::uint8_t) (word >> 8);
            out[2] = (std::uint8_t)word;
            out[3] = (std::uint8_t) (word >> 24);
            out += 4;
        }
#endif
    }
    lastConversionMs = juce::Time::getMillisecondCounterHiRes() - readMs;

    // The frame only points into rgbaBytes, which the next recorded frame overwrites.
    IVisualOutputSink::Frame frame;
    frame.pixels = rgbaBytes.data();
    frame.width = width;
    frame.height = height;
    frame.strideBytes = width * 4;
    frame.timeSeconds = time;
    IVisualOutputSink& output = *sink;
    output.submitFrame (frame);
    recordedFrames = sink->getFramesWritten();
    droppedFrames = sink->getFramesDropped();
}

void VfxProgramView::renderInto (juce::uint32 frameBufferId, SceneRenderer& renderer,
                                 const FeatureSnapshot& features, int width, int height, double time,
                                 double step)
{
    glBindFramebuffer (GL_FRAMEBUFFER, frameBufferId);
    glViewport (0, 0, width, height);
    renderer.renderScene (features, width, height, time, step);
}

void VfxProgramView::renderOpenGL()
{
    if (programRenderer == nullptr || previewRenderer == nullptr || transitionRenderer == nullptr)
        return;
    // Remembered before the offscreen passes bind their own buffers, because the context's output
    // need not be framebuffer 0.
    const GLuint target = boundFrameBuffer();

    // Returns before scenes, freeze and recording are looked at. Dirty flags and a changed
    // recording request therefore wait for the first frame after the blackout, and no frame is
    // submitted meanwhile.
    if (blackout.load())
    {
        const auto size = sceneview::pixelSize (*this, context.getRenderingScale());
        bindAndClearBlack (target, size.x, size.y);
        ++frameCount;
        if (onFrameRendered != nullptr)
            onFrameRendered (size.x, size.y);
        return;
    }

    {
        const juce::ScopedLock sl (sceneLock);
        if (programDirty)
        {
            programRenderer->scene = programScene;
            programRenderer->programsDirty = true;
            programDirty = false;
        }
        if (previewDirty)
        {
            previewRenderer->scene = previewScene;
            previewRenderer->programsDirty = true;
            previewDirty = false;
        }
    }

    const double now = juce::Time::getMillisecondCounterHiRes();
    double time = (now - timeOriginMs) / 1000.0;
    double step = sceneview::frameStep (now, lastFrameMs);
    lastFrameMs = now;
    auto features = featureProvider != nullptr ? featureProvider() : sceneview::neutralFeatures();

    // The first frozen frame latches features and time, and later ones reuse them. The clock runs
    // on underneath: frozen at 10 s and released at 14 s, the scenes continue at 14 s. New scenes
    // are still taken over while frozen.
    const bool frozen = freeze.load();
    if (frozen && !freezeLatched)
    {
        frozenFeatures = features;
        frozenTime = time;
    }
    freezeLatched = frozen;
    if (frozen)
    {
        features = frozenFeatures;
        time = frozenTime;
        step = 0.0;
    }
    lastSceneTime = time;

    const auto size = sceneview::pixelSize (*this, context.getRenderingScale());
    const int width = size.x, height = size.y;
    // Comes before the choice of path, since an active sink forces the offscreen one.
    startOrStopRecording (width, height);

    const float progress = transitionProgress.load();
    // Near either end of the transition only one scene is visible, so drawing it directly saves
    // the second scene and the mix. A recording needs a readable buffer and so does not take this
    // way.
    if (sink == nullptr && (progress <= directEdge || progress >= 1.0f - directEdge))
    {
        renderInto (target, progress <= directEdge ? *programRenderer : *previewRenderer, features, width,
                    height, time, step);
        glActiveTexture (GL_TEXTURE0);
    }
    else
    {
        auto* first = framebuffers.acquire (context, width, height);
        auto* second = framebuffers.acquire (context, width, height);
        // Either buffer may have been acquired before the other failed, so all are given back. The
        // frame is dropped without being counted, and the output is bound again.
        if (first == nullptr || second == nullptr)
        {
            framebuffers.markAllFree();
            glBindFramebuffer (GL_FRAMEBUFFER, target);
            return;
        }
        renderInto (first->getFrameBufferID(), *programRenderer, features, width, height, time, step);
        // Taken before the mix, so the recording holds the program scene alone, whatever the
        // transition shows.
        if (sink != nullptr)
            recordFrame (*first, width, height, time);
        renderInto (second->getFrameBufferID(), *previewRenderer, features, width, height, time, step);

        bindAndClearBlack (target, width, height);
        transitionRenderer->render (first->isValid() ? first->getTextureID() : 0u,
                                    second->isValid() ? second->getTextureID() : 0u, progress,
                                    transitionType.load());
        // The buffers are freed only after the mix has read their textures.
        framebuffers.markAllFree();
        framebuffers.endFrame();
        glActiveTexture (GL_TEXTURE0);
        ++mixedFrameCount;
    }
    ++frameCount;
    if (onFrameRendered != nullptr)
        onFrameRendered (width, height);
}

// The sink goes to the retirer, but the recording request stays as it was, so a new context starts
// a new recording if it is still set. GL objects are released while the context is active.
void VfxProgramView::openGLContextClosing()
{
    if (sink != nullptr)
        retireSink();
    argbPixels = {};
    rgbaBytes = {};
    // Must go to zero together with the emptied buffers: recordFrame compares against it, and an
    // unchanged size would otherwise skip the resize and read pixels into empty vectors.
    pixelCount = 0;
    if (programRenderer != nullptr)
        programRenderer->release();
    if (previewRenderer != nullptr)
        previewRenderer->release();
    if (transitionRenderer != nullptr)
        transitionRenderer->release();
    framebuffers.clear();
    programRenderer.reset();
    previewRenderer.reset();
    transitionRenderer.reset();
}
} // namespace vfx
