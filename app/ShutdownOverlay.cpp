/*
 * Draws a centred block of headline, status text and progress bar over a nearly opaque background.
 * contentArea() places the block for both paint(), which draws the headline, and resized(), which
 * places the two child components, so the three stay lined up. setStatus() changes the text and
 * the number that the bar reads by reference.
 */
#include "app/ShutdownOverlay.h"

#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

namespace
{
// Measured from the top of the content area: headline 0 to 44, label 52 to 78, bar 88 to 104, all
// within contentHeight, 132.
constexpr int titleHeight = 44;
constexpr int labelOffset = 52;
constexpr int labelHeight = 26;
constexpr int barOffset = 88;
constexpr int barHeight = 16;
} // namespace

ShutdownOverlay::ShutdownOverlay (const juce::String& headline) : title (headline)
{
    setInterceptsMouseClicks (true, true);

    progressBar.setColour (juce::ProgressBar::backgroundColourId, theme::colour (theme::backgroundPanel));
    progressBar.setColour (juce::ProgressBar::foregroundColourId, theme::colour (theme::accentPrimary));
    addAndMakeVisible (progressBar);

    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    addAndMakeVisible (statusLabel);
}

void ShutdownOverlay::setStatus (const juce::String& text, double value)
{
    statusLabel.setText (text, juce::dontSendNotification);
    // The progress bar was built on a reference to this member and picks the new value up itself.
    progress = juce::jlimit (0.0, 1.0, value);
    repaint();
}

// Width 1280 gives the full 440 at x = 420; width 400 gives 340 at x = 30, half of sideMargin on
// either side.
juce::Rectangle<int> ShutdownOverlay::contentArea() const
{
    const int w = juce::jmin (getWidth() - sideMargin, maxContentWidth);
    const int x = (getWidth() - w) / 2;
    const int y = (getHeight() - contentHeight) / 2;
    return { x, y, w, contentHeight };
}

void ShutdownOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundArgb));

    const auto area = contentArea();
    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (uistyle::uiFont (titleFontHeight, juce::Font::bold));
    g.drawText (title, area.withHeight (titleHeight), juce::Justification::centred, true);
}

void ShutdownOverlay::resized()
{
    const auto area = contentArea();
    statusLabel.setBounds (area.getX(), area.getY() + labelOffset, area.getWidth(), labelHeight);
    progressBar.setBounds (area.getX(), area.getY() + barOffset, area.getWidth(), barHeight);
}
