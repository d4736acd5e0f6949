// The title bar half of KelLookAndFeel and its buttons.

#include "ui/look/KelLookAndFeel.h"
#include "ui/look/KelTitleBarButton.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"

namespace
{
// A window title that begins with this word is painted as a three-part wordmark. productFirst has
// to be a prefix of it, because the middle part is whatever follows that prefix: "Kel", "vo", "
// Pro".
const juce::String productWord{ "Kelvo" };
const juce::String productFirst{ "Kel" };
const juce::String productSuffix{ " Pro" };
constexpr int minimumTitleX = 10;
constexpr int iconGap = 8;
constexpr float glyphHalf = 4.5f;
constexpr float glyphStroke = 1.4f;
} // namespace

KelTitleBarButton::KelTitleBarButton (const juce::String& name, int type)
    : juce::Button (name), buttonType (type)
{
}

void KelTitleBarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using uistyle::alphaByte;
    using uistyle::token;
    // Every value other than minimise and maximise counts as close, which matches the last branch
    // of createDocumentWindowButton.
    const bool isClose = buttonType != minimiseType && buttonType != maximiseType;
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float cx = w / 2.0f, cy = h / 2.0f;
    const bool active = highlighted || down;
    if (active)
    {
        if (isClose)
            g.setColour (down ? token (theme::accentDanger).darker (0.2f) : token (theme::accentDanger));
        else
            g.setColour (alphaByte (token (theme::textPrimary), down ? 0x3D : 0x24));
        // The plate keeps 3 pixels free at the sides and 5 above and below; the clamps stop a very
        // small button from giving a negative size.
        uistyle::paint::fillRounded (g, { 3.0f, 5.0f, std::max (w - 6.0f, 0.0f), std::max (h - 10.0f, 0.0f) },
                                     4.0f);
    }
    if (active)
        g.setColour (isClose ? juce::Colours::white : token (theme::textPrimary));
    else
        g.setColour (token (theme::textSecondary));

    // The bar starts 3.1 below the centre and is 1.4 thick, so it ends at 4.5, level with the
    // bottom of the 9 pixel box the other two glyphs use.
    if (buttonType == minimiseType)
        g.fillRect (juce::Rectangle<float> (cx - glyphHalf, cy + 3.1f, 2.0f * glyphHalf, glyphStroke));
    else if (buttonType == maximiseType)
        uistyle::paint::outlineRounded (
            g, { cx - glyphHalf, cy - glyphHalf, 2.0f * glyphHalf, 2.0f * glyphHalf }, 1.0f, glyphStroke);
    else
    {
        uistyle::paint::line (g, { cx - glyphHalf, cy - glyphHalf }, { cx + glyphHalf, cy + glyphHalf },
                              glyphStroke);
        uistyle::paint::line (g, { cx - glyphHalf, cy + glyphHalf }, { cx + glyphHalf, cy - glyphHalf },
                              glyphStroke);
    }
}

// The text space width and the text-on-left flag stay unnamed because they are not used: the
// product title is centred and other titles start at the left, whatever the window asks for.
void KelLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w,
                                                 int h, int titleSpaceX, int, const juce::Image* icon, bool)
{
    using uistyle::token;
    const auto panel = token (theme::backgroundPanel);
    uistyle::paint::setVerticalGradient (g, panel.brighter (0.06f), 0.0f, panel.darker (0.1f),
                                         static_cast<float> (h));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h)));
    g.setColour (uistyle::alphaByte (token (theme::borderSubtle), 0xB2));
    g.fillRect (0, h - 1, w, 1);

    int x = std::max (titleSpaceX, minimumTitleX);
    if (icon != nullptr)
    {
        // The icon leaves 5 pixels above and below until it reaches 18: a 24 pixel bar gives 14, a
        // 40 pixel bar 18. An image smaller than that is centred at its own size, not enlarged.
        const int size = std::min (h - 10, 18);
        g.drawImageWithin (*icon, x, (h - size) / 2, size, size,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        x += size + iconGap;
    }

    const auto title = window.getName();
    // Only the start of the name is tested and the parts are fixed, so the rest of the name has no
    // effect on what is painted here.
    if (title.startsWith (productWord))
    {
        const juce::Font font (static_cast<float> (juce::jlimit (13, 16, h - 12)), juce::Font::bold);
        g.setFont (font);
        const juce::String parts[] = { productFirst, productWord.substring (productFirst.length()),
                                       productSuffix };
        const juce::Colour colours[] = { token (theme::textPrimary), token (theme::accentPrimary),
                                         token (theme::textPrimary) };
        int widths[3];
        int total = 0;
        for (int i = 0; i < 3; ++i)
        {
            // Adding a half before rounding takes 20.2 up to 21, so that drawText does not shorten
            // a part with an ellipsis for want of a fraction of a pixel.
            widths[i] = juce::roundToInt (font.getStringWidthFloat (parts[i]) + 0.5f);
            total += widths[i];
        }
        // Centred on the whole bar, not on the space beside the icon: 80 pixels of text in a 400
        // pixel bar start at 160. In a narrow window x wins, which keeps the text clear of the
        // icon.
        int left = std::max (x, (w - total) / 2);
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (colours[i]);
            g.drawText (parts[i], left, 0, widths[i], h, juce::Justification::centredLeft, true);
            left += widths[i];
        }
        return;
    }
    if (title.isNotEmpty())
    {
        g.setColour (token (theme::textPrimary));
        g.setFont (juce::Font (static_cast<float> (juce::jlimit (12, 15, h - 12))));
        g.drawText (title, x, 0, std::max (w - 3 * h - x - 8, 0), h, juce::Justification::centredLeft, true);
    }
}

// The window takes ownership of the returned button.
juce::Button* KelLookAndFeel::createDocumentWindowButton (int buttonType)
{
    if (buttonType == KelTitleBarButton::minimiseType)
        return new KelTitleBarButton ("minimise", buttonType);
    if (buttonType == KelTitleBarButton::maximiseType)
        return new KelTitleBarButton ("maximise", buttonType);
    return new KelTitleBarButton ("close", buttonType);
}

void KelLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY,
                                                    int titleBarW, int titleBarH,
                                                    juce::Button* minimiseButton,
                                                    juce::Button* maximiseButton, juce::Button* closeButton,
                                                    bool positionTitleBarButtonsOnLeft)
{
    const int buttonWidth = titleBarH + 14;
    // The buttons run inwards from the outer edge, close first. With a bar 400 wide and 30 high at
    // x 0, each is 44 wide and close lands at 356, maximise at 312, minimise at 268; on the left
    // side they run from 0 to the right.
    int x = positionTitleBarButtonsOnLeft ? titleBarX : titleBarX + titleBarW - buttonWidth;
    const int step = positionTitleBarButtonsOnLeft ? buttonWidth : -buttonWidth;
    for (auto* button : { closeButton, maximiseButton, minimiseButton })
    {
        // A window passes null for a button it does not have. Skipping it before x moves lets the
        // next button take its place without a gap.
        if (button == nullptr)
            continue;
        button->setBounds (x, titleBarY, buttonWidth, titleBarH);
        x += step;
    }
}
