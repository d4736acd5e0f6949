#pragma once

// A full-screen quad with one linked program: the shared body of the blend compositor and the
// transition renderer, which each sample two textures into the bound framebuffer. Render
// thread only, with the context current.

#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace vfx
{
class QuadProgram
{
public:
    static const char* const vertexShader;

    explicit QuadProgram (juce::OpenGLContext& context);
    ~QuadProgram();

    // Builds the quad and links the fragment shader; a failure keeps an older program.
    bool initialise (const juce::String& fragmentShader);
    void release();
    bool isReady() const noexcept { return program != nullptr; }

    // Uses the program with first on unit 0 and second on unit 1 (the two named samplers), then
    // lets setUniforms set the rest and draws. Nothing happens without a program.
    template <typename SetUniforms>
    void draw (juce::uint32 first, const char* firstSampler, juce::uint32 second, const char* secondSampler,
               SetUniforms&& setUniforms)
    {
        if (program == nullptr)
            return;
        bindTextures (first, firstSampler, second, secondSampler);
        setUniforms();
        drawQuad();
    }

    void setInt (const char* name, int value);
    void setFloat (const char* name, float value);

private:
    void bindTextures (juce::uint32 first, const char* firstSampler, juce::uint32 second,
                       const char* secondSampler);
    void drawQuad();

    juce::OpenGLContext& context;
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    juce::uint32 vertexBuffer = 0, vertexArray = 0;

    JUCE_DECLARE_NON_COPYABLE (QuadProgram)
};
} // namespace vfx
