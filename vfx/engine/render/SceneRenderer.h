#pragma once

// Draws a scene into the framebuffer bound on an OpenGL context: every drawn layer renders its
// visual into a pooled target, then the layers are blended bottom to top over opaque black.
// One compiled program per layer id, recompiled only when the layer's shader text changes.
// Everything runs on the owner's render thread; the owner copies a new scene into `scene` and
// sets `programsDirty` there before the next render.

#include "vfx/engine/render/BlendCompositor.h"
#include "vfx/engine/render/Mapping.h"
#include "vfx/engine/render/VisualScene.h"
#include "vfx/engine/shader/FramebufferPool.h"
#include "vfx/engine/shader/VfxOpenGLBackend.h"

#include <map>
#include <memory>
#include <vector>

namespace vfx
{
class SceneRenderer
{
public:
    struct LayerProgram
    {
        std::unique_ptr<VfxOpenGLBackend> backend;
        MappingEvaluator evaluator;
        std::vector<StaticUniform> uniforms;
        juce::String sourceKey;
    };

    explicit SceneRenderer (juce::OpenGLContext& context);
    ~SceneRenderer();

    void initialise();
    void renderScene (const FeatureSnapshot& snapshot, int width, int height, double timeSeconds,
                      double deltaSeconds);
    void release();

    // Calls of the compiler so far, for checks that parameter and mapping changes cost none.
    int getCompileCount() const noexcept { return compileCount; }
    const FramebufferPool& getPool() const noexcept { return pool; }

private:
    juce::OpenGLContext& context;
    FramebufferPool pool;
    BlendCompositor compositor;

public:
    VisualScene scene;
    bool programsDirty = false;
    bool ready = false;
    std::map<juce::String, std::unique_ptr<LayerProgram>> programs;

private:
    void syncPrograms();
    void renderLayer (const SceneLayer& layer, juce::OpenGLFrameBuffer& target, juce::uint32 restore,
                      const FeatureSnapshot& snapshot, int w, int h, double timeSeconds, double deltaSeconds);

    // Per-frame lists, kept to reuse their storage.
    std::vector<const SceneLayer*> drawn;
    std::vector<juce::OpenGLFrameBuffer*> layerTargets;
    int compileCount = 0;

    JUCE_DECLARE_NON_COPYABLE (SceneRenderer)
};
} // namespace vfx
