#include "testing/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
int topLevelWindows (Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count);
    if (children != nullptr)
        XFree (children);
    return (int)count;
}
} // namespace

TEST (PrivateDisplay, TwoAtOnceAreSeparateServersAndEachEndsWithItsOwner)
{
    auto first = std::make_unique<kelvotest::PrivateDisplay>();
    kelvotest::PrivateDisplay second;
    ASSERT_TRUE (first->isReady()) << first->getError();
    ASSERT_TRUE (second.isReady()) << second.getError();
    EXPECT_NE (first->getName(), second.getName());

    // Ready means ready: both accept a connection at once, with no retry.
    auto* a = XOpenDisplay (first->getName().toRawUTF8());
    auto* b = XOpenDisplay (second.getName().toRawUTF8());
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    const int before = topLevelWindows (b);

    const auto window = XCreateSimpleWindow (a, DefaultRootWindow (a), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow (a, window);
    XSync (a, False);
    EXPECT_EQ (topLevelWindows (a), before + 1);
    EXPECT_EQ (topLevelWindows (b), before) << "a window of one server showed on the other";

    XCloseDisplay (a);
    const auto firstName = first->getName();
    first.reset();
    EXPECT_EQ (XOpenDisplay (firstName.toRawUTF8()), nullptr) << "the server outlived its owner";
    XCloseDisplay (b);
}

TEST (PrivateDisplay, ATestProgramThatAsksForOneRunsOnItsOwnServer)
{
    // This program is registered with a display of its own: the test main started it and pointed
    // DISPLAY at it, and no other test's server has that number.
    ASSERT_TRUE (kelvotest::PrivateDisplay::isWanted());
    const juce::String display (std::getenv ("DISPLAY"));
    ASSERT_TRUE (display.startsWith (":"));
    kelvotest::PrivateDisplay other;
    ASSERT_TRUE (other.isReady()) << other.getError();
    EXPECT_NE (other.getName(), display);
    auto* own = XOpenDisplay (display.toRawUTF8());
    ASSERT_NE (own, nullptr);
    XCloseDisplay (own);
}
