#pragma once

// OpenGL in tests: a small window on the (virtual) X display with an OpenGL 3.2 core context
// attached, code run on the context's render thread with a time-out that fails the test, and
// read-back of the framebuffer bound there. Under Xvfb the context is Mesa's llvmpipe.
//
// Linking this file also brings the leak suppressions for the framework's and Mesa's own
// blocks, which are not ours to free.

#include <juce_opengl/juce_opengl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelvotest
{
// Keeps every loaded Mesa driver in memory until the process ends, so that the leak
// suppressions can name its frames.
void pinMesaDriver();

struct Rgba
{
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator== (const Rgba& other) const noexcept
    {
        return r == other.r && g == other.g && b == other.b && a == other.a;
    }
};

// Waits for rendered frames as events: turns the message loop until `reached` holds, however slowly
// the frames come. The visuals' render threads run below normal priority, so beside a full machine
// a frame can take seconds. The wait fails (returns false) when `reached` still does not hold after
// `frameBudget` more frames, or when no frame at all came for frameStallMs: then the render thread
// is stuck, not slow. `drawn` counts the frames drawn so far.
inline constexpr int frameStallMs = 120000;
bool waitForFrames (const std::function<std::int64_t()>& drawn, const std::function<bool()>& reached,
                    std::int64_t frameBudget);
// Waits until `drawn` reaches `count`.
bool waitForFrameCount (const std::function<std::int64_t()>& drawn, std::int64_t count);

// Reads pixels of the framebuffer bound on the calling render thread, bottom row first.
std::vector<Rgba> readPixels (int x, int y, int width, int height);
Rgba readPixel (int x, int y);

class GlTestContext
{
public:
    static constexpr int defaultTimeoutMs = 30000;

    GlTestContext();
    ~GlTestContext();

    // The context started and reported a version of 3.2 or newer.
    bool isReady() const noexcept { return ready; }
    juce::OpenGLContext& getContext() noexcept { return context; }

    // Runs the function on the render thread with the context current while the message loop
    // turns. The time-out counts the render thread's processor time, not the clock, so a busy
    // machine only slows the run down; a run that uses up its time, or whose thread does no work
    // for frameStallMs, fails the test and returns false.
    bool run (const std::function<void()>& function, int timeoutMs = defaultTimeoutMs);

private:
    std::unique_ptr<juce::Component> window;
    juce::OpenGLContext context;
    bool ready = false;
};

// A colour target on the render thread: bound by bind(), read back by read().
class OffscreenTarget
{
public:
    OffscreenTarget (juce::OpenGLContext& context, int width, int height);
    bool isValid() const noexcept { return valid; }
    void bind();
    std::vector<Rgba> read();
    Rgba readAt (int x, int y);
    juce::uint32 getTextureID() const noexcept { return frameBuffer.getTextureID(); }
    int getWidth() const noexcept { return w; }
    int getHeight() const noexcept { return h; }

private:
    juce::OpenGLFrameBuffer frameBuffer;
    int w, h;
    bool valid;
};
} // namespace kelvotest
