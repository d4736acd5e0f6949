/*
 * Paints the buttons, combo boxes and horizontal sliders of a JUCE interface and sets its popup
 * menu colours. JUCE calls the draw and font methods while painting, and they take size, toggle
 * state and component ID from the control they are given. The component ID decides which icon a
 * button gets and how much room its label loses, so drawing and measuring must treat the IDs
 * alike. The colour helpers in setcreator supply the hover, pressed and disabled shades, and the
 * anonymous namespace holds the shared shapes and tuning values.
 */
#include "ui/setcreator/SetCreatorLooks.h"

#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
const juce::Colour menuBackground (0xff11151a);
const juce::Colour comboFill (0xff090b0e);
// The alpha constants run from 0 to 255, so 46 is about 18% opaque and 217 about 85%.
constexpr juce::uint8 menuHighlightAlpha = 46;
constexpr juce::uint8 outlineAlpha = 217;
constexpr juce::uint8 disabledArrowAlpha = 102;
constexpr juce::uint8 disabledSliderAlpha = 153;
constexpr juce::uint8 haloAlpha = 56;
// The lighten factors scale the distance to white, so a smaller value gives a lighter colour.
// pressDarken scales the channel itself, so there a smaller value is darker.
constexpr float hoverLighten = 0.9259259f;
constexpr float pressDarken = 0.9090909f;
constexpr float comboOutlineLighten = 0.9615385f;
constexpr float trackLighten = 0.8333333f;
// Button text grows with the button until the cap: a height of 30 gives 10.2, while 39 would give
// 13.26 and is held at 13.
constexpr float buttonFontFactor = 0.34f;
constexpr float buttonFontMax = 13.0f;
constexpr float comboFontHeight = 13.0f;
constexpr float comboRadius = 4.0f;
constexpr float smallestButtonFont = 9.0f;
constexpr int clearIconSize = 11;
constexpr int setIconSize = 17;

// Drops the fraction before clamping, so 111.48 becomes 111. The clamp comes before the narrowing
// cast, which would otherwise wrap values outside 0 to 255.
juce::uint8 channel (float v)
{
    return (juce::uint8)juce::jlimit (0, 255, (int)v);
}

// Builds an open path, so three points stroke as a chevron and not as a closed triangle. An empty
// list gives an empty path.
juce::Path polyline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        // The first point has to open the sub-path, because lineTo on an empty JUCE path would
        // start from the origin.
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    return p;
}

void strokeLine (juce::Graphics& g, float x1, float y1, float x2, float y2, float width)
{
    g.strokePath (polyline ({ { x1, y1 }, { x2, y2 } }), juce::PathStrokeType (width));
}

// Draws in whatever colour the caller has already set on g. x0 and y0 are the top left of a 17 by
// 17 cell, which some outlines overstep by a pixel or so. An ID without a branch here draws
// nothing.
void drawSetIcon (juce::Graphics& g, const juce::String& id, float x0, float y0)
{
    if (id == "setGenerate")
    {
        constexpr float w = 1.25f;
        strokeLine (g, x0 + 8.5f, y0, x0 + 8.5f, y0 + 17.0f, w);
        strokeLine (g, x0, y0 + 8.5f, x0 + 17.0f, y0 + 8.5f, w);
        strokeLine (g, x0 + 3.0f, y0 + 3.0f, x0 + 14.0f, y0 + 14.0f, w);
        strokeLine (g, x0 + 14.0f, y0 + 3.0f, x0 + 3.0f, y0 + 14.0f, w);
    }
    else if (id == "setSave")
    {
        g.drawRoundedRectangle (x0 + 1.5f, y0 + 1.5f, 14.0f, 14.0f, 2.0f, 1.3f);
        g.fillRect (x0 + 5.0f, y0 + 2.0f, 7.0f, 5.0f);
        g.drawRect (x0 + 4.0f, y0 + 10.0f, 9.0f, 5.0f, 1.0f);
    }
    else if (id == "setVariation")
    {
        g.drawRoundedRectangle (x0 - 1.0f, y0 + 2.5f, 15.0f, 15.0f, 3.0f, 1.2f);
        g.drawRoundedRectangle (x0 + 3.0f, y0 - 0.5f, 15.0f, 15.0f, 3.0f, 1.2f);
    }
    else if (id == "setReport")
    {
        strokeLine (g, x0 + 2.0f, y0 + 15.0f, x0 + 16.0f, y0 + 15.0f, 1.0f);
        g.fillRect (x0 + 3.0f, y0 + 9.0f, 2.5f, 6.0f);
        g.fillRect (x0 + 7.0f, y0 + 4.0f, 2.5f, 11.0f);
        g.fillRect (x0 + 11.0f, y0 + 1.0f, 2.5f, 14.0f);
    }
    else if (id == "setAdvanced")
    {
        constexpr float knobs[] = { 5.0f, 11.0f, 8.0f };
        for (int i = 0; i < 3; ++i)
        {
            // The three rows sit 4, 9 and 14 pixels below y0, each with its knob at a different x
            // offset.
            const float y = y0 + 4.0f + 5.0f * (float)i;
            g.fillRect (x0, (float)(int)y, 17.0f, 1.0f);
            g.fillEllipse (x0 + knobs[i] - 1.5f, y - 1.5f, 3.0f, 3.0f);
        }
    }
}

// Paints from the largest circle to the smallest, since each layer covers the middle of the one
// before. The halo is left out when the slider is disabled.
void drawThumb (juce::Graphics& g, float px, float ty, juce::Colour accent, bool enabled)
{
    if (enabled)
    {
        g.setColour (accent.withAlpha (haloAlpha));
        g.fillEllipse (px - 10.0f, ty - 10.0f, 20.0f, 20.0f);
    }
    g.setColour (accent);
    g.fillEllipse (px - 7.0f, ty - 7.0f, 14.0f, 14.0f);
    g.setColour (theme::colour (theme::backgroundPrimary));
    g.fillEllipse (px - 2.2f, ty - 2.2f, 4.4f, 4.4f);
}
} // namespace

namespace setcreator
{
// Moves each channel towards white by keeping k of its distance to 255; alpha is unchanged. With k
// = 0.9259259, a channel of 100 keeps 143.5 of its 155 and becomes 111.
juce::Colour lightened (juce::Colour c, float k)
{
    const auto f = [k] (juce::uint8 v) { return channel (255.0f - (255.0f - (float)v) * k); };
    return juce::Colour (f (c.getRed()), f (c.getGreen()), f (c.getBlue()), c.getAlpha());
}

// Scales each channel towards black and leaves alpha alone. With k = 0.9090909, 200 becomes 181.
juce::Colour darkened (juce::Colour c, float k)
{
    const auto f = [k] (juce::uint8 v) { return channel ((float)v * k); };
    return juce::Colour (f (c.getRed()), f (c.getGreen()), f (c.getBlue()), c.getAlpha());
}

// Multiplies the existing alpha where withAlpha alone would replace it, so a colour that is
// already translucent gets fainter still. The result is rounded and clamped: 255 at k = 0.4 gives
// 102.
juce::Colour alphaScaled (juce::Colour c, float k)
{
    return c.withAlpha ((juce::uint8)juce::jlimit (0, 255, juce::roundToInt ((float)c.getAlpha() * k)));
}

// Starts at the component itself and climbs through its parents, so a control inside a disabled
// panel is also drawn as disabled.
bool isEffectivelyDisabled (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (!p->isEnabled())
            return true;
    return false;
}
} // namespace setcreator

SetChromeLnF::SetChromeLnF()
{
    setColour (juce::PopupMenu::backgroundColourId, menuBackground);
    // The theme colour is read once, at construction, whereas the draw methods ask for theirs on
    // each paint.
    setColour (juce::PopupMenu::textColourId, theme::colour (theme::textPrimary));
    setColour (juce::PopupMenu::highlightedBackgroundColourId,
               setcreator::accent.withAlpha (menuHighlightAlpha));
    setColour (juce::PopupMenu::highlightedTextColourId, setcreator::accent);
}

// Ignores the colour JUCE passes in and looks up the button's own on or off colour. The outline
// also follows the toggle state, using the accent when on.
void SetChromeLnF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    auto base =
        button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (highlighted)
    {
        base = setcreator::lightened (base, hoverLighten);
        // The pressed shade is applied on top of the hover shade and only while highlighted. A
        // channel of 100 goes to 111 on hover and back to 100 when pressed.
        if (down)
            base = setcreator::darkened (base, pressDarken);
    }
    if (setcreator::isEffectivelyDisabled (button))
        base = setcreator::alphaScaled (base, disabledBackgroundAlpha);

    // The half-pixel inset centres the one-pixel outline on pixel centres, so it fills whole
    // pixels and stays inside the bounds. The jmax calls keep a zero-sized button from giving a
    // negative size.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float)juce::jmax (button.getWidth() - 1, 0),
                                    (float)juce::jmax (button.getHeight() - 1, 0));
    g.setColour (base);
    g.fillRoundedRectangle (r, cornerRadius);
    const auto outline = on ? setcreator::accent : theme::colour (theme::borderSubtle);
    g.setColour (outline.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (r, cornerRadius, 1.0f);
}

juce::Font SetChromeLnF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (juce::jmin ((float)buttonHeight * buttonFontFactor, buttonFontMax), juce::Font::bold);
}

// Lays out from the left: the icon slot is cut from the area first, then the save button's chevron
// slot from the right, and the label is centred in what remains. Each change to these cuts must be
// repeated in buttonTextWidth.
void SetChromeLnF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    const bool disabled = setcreator::isEffectivelyDisabled (button);
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (disabled)
        colour = setcreator::alphaScaled (colour, disabledTextAlpha);

    const auto id = button.getComponentID();
    juce::Rectangle<int> area (8, 2, juce::jmax (w - 16, 0), juce::jmax (h - 4, 0));
    if (id == "clearCues" || id == "clearLoop")
    {
        const int iw = juce::jmin (area.getWidth(), clearIconWidth);
        // Integer division keeps the icon on whole pixels. The 8 and 2 added here and below are
        // the area's own offsets, so at a height of 30 the cross starts at y = (26 - 11) / 2 + 2 =
        // 9.
        const float x0 = (float)((iw - clearIconSize) / 2 + 8);
        const float y0 = (float)((area.getHeight() - clearIconSize) / 2 + 2);
        area.removeFromLeft (iw);
        auto danger = theme::colour (theme::accentDanger);
        if (disabled)
            danger = setcreator::alphaScaled (danger, disabledTextAlpha);
        g.setColour (danger);
        const juce::PathStrokeType stroke (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const auto s = (float)clearIconSize;
        g.strokePath (polyline ({ { x0, y0 }, { x0 + s, y0 + s } }), stroke);
        g.strokePath (polyline ({ { x0 + s, y0 }, { x0, y0 + s } }), stroke);
    }
    else if (id.startsWith ("set"))
    {
        const int iw = juce::jmin (area.getWidth(), setIconWidth);
        const float x0 = (float)(area.getX() + (iw - setIconSize) / 2);
        const float y0 = (float)((area.getHeight() - setIconSize) / 2 + 2);
        area.removeFromLeft (iw);
        g.setColour (colour);
        drawSetIcon (g, id, x0, y0);
        if (id == "setSave")
        {
            // The divider has 8 pixels of margin above and below, so it is drawn only when the
            // height exceeds 16 and h - 16 is positive.
            if (h - 8 > 8)
                g.fillRect (w - 31, 8, 1, h - 16);
            const float fh = (float)h, fw = (float)w;
            g.strokePath (
                polyline (
                    { { fw - 21.0f, 0.46f * fh }, { fw - 17.0f, 0.56f * fh }, { fw - 13.0f, 0.46f * fh } }),
                juce::PathStrokeType (1.2f));
            area.removeFromRight (juce::jmin (area.getWidth(), saveChevronWidth));
        }
    }

    g.setFont (buttonTextFont (button, area.getWidth()));
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, minTextScale);
}

// Divides the width by minTextScale because drawFittedText may squeeze the text horizontally by
// that much. With a scale of 0.8, an 80-pixel area would accept text measuring 100.
juce::Font SetChromeLnF::buttonTextFont (juce::TextButton& button, int textWidth)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    return setcreator::fittedFont (button.getButtonText(), font.getHeight(), juce::Font::bold,
                                   (float)textWidth / minTextScale,
                                   juce::jmin (font.getHeight(), smallestButtonFont));
}

// Repeats the cuts made in drawButtonText without painting, giving the width that is left for the
// label. Each cut is limited to the remaining width, so the result never drops below zero.
int SetChromeLnF::buttonTextWidth (const juce::TextButton& button)
{
    int width = juce::jmax (button.getWidth() - 16, 0);
    const auto id = button.getComponentID();
    if (id == "clearCues" || id == "clearLoop")
        width -= juce::jmin (width, clearIconWidth);
    else if (id.startsWith ("set"))
    {
        width -= juce::jmin (width, setIconWidth);
        if (id == "setSave")
            width -= juce::jmin (width, saveChevronWidth);
    }
    return width;
}

void SetChromeLnF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                 juce::ComboBox& box)
{
    // This one ID gets no fill or outline, so just the arrow is painted over whatever lies behind
    // the box.
    if (box.getComponentID() != "setTopFilter")
    {
        const juce::Rectangle<float> r (0.5f, 0.5f, (float)juce::jmax (width - 1, 0),
                                        (float)juce::jmax (height - 1, 0));
        g.setColour (comboFill);
        g.fillRoundedRectangle (r, comboRadius);
        g.setColour (setcreator::lightened (theme::colour (theme::borderSubtle), comboOutlineLighten));
        g.drawRoundedRectangle (r, comboRadius, 1.0f);
    }
    auto arrow = theme::colour (theme::textSecondary);
    if (setcreator::isEffectivelyDisabled (box))
        arrow = arrow.withAlpha (disabledArrowAlpha);
    const float w = (float)width, mid = (float)height / 2.0f;
    g.setColour (arrow);
    g.strokePath (
        polyline ({ { w - 17.0f, mid - 2.0f }, { w - 13.0f, mid + 2.0f }, { w - 9.0f, mid - 2.0f } }),
        juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font SetChromeLnF::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (comboFontHeight);
}

void SetChromeLnF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 20 pixels before the right edge, which leaves the arrow, starting 17 pixels
    // before it, clear of the text.
    label.setBounds (8, 1, box.getWidth() - 28, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    // Lets clicks on the text pass through to the combo box, so the whole control opens the menu.
    label.setInterceptsMouseClicks (false, false);
}

// Centres the value label on the thumb, then shifts it inwards near either end so that it stays
// within the slider's span.
int SetSliderLnF::valueLabelX (float thumb, int x, int width)
{
    // The left bound wins when the slider is narrower than the label.
    const int left = juce::roundToInt (thumb) - valueLabelWidth / 2;
    return juce::jmax (x, juce::jmin (left, x + width - valueLabelWidth));
}

void SetSliderLnF::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                     juce::Slider& slider)
{
    const bool enabled = !setcreator::isEffectivelyDisabled (slider);
    const auto accent =
        enabled ? setcreator::accent : theme::colour (theme::textSecondary).withAlpha (disabledSliderAlpha);
    const auto track = setcreator::lightened (theme::colour (theme::borderSubtle), trackLighten);
    const bool twoValue = style == juce::Slider::TwoValueHorizontal;
    // A two-value slider needs the top of its bounds for the value labels, so its track sits 9
    // pixels above the bottom: with y = 0 and height 40, ty is 31. Other styles centre the track.
    const float ty = twoValue ? (float)(y + height - 9) : (float)y + (float)height / 2.0f;

    g.setColour (track);
    g.fillRoundedRectangle ((float)x, ty - 2.0f, (float)width, 4.0f, 2.0f);

    if (twoValue)
    {
        g.setColour (accent);
        // The accent bar covers only the span between the two thumbs, and jmax stops crossed
        // positions from giving a negative width. sliderPos plays no part in this branch.
        g.fillRoundedRectangle (minSliderPos, ty - 2.0f, juce::jmax (maxSliderPos - minSliderPos, 0.0f), 4.0f,
                                2.0f);
        drawThumb (g, minSliderPos, ty, accent, enabled);
        drawThumb (g, maxSliderPos, ty, accent, enabled);

        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.setColour (theme::colour (enabled ? theme::textPrimary : theme::textSecondary));
        const std::pair<float, double> labels[] = { { minSliderPos, slider.getMinValue() },
                                                    { maxSliderPos, slider.getMaxValue() } };
        for (const auto& [thumb, value] : labels)
            g.drawText (slider.getTextFromValue (value), valueLabelX (thumb, x, width), y, valueLabelWidth,
                        valueLabelHeight, juce::Justification::centred, true);
        return;
    }

    g.setColour (accent);
    // With a single value the bar runs from the left edge to the thumb, and the thumb is drawn
    // afterwards so that it covers the bar's end.
    g.fillRoundedRectangle ((float)x, ty - 2.0f, juce::jmax (sliderPos - (float)x, 0.0f), 4.0f, 2.0f);
    drawThumb (g, sliderPos, ty, accent, enabled);
}
