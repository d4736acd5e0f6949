#pragma once

// Off-screen colour targets reused between frames on one OpenGL context. A renderer takes what
// it needs during a frame and hands everything back at its end; entries nobody took for a while
// are deleted, so that a resized output does not keep the targets of every size it ever had.
// Render thread only, with the context current.

#include <juce_opengl/juce_opengl.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vfx
{
class FramebufferPool
{
public:
    static constexpr int maxWidth = 7680;
    static constexpr int maxHeight = 4320;
    // About two seconds at 60 frames a second.
    static constexpr int maxIdleFrames = 120;

    FramebufferPool() = default;
    ~FramebufferPool();

    // A free framebuffer of the clamped size, or a new one; null when none can be made.
    juce::OpenGLFrameBuffer* acquire (juce::OpenGLContext& context, int width, int height);

    void markFree (const juce::OpenGLFrameBuffer* frameBuffer) noexcept;
    void markAllFree() noexcept;

    // Counts a frame and deletes the free entries that were not taken for maxIdleFrames frames.
    void endFrame();

    // Deletes every entry.
    void clear();

    int size() const noexcept { return (int)entries.size(); }
    int countOfSize (int width, int height) const noexcept;

private:
    struct Entry
    {
        std::unique_ptr<juce::OpenGLFrameBuffer> frameBuffer;
        int width = 0, height = 0;
        bool inUse = false;
        std::int64_t lastTaken = 0;
    };

    std::vector<Entry> entries;
    std::int64_t frame = 0;

    JUCE_DECLARE_NON_COPYABLE (FramebufferPool)
};
} // namespace vfx
