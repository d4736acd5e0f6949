#pragma once

// Anything that takes the rendered frames of a visual output. The producer's render thread
// calls begin, submitFrame and end; state may be read from any thread.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vfx
{
class IVisualOutputSink
{
public:
    struct Frame
    {
        // Top row first, 4 bytes per pixel: red, green, blue, alpha.
        const std::uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        int strideBytes = 0; // 0 or less: width * 4
        double timeSeconds = 0.0;
    };

    static constexpr int stateIdle = 0;
    static constexpr int stateRecording = 1;
    static constexpr int stateFailed = 2;

    virtual ~IVisualOutputSink() = default;
    // Error text; empty when recording started.
    virtual juce::String begin (int width, int height, double framesPerSecond) = 0;
    virtual void end() = 0;
    // True when the frame was taken; the sink copies what it keeps before returning.
    virtual bool submitFrame (const Frame& frame) = 0;
    virtual int state() const = 0;
    virtual juce::String displayName() const = 0;
};
} // namespace vfx
