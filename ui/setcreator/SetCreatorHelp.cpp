// The page's explanations: the hover note that follows the pointer, the help dots and their
// bubbles.

#include "settings/ThemeManager.h"
#include "ui/setcreator/HelpPopup.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
constexpr int hoverMinWidth = 180, hoverMaxWidth = 390, hoverTextPadding = 28;
constexpr int hoverMinHeight = 42, hoverLineHeight = 18, hoverTextPaddingY = 20;
// The 16 px margin taken off the bounds is more than two 6 px edges, so a box capped by the bounds
// still fits between both edges.
constexpr int hoverEdge = 6, hoverBoundsMargin = 16;
constexpr int hoverOffsetX = 16, hoverFlipX = 14, hoverOffsetY = 20, hoverFlipY = 14;
constexpr float hoverFontHeight = 12.0f;
constexpr float hoverRadius = 7.0f;
constexpr juce::uint8 hoverShadowAlpha = 64, hoverBorderAlpha = 184, helpDotFillAlpha = 41;
const juce::Colour hoverBody (0xff10171c);
constexpr float helpFontHeight = 12.5f;
constexpr int helpPadding = 12;
constexpr int helpExtraHeight = 20;
constexpr float helpDotGlyphFactor = 0.72f;

juce::StringArray linesOf (const juce::String& text)
{
    return juce::StringArray::fromLines (text);
}
} // namespace

//==============================================================================
SetCreatorPanel::HoverInfoPopup::HoverInfoPopup()
{
    // The note sits close to the pointer; letting the mouse through keeps it from taking the hover
    // and clicks of the control beneath it.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

// Sizes the box from the text, then puts it right of and below the anchor, flipping to the other
// side where it would cross an edge. With the anchor at x 900, a width of 200 and a right bound of
// 1000, 916 + 200 passes 994, so x becomes 900 - 200 - 14 = 686.
juce::Rectangle<int> SetCreatorPanel::HoverInfoPopup::placement (const juce::String& text,
                                                                 juce::Point<int> anchor,
                                                                 juce::Rectangle<int> bounds)
{
    const auto lines = linesOf (text);
    const juce::Font font (hoverFontHeight);
    float widest = 0.0f;
    for (const auto& line : lines)
        widest = juce::jmax (widest, font.getStringWidthFloat (line));
    // The minimum applies to short text. Wider text takes the smallest of its own width, 390 and
    // the bounds less 16, which can end below 180 in a narrow page.
    const int w0 = (int)std::ceil (widest) + hoverTextPadding;
    const int width = w0 < hoverMinWidth
                          ? hoverMinWidth
                          : juce::jmin (w0, bounds.getWidth() - hoverBoundsMargin, hoverMaxWidth);
    // Three lines give 3 * 18 + 20 = 74 px; one line gives 38 and is raised to 42. Empty text
    // counts as one line.
    const int h0 = juce::jmax (1, lines.size()) * hoverLineHeight + hoverTextPaddingY;
    const int height =
        h0 < hoverMinHeight
            ? hoverMinHeight
            : juce::jmin (h0, juce::jmax (bounds.getHeight() - hoverBoundsMargin, hoverMinHeight));

    int x = anchor.x + hoverOffsetX;
    if (x + width > bounds.getRight() - hoverEdge)
        x = anchor.x - width - hoverFlipX;
    // A flipped box that would start left of the edge is moved back to it. The other branch
    // matters for an anchor more than 8 px past the right bound, where even the flipped box sticks
    // out.
    x = x < bounds.getX() + hoverEdge ? bounds.getX() + hoverEdge
                                      : juce::jmin (x, bounds.getRight() - width - hoverEdge);

    int y = anchor.y + hoverOffsetY;
    if (y + height > bounds.getBottom() - hoverEdge)
        y = anchor.y - height - hoverFlipY;
    y = y < bounds.getY() + hoverEdge ? bounds.getY() + hoverEdge
                                      : juce::jmin (y, bounds.getBottom() - height - hoverEdge);
    return { x, y, width, height };
}

// Anchor and bounds are in the parent's coordinates, since the placement goes straight to
// setBounds().
void SetCreatorPanel::HoverInfoPopup::show (const juce::String& newText, juce::Point<int> anchor,
                                            juce::Rectangle<int> bounds)
{
    if (newText.isEmpty() || bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
    {
        hide();
        return;
    }
    text = newText;
    setBounds (placement (text, anchor, bounds));
    setVisible (true);
    toFront (false);
    // New text of the same size at the same place leaves the bounds unchanged, and then nothing
    // else asks for a repaint.
    repaint();
}

void SetCreatorPanel::HoverInfoPopup::hide()
{
    text.clear();
    setVisible (false);
}

void SetCreatorPanel::HoverInfoPopup::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    g.setColour (juce::Colours::black.withAlpha (hoverShadowAlpha));
    g.fillRoundedRectangle (3.0f, 4.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f),
                            hoverRadius);
    const juce::Rectangle<float> body (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    g.setColour (hoverBody);
    g.fillRoundedRectangle (body, hoverRadius);
    g.setColour (setcreator::accent.withAlpha (hoverBorderAlpha));
    g.drawRoundedRectangle (body, hoverRadius, 1.2f);

    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (juce::Font (hoverFontHeight));
    // The insets total 26 and 18 px, 2 px less than the paddings in placement(), and the font is
    // the same, so the measured lines fit. The final 1.0 forbids squeezing the glyphs.
    g.drawFittedText (text, 13, 9, juce::jmax (getWidth() - 26, 0), juce::jmax (getHeight() - 18, 0),
                      juce::Justification::centredLeft, juce::jmax (1, linesOf (text).size()), 1.0f);
}

//==============================================================================
SetCreatorPanel::HelpDot::HelpDot (const juce::String& text) : helpText (text)
{
    setTooltip (text);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SetCreatorPanel::HelpDot::paint (juce::Graphics& g)
{
    const auto colour = theme::colour (theme::textSecondary);
    const float w = (float)getWidth(), h = (float)getHeight();
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    g.setColour (colour.withAlpha (helpDotFillAlpha));
    g.fillEllipse (r);
    g.setColour (colour);
    g.drawEllipse (r, 1.0f);
    g.setFont (juce::Font (juce::jmax (h - 2.0f, 0.0f) * helpDotGlyphFactor, juce::Font::bold));
    g.drawText ("?", getLocalBounds(), juce::Justification::centred, false);
}

void SetCreatorPanel::HelpDot::mouseDown (const juce::MouseEvent&)
{
    // The bubble takes its text from the tooltip, so a tooltip changed after construction shows
    // here too; an empty one opens nothing.
    const auto text = getTooltip();
    if (text.isEmpty())
        return;
    // The call-out box takes ownership of the popup. With no parent given it lives on the desktop,
    // hence the screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::make_unique<HelpPopup> (text), getScreenBounds(), nullptr);
}

//==============================================================================
HelpPopup::HelpPopup (const juce::String& helpText)
{
    text.append (helpText, juce::Font (helpFontHeight), theme::colour (theme::textPrimary));
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    // The text is wrapped before the size is set, because the height follows from the wrapped
    // lines: a layout 45.2 px high gives 46 + 20 = 66.
    layout.createLayout (text, (float)layoutWidth);
    setSize (popupWidth, (int)std::ceil (layout.getHeight()) + helpExtraHeight);
}

void HelpPopup::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanelActive));
    g.setColour (theme::colour (theme::borderSubtle));
    g.drawRect (getLocalBounds(), 1);
    layout.draw (g, juce::Rectangle<float> ((float)helpPadding, (float)helpPadding,
                                            (float)juce::jmax (getWidth() - 2 * helpPadding, 0),
                                            (float)juce::jmax (getHeight() - 2 * helpPadding, 0)));
}
