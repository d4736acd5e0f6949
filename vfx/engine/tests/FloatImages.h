/*
 * Wraps a solid float texture and a framebuffer that draws into such a texture. A test creates the
 * target, checks that it is complete, binds it, draws and then reads single pixels back.
 * Construction, use and destruction all call OpenGL, so the context must be current throughout,
 * including when the objects go out of scope.
 */
#pragma once

// Float colour images on the render thread for exact read-back: a solid texture as input and a
// target that stores what a pass wrote without rounding it to 8 bits or clamping it.

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <vector>

namespace vfxtest
{
using Colour = std::array<float, 4>;

class FloatTexture
{
public:
    FloatTexture (const Colour& colour, int width = 8, int height = 8)
    {
        using namespace juce::gl;
        std::vector<float> texels;
        for (int i = 0; i < width * height; ++i)
            texels.insert (texels.end(), colour.begin(), colour.end());
        glGenTextures (1, &id);
        glBindTexture (GL_TEXTURE_2D, id);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, texels.data());
        // The default minifying filter expects mipmaps, and with level 0 alone the texture would
        // be incomplete. Nearest also returns stored texels unblended.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture (GL_TEXTURE_2D, 0);
    }
    ~FloatTexture() { juce::gl::glDeleteTextures (1, &id); }
    juce::uint32 get() const noexcept { return id; }

private:
    juce::uint32 id = 0;
    JUCE_DECLARE_NON_COPYABLE (FloatTexture)
};

class FloatTarget
{
public:
    FloatTarget (int w, int h) : width (w), height (h), texture ({ 0.0f, 0.0f, 0.0f, 0.0f }, w, h)
    {
        using namespace juce::gl;
        glGenFramebuffers (1, &framebuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
        complete = glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    }
    // The framebuffer goes first; the texture member is destroyed after this body.
    ~FloatTarget() { juce::gl::glDeleteFramebuffers (1, &framebuffer); }

    bool isComplete() const noexcept { return complete; }

    // Sets the viewport as well, since drawing would otherwise keep the size of the previous
    // target.
    void bind()
    {
        using namespace juce::gl;
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glViewport (0, 0, width, height);
    }

    // Reads one pixel, with y counted from the bottom, and puts the previous framebuffer back so
    // that it can be called between draws. Coordinates outside the target give undefined values.
    Colour at (int x, int y)
    {
        using namespace juce::gl;
        GLint previous = 0;
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        Colour c{};
        glReadPixels (x, y, 1, 1, GL_RGBA, GL_FLOAT, c.data());
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint)previous);
        return c;
    }

    const int width, height;

private:
    FloatTexture texture;
    juce::uint32 framebuffer = 0;
    bool complete = false;
    JUCE_DECLARE_NON_COPYABLE (FloatTarget)
};
} // namespace vfxtest
