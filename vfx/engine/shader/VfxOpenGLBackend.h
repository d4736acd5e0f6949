#pragma once

// The OpenGL side of one visual: its linked program, the full-screen quad, the two audio
// textures, the ISF passes with their pooled and persistent targets, and every host uniform of
// the assembled preamble. Everything runs on the owner's OpenGL thread with its context current;
// the last pass draws into whatever framebuffer was bound when render was called.

#include "vfx/engine/shader/FramebufferPool.h"
#include "vfx/engine/shader/IVisualRendererBackend.h"
#include "vfx/engine/shader/IsfMetadata.h"

#include <juce_opengl/juce_opengl.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vfx
{
class VfxOpenGLBackend : public IVisualRendererBackend
{
public:
    using StaticUniform = vfx::StaticUniform;

    struct PersistentTarget
    {
        std::unique_ptr<juce::OpenGLFrameBuffer> a, b;
        bool flip = true;
        int width = 0, height = 0;
        bool used = false;
    };

    static constexpr int fftTextureWidth = FeatureSnapshot::spectrumBins;
    static constexpr int waveformTextureWidth = FeatureSnapshot::waveformSamples;
    static constexpr int audioTextureRows = 2;
    static constexpr float deltaTime = 1.0f / 60.0f;
    // Units 0 and 1 hold the audio textures; pass targets follow.
    static constexpr int firstPassTextureUnit = 2;

    static const char* const vertexShader;
    static const char* const compileFailedPrefix;
    static const char* const linkFailedPrefix;

    explicit VfxOpenGLBackend (juce::OpenGLContext& context);
    ~VfxOpenGLBackend() override;

    bool initialise() override;
    void release() override;
    CompileResult compileFragment (const juce::String& fragmentSource) override;
    void render (const FeatureSnapshot& snapshot, int width, int height, double time) override;
    bool isReady() const override { return program != nullptr; }

    // An empty list becomes one default pass.
    void setPasses (std::vector<isf::Pass> newPasses);

    // Replaced by the owner before each render; uploaded after the host uniforms, so a name of
    // the preamble here overrides the host value.
    std::vector<StaticUniform> staticUniforms;
    // Textures for the visual's image inputs (input name, texture id), bound on the units after
    // the pass targets; set by the owner on its OpenGL thread. An input without one is left
    // unbound.
    std::vector<std::pair<juce::String, juce::uint32>> imageTextures;

    const FramebufferPool& getPool() const noexcept { return pool; }
    int getPersistentTargetCount() const noexcept { return (int)persistentTargets.size(); }

private:
    int uniformLocation (const char* name);
    void setFloat (const char* name, float value);
    void setInt (const char* name, int value);
    void setHostUniforms (const FeatureSnapshot& snapshot, int w, int h, double time);
    void createAudioTextures();
    void fillAudioTextures (const FeatureSnapshot& snapshot);
    void setStaticUniforms();
    PersistentTarget& persistentTargetFor (const juce::String& name, int w, int h);
    void drawQuad();
    void deletePersistentTargets();
    juce::Point<int> passSize (const isf::Pass& pass, int w, int h) const;
    void setRenderSize (int w, int h);
    void copyToOutput (const juce::OpenGLFrameBuffer& source, juce::uint32 output, int w, int h);

    juce::OpenGLContext& context;
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    juce::uint32 quadBuffer = 0, quadVertexArray = 0;
    juce::uint32 fftTexture = 0, waveformTexture = 0;
    bool texturesReady = false;
    std::vector<float> fftStaging, waveformStaging;
    std::vector<isf::Pass> passes = std::vector<isf::Pass> (1);
    std::map<juce::String, int> uniformLocations;
    FramebufferPool pool;
    std::map<juce::String, PersistentTarget> persistentTargets;
    std::map<juce::String, juce::uint32> passTextures;
    std::vector<juce::OpenGLFrameBuffer*> frameTargets;
    // Frames drawn since the program was installed: the visual's FRAMEINDEX.
    juce::int64 programFrames = 0;
    std::unique_ptr<juce::OpenGLShaderProgram> copyProgram;
    bool copyProgramFailed = false;

    JUCE_DECLARE_NON_COPYABLE (VfxOpenGLBackend)
};
} // namespace vfx
