/*
 * Hands out framebuffers by exact size and keeps ownership of them. acquire marks an entry as
 * taken, markFree or markAllFree gives it back, and endFrame, called once per frame, ages the free
 * ones.
 */
#include "vfx/engine/shader/FramebufferPool.h"

#include <algorithm>

namespace vfx
{
FramebufferPool::~FramebufferPool()
{
    clear();
}

juce::OpenGLFrameBuffer* FramebufferPool::acquire (juce::OpenGLContext& context, int width, int height)
{
    width = std::clamp (width, 1, maxWidth);
    height = std::clamp (height, 1, maxHeight);
    for (auto& e : entries)
    {
        if (!e.inUse && e.width == width && e.height == height)
        {
            e.inUse = true;
            e.lastTaken = frame;
            return e.frameBuffer.get();
        }
    }
    // Added to the pool only once it initialises, so a failure leaves the entries unchanged.
    auto frameBuffer = std::make_unique<juce::OpenGLFrameBuffer>();
    if (!frameBuffer->initialise (context, width, height))
        return nullptr;
    entries.push_back ({ std::move (frameBuffer), width, height, true, frame });
    // The pointer stays valid when the vector grows, since the entry holds the framebuffer through
    // a unique_ptr.
    return entries.back().frameBuffer.get();
}

void FramebufferPool::markFree (const juce::OpenGLFrameBuffer* frameBuffer) noexcept
{
    for (auto& e : entries)
        if (e.frameBuffer.get() == frameBuffer)
            e.inUse = false;
}

void FramebufferPool::markAllFree() noexcept
{
    for (auto& e : entries)
        e.inUse = false;
}

void FramebufferPool::endFrame()
{
    ++frame;
    // A free entry last taken in frame 10 survives frame 130 and goes at 131; one in use is kept
    // whatever its age.
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [this] (const Entry& e)
                                   { return !e.inUse && frame - e.lastTaken > maxIdleFrames; }),
                   entries.end());
}

void FramebufferPool::clear()
{
    for (auto& e : entries)
        e.frameBuffer->release();
    entries.clear();
}

int FramebufferPool::countOfSize (int width, int height) const noexcept
{
    return (int)std::count_if (entries.begin(), entries.end(),
                               [&] (const Entry& e) { return e.width == width && e.height == height; });
}
} // namespace vfx
