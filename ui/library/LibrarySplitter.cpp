/*
 * Draws a drag bar with three dashes and passes mouse gestures on through the callbacks onDrag,
 * onDragEnd and onToggle, each of which may be unset. A press stores the screen position that the
 * following drag steps are measured from. The collapsed flag picks the button's arrow and changes
 * no size here; the owner has to call setCollapsed() to keep the arrow in step.
 */
#include "ui/library/LibrarySplitter.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace
{
constexpr int buttonX = 2;
constexpr int buttonY = 1;
constexpr int buttonWidth = 24;
constexpr int narrowBarWidth = 28;
constexpr float gripHoverBrightening = 0.7f;
constexpr float gripBrightening = 0.25f;
constexpr int dashWidth = 6;
constexpr int dashHeight = 2;
// Left edges relative to the centre: with 6 px dashes they cover -12 to -6, -3 to 3 and 6 to 12,
// symmetrical with 3 px gaps.
constexpr int dashOffsets[] = { -12, -3, 6 };

// Moves each channel towards white: c becomes 255 - (255 - c) / (1 + amount).
juce::Colour brighten (juce::Colour c, float amount)
{
    // With amount 0.25 a channel of 55 becomes 255 - 200 / 1.25 = 95. A larger amount brightens
    // more, and the result cannot pass 255.
    auto channel = [amount] (juce::uint8 v)
    { return (juce::uint8) (255 - (int)((255 - v) / (1.0f + amount))); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

LibrarySplitter::LibrarySplitter()
{
    collapseButton.setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
    collapseButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::textSecondary));
    collapseButton.setTooltip (tr ("Bibliothek ein-/ausklappen"));
    collapseButton.onClick = [this]
    {
        if (onToggle != nullptr)
            onToggle();
    };
    addAndMakeVisible (collapseButton);
    setCollapsed (false);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

LibrarySplitter::~LibrarySplitter() = default;

void LibrarySplitter::setCollapsed (bool c)
{
    collapsed = c;
    collapseButton.setButtonText (juce::String::fromUTF8 (collapsed ? "\xe2\x96\xb4" : "\xe2\x96\xbe"));
}

void LibrarySplitter::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
    g.setColour (
        brighten (theme::colour (theme::borderSubtle), hover ? gripHoverBrightening : gripBrightening));
    const int y = getHeight() / 2 - 1;
    for (const int dx : dashOffsets)
        g.fillRect (getWidth() / 2 + dx, y, dashWidth, dashHeight);
}

void LibrarySplitter::resized()
{
    // Once the button has another parent, these bounds would be in the wrong coordinate space.
    if (collapseButton.getParentComponent() != this)
        return; // the window placed it elsewhere
    const int w = getWidth() < narrowBarWidth ? getWidth() - 2 * buttonX : buttonWidth;
    collapseButton.setBounds (buttonX, buttonY, juce::jmax (0, w), juce::jmax (0, getHeight() - 2));
}

void LibrarySplitter::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void LibrarySplitter::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void LibrarySplitter::mouseDown (const juce::MouseEvent& e)
{
    lastScreenY = e.getScreenY();
}

void LibrarySplitter::mouseDrag (const juce::MouseEvent& e)
{
    const int y = e.getScreenY();
    if (y == lastScreenY || onDrag == nullptr)
        return;
    // Steps are signed and add up to the whole movement: a press at 500, then 503 and 501, reports
    // 3 and -2. Screen coordinates stay valid even if the bar itself moves during the drag.
    onDrag (y - lastScreenY);
    lastScreenY = y;
}

void LibrarySplitter::mouseUp (const juce::MouseEvent&)
{
    // Also runs after a plain click on the bar, with no onDrag step before it.
    if (onDragEnd != nullptr)
        onDragEnd();
}
