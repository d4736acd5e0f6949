#pragma once

// One blend step of a scene: the image composited so far and one layer, mixed by the layer's
// blend mode (0 normal .. 10 subtract, the scene's blend indices) and opacity into the bound
// framebuffer. Render thread only.

#include "vfx/engine/render/QuadProgram.h"

namespace vfx
{
class BlendCompositor
{
public:
    static const char* const fragmentShader;

    explicit BlendCompositor (juce::OpenGLContext& context) : quad (context) {}

    bool initialise() { return quad.initialise (fragmentShader); }
    void release() { quad.release(); }
    bool isReady() const noexcept { return quad.isReady(); }

    void draw (juce::uint32 destinationTexture, juce::uint32 sourceTexture, int mode, float opacity);

private:
    QuadProgram quad;
};
} // namespace vfx
