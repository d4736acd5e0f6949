/*
 * Draws the layers of a scene that are switched on, each into its own pooled framebuffer, then
 * blends them in list order into the framebuffer bound on entry. Each layer id has a LayerProgram
 * that lives across frames and holds the shader backend, the base uniforms and the mapping state.
 * When programsDirty is set, renderScene() first brings these programs in line with the scene.
 * Nothing is drawn until initialise() has succeeded, and the OpenGL context has to be current
 * throughout.
 */
#include "vfx/engine/render/SceneRenderer.h"

#include "core/ThreadRole.h"
#include "vfx/engine/shader/FragmentAssembly.h"

#include <algorithm>
#include <cassert>
#include <set>

using namespace juce::gl;

namespace vfx
{
namespace
{
GLuint boundFramebuffer()
{
    GLint binding = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &binding);
    return (GLuint)binding;
}

void bindAndClear (GLuint framebuffer, int w, int h, float alpha)
{
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glViewport (0, 0, w, h);
    glClearColor (0.0f, 0.0f, 0.0f, alpha);
    glClear (GL_COLOR_BUFFER_BIT);
}

juce::String changeKeyOf (const juce::String& source)
{
    return juce::String (source.hashCode64());
}
} // namespace

SceneRenderer::SceneRenderer (juce::OpenGLContext& c) : context (c), compositor (c) {}

SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::initialise()
{
    ready = compositor.initialise();
}

// The backends are released explicitly while the context is current, before the map that owns them
// is cleared.
void SceneRenderer::release()
{
    for (auto& [id, program] : programs)
    {
        juce::ignoreUnused (id);
        if (program->backend != nullptr)
            program->backend->release();
    }
    programs.clear();
    compositor.release();
    pool.clear();
    ready = false;
}

void SceneRenderer::syncPrograms()
{
    programsDirty = false;

    std::set<juce::String> ids;
    for (const auto& layer : scene.layers)
        ids.insert (layer.id);
    // Programs of removed layers are dropped here. erase() returns the next valid iterator, so
    // only the other branch advances.
    for (auto it = programs.begin(); it != programs.end();)
    {
        if (ids.count (it->first) == 0)
        {
            if (it->second->backend != nullptr)
                it->second->backend->release();
            it = programs.erase (it);
        }
        else
            ++it;
    }

    for (const auto& layer : scene.layers)
    {
        // operator[] inserts a null entry for a new id; a known id keeps its backend and mapping
        // state. Ids have to be unique, since layers with the same id share one entry.
        auto& entry = programs[layer.id];
        if (entry == nullptr)
        {
            entry = std::make_unique<LayerProgram>();
            entry->backend = std::make_unique<VfxOpenGLBackend> (context);
            entry->backend->initialise();
        }
        const auto& instance = layer.instance;
        const auto metadata = isf::parseMetadata (instance.isfSource);
        const auto key = changeKeyOf (instance.isfSource);
        if (key != entry->sourceKey)
        {
            // A failed compile keeps the previous program; the key is stored all the same, so
            // the same text is not compiled again until it changes.
            entry->backend->compileFragment (isf::buildFragmentSource (metadata));
            ++compileCount;
            entry->backend->setPasses (metadata.passes);
            entry->sourceKey = key;
        }
        // Refreshed even when the source is unchanged, because parameters and mappings can change
        // on their own.
        entry->uniforms = isf::buildStaticUniforms (metadata, instance.params);
        entry->evaluator.setMappings (instance.mappings);
    }
}

void SceneRenderer::renderLayer (const SceneLayer& layer, juce::OpenGLFrameBuffer& target,
                                 juce::uint32 restore, const FeatureSnapshot& snapshot, int w, int h,
                                 double timeSeconds, double deltaSeconds)
{
    const auto found = programs.find (layer.id);
    // Cleared to transparent: where alpha stays 0, compositing keeps the image below.
    bindAndClear (target.getFrameBufferID(), w, h, 0.0f);
    if (found != programs.end())
    {
        auto& program = *found->second;
        // Starts from the stored base uniforms each frame, so a mapping that adds does not pile up
        // over time.
        program.backend->staticUniforms =
            program.evaluator.evaluate (program.uniforms, snapshot, deltaSeconds);
        program.backend->render (snapshot, w, h, timeSeconds);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, restore);
}

void SceneRenderer::renderScene (const FeatureSnapshot& snapshot, int width, int height, double timeSeconds,
                                 double deltaSeconds)
{
    // Render threads only; the audio thread must never reach a scene.
    assert (!ThreadRole::isCurrent (ThreadRole::audio));
    const int w = std::max (width, 1), h = std::max (height, 1);
    const auto target = boundFramebuffer();
    if (!ready)
        return;
    if (programsDirty)
        syncPrograms();

    // Solo counts even on a muted or hidden layer; layers without it are then left out all the
    // same.
    const bool anySolo =
        std::any_of (scene.layers.begin(), scene.layers.end(), [] (const SceneLayer& l) { return l.solo; });
    // Holds pointers into scene.layers, valid only while that list stays unchanged. Mappings of
    // layers left out are not evaluated, so their envelopes and free-running LFOs pause.
    drawn.clear();
    for (const auto& layer : scene.layers)
        if (!layer.mute && layer.visible && (!anySolo || layer.solo))
            drawn.push_back (&layer);

    if (drawn.empty())
    {
        bindAndClear (target, w, h, 1.0f);
        // Still a frame: targets of an emptied scene go after the idle limit.
        pool.endFrame();
        return;
    }

    // A layer without a program (a scene handed over without the dirty flag) is left out.
    layerTargets.clear();
    // Each layer keeps its target until compositing is done. A null entry keeps layerTargets
    // aligned with drawn.
    for (const auto* layer : drawn)
    {
        auto* fb = programs.count (layer->id) != 0 ? pool.acquire (context, w, h) : nullptr;
        layerTargets.push_back (fb);
        if (fb != nullptr)
            renderLayer (*layer, *fb, target, snapshot, w, h, timeSeconds, deltaSeconds);
    }

    // Two targets take turns, because a pass cannot read the texture it is drawing into.
    auto* accumulated = pool.acquire (context, w, h);
    auto* scratch = pool.acquire (context, w, h);
    if (accumulated != nullptr && scratch != nullptr)
    {
        // The shader keeps the larger alpha, so from this opaque black the accumulated image stays
        // opaque.
        bindAndClear (accumulated->getFrameBufferID(), w, h, 1.0f);
        glBindFramebuffer (GL_FRAMEBUFFER, target);
        for (size_t i = 0; i < drawn.size(); ++i)
        {
            if (layerTargets[i] == nullptr)
                continue;
            glBindFramebuffer (GL_FRAMEBUFFER, scratch->getFrameBufferID());
            glViewport (0, 0, w, h);
            compositor.draw (accumulated->getTextureID(), layerTargets[i]->getTextureID(), drawn[i]->blend,
                             drawn[i]->opacity);
            glBindFramebuffer (GL_FRAMEBUFFER, target);
            // The fresh result becomes the input of the next pass. The next quad covers the old
            // one completely, so scratch needs no clearing.
            std::swap (accumulated, scratch);
        }
        bindAndClear (target, w, h, 1.0f);
        // Mode 0 at full opacity with an opaque source is a plain copy, so the same texture can
        // serve as both inputs.
        compositor.draw (accumulated->getTextureID(), accumulated->getTextureID(), 0, 1.0f);
    }

    glBindFramebuffer (GL_FRAMEBUFFER, target);
    // Only after the last draw, since acquire() may then hand these targets out again.
    pool.markAllFree();
    pool.endFrame();
    glActiveTexture (GL_TEXTURE0);
}
} // namespace vfx
