/*
 * Gives tests a live OpenGL context and ways to draw and read back through it. The constructor
 * attaches the context to a small window and uses run() to ask for the shader language version,
 * which decides readiness. Work is queued for the render thread while the calling thread turns the
 * message loop and watches that thread's processor time. Pixel reads use whatever framebuffer is
 * bound at the time, so they belong inside a function given to run().
 */
#include "testing/GlTestContext.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

using namespace juce::gl;

// The framework's X11 OpenGL context never frees the visual it asks the GLX library for (one
// small block per attach), and the blocks that hang off it belong to Mesa's driver.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name. The second pattern matches a library's file name,
    // so it needs the driver still mapped when leaks are reported, which pinMesaDriver() ensures.
    return "leak:juce::OpenGLContext::CachedImage::CachedImage\nleak:_dri.so\n";
}

namespace kelvotest
{
namespace
{
constexpr int windowSize = 32;
constexpr int startTimeoutMs = 30000;
} // namespace

void pinMesaDriver()
{
    // RTLD_NOLOAD loads nothing new and only reaches a library already present, while
    // RTLD_NODELETE marks it to stay mapped. Returning 0 lets the walk go on to the next library.
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void*)
        {
            const juce::String name (info->dlpi_name);
            if (name.endsWith ("_dri.so"))
                dlopen (info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

std::vector<Rgba> readPixels (int x, int y, int width, int height)
{
    std::vector<Rgba> pixels ((size_t)(width * height));
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

Rgba readPixel (int x, int y)
{
    return readPixels (x, y, 1, 1).front();
}

GlTestContext::GlTestContext()
{
    window = std::make_unique<juce::Component>();
    window->setSize (windowSize, windowSize);
    window->addToDesktop (0);
    window->setVisible (true);

    // The version has to be set before attachTo(), which starts the context with it.
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.attachTo (*window);

    double version = 0.0;
    // GLSL 1.50 is the shader language of OpenGL 3.2. The version is compared only once run() has
    // returned true, so the render thread has finished writing it.
    ready = run ([&] { version = juce::OpenGLShaderProgram::getLanguageVersion(); }, startTimeoutMs) &&
            version >= 1.5;
    pinMesaDriver();
}

GlTestContext::~GlTestContext()
{
    context.detach();
    window.reset();
}

bool waitForFrames (const std::function<std::int64_t()>& drawn, const std::function<bool()>& reached,
                    std::int64_t frameBudget)
{
    const auto first = drawn();
    auto last = first;
    auto lastChangeMs = juce::Time::getMillisecondCounter();
    while (!reached())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto now = drawn();
        if (now != last)
        {
            last = now;
            lastChangeMs = juce::Time::getMillisecondCounter();
        }
        // With a first count of 10 and a budget of 5, the wait gives up at 16, not at 15. The
        // condition is asked once more, since the last turn of the loop may have fulfilled it.
        if (now - first > frameBudget ||
            juce::Time::getMillisecondCounter() - lastChangeMs > (juce::uint32)frameStallMs)
            return reached();
    }
    return true;
}

bool waitForFrameCount (const std::function<std::int64_t()>& drawn, std::int64_t count)
{
    // From 9 drawn to a count of 12 the budget is 3. A count already reached gives a budget of
    // zero or less, which does no harm because the loop is never entered.
    const auto budget = count - drawn();
    return waitForFrames (
        drawn, [&] { return drawn() >= count; }, budget);
}

bool GlTestContext::run (const std::function<void()>& function, int timeoutMs)
{
    struct State
    {
        std::atomic<bool> started{ false }, done{ false };
        clockid_t clock{};
    };
    // Shared ownership keeps the state alive for the queued lambda even after run() returns. The
    // function itself is captured by reference, so run() must not return while the lambda could
    // still start.
    auto state = std::make_shared<State>();
    context.executeOnGLThread (
        [&function, state] (juce::OpenGLContext&)
        {
            // The clock is stored before the started flag, so the waiting thread reads it only
            // after it is set.
            pthread_getcpuclockid (pthread_self(), &state->clock);
            state->started.store (true);
            function();
            state->done.store (true);
        },
        false);
    const auto cpuMs = [&]
    {
        timespec t{};
        clock_gettime (state->clock, &t);
        return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
    };
    double firstCpu = -1.0, lastCpu = -1.0;
    auto lastProgressMs = juce::Time::getMillisecondCounter();
    while (!state->done.load())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (state->done.load())
            break;
        if (state->started.load())
        {
            // The first reading is the baseline: at 1200 ms with a 30000 ms limit, the run fails
            // past 31200 ms.
            const auto now = cpuMs();
            if (firstCpu < 0.0)
                firstCpu = now;
            if (now != lastCpu)
            {
                lastCpu = now;
                lastProgressMs = juce::Time::getMillisecondCounter();
            }
            if (now - firstCpu > timeoutMs)
            {
                ADD_FAILURE() << "the render thread worked " << now - firstCpu << " ms without finishing";
                break;
            }
        }
        // This also covers work the render thread never picked up, as progress is then still
        // counted from the start of the wait.
        if (juce::Time::getMillisecondCounter() - lastProgressMs > (juce::uint32)frameStallMs)
        {
            ADD_FAILURE() << "the render thread did no work for " << frameStallMs << " ms";
            break;
        }
    }
    if (state->done.load())
        return true;
    // Detaching runs or drops the queued work before the function's captures go away.
    context.detach();
    return false;
}

OffscreenTarget::OffscreenTarget (juce::OpenGLContext& context, int width, int height)
    : w (width), h (height), valid (frameBuffer.initialise (context, width, height))
{
}

void OffscreenTarget::bind()
{
    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer.getFrameBufferID());
    glViewport (0, 0, w, h);
}

std::vector<Rgba> OffscreenTarget::read()
{
    // The earlier binding is put back afterwards, so reading a target does not redirect later
    // drawing.
    GLint previous = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer.getFrameBufferID());
    auto pixels = readPixels (0, 0, w, h);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint)previous);
    return pixels;
}

Rgba OffscreenTarget::readAt (int x, int y)
{
    // Rows are w pixels long from the bottom: at width 32, x 3 and y 2 give index 67. Each call
    // reads the whole target.
    return read()[(size_t)(y * w + x)];
}
} // namespace kelvotest
