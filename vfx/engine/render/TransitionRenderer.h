#pragma once

// Mixes the outgoing and the incoming picture of a scene change into the bound framebuffer:
// 0 cut, 1 crossfade, 2 dip to black, 3 dip to white, 4 wipe from left to right (the
// transition indices of shows). Render thread only.

#include "vfx/engine/render/QuadProgram.h"

namespace vfx
{
class TransitionRenderer
{
public:
    static const char* const fragmentShader;

    explicit TransitionRenderer (juce::OpenGLContext& context) : quad (context) {}

    bool initialise() { return quad.initialise (fragmentShader); }
    void release() { quad.release(); }
    bool isReady() const noexcept { return quad.isReady(); }

    // Progress runs from 0 (all outgoing) to 1 (all incoming); it is clamped.
    void render (juce::uint32 startTexture, juce::uint32 endTexture, float progress, int type);

private:
    QuadProgram quad;
};
} // namespace vfx
