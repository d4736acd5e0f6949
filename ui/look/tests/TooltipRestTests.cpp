// The framework's pointer timers rest while the pointer does (see the build's resting-pointer
// patch); a tooltip must still come when the pointer moves onto a control, and go when it
// leaves the window. Real pointer moves on the test's own X server, through xdotool.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr int tipDelayMs = 100;
constexpr int waitMs = 5000;

bool movePointer (juce::Point<int> screen)
{
    juce::ChildProcess xdotool;
    if (!xdotool.start (
            juce::StringArray{ "xdotool", "mousemove", juce::String (screen.x), juce::String (screen.y) }))
        return false;
    xdotool.waitForProcessToFinish (waitMs);
    return xdotool.getExitCode() == 0;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs = waitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

struct Tipped : juce::Component, juce::SettableTooltipClient
{
};
} // namespace

TEST (TooltipRest, ATipStillComesAfterThePointerRestedAndGoesOutsideTheWindow)
{
    juce::Component host;
    juce::Component plain;
    Tipped tipped;
    tipped.setTooltip ("the tip");
    host.addAndMakeVisible (plain);
    host.addAndMakeVisible (tipped);
    host.setBounds (100, 100, 400, 200);
    plain.setBounds (0, 0, 200, 200);
    tipped.setBounds (200, 0, 200, 200);
    host.addToDesktop (0);
    host.setVisible (true);
    juce::TooltipWindow tips (nullptr, tipDelayMs);
    ASSERT_TRUE (pumpUntil ([&] { return host.isShowing() && host.getPeer() != nullptr; }));
    // Tips show only for the program in front (the one whose window has the focus).
    host.toFront (true);
    ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }));

    for (int round = 0; round < 3; ++round)
    {
        // The pointer rests over a control without a tip long enough for both timers to stop.
        ASSERT_TRUE (movePointer ({ 200, 200 }));
        ASSERT_TRUE (pumpUntil ([&] { return plain.isMouseOver(); })) << "round " << round;
        pumpFor (600);
        EXPECT_FALSE (tips.isVisible());

        ASSERT_TRUE (movePointer ({ 400, 200 }));
        EXPECT_TRUE (pumpUntil ([&] { return tips.isVisible(); })) << "no tip after a rest, round " << round;

        // Out of every window: the tip goes.
        ASSERT_TRUE (movePointer ({ 900, 700 }));
        EXPECT_TRUE (pumpUntil ([&] { return !tips.isVisible(); })) << "the tip stayed, round " << round;
    }
}
