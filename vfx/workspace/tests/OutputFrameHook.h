#pragma once

// A function called after each frame of an output view, on its render thread. The render thread
// may draw once more after a test has returned early (a failed ASSERT), so the hook goes through a
// switch the destructor turns off: a finished test's locals are never reached from there.

#include "testing/TestEnvironment.h"
#include "vfx/engine/output/VfxOutputView.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vfxtest
{
class OutputFrameHook
{
public:
    OutputFrameHook (vfx::VfxOutputView& view, std::function<void (int, int)> hook)
        : state (std::make_shared<State>())
    {
        state->hook = std::move (hook);
        // The render thread reads afterFrame: it is set there, between frames.
        auto shared = state;
        view.getOpenGLContext().executeOnGLThread (
            [&view, shared] (juce::OpenGLContext&)
            {
                view.afterFrame = [shared] (int w, int h)
                {
                    const std::lock_guard<std::mutex> guard (shared->lock);
                    if (shared->hook)
                        shared->hook (w, h);
                };
                shared->installed = true;
            },
            false);
        installed = kelvotest::runMessageLoopUntil ([&] { return state->installed.load(); }, 30000);
    }

    ~OutputFrameHook()
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->hook = nullptr;
    }

    bool isInstalled() const { return installed; }

private:
    struct State
    {
        std::mutex lock;
        std::function<void (int, int)> hook;
        std::atomic<bool> installed{ false };
    };
    std::shared_ptr<State> state;
    bool installed = false;
};
} // namespace vfxtest
