/*
 * Draws a visual's passes with OpenGL into the framebuffer that is bound when render is called.
 * initialise makes the quad and the staging arrays, compileFragment swaps in a program, and render
 * uploads audio data, sets uniforms and runs the passes in order. Passes hand images on through
 * passTextures, which maps a target's name to the texture that later passes sample. Persistent
 * targets are pairs that trade roles after a frame, while other targets are borrowed from the pool
 * until the frame ends. Work that touches GL needs the context current on the calling thread.
 */
#include "vfx/engine/shader/VfxOpenGLBackend.h"

#include "core/ThreadRole.h"
#include "vfx/engine/shader/PassSize.h"
#include "vfx/engine/shader/ShaderExpansion.h"

#include <algorithm>
#include <cassert>

using namespace juce::gl;

namespace vfx
{
namespace
{
// Corners in triangle strip order: bottom left, bottom right, top left, top right.
constexpr float quadVertices[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
constexpr GLuint positionAttribute = 0;
constexpr int quadVertexCount = 4;
constexpr int fftTextureUnit = 0;
constexpr int waveformTextureUnit = 1;

// Backends run on render threads; the audio thread must never reach them.
void assertNotAudioThread()
{
    assert (!ThreadRole::isCurrent (ThreadRole::audio));
}

// The output is whatever the host has bound, which need not be framebuffer 0, so it is asked for
// instead of assumed.
GLint boundFramebuffer()
{
    GLint binding = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &binding);
    return binding;
}

// Leaves the framebuffer bound and the viewport set, ready for drawing. Targets are cleared with
// alpha 0, the output with alpha 1 so that it is opaque black.
void bindAndClear (GLuint framebuffer, int w, int h, float alpha)
{
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glViewport (0, 0, w, h);
    glClearColor (0.0f, 0.0f, 0.0f, alpha);
    glClear (GL_COLOR_BUFFER_BIT);
}

// Returns null when the framebuffer cannot be made. The clear gives a feedback visual transparent
// black to read in its first frame, and the caller's binding is put back afterwards.
std::unique_ptr<juce::OpenGLFrameBuffer> makeClearedTarget (juce::OpenGLContext& context, int w, int h)
{
    auto target = std::make_unique<juce::OpenGLFrameBuffer>();
    if (!target->initialise (context, w, h))
        return nullptr;
    const auto previous = boundFramebuffer();
    bindAndClear (target->getFrameBufferID(), w, h, 0.0f);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint)previous);
    return target;
}
} // namespace

// Maps the quad's -1..1 positions to 0..1 coordinates, so -1 becomes 0 and 1 becomes 1. The copy
// program uses this shader too.
const char* const VfxOpenGLBackend::vertexShader = "#version 150\n"
                                                   "in vec2 position;\n"
                                                   "uniform vec2 RENDERSIZE;\n"
                                                   "out vec2 isf_FragNormCoord;\n"
                                                   "void main()\n"
                                                   "{\n"
                                                   "    isf_FragNormCoord = position * 0.5 + 0.5;\n"
                                                   "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                                   "}\n";
// Shows a pass target on the output when the last pass draws into a target of its own.
const char* const targetCopyShader = "#version 150\n"
                                     "in vec2 isf_FragNormCoord;\n"
                                     "out vec4 colour;\n"
                                     "uniform sampler2D source;\n"
                                     "void main() { colour = texture (source, isf_FragNormCoord); }\n";

const char* const VfxOpenGLBackend::compileFailedPrefix = "VFX/compileFragment: shader compile failed: ";
const char* const VfxOpenGLBackend::linkFailedPrefix = "VFX/compileFragment: link failed: ";

VfxOpenGLBackend::VfxOpenGLBackend (juce::OpenGLContext& c) : context (c) {}

VfxOpenGLBackend::~VfxOpenGLBackend()
{
    // The owner releases on its render thread first; without a current context the GL names
    // go with the context.
    if (juce::OpenGLHelpers::isContextActive())
        release();
}

// May be called again: existing GL names are kept and the staging arrays are zeroed. These hold
// four floats per texel and must be sized before createAudioTextures reads them. The textures
// themselves wait for the first render that has a program.
bool VfxOpenGLBackend::initialise()
{
    assertNotAudioThread();
    if (quadVertexArray == 0)
        glGenVertexArrays (1, &quadVertexArray);
    if (quadBuffer == 0)
    {
        glGenBuffers (1, &quadBuffer);
        glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
        glBufferData (GL_ARRAY_BUFFER, sizeof (quadVertices), quadVertices, GL_STATIC_DRAW);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    }
    fftStaging.assign ((size_t)(fftTextureWidth * audioTextureRows * 4), 0.0f);
    waveformStaging.assign ((size_t)(waveformTextureWidth * audioTextureRows * 4), 0.0f);
    return true;
}

void VfxOpenGLBackend::release()
{
    assertNotAudioThread();
    if (quadVertexArray != 0)
        glDeleteVertexArrays (1, &quadVertexArray);
    if (quadBuffer != 0)
        glDeleteBuffers (1, &quadBuffer);
    // Zeroed names tell initialise to create the objects afresh; texturesReady does the same for
    // the audio textures.
    quadVertexArray = quadBuffer = 0;
    if (fftTexture != 0)
        glDeleteTextures (1, &fftTexture);
    if (waveformTexture != 0)
        glDeleteTextures (1, &waveformTexture);
    fftTexture = waveformTexture = 0;
    texturesReady = false;
    pool.clear();
    deletePersistentTargets();
    frameTargets.clear();
    passTextures.clear();
    program.reset();
    copyProgram.reset();
    // Gives the copy shader another try after the next initialise.
    copyProgramFailed = false;
    uniformLocations.clear();
}

// Builds the new program beside the running one and replaces it only after a successful link, so a
// failed edit leaves the last working visual on screen. The error text is returned in the result
// and also logged.
VfxOpenGLBackend::CompileResult VfxOpenGLBackend::compileFragment (const juce::String& fragmentSource)
{
    assertNotAudioThread();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    CompileResult result;
    // The driver's compiler cannot be stopped once it runs: a source whose macros expand beyond
    // the bound never reaches it. The log line has the driver's form, so the editor marks it.
    if (const auto problem = isf::checkShaderExpansion (fragmentSource))
    {
        result.log = "0:" + juce::String (problem->line) + "(1): error: " + problem->message;
        juce::Logger::writeToLog (compileFailedPrefix + result.log);
        return result;
    }
    auto candidate = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (!candidate->addVertexShader (vertexShader) || !candidate->addFragmentShader (fragmentSource))
    {
        result.log = candidate->getLastError();
        juce::Logger::writeToLog (compileFailedPrefix + result.log);
        return result;
    }
    // A binding takes effect at link time, so it must come before link; drawQuad relies on this
    // index.
    glBindAttribLocation (candidate->getProgramID(), positionAttribute, "position");
    if (!candidate->link())
    {
        result.log = candidate->getLastError();
        juce::Logger::writeToLog (linkFailedPrefix + result.log);
        return result;
    }
    program = std::move (candidate);
    // Locations belong to one program, and the buffers hold the old visual's image. Dropping both,
    // and counting frames from 0 again, lets the new visual start from cleared targets.
    uniformLocations.clear();
    deletePersistentTargets();
    passTextures.clear();
    programFrames = 0;
    result.ok = true;
    result.compileMillis = juce::Time::getMillisecondCounterHiRes() - start;
    return result;
}

void VfxOpenGLBackend::setPasses (std::vector<isf::Pass> newPasses)
{
    passes = std::move (newPasses);
    // An empty list becomes a single default pass, so the render loop still draws something.
    if (passes.empty())
        passes.emplace_back();
}

// Caches misses as well: a uniform the shader lacks is stored as -1 and not asked for again until
// a new program clears the map.
int VfxOpenGLBackend::uniformLocation (const char* name)
{
    const juce::String key (name);
    const auto found = uniformLocations.find (key);
    if (found != uniformLocations.end())
        return found->second;
    const int location = program != nullptr ? glGetUniformLocation (program->getProgramID(), name) : -1;
    uniformLocations.emplace (key, location);
    return location;
}

// Writes to the program in use, so program->use() must have run; a name the shader does not
// declare is skipped.
void VfxOpenGLBackend::setFloat (const char* name, float value)
{
    if (const int location = uniformLocation (name); location >= 0)
        glUniform1f (location, value);
}

void VfxOpenGLBackend::setInt (const char* name, int value)
{
    if (const int location = uniformLocation (name); location >= 0)
        glUniform1i (location, value);
}

// Sets the values that hold for the whole frame. DJ_RESOLUTION keeps the output size given here,
// while RENDERSIZE is set again for each pass.
void VfxOpenGLBackend::setHostUniforms (const FeatureSnapshot& s, int w, int h, double time)
{
    for (const char* name : { "RENDERSIZE", "DJ_RESOLUTION" })
        if (const int location = uniformLocation (name); location >= 0)
            glUniform2f (location, (float)w, (float)h);
    setFloat ("TIME", (float)time);
    setFloat ("DJ_TIME", (float)time);
    setFloat ("TIMEDELTA", deltaTime);
    setFloat ("DJ_DELTA_TIME", deltaTime);
    // A visual counts its own frames: ISF visuals seed their buffers when FRAMEINDEX is 0.
    setInt ("FRAMEINDEX", (int)programFrames);
    setInt ("DJ_FRAME_INDEX", (int)s.frameIndex);

    const std::pair<const char*, float> values[] = {
        { "DJ_BPM", s.bpm },
        { "DJ_BEAT_PHASE", s.beatPhase },
        { "DJ_BEAT_PULSE", s.beatPulse },
        { "DJ_BAR_PHASE", s.barPhase },
        { "DJ_MASTER_RMS", s.rms },
        { "DJ_MASTER_PEAK", s.peak },
        { "DJ_SUB_BASS", s.subBass },
        { "DJ_BASS", s.bass },
        { "DJ_LOW_MID", s.lowMid },
        { "DJ_MID", s.mid },
        { "DJ_HIGH_MID", s.highMid },
        { "DJ_TREBLE", s.treble },
        { "DJ_SPECTRAL_CENTROID", s.spectralCentroid },
        { "DJ_SPECTRAL_FLUX", s.spectralFlux },
        { "DJ_ONSET", s.onset },
        { "DJ_STEREO_BALANCE", s.stereoBalance },
        { "DJ_STEREO_WIDTH", s.stereoWidth },
        { "DJ_CROSSFADER", s.crossfader },
        { "DJ_MASTER_VOLUME", s.masterVolume },
        { "DJ_TRANSPORT_PLAYING", s.playing ? 1.0f : 0.0f },
    };
    for (const auto& [name, value] : values)
        setFloat (name, value);

    // The upload binds textures on whichever unit is active, so it goes before the two units get
    // their final bindings.
    fillAudioTextures (s);
    glActiveTexture (GL_TEXTURE0 + fftTextureUnit);
    glBindTexture (GL_TEXTURE_2D, fftTexture);
    setInt ("DJ_MASTER_FFT", fftTextureUnit);
    glActiveTexture (GL_TEXTURE0 + waveformTextureUnit);
    glBindTexture (GL_TEXTURE_2D, waveformTexture);
    setInt ("DJ_MASTER_AUDIO", waveformTextureUnit);
    glActiveTexture (GL_TEXTURE0);

    // Comes last, so a static uniform that shares a name with a host value replaces it.
    setStaticUniforms();
}

void VfxOpenGLBackend::setStaticUniforms()
{
    for (const auto& u : staticUniforms)
    {
        const int location = uniformLocation (u.name.toRawUTF8());
        if (location < 0)
            continue;
        // The GL call has to match the declared type: glUniform1f on an int uniform is an error
        // and leaves the value unchanged.
        if (u.isInt)
            glUniform1i (location, (int)u.values[0]);
        else if (u.components == 2)
            glUniform2f (location, u.values[0], u.values[1]);
        else if (u.components == 4)
            glUniform4f (location, u.values[0], u.values[1], u.values[2], u.values[3]);
        else
            glUniform1f (location, u.values[0]);
    }
}

void VfxOpenGLBackend::createAudioTextures()
{
    const auto make = [] (GLuint& texture, int width, const std::vector<float>& data)
    {
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        // Plain GL_RGBA is normalised storage that holds 0..1, which is why fillAudioTextures maps
        // its values into that range.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, width, audioTextureRows, 0, GL_RGBA, GL_FLOAT, data.data());
        // There are no mipmaps, and the default minifying filter would need them for the texture
        // to be complete.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    make (fftTexture, fftTextureWidth, fftStaging);
    make (waveformTexture, waveformTextureWidth, waveformStaging);
    glBindTexture (GL_TEXTURE_2D, 0);
    texturesReady = true;
}

void VfxOpenGLBackend::fillAudioTextures (const FeatureSnapshot& s)
{
    const auto fill =
        [] (std::vector<float>& staging, const float* left, const float* right, int width, auto&& value)
    {
        for (int row = 0; row < audioTextureRows; ++row)
        {
            // Row 0 is the left channel, the row after it the right.
            const float* source = row == 0 ? left : right;
            float* texel = staging.data() + (size_t)(row * width * 4);
            for (int x = 0; x < width; ++x, texel += 4)
            {
                const float v = value (source[x]);
                // The value is repeated in red, green and blue, so a shader may read any of the
                // three.
                texel[0] = texel[1] = texel[2] = v;
                texel[3] = 1.0f;
            }
        }
    };
    fill (fftStaging, s.spectrumLeft.data(), s.spectrumRight.data(), fftTextureWidth,
          [] (float v) { return std::clamp (v, 0.0f, 1.0f); });
    // Moves the waveform from -1..1 to 0..1: silence becomes 0.5 and a sample of -1 becomes 0. The
    // shader has to undo this.
    fill (waveformStaging, s.waveformLeft.data(), s.waveformRight.data(), waveformTextureWidth,
          [] (float v) { return v * 0.5f + 0.5f; });

    glBindTexture (GL_TEXTURE_2D, fftTexture);
    // Replaces the contents only; the size was fixed when the texture was created.
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, fftTextureWidth, audioTextureRows, GL_RGBA, GL_FLOAT,
                     fftStaging.data());
    glBindTexture (GL_TEXTURE_2D, waveformTexture);
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, waveformTextureWidth, audioTextureRows, GL_RGBA, GL_FLOAT,
                     waveformStaging.data());
}

// Returns the pair for a target name, making it on first use. A new size replaces both halves with
// cleared ones, so the feedback image is lost on a resize. A half that could not be made stays
// null, and the next call tries again.
VfxOpenGLBackend::PersistentTarget& VfxOpenGLBackend::persistentTargetFor (const juce::String& name, int w,
                                                                           int h)
{
    auto& target = persistentTargets[name];
    if (target.a != nullptr && target.b != nullptr && target.width == w && target.height == h)
        return target;
    target.a.reset();
    target.b.reset();
    target.a = makeClearedTarget (context, w, h);
    target.b = makeClearedTarget (context, w, h);
    target.width = w;
    target.height = h;
    // With flip true, a holds the previous frame and b is drawn into.
    target.flip = true;
    return target;
}

// Frees the framebuffers explicitly, so the context must be current.
void VfxOpenGLBackend::deletePersistentTargets()
{
    for (auto& [name, target] : persistentTargets)
    {
        juce::ignoreUnused (name);
        for (auto* fb : { target.a.get(), target.b.get() })
            if (fb != nullptr)
                fb->release();
    }
    persistentTargets.clear();
}

// Draws with the program, framebuffer and viewport the caller has set, and leaves no vertex array
// or buffer bound.
void VfxOpenGLBackend::drawQuad()
{
    // The framework's own painting may leave blending on; a pass replaces its target.
    glDisable (GL_BLEND);
    glBindVertexArray (quadVertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray (positionAttribute);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, quadVertexCount);
    glDisableVertexAttribArray (positionAttribute);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
}

juce::Point<int> VfxOpenGLBackend::passSize (const isf::Pass& pass, int w, int h) const
{
    // A pass without a target draws on the output, so its WIDTH and HEIGHT are not looked at.
    if (pass.target.isEmpty())
        return { w, h };
    // At a render size of 1280 by 720, a WIDTH of "$WIDTH/2" gives 640; without a HEIGHT the
    // fallback keeps 720.
    const int pw = isf::evaluatePassSize (pass.width, w, h, staticUniforms, w);
    const int ph = isf::evaluatePassSize (pass.height, w, h, staticUniforms, h);
    return { std::clamp (pw, 1, FramebufferPool::maxWidth), std::clamp (ph, 1, FramebufferPool::maxHeight) };
}

void VfxOpenGLBackend::setRenderSize (int w, int h)
{
    if (const int location = uniformLocation ("RENDERSIZE"); location >= 0)
        glUniform2f (location, (float)w, (float)h);
}

void VfxOpenGLBackend::copyToOutput (const juce::OpenGLFrameBuffer& source, GLuint output, int w, int h)
{
    // Compiled when first needed. A failure is remembered, otherwise each frame would compile the
    // shader again.
    if (copyProgram == nullptr && !copyProgramFailed)
    {
        auto candidate = std::make_unique<juce::OpenGLShaderProgram> (context);
        if (candidate->addVertexShader (vertexShader) && candidate->addFragmentShader (targetCopyShader))
        {
            glBindAttribLocation (candidate->getProgramID(), positionAttribute, "position");
            if (candidate->link())
                copyProgram = std::move (candidate);
        }
        copyProgramFailed = copyProgram == nullptr;
    }
    // Cleared before the check below, so the output is black and not stale when there is no copy
    // program.
    bindAndClear (output, w, h, 1.0f);
    if (copyProgram == nullptr)
        return;
    copyProgram->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, source.getTextureID());
    // Asked from GL directly, because the uniformLocations cache belongs to the visual's program.
    if (const auto location = glGetUniformLocation (copyProgram->getProgramID(), "source"); location >= 0)
        glUniform1i (location, 0);
    drawQuad();
    glBindTexture (GL_TEXTURE_2D, 0);
}

// Draws one frame. The output binding is read first and bound again at the end, since the passes
// change it. Without a program the output is cleared to black and the frame is not counted.
void VfxOpenGLBackend::render (const FeatureSnapshot& snapshot, int width, int height, double time)
{
    assertNotAudioThread();
    // A width or height of 0 or less becomes 1, which keeps viewport and targets valid.
    const int w = std::max (width, 1), h = std::max (height, 1);
    const auto output = (GLuint)boundFramebuffer();

    if (program == nullptr)
    {
        bindAndClear (output, w, h, 1.0f);
        return;
    }
    if (!texturesReady)
        createAudioTextures();

    program->use();
    setHostUniforms (snapshot, w, h, time);

    passTextures.clear();
    // Offers last frame's image of each persistent target before a pass runs, so a pass can read a
    // buffer that is drawn later in the list or is its own. A name that occurs twice is entered
    // once.
    for (const auto& pass : passes)
    {
        if (pass.target.isEmpty() || !pass.persistent || passTextures.count (pass.target) != 0)
            continue;
        const auto targetSize = passSize (pass, w, h);
        auto& target = persistentTargetFor (pass.target, targetSize.x, targetSize.y);
        // Set again by the pass that draws into the target, and read at the end to decide whether
        // the halves trade places.
        target.used = false;
        const auto* previous = target.flip ? target.a.get() : target.b.get();
        if (previous != nullptr)
            passTextures[pass.target] = previous->getTextureID();
    }

    frameTargets.clear();
    const juce::OpenGLFrameBuffer* lastWritten = nullptr;
    for (size_t i = 0; i < passes.size(); ++i)
    {
        const auto& pass = passes[i];
        juce::OpenGLFrameBuffer* written = nullptr;
        const auto previousBinding = (GLuint)boundFramebuffer();
        auto drawSize = passSize (pass, w, h);
        if (pass.target.isNotEmpty() && pass.persistent)
        {
            auto& target = persistentTargetFor (pass.target, drawSize.x, drawSize.y);
            // The half not offered for reading. In a feedback pass the shader samples a while b is
            // written; GL leaves sampling the texture being drawn to undefined.
            written = target.flip ? target.b.get() : target.a.get();
            if (written != nullptr)
            {
                target.used = true;
                drawSize = { target.width, target.height };
                glBindFramebuffer (GL_FRAMEBUFFER, written->getFrameBufferID());
                glViewport (0, 0, drawSize.x, drawSize.y);
            }
        }
        else if (pass.target.isNotEmpty())
        {
            // Borrowed for this frame. Its old contents are unrelated to this pass, so it is
            // cleared before use.
            written = pool.acquire (context, drawSize.x, drawSize.y);
            if (written != nullptr)
            {
                frameTargets.push_back (written);
                bindAndClear (written->getFrameBufferID(), drawSize.x, drawSize.y, 0.0f);
            }
        }
        // Reached by a pass without a target, and by one whose target could not be had: that pass
        // draws on the output at full size instead of being dropped.
        if (written == nullptr)
        {
            drawSize = { w, h };
            bindAndClear (output, w, h, 1.0f);
        }

        program->use();
        // Each pass sees its own target's size, as gl_FragCoord and IMG_PIXEL expect.
        setRenderSize (drawSize.x, drawSize.y);
        setInt ("PASSINDEX", (int)i);
        int unit = firstPassTextureUnit;
        // A target's name is also its sampler's name. A target that is not persistent appears here
        // once an earlier pass of this frame has drawn it. Images take the units after these.
        for (const auto& [name, texture] : passTextures)
        {
            glActiveTexture (GL_TEXTURE0 + (GLenum)unit);
            glBindTexture (GL_TEXTURE_2D, texture);
            setInt (name.toRawUTF8(), unit);
            ++unit;
        }
        for (const auto& [name, texture] : imageTextures)
        {
            glActiveTexture (GL_TEXTURE0 + (GLenum)unit);
            glBindTexture (GL_TEXTURE_2D, texture);
            setInt (name.toRawUTF8(), unit);
            ++unit;
        }
        glActiveTexture (GL_TEXTURE0);
        drawQuad();

        lastWritten = written;
        if (written != nullptr)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, previousBinding);
            // Entered after the draw, so later passes read the image of this frame and not the
            // previous one.
            passTextures[pass.target] = written->getTextureID();
        }
    }
    // Uniform calls go to the program in use, so this must run before copyToOutput switches
    // programs.
    setRenderSize (w, h);

    // A visual whose last pass draws into a target of its own (a one-pass feedback buffer)
    // shows that target.
    if (lastWritten != nullptr)
        copyToOutput (*lastWritten, output, w, h);

    glBindFramebuffer (GL_FRAMEBUFFER, output);
    // The halves trade places after all passes, which keeps the roles fixed within a frame: frame
    // 1 reads a and writes b, frame 2 reads b and writes a. A target that was not drawn keeps its
    // image.
    for (auto& [name, target] : persistentTargets)
    {
        juce::ignoreUnused (name);
        if (target.used)
            target.flip = !target.flip;
    }
    // Given back after the copy to the output, which may still have been reading one of them.
    for (auto* fb : frameTargets)
        pool.markFree (fb);
    frameTargets.clear();
    pool.endFrame();
    glActiveTexture (GL_TEXTURE0);
    // Counted last, so a new program sees FRAMEINDEX 0 in its first frame.
    ++programFrames;
}
} // namespace vfx
