/*
 * Draws an ISF visual in an OpenGL component and saves still pictures of it on request. setSource
 * parses on the message thread and leaves the assembled shader as pending data; the next
 * renderOpenGL copies it, compiles it, looks up delayed audio features, evaluates mappings and
 * draws. A timer asks for each repaint, so nothing pending moves on while the component is not
 * showing. Every source gets a generation number, and comparing those numbers tells whether a
 * compile result or a snapshot belongs to the source last set. On teardown the timer stops first,
 * then the context detaches, then the PNG writer finishes.
 */
#include "vfx/editors/VfxPreviewComponent.h"

#include "core/realtime/BackgroundWorker.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "vfx/editors/InputPictures.h"
#include "vfx/engine/render/RenderThreadPriority.h"
#include "vfx/engine/shader/FragmentAssembly.h"

#include <algorithm>

namespace vfx
{
// Encodes and writes snapshot PNGs off the render thread: a 384 px encode alone takes longer
// than a 60 fps frame, and on Linux every GL view shares that one thread. Pending pictures are
// still written when the preview goes; each is one small file.
class PngSnapshotWriter
{
public:
    // One picture to write. The callback is posted to the message thread, so it can arrive after
    // the preview is gone and must not rely on it.
    struct Job
    {
        juce::Image image;
        juce::File target;
        VfxPreviewComponent::SnapshotCallback done;
    };

    // Returns as soon as the job is queued, so the render thread does not wait for the encoding.
    // The job owns its image, file and callback.
    void add (Job job)
    {
        worker.post (
            [job = std::move (job)]
            {
                const bool ok = write (job.image, job.target);
                if (job.done)
                    juce::MessageManager::callAsync ([done = job.done, ok] { done (ok); });
            });
    }

    // Returns false at the first step that fails. An early return leaves the target as it was,
    // because the temporary file is only moved over it at the end, and TemporaryFile deletes its
    // file when it goes out of scope.
    static bool write (const juce::Image& image, const juce::File& target)
    {
        if (!target.getParentDirectory().createDirectory())
            return false;
        // Written beside the target and moved over it, so a reader never sees half a file.
        juce::TemporaryFile temp (target);
        {
            // The stream lives in its own block so that the file is closed before the move;
            // Windows refuses to move a file that is still open.
            juce::FileOutputStream out (temp.getFile(), VfxPreviewComponent::snapshotStreamBufferBytes);
            if (!out.openedOk())
                return false;
            juce::PNGImageFormat png;
            if (!png.writeImageToStream (image, out))
                return false;
            // Buffered bytes reach the disk only here, so a full disk may show up in the status
            // only after the flush.
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        target.deleteFile();
        return temp.overwriteTargetFileWithTemporary();
    }

private:
    kelvo::BackgroundWorker worker{ "Vorschau-PNG", kelvo::BackgroundWorker::AtStop::runWaiting };
};

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Header errors are reported on the line that opens the header comment.
int headerFirstLine (const juce::String& source)
{
    const int open = source.indexOf ("/*");
    return open < 0 ? 1 : isf::countLines (source.substring (0, open)) + 1;
}

// Values not given are zero: a float passes one number and the other three array elements are
// value-initialised.
StaticUniform uniform (const juce::String& name, int components, bool isInt, std::array<float, 4> values)
{
    StaticUniform u;
    u.name = name;
    u.components = components;
    u.isInt = isInt;
    u.values = values;
    return u;
}
} // namespace

// Renderer, version and repaint mode are set before attachTo, because the render thread may start
// calling back as soon as the context is attached. Continuous repainting is off, so the timer sets
// the pace: 1000 / 60 gives a 16 ms interval, 1000 / 45 gives 22 ms.
VfxPreviewComponent::VfxPreviewComponent()
    : history ((size_t)historyCapacity), createdMs (nowMs()), writer (std::make_unique<PngSnapshotWriter>())
{
    context.setRenderer (this);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.attachTo (*this);
    setOpaque (true);
    frameRate = frameRateFromSettings();
    startTimer (1000 / frameRate);
}

// The order matters. Without the timer no new repaint is asked for; detach lets
// openGLContextClosing free the GL objects and ends rendering; only then may the writer go, since
// renderOpenGL hands jobs to it. Resetting the writer runs the jobs still waiting.
VfxPreviewComponent::~VfxPreviewComponent()
{
    stopTimer();
    context.detach();
    writer.reset();
}

// The provider waits in pendingProvider because the render thread may be inside the current one.
// renderOpenGL swaps the two at the start of a frame, so a replaced provider is destroyed by the
// next call here and not in the middle of a frame.
void VfxPreviewComponent::setFeatureProvider (FeatureProvider provider)
{
    const juce::ScopedLock sl (sourceLock);
    pendingProvider = std::move (provider);
    providerChanged = true;
}

// Stands in for audio features when no provider is set or the history is empty.
FeatureSnapshot VfxPreviewComponent::defaultSnapshot()
{
    FeatureSnapshot s;
    s.stereoBalance = 0.5f;
    s.crossfader = 0.5f;
    s.masterVolume = 1.0f;
    return s;
}

// Low resolution mode wins over the chosen rate. The index is clamped to the table, so a stored 7
// gives 60 and a stored -1 gives 30 instead of reading outside it.
int VfxPreviewComponent::frameRateFromSettings()
{
    if (settings::daZoLowResMode.load())
        return lowResFrameRate;
    const int idx = juce::jlimit (0, (int)std::size (frameRates) - 1, settings::vfxFpsIdx.load());
    return frameRates[idx];
}

// One entry per input, in the order of the header, except for images and unknown types: images are
// bound as textures by bindInputPictures. Audio inputs carry a texture unit number as their value.
std::vector<StaticUniform> VfxPreviewComponent::defaultUniformsFor (const isf::Metadata& metadata)
{
    using isf::InputType;
    std::vector<StaticUniform> out;
    for (const auto& in : metadata.inputs)
    {
        switch (in.type)
        {
        case InputType::Event:
        case InputType::Bool:
            out.push_back (uniform (in.name, 1, true, { in.defaultBool ? 1.0f : 0.0f }));
            break;
        case InputType::Long:
            out.push_back (uniform (in.name, 1, true, { (float)in.defaultInt }));
            break;
        case InputType::Float:
            out.push_back (uniform (in.name, 1, false, { (float)in.defaultValue }));
            break;
        case InputType::Point2D:
            out.push_back (
                uniform (in.name, 2, false, { (float)in.defaultPoint[0], (float)in.defaultPoint[1] }));
            break;
        case InputType::Color:
            out.push_back (uniform (in.name, 4, false,
                                    { (float)in.defaultColour[0], (float)in.defaultColour[1],
                                      (float)in.defaultColour[2], (float)in.defaultColour[3] }));
            break;
        case InputType::Audio:
            out.push_back (uniform (in.name, 1, true, { 1.0f })); // the master waveform's unit
            break;
        case InputType::AudioFFT:
            out.push_back (uniform (in.name, 1, true, { 0.0f })); // the master spectrum's unit
            break;
        case InputType::Image:
        case InputType::Other:
            break;
        }
    }
    return out;
}

// Raises settledGeneration to at least this generation. With the mark at 5, settle (4) does
// nothing; with the mark at 3, it stores 4. A failed exchange reloads seen, so the loop ends once
// another thread has stored an equal or higher number.
void VfxPreviewComponent::settle (juce::uint64 generation)
{
    // A compile of an older source that ends after a newer one failed to parse must not
    // move the mark back.
    auto seen = settledGeneration.load();
    while (seen < generation && !settledGeneration.compare_exchange_weak (seen, generation))
    {
    }
}

// The generation rises before parsing, so isCompileSettled turns false at once and stays so until
// this source fails to parse or has been compiled. After a parse error the pending source and the
// parameter values are left alone, and the visual on screen keeps its settings.
void VfxPreviewComponent::setSource (const juce::String& source)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto generation = ++sourceGeneration;
    const auto metadata = isf::parseMetadata (source);
    if (!metadata.ok)
    {
        // The running program keeps drawing; the editor learns why nothing compiles.
        compileOk = false;
        {
            const juce::ScopedLock sl (diagnosticsLock);
            diagnostics = { ShaderDiagnostic{ headerFirstLine (source), 0,
                                              tr ("ISF-Parse-Fehler: ") + metadata.error, true } };
        }
        settle (generation);
        return;
    }

    auto assembled = isf::buildFragmentSource (metadata);
    auto defaults = defaultUniformsFor (metadata);
    // Copies of the audio entries are kept apart, so that renderOpenGL can add them again when a
    // caller's parameter list replaces the defaults.
    std::vector<StaticUniform> samplers;
    for (const auto& in : metadata.inputs)
        if (in.type == isf::InputType::Audio || in.type == isf::InputType::AudioFFT)
            for (const auto& u : defaults)
                if (u.name == in.name)
                    samplers.push_back (u);
    juce::StringArray images;
    for (const auto& in : metadata.inputs)
        if (in.type == isf::InputType::Image)
            images.add (in.name);
    {
        // The values held belong to the former source. Until setStaticUniforms is called again,
        // the new program runs on its header defaults, so callers set parameters after the source
        // and not before it.
        const juce::ScopedLock sl (frameLock);
        hasStaticUniforms = false;
    }
    // Everything that describes the source changes under one lock, so the render thread never
    // pairs a shader with the passes or line numbers of another. If generations 4 and 5 are both
    // set between two frames, only 5 is compiled, and settling 5 covers 4 too.
    const juce::ScopedLock sl (sourceLock);
    fragmentSource = std::move (assembled);
    defaultUniforms = std::move (defaults);
    samplerUniforms = std::move (samplers);
    passes = metadata.passes;
    imageInputs = std::move (images);
    bodyLineOffset = isf::bodyStartLine (metadata);
    bodyFirstLine = metadata.bodyFirstLine;
    pendingGeneration = generation;
    sourceChanged = true;
}

void VfxPreviewComponent::setStaticUniforms (std::vector<StaticUniform> uniforms)
{
    const juce::ScopedLock sl (frameLock);
    staticUniforms = std::move (uniforms);
    hasStaticUniforms = true;
}

// Only a flag is raised here. The evaluator takes the list at the next frame, so an unchanged list
// is not handed to it again each time.
void VfxPreviewComponent::setMappings (std::vector<Mapping> newMappings)
{
    const juce::ScopedLock sl (frameLock);
    mappings = std::move (newMappings);
    mappingsChanged = true;
}

// Values of the last frame that evaluated mappings; a new source does not clear them.
std::vector<float> VfxPreviewComponent::getMappingValues() const
{
    const juce::ScopedLock sl (frameLock);
    return mappingValues;
}

std::vector<ShaderDiagnostic> VfxPreviewComponent::getDiagnostics() const
{
    const juce::ScopedLock sl (diagnosticsLock);
    return diagnostics;
}

// Only records the request; the next rendered frame serves it. A size of 2000 becomes 1024 and a
// size of 5 becomes 32.
void VfxPreviewComponent::requestSnapshot (const juce::File& target, int size, SnapshotCallback done)
{
    const juce::ScopedLock sl (frameLock);
    snapshotFile = target;
    snapshotSize = juce::jlimit (minSnapshotSize, maxSnapshotSize, size);
    snapshotDone = std::move (done);
    snapshotPending = true;
}

// Blends the two entries around t. With entries at 100, 116 and 133 ms and t = 120, the pair 116
// and 133 matches and f is 4 / 17, about 0.24. Times outside the ring give the nearest end, so a
// latency longer than the stored span shows the oldest entry. The ring must not be empty when
// count is above zero, as its size is the divisor for wrapping.
FeatureSnapshot VfxPreviewComponent::lookupHistory (const std::vector<HistoryEntry>& ring, int start,
                                                    int count, double t)
{
    if (count <= 0)
        return defaultSnapshot();
    const int capacity = (int)ring.size();
    const auto at = [&] (int i) -> const HistoryEntry& { return ring[(size_t)((start + i) % capacity)]; };

    const auto& newest = at (count - 1);
    const auto& oldest = at (0);
    if (t >= newest.timeMs)
        return newest.snapshot;
    if (t <= oldest.timeMs)
        return oldest.snapshot;

    // Searches from the newest entry back, since the usual latency is short and the match lies
    // near the end.
    for (int i = count - 1; i > 0; --i)
    {
        const auto& a = at (i - 1);
        const auto& b = at (i);
        if (a.timeMs <= t && t <= b.timeMs)
        {
            const double span = b.timeMs - a.timeMs;
            // Two entries with the same time would divide by zero, so the older one is taken as it
            // is.
            const float f = span > 0.000001 ? (float)((t - a.timeMs) / span) : 0.0f;
            // Starts as a copy of the older entry, so a field missing from the list below keeps
            // its older value instead of being blended. A new float feature that should move
            // smoothly has to be added to that list.
            auto out = a.snapshot;
            const auto& x = a.snapshot;
            const auto& y = b.snapshot;
            const auto lerp = [f] (float from, float to) { return from + (to - from) * f; };
            float FeatureSnapshot::*const fields[] = {
                &FeatureSnapshot::rmsLeft,
                &FeatureSnapshot::rmsRight,
                &FeatureSnapshot::rms,
                &FeatureSnapshot::peak,
                &FeatureSnapshot::subBass,
                &FeatureSnapshot::bass,
                &FeatureSnapshot::lowMid,
                &FeatureSnapshot::mid,
                &FeatureSnapshot::highMid,
                &FeatureSnapshot::treble,
                &FeatureSnapshot::spectralCentroid,
                &FeatureSnapshot::spectralFlux,
                &FeatureSnapshot::spectralRolloff,
                &FeatureSnapshot::onset,
                &FeatureSnapshot::transient,
                &FeatureSnapshot::stereoBalance,
                &FeatureSnapshot::stereoWidth,
                &FeatureSnapshot::bpm,
                &FeatureSnapshot::beatPhase,
                &FeatureSnapshot::beatPulse,
                &FeatureSnapshot::barPhase,
                &FeatureSnapshot::crossfader,
                &FeatureSnapshot::masterVolume,
            };
            for (auto field : fields)
                out.*field = lerp (x.*field, y.*field);
            return out;
        }
    }
    return newest.snapshot; // times out of order; not reached with a monotonic clock
}

// When the ring is full, index equals historyStart, so the oldest entry is overwritten and the
// start moves on by one. The 150 entries span about 2.5 s at 60 fps and 15 s at 10 fps.
void VfxPreviewComponent::pushHistory (double now, const FeatureSnapshot& snapshot)
{
    const int index = (historyStart + historyCount) % historyCapacity;
    history[(size_t)index] = { now, snapshot };
    if (historyCount < historyCapacity)
        ++historyCount;
    else
        historyStart = (historyStart + 1) % historyCapacity;
}

void VfxPreviewComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)128));
    g.drawFittedText (tr ("VFX-Vorschau wird initialisiert …"), getLocalBounds(),
                      juce::Justification::centred, 1, 1.0f);
}

// Runs on the render thread for every new context. Textures and programs belong to the context
// that made them, so both are dropped, and sourceChanged is raised to compile the last good source
// again.
void VfxPreviewComponent::newOpenGLContextCreated()
{
    renderpriority::lowerForAudio();
    for (auto& picture : inputPictures)
        picture.reset();
    auto fresh = std::make_unique<VfxOpenGLBackend> (context);
    if (backend != nullptr)
        backend->release();
    backend = std::move (fresh);
    backend->initialise();
    const juce::ScopedLock sl (sourceLock);
    sourceChanged = true;
}

// Runs while the closing context is still active, which deleting textures and programs needs.
void VfxPreviewComponent::openGLContextClosing()
{
    for (auto& picture : inputPictures)
        picture.reset();
    if (backend != nullptr)
        backend->release();
    backend.reset();
}

// Inputs that take the same picture share one texture, which is loaded at first use and kept for
// later sources. Needs a live backend and an active context.
void VfxPreviewComponent::bindInputPictures (const juce::StringArray& inputs)
{
    backend->imageTextures.clear();
    for (const auto& name : inputs)
    {
        const int which = inputpictures::takesSecondPicture (name) ? 1 : 0;
        auto& picture = inputPictures[which];
        if (picture == nullptr)
        {
            picture = std::make_unique<juce::OpenGLTexture>();
            picture->loadImage (which == 1 ? inputpictures::secondPicture() : inputpictures::testPicture());
        }
        backend->imageTextures.emplace_back (name, (juce::uint32)picture->getTextureID());
    }
}

// Draws the frame a second time into a square offscreen buffer, with the same features and time as
// on screen. The viewport stays at the snapshot size, which is harmless because renderOpenGL sets
// its own before drawing.
bool VfxPreviewComponent::renderSnapshot (const FeatureSnapshot& frame, double shaderTime, int size,
                                          juce::Image& out)
{
    juce::OpenGLFrameBuffer target;
    if (!target.initialise (context, size, size))
        return false;
    target.makeCurrentRenderingTarget();
    juce::gl::glViewport (0, 0, size, size);
    backend->render (frame, size, size, shaderTime);
    std::vector<juce::PixelARGB> pixels ((size_t)size * (size_t)size);
    const bool read = target.readPixels (pixels.data(), { size, size }); // bottom row first
    target.releaseAsRenderingTarget();
    target.release();
    if (!read)
        return false;

    // The picture as the preview and the outputs show it: they draw the colours and ignore the
    // alpha a visual writes, and a picture of alpha 0 would be nothing on a card.
    for (auto& p : pixels)
        p.setAlpha (0xff);
    out = juce::Image (juce::Image::ARGB, size, size, false);
    const juce::Image::BitmapData bits (out, juce::Image::BitmapData::writeOnly);
    // OpenGL gives the bottom row first and juce::Image wants the top row first: at size 256,
    // image row 0 comes from pixel row 255. Copying row by row also respects the image's own line
    // stride.
    for (int y = 0; y < size; ++y)
        std::memcpy (bits.getLinePointer (y), pixels.data() + (size_t)(size - 1 - y) * (size_t)size,
                     (size_t)size * sizeof (juce::PixelARGB));
    return true;
}

// One frame: take the snapshot request, take a new source and compile it, pick the delayed
// features, evaluate the mappings, draw, then serve the snapshot. Shared data is copied under
// short locks, so a slow compile does not block the message thread.
void VfxPreviewComponent::renderOpenGL()
{
    if (backend == nullptr)
        return;
    const double startMs = nowMs();

    // The snapshot request is taken before the frame reads the source and the feature provider,
    // so that the snapshot shows every change made before it was requested.
    bool wantSnapshot = false;
    juce::File file;
    int size = defaultSnapshotSize;
    SnapshotCallback done;
    {
        const juce::ScopedLock sl (frameLock);
        if (snapshotPending)
        {
            wantSnapshot = true;
            file = snapshotFile;
            size = snapshotSize;
            done = std::move (snapshotDone);
            snapshotDone = nullptr;
            snapshotPending = false;
        }
    }

    bool haveSource = false;
    juce::String source;
    std::vector<StaticUniform> defaults, samplers;
    std::vector<isf::Pass> sourcePasses;
    juce::StringArray sourceImages;
    int lineOffset = 1, firstLine = 1;
    juce::uint64 generation = 0;
    {
        const juce::ScopedLock sl (sourceLock);
        if (providerChanged)
        {
            std::swap (featureProvider, pendingProvider); // the old one goes with the next set
            providerChanged = false;
        }
        // While compiles are held, sourceChanged stays set, so the source is picked up by the
        // first frame after the hold ends.
        if (sourceChanged && fragmentSource.isNotEmpty() && !compilesHeld.load())
        {
            source = fragmentSource;
            defaults = defaultUniforms;
            samplers = samplerUniforms;
            sourcePasses = passes;
            sourceImages = imageInputs;
            lineOffset = bodyLineOffset;
            firstLine = bodyFirstLine;
            generation = pendingGeneration;
            sourceChanged = false;
            haveSource = true;
        }
    }

    if (haveSource)
    {
        const auto result = backend->compileFragment (source);
        lastCompileMs.store (result.compileMillis, std::memory_order_relaxed);
        // The defaults apply until a frame finds a list from setStaticUniforms.
        backend->staticUniforms = defaults;
        compiledSamplers = std::move (samplers);
        backend->setPasses (std::move (sourcePasses));
        bindInputPictures (sourceImages);
        compiledGeneration = generation;
        // The offsets were copied together with this source, so messages land on its lines even if
        // another source has been set during the compile.
        auto parsed = offsetDiagnostics (parseCompileLog (result.log), lineOffset, firstLine);
        {
            const juce::ScopedLock sl (diagnosticsLock);
            diagnostics = std::move (parsed);
        }
        // The count, then the outcome, then the program's readiness: whoever sees one of them
        // also sees what comes before it.
        ++compileCount;
        // If generation 3 finishes while 4 is already set, false is stored, and settle (3) leaves
        // isCompileSettled false until 4 is judged.
        compileOk = result.ok && generation == sourceGeneration.load();
        programReady = result.ok || backend->isReady();
        settle (generation);
    }

    const double now = nowMs();
    pushHistory (now, featureProvider ? featureProvider() : defaultSnapshot());
    // The current features are pushed first, so a latency of 0 returns exactly them. At 60 fps a
    // latency of 200 ms reads about 12 entries back.
    const auto frame = lookupHistory (history, historyStart, historyCount, now - latencyMs.load());

    const double shaderTime = (now - createdMs) / 1000.0;
    // The first frame has no predecessor; -1 marks that and gives it a step of 1/60 s. Later steps
    // are capped for the mappings: after a 400 ms pause dt is 0.1, so smoothed values do not leap.
    const double realStep = lastFrameMs > 0.0 ? (now - lastFrameMs) / 1000.0 : -1.0;
    const double dt =
        realStep >= 0.0 ? juce::jlimit (0.0, maxFrameStepSeconds, realStep) : firstFrameStepSeconds;
    lastFrameMs = now;

    {
        const juce::ScopedLock sl (frameLock);
        if (mappingsChanged)
        {
            mappingEvaluator.setMappings (mappings);
            mappingsChanged = false;
        }
        if (hasStaticUniforms)
        {
            backend->staticUniforms = mappingEvaluator.evaluate (staticUniforms, frame, dt);
            mappingValues = mappingEvaluator.getLastOutput();
            // An audio input reads the texture the outputs give it, whatever the list holds.
            for (const auto& sampler : compiledSamplers)
                if (std::none_of (backend->staticUniforms.begin(), backend->staticUniforms.end(),
                                  [&] (const StaticUniform& u) { return u.name == sampler.name; }))
                    backend->staticUniforms.push_back (sampler);
        }
    }

    const double scale = context.getRenderingScale();
    const int width = juce::jmax (1, juce::roundToInt (getWidth() * scale));
    const int height = juce::jmax (1, juce::roundToInt (getHeight() * scale));
    juce::gl::glViewport (0, 0, width, height);
    backend->render (frame, width, height, shaderTime);
    if (afterFrame)
        afterFrame (width, height);

    if (wantSnapshot)
    {
        // Only the program of the source last set may stand for it: after a failed compile the
        // older visual still draws.
        const bool current =
            backend->isReady() && compileOk.load() && compiledGeneration == sourceGeneration.load();
        juce::Image image;
        const double snapshotStart = nowMs();
        // A stale or failed program skips the drawing, and the callback then gets false rather
        // than a picture of an older visual.
        const bool rendered = current && renderSnapshot (frame, shaderTime, size, image);
        lastSnapshotMs.store (nowMs() - snapshotStart, std::memory_order_relaxed);
        if (rendered)
            writer->add ({ std::move (image), file, std::move (done) });
        else if (done)
            juce::MessageManager::callAsync ([done = std::move (done)] { done (false); });
    }

    if (realStep > 0.0)
    {
        // The real gap, not the animation's capped step: else a slow preview reads 10 fps at least.
        const double previous = measuredFps.load (std::memory_order_relaxed);
        // A moving average that gives each new frame a tenth of the weight: with 60 before and a
        // gap of 1/30 s it becomes 57. It starts from 0, so the first readings are too low.
        measuredFps.store (fpsSmoothing * previous + (1.0 - fpsSmoothing) / realStep,
                           std::memory_order_relaxed);
    }
    // Covers the whole call, including a compile or a snapshot that fell into this frame.
    frameTimeMs.store (nowMs() - startMs, std::memory_order_relaxed);
    frameCount.fetch_add (1, std::memory_order_relaxed);
}

// Settings are polled here, so a new frame rate takes effect at the next tick without a listener.
// A hidden preview gets no repaint, and its pending source or snapshot waits.
void VfxPreviewComponent::timerCallback()
{
    const int rate = frameRateFromSettings();
    if (rate != frameRate)
    {
        frameRate = rate;
        startTimer (1000 / frameRate);
    }
    if (isShowing())
        context.triggerRepaint();
}
} // namespace vfx
