// Where top-level windows appear: the rule on a table of screens, and real windows on the test's
// display placed through it.

#include "ui/look/WindowPlacement.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

juce::Rectangle<int> primaryArea()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr ? display->userArea : R();
}
} // namespace

TEST (WindowPlacement, BoundsStayInsideTheFreeAreaWhereTheScreenAllows)
{
    struct Case
    {
        const char* what;
        R wanted, area;
        int minWidth, minHeight;
        R expected;
    };
    const Case cases[] = {
        { "fits: unchanged", R (100, 20, 1040, 760), R (0, 0, 1280, 800), 800, 600, R (100, 20, 1040, 760) },
        { "VFX Studio centred on 1280 x 800", R (-160, -50, 1600, 900), R (0, 0, 1280, 800), 1180, 700,
          R (0, 0, 1280, 800) },
        { "a panel takes the top of the screen", R (-160, -50, 1600, 900), R (0, 32, 1280, 768), 1180, 700,
          R (0, 32, 1280, 768) },
        { "stored on a screen that is gone", R (3000, 200, 1040, 760), R (0, 0, 1920, 1080), 800, 600,
          R (440, 160, 1040, 760) },
        { "half off the right edge", R (1500, 100, 800, 600), R (0, 0, 1920, 1080), 0, 0,
          R (560, 240, 800, 600) },
        { "minimum above the screen: the minimum holds", R (0, 0, 1600, 900), R (0, 0, 1024, 600), 1180, 700,
          R (-78, -50, 1180, 700) },
        { "no free area known", R (-160, -50, 1600, 900), R(), 0, 0, R (-160, -50, 1600, 900) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (ui::boundsOnScreen (c.wanted, c.area, c.minWidth, c.minHeight), c.expected);
    }
}

// Real windows on this display: one far off every screen comes back, one larger than the screen
// shrinks to its free area (not below its minimum), one that fits stays where it is.
TEST (WindowPlacement, WindowsComeBackOntoTheScreenAndShrinkToIt)
{
    const auto area = primaryArea();
    ASSERT_FALSE (area.isEmpty());
    juce::DocumentWindow window ("placement", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    window.setUsingNativeTitleBar (false);
    window.setResizable (true, false);
    window.setResizeLimits (320, 240, 10000, 10000);

    window.setBounds (area.getRight() + 5000, area.getBottom() + 5000, 400, 300);
    ui::keepOnScreen (window);
    EXPECT_TRUE (area.contains (window.getBounds())) << window.getBounds().toString();
    EXPECT_EQ (window.getBounds().getCentre(), area.getCentre());
    EXPECT_EQ (ui::freeAreaFor ({ -90000, -90000, 10, 10 }), area);

    window.setBounds (area.getX() - 100, area.getY() - 100, area.getWidth() + 600, area.getHeight() + 400);
    ui::keepOnScreen (window);
    EXPECT_EQ (window.getBounds(), area);

    const auto fitting = R (area.getX() + 10, area.getY() + 20, 400, 300);
    window.setBounds (fitting);
    ui::keepOnScreen (window);
    EXPECT_EQ (window.getBounds(), fitting);
}
