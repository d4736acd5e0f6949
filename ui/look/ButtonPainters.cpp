/*
 * Paints the background of a button in the look of the current render style. paintButtonBackground
 * gathers size, state and colours into one ButtonContext and hands it to a single style painter,
 * along with the toggle state. Each painter has one branch for a toggled button and one for a
 * plain one, and lays its shapes from back to front, so glow, fill and outline must keep their
 * order. Disabled buttons are faded through dimmed, and their glow is left out.
 */
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/StylePainters.h"
#include "ui/look/UiStyle.h"

namespace uistyle
{
namespace
{
// The usual fade for a disabled button; retro3d and lcd pass their own factor for some parts.
constexpr float disabledAlpha = 0.4f;
// Caps the corner radius by height: a button 20 high gets at most 6, whatever the theme asks for.
constexpr float cornerShare = 0.3f;

// Lives for one paint call only, as it holds a reference to the graphics context. It is filled by
// position, so a change in field order must be matched in paintButtonBackground; swapping two of
// the bools or the two colours would still compile.
struct ButtonContext
{
    juce::Graphics& g;
    float w, h, corner;
    bool enabled, highlighted, down;
    juce::Colour on, off;
};

juce::Colour dimmed (juce::Colour c, bool enabled, float f = disabledAlpha)
{
    return enabled ? c : alphaTimes (c, f);
}

void modern (const ButtonContext& b, bool toggle)
{
    auto& g = b.g;
    if (!toggle)
    {
        const juce::Rectangle<float> r (0.5f, 0.5f, nonNegative (b.w - 1.0f), nonNegative (b.h - 1.0f));
        auto c = b.off;
        // Pressed is tested before highlighted because a pressed button is normally under the
        // mouse as well, and its shade has to win.
        if (b.down)
            c = c.brighter (0.25f);
        else if (b.highlighted)
            c = c.brighter (0.18f);
        g.setColour (dimmed (c, b.enabled));
        paint::fillRounded (g, r, b.corner);
        const auto border = token (theme::borderSubtle);
        // Unlike the fill, the border is not dimmed when disabled; it only loses its hover shade.
        g.setColour (b.highlighted && b.enabled ? border.brighter (0.55f) : border);
        paint::outlineRounded (g, r, b.corner, 1.0f);
        return;
    }
    // The wider inset leaves room for the glow drawn around the fill.
    const juce::Rectangle<float> r (1.5f, 1.5f, nonNegative (b.w - 3.0f), nonNegative (b.h - 3.0f));
    auto c = b.on;
    if (b.down)
        c = c.brighter (0.25f);
    else if (b.highlighted)
        c = c.brighter (0.1f);
    // Fading comes before the glow, gradient and border are derived, so all of them follow from
    // the same colour.
    c = dimmed (c, b.enabled);
    if (b.enabled)
    {
        // This ring runs at 0.5 and is 2 wide, so it reaches 1.5, just where the fill begins. It
        // goes down before the fill, which then covers any overlap.
        g.setColour (alphaTimes (c, 0.35f));
        paint::outlineRounded (g, r.expanded (1.0f), b.corner + 1.0f, 2.0f);
        g.setColour (alphaTimes (c, 0.15f));
        paint::outlineRounded (g, r.expanded (2.5f), b.corner + 2.0f, 2.0f);
    }
    paint::setVerticalGradient (g, c.brighter (0.12f), r.getY(), c, r.getBottom());
    paint::fillRounded (g, r, b.corner);
    g.setColour (c.brighter (0.35f));
    paint::outlineRounded (g, r, b.corner, 1.0f);
}

void retro3d (const ButtonContext& b, bool toggle)
{
    const juce::Rectangle<float> r (0.0f, 0.0f, b.w, b.h);
    if (toggle)
    {
        // A toggled button gets the same bevel flag as a pressed one and differs by its colour
        // alone; hover and press are not read here.
        drawBevelFrame (b.g, r, false, dimmed (b.on, b.enabled));
        return;
    }
    // The plain body takes its colour from the theme, so the button's own off colour has no effect
    // in this style.
    auto base = token (theme::knobBodyTop).brighter (0.1f);
    if (b.highlighted && b.enabled)
        base = base.brighter (0.12f);
    drawBevelFrame (b.g, r, !b.down, dimmed (base, b.enabled, 0.45f));
}

void flat (const ButtonContext& b, bool toggle)
{
    auto& g = b.g;
    // This style has square corners: the fill is a plain rectangle, the outline has radius 0 and
    // the context's corner is not used.
    const juce::Rectangle<float> r (0.5f, 0.5f, nonNegative (b.w - 1.0f), nonNegative (b.h - 1.0f));
    if (toggle)
    {
        auto c = b.on;
        // A press darkens the on colour but brightens the off colour below, and the toggled branch
        // returns without an outline.
        if (b.down)
            c = c.darker (0.15f);
        else if (b.highlighted)
            c = c.brighter (0.1f);
        g.setColour (dimmed (c, b.enabled));
        g.fillRect (r);
        return;
    }
    auto c = b.off;
    if (b.down)
        c = c.brighter (0.18f);
    else if (b.highlighted)
        c = c.brighter (0.1f);
    g.setColour (dimmed (c, b.enabled));
    g.fillRect (r);
    // 0x99 is 153 of 255, so the accent border on hover has 60 percent opacity.
    g.setColour (b.highlighted && b.enabled ? alphaByte (token (theme::accentPrimary), 0x99)
                                            : token (theme::borderSubtle));
    paint::outlineRounded (g, r, 0.0f, 1.0f);
}

void hardware (const ButtonContext& b, bool toggle)
{
    auto& g = b.g;
    if (!toggle)
    {
        const juce::Rectangle<float> r (0.5f, 0.5f, nonNegative (b.w - 1.0f), nonNegative (b.h - 1.0f));
        auto c = b.off;
        if (b.down)
            c = c.darker (0.12f);
        else if (b.highlighted)
            c = c.brighter (0.14f);
        c = dimmed (c, b.enabled);
        paint::setVerticalGradient (g, c.brighter (0.3f), r.getY(), c.darker (0.18f), r.getBottom());
        paint::fillRounded (g, r, b.corner);
        // A faint light line inside the edge, set higher than the fill: at height 20 it runs from
        // 0.7 to 18.1 while the fill runs from 0.5 to 19.5. The dark border comes last and covers
        // it where the two meet.
        g.setColour (juce::Colours::white.withAlpha (b.enabled ? 0.07f : 0.03f));
        paint::outlineRounded (g, { 1.3f, 0.7f, nonNegative (b.w - 2.6f), nonNegative (b.h - 2.6f) },
                               b.corner, 1.0f);
        g.setColour (token (theme::borderSubtle).darker (0.2f));
        paint::outlineRounded (g, r, b.corner, 1.0f);
        return;
    }
    const juce::Rectangle<float> r (1.5f, 1.5f, nonNegative (b.w - 3.0f), nonNegative (b.h - 3.0f));
    const auto c = dimmed (b.on, b.enabled);
    if (b.enabled)
    {
        g.setColour (alphaTimes (c, 0.35f));
        // The ring follows the full bounds, 1.5 outside the fill, and its radius grows by the same
        // 1.5 so that both curves share a centre.
        paint::outlineRounded (g, { 0.0f, 0.0f, b.w, b.h }, b.corner + 1.5f, 2.0f);
    }
    paint::setVerticalGradient (g, c.brighter (0.22f), r.getY(), c.darker (0.05f), r.getBottom());
    paint::fillRounded (g, r, b.corner);
    g.setColour (c.brighter (0.45f));
    paint::outlineRounded (g, r, b.corner, 1.2f);
}

void lcd (const ButtonContext& b, bool toggle)
{
    auto& g = b.g;
    constexpr float lcdCorner = 2.0f;
    const juce::Rectangle<float> glowRect (-0.5f, -0.5f, b.w + 1.0f, b.h + 1.0f);
    const auto accent = token (theme::accentPrimary);
    if (!toggle)
    {
        const juce::Rectangle<float> r (0.5f, 0.5f, nonNegative (b.w - 1.0f), nonNegative (b.h - 1.0f));
        // A press swaps the theme colour instead of shading it, and the button's off colour is not
        // used.
        const auto back = token (b.down ? theme::backgroundPanelActive : theme::backgroundPrimary);
        g.setColour (dimmed (back, b.enabled, 0.5f));
        paint::fillRounded (g, r, lcdCorner);
        if (b.enabled && b.highlighted)
        {
            g.setColour (alphaTimes (accent, 0.28f));
            paint::outlineRounded (g, glowRect, 3.0f, 1.5f);
        }
        // The outline carries the state: accent at 0.2 when disabled, full on hover, 0.45 at rest.
        g.setColour (!b.enabled ? alphaTimes (accent, 0.2f)
                                : (b.highlighted ? accent : alphaTimes (accent, 0.45f)));
        paint::outlineRounded (g, r, lcdCorner, 1.0f);
        return;
    }
    // Only a press changes the toggled look in this style; hover is not read.
    auto c = b.down ? b.on.darker (0.15f) : b.on;
    if (b.enabled)
    {
        g.setColour (alphaTimes (c, 0.35f));
        paint::outlineRounded (g, glowRect, 3.5f, 2.0f);
    }
    c = dimmed (c, b.enabled);
    g.setColour (c);
    paint::fillRounded (g, { 1.0f, 1.0f, nonNegative (b.w - 2.0f), nonNegative (b.h - 2.0f) }, lcdCorner);
    g.setColour (c.brighter (0.4f));
    paint::outlineRounded (g, { 1.0f, 1.0f, nonNegative (b.w - 2.0f), nonNegative (b.h - 2.0f) }, lcdCorner,
                           1.0f);
}
} // namespace

void paintButtonBackground (juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const float w = static_cast<float> (button.getWidth());
    const float h = static_cast<float> (button.getHeight());
    const ButtonContext b{ g,
                           w,
                           h,
                           std::min (theme::value (theme::buttonCornerRadius), h * cornerShare),
                           button.isEnabled(),
                           highlighted,
                           down,
                           button.findColour (juce::TextButton::buttonOnColourId),
                           button.findColour (juce::TextButton::buttonColourId) };
    // Passed beside the context because it picks the branch within a painter, while the switch
    // picks the painter.
    const bool toggle = button.getToggleState();
    switch (currentRenderStyle())
    {
    case RenderStyle::retro3d:
        retro3d (b, toggle);
        break;
    // Minimal has no painter of its own and shares the flat one.
    case RenderStyle::flat:
    case RenderStyle::minimal:
        flat (b, toggle);
        break;
    case RenderStyle::hardware:
        hardware (b, toggle);
        break;
    case RenderStyle::lcd:
        lcd (b, toggle);
        break;
    case RenderStyle::modern:
    // A style without a case here falls back to the modern look, so a new one still paints a
    // background.
    default:
        modern (b, toggle);
        break;
    }
}
} // namespace uistyle
