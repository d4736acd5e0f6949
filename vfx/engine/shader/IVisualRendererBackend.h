#pragma once

// Compiles and draws one visual on the OpenGL context that is current on the calling thread.

#include "vfx/engine/audio/FeatureSnapshot.h"

#include <juce_core/juce_core.h>

namespace vfx
{
class IVisualRendererBackend
{
public:
    struct CompileResult
    {
        bool ok = false;
        juce::String log;
        double compileMillis = 0.0;
    };

    virtual ~IVisualRendererBackend() = default;
    virtual bool initialise() = 0;
    virtual void release() = 0;
    virtual CompileResult compileFragment (const juce::String& fragmentSource) = 0;
    virtual void render (const FeatureSnapshot& snapshot, int width, int height, double time) = 0;
    virtual bool isReady() const = 0;
};
} // namespace vfx
