/*
 * Lays out and paints an icon and a caption as one centred group on top of the look-and-feel's own
 * button background. The look-and-feel also supplies the font, so the caption's measured width,
 * and with it the choice between icon with text and icon alone, follows the text scale.
 * widthShowingText and paintButton repeat the same arithmetic and must change together, or a
 * button given the computed width could lose its text.
 */
#include "ui/look/KelvoIconTextButton.h"

#include "ui/look/Icons.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"

namespace
{
constexpr int defaultWidth = 120, defaultHeight = 36;
constexpr float disabledDim = 0.42f;
constexpr float iconStrokeScale = 0.92f;
constexpr int iconTextGap = 7;
constexpr int sidePadding = 14;
constexpr int minimumTextWidth = 52;
constexpr float minimumTextScale = 0.86f;
} // namespace

KelvoIconTextButton::KelvoIconTextButton (const juce::String& text, int icon, const juce::String& tooltip)
    : iconId (icon)
{
    setButtonText (text);
    setSize (defaultWidth, defaultHeight);
    setWantsKeyboardFocus (true);
    setTitle (text);
    // Without a tooltip the caption stands in, so hover help and the accessible description are
    // empty only when both are.
    const auto tip = tooltip.isEmpty() ? text : tooltip;
    setTooltip (tip);
    setDescription (tip);
}

void KelvoIconTextButton::setIconId (int newIconId)
{
    if (iconId != newIconId)
    {
        iconId = newIconId;
        repaint();
    }
}

bool KelvoIconTextButton::keyPressed (const juce::KeyPress& key)
{
    // Returning false hands a key on to the parent components. A disabled button still returns
    // true for these two, so they do not set off something behind it.
    if (key.getKeyCode() != juce::KeyPress::returnKey && key.getKeyCode() != juce::KeyPress::spaceKey)
        return false;
    if (isEnabled())
        triggerClick();
    return true;
}

// At height 36 the icon is 18; a caption 60 wide squeezes to 52, giving 14 + 18 + 7 + 52 = 91.
// paintButton at 91 finds 77 free and 77 needed, so the text just stays.
int KelvoIconTextButton::widthShowingText (int height)
{
    const int d = juce::jlimit (14, 18, height - 14);
    const auto font = getLookAndFeel().getTextButtonFont (*this, height);
    const int tw = juce::roundToInt (std::ceil (font.getStringWidthFloat (getButtonText())));
    const int squeezed = juce::roundToInt (std::ceil ((float)tw * minimumTextScale));
    return std::max (minimumTextWidth, sidePadding + d + iconTextGap + squeezed);
}

void KelvoIconTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const bool on = getToggleState();
    lf.drawButtonBackground (g, *this, findColour (on ? buttonOnColourId : buttonColourId), highlighted,
                             down);

    const int w = getWidth(), h = getHeight();
    const float dim = isEnabled() ? 1.0f : disabledDim;
    if (hasKeyboardFocus (true))
    {
        // The corner is capped at 22 % of the shorter side, so a low button does not get an
        // over-round focus ring. The ring lies 2.5 pixels inside the edge and takes a radius one
        // smaller.
        const float c = std::min (0.22f * static_cast<float> (std::min (w - 1, h - 1)),
                                  theme::value (theme::buttonCornerRadius));
        g.setColour (uistyle::alphaTimes (uistyle::token (theme::accentPrimary), dim));
        uistyle::paint::outlineRounded (g,
                                        { 2.5f, 2.5f, static_cast<float> (std::max (w - 5, 0)),
                                          static_cast<float> (std::max (h - 5, 0)) },
                                        std::max (c - 1.0f, 1.0f), 1.5f);
    }

    const auto content = uistyle::alphaTimes (findColour (on ? textColourOnId : textColourOffId), dim);
    const int d = juce::jlimit (14, 18, h - 14);
    const auto font = lf.getTextButtonFont (*this, h);
    const int tw = juce::roundToInt (std::ceil (font.getStringWidthFloat (getButtonText())));
    // The text stays while it fits squeezed as far as it may be; only then the icon is left alone.
    const int squeezed = juce::roundToInt (std::ceil ((float)tw * minimumTextScale));

    if (w < minimumTextWidth || w - sidePadding < d + iconTextGap + squeezed)
    {
        icons::drawIcon (g, iconId,
                         { static_cast<float> (w) / 2.0f - static_cast<float> (d) / 2.0f,
                           static_cast<float> (h) / 2.0f - static_cast<float> (d) / 2.0f,
                           static_cast<float> (d), static_cast<float> (d) },
                         content, iconStrokeScale);
        return;
    }

    // The group takes its natural width while there is room and otherwise shrinks to the space
    // inside the padding. For the 60 pixel caption a 120 pixel button gives 85 starting at 17.5; a
    // 91 pixel one gives 77, leaving the caption 52.
    const float cw = static_cast<float> (std::min (d + iconTextGap + tw, w - sidePadding));
    const float left = static_cast<float> (w) / 2.0f - cw / 2.0f;
    icons::drawIcon (
        g, iconId,
        { left, static_cast<float> (h - d) / 2.0f, static_cast<float> (d), static_cast<float> (d) }, content,
        iconStrokeScale);
    // Rounding outwards at both ends gives the text whole pixels without costing it any width.
    const int x0 = static_cast<int> (std::floor (left + static_cast<float> (d + iconTextGap)));
    const int x1 = static_cast<int> (std::ceil (left + cw));
    g.setColour (content);
    g.setFont (font);
    g.drawFittedText (getButtonText(), x0, 0, std::max (x1 - x0, 0), h, juce::Justification::centredLeft, 1,
                      minimumTextScale);
}
