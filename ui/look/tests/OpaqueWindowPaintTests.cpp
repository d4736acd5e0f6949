// A window's repaint is cleared before it is painted only where the window can be transparent (the
// build's opaque-paint-no-clear patch): an opaque window paints every pixel itself. The windows
// here paint red once and then, asked to repaint, paint nothing: what reaches the screen shows
// whether the region was cleared. The screen is read through a connection of the test's own.

#include "testing/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

namespace
{
constexpr int waitMs = 10000;
constexpr unsigned long red = 0xff0000;

struct PaintOnce : juce::Component
{
    explicit PaintOnce (bool opaque)
    {
        setOpaque (opaque);
        setBounds (60, 60, 120, 80);
        addToDesktop (0);
        setVisible (true);
    }
    ~PaintOnce() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override
    {
        if (paints++ == 0)
            g.fillAll (juce::Colours::red);
    }
    int paints = 0;
};

unsigned long screenPixel (Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return ~0ul;
    const auto pixel = XGetPixel (image, 0, 0) & 0xffffff;
    XDestroyImage (image);
    return pixel;
}

// The program's requests so far have reached the server: a round trip on its connection.
void settleProgramsRequests()
{
    (void)juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
}
} // namespace

TEST (OpaqueWindowPaint, OnlyAWindowThatCanBeTransparentIsClearedBeforeItsRepaint)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    struct Case
    {
        const char* name;
        bool opaque;
        unsigned long afterEmptyRepaint;
    };
    const Case cases[] = { { "opaque: last frame's pixels stay", true, red },
                           { "not opaque: cleared to nothing", false, 0x000000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PaintOnce window (c.opaque);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto native = (Window)(juce::pointer_sized_uint)peer->getNativeHandle();
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&]
            {
                settleProgramsRequests();
                return window.paints > 0 && screenPixel (display, native, 30, 30) == red;
            },
            waitMs));

        const int before = window.paints;
        window.repaint (10, 10, 50, 40);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return window.paints > before; }, waitMs));
        settleProgramsRequests();
        EXPECT_EQ (screenPixel (display, native, 30, 30), c.afterEmptyRepaint);
        EXPECT_EQ (screenPixel (display, native, 100, 70), red) << "outside the repainted region";
    }
    XCloseDisplay (display);
}
