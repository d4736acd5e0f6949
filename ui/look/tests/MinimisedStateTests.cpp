// A window knows whether it is minimised without a round trip to the X server (the build's
// known-minimised-state patch): displays ask it before their work several times a second. The
// answer still follows every WM_STATE a window manager sets. Here the test is the window manager:
// it sets the property through a connection of its own, and grabs the server to show that asking
// needs no answer from it.

#include "testing/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace
{
constexpr int waitMs = 10000;
constexpr long withdrawnState = 0, normalState = 1, iconicState = 3;

struct TestWindow : juce::Component
{
    TestWindow()
    {
        setBounds (40, 40, 200, 120);
        setOpaque (true);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }
    ~TestWindow() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

struct WindowManagerConnection
{
    Display* display = XOpenDisplay (nullptr);
    ~WindowManagerConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void setState (Window window, long state) const
    {
        const Atom wmState = XInternAtom (display, "WM_STATE", False);
        const long data[2] = { state, 0 };
        XChangeProperty (display, window, wmState, wmState, 32, PropModeReplace, (const unsigned char*)data,
                         2);
        XSync (display, False);
    }

    void removeState (Window window) const
    {
        XDeleteProperty (display, window, XInternAtom (display, "WM_STATE", False));
        XSync (display, False);
    }
};
} // namespace

TEST (MinimisedState, FollowsEveryStateTheWindowManagerSetsAndIsAnsweredWithoutTheServer)
{
    WindowManagerConnection manager;
    ASSERT_NE (manager.display, nullptr);
    TestWindow window;
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto native = (Window)(juce::pointer_sized_uint)peer->getNativeHandle();
    EXPECT_FALSE (peer->isMinimised()) << "no window manager has set a state yet";

    struct Step
    {
        const char* name;
        long state; // < 0: the property is removed
        bool minimised;
    };
    const Step steps[] = { { "iconic", iconicState, true },       { "normal", normalState, false },
                           { "iconic again", iconicState, true }, { "withdrawn", withdrawnState, false },
                           { "iconic, then", iconicState, true }, { "property removed", -1, false } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        if (step.state < 0)
            manager.removeState (native);
        else
            manager.setState (native, step.state);
        EXPECT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return peer->isMinimised() == step.minimised; }, waitMs));
        EXPECT_EQ (window.isShowing(), !step.minimised);
    }

    // With the server held by another client, a question that needed its answer would wait until
    // the grab ends; the known state answers at once.
    XGrabServer (manager.display);
    XSync (manager.display, False);
    auto answer = std::async (std::launch::async, [peer] { return peer->isMinimised(); });
    const bool answeredDuringGrab =
        answer.wait_for (std::chrono::milliseconds (waitMs)) == std::future_status::ready;
    XUngrabServer (manager.display);
    XSync (manager.display, False);
    EXPECT_TRUE (answeredDuringGrab) << "isMinimised() waited for the X server";
    EXPECT_FALSE (answer.get());
}
