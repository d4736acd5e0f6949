#pragma once

// A window with an OpenGL 3.2 core context for the visuals benchmarks; work runs on its render
// thread while the calling thread turns the message loop.

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>

namespace glbench
{
struct GlWindow
{
    GlWindow()
    {
        window.setSize (64, 64);
        window.addToDesktop (0);
        window.setVisible (true);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (window);
    }
    ~GlWindow() { context.detach(); }

    void run (const std::function<void()>& work)
    {
        std::atomic<bool> done{ false };
        context.executeOnGLThread (
            [&] (juce::OpenGLContext&)
            {
                work();
                done = true;
            },
            false);
        while (!done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    juce::Component window;
    juce::OpenGLContext context;
};
} // namespace glbench
