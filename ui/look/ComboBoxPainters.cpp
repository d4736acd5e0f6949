/*
 * Paints the background, frame and arrow of a combo box in the current render style. paintComboBox
 * reads its colours from the theme on each call, then one branch per look fills the background,
 * strokes the outline and draws the arrow last, so that later strokes lie on top of earlier ones.
 * The retro look has its own button and triangle; the others share one chevron helper and differ
 * in colour, corner and line thickness.
 */
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/StylePainters.h"
#include "ui/look/UiStyle.h"

namespace uistyle
{
namespace
{
constexpr float arrowZone = (float)comboArrowZone;
constexpr float cornerShare = 0.6f;
// 102 of 255, about 40 %.
constexpr int disabledChevronAlpha = 0x66;

void chevron (juce::Graphics& g, float w, float h, float thickness)
{
    const float aw = std::min (w - 1.0f, arrowZone);
    // The zone ends half a pixel inside the right edge and keeps 5 px free on each side, hence the
    // 10 px taken off below. A box 11 px wide or narrower leaves no room and gets no arrow.
    const float x0 = w - 0.5f - aw + 5.0f;
    const float cy = (h - 1.0f) / 2.0f + 0.5f;
    const float cw = std::max (aw - 10.0f, 0.0f);
    if (cw <= 0.0f)
        return;
    paint::polyline (g, { x0, cy - 2.0f }, { x0 + cw / 2.0f, cy + 3.0f }, { x0 + cw, cy - 2.0f }, thickness);
}
} // namespace

void paintComboBox (juce::Graphics& g, int width, int height, juce::ComboBox& box)
{
    const float w = static_cast<float> (width), h = static_cast<float> (height);
    const bool enabled = box.isEnabled();
    // Half a pixel in on each side, so that a one-pixel line centred on the edge covers whole
    // pixels: 100 x 24 spans 0.5 to 99.5 and 0.5 to 23.5.
    const juce::Rectangle<float> r (0.5f, 0.5f, nonNegative (w - 1.0f), nonNegative (h - 1.0f));
    const auto inset = token (theme::insetBox);
    const auto secondary = token (theme::textSecondary);
    const auto chevronColour = enabled ? secondary : alphaByte (secondary, disabledChevronAlpha);

    switch (currentRenderStyle())
    {
    case RenderStyle::retro3d:
    {
        drawBevelFrame (g, { 0.0f, 0.0f, w, h }, false, inset);
        // The button runs from w - 17 to w - 1, inside the outer frame; the triangle's tip at w -
        // 9 is its middle.
        drawBevelFrame (g, { w - 17.0f, 1.0f, 16.0f, nonNegative (h - 2.0f) }, true,
                        token (theme::knobBodyTop).brighter (0.1f));
        g.setColour (enabled ? token (theme::textPrimary) : secondary);
        paint::triangle (g, { w - 12.0f, h / 2.0f - 2.0f }, { w - 6.0f, h / 2.0f - 2.0f },
                         { w - 9.0f, h / 2.0f + 2.5f });
        return;
    }
    case RenderStyle::flat:
    case RenderStyle::minimal:
        g.setColour (enabled ? inset : alphaTimes (inset, 0.6f));
        g.fillRect (r);
        g.setColour (token (theme::borderSubtle));
        paint::outlineRounded (g, r, 0.0f, 1.0f);
        g.setColour (chevronColour);
        chevron (g, w, h, 1.4f);
        return;

    case RenderStyle::hardware:
    {
        const float corner = theme::value (theme::cornerRadius) * cornerShare;
        // Darker at the top than at the bottom, which reads as a recess. Being disabled changes
        // only the chevron in this look.
        paint::setVerticalGradient (g, inset.darker (0.15f), r.getY(), inset.brighter (0.05f), r.getBottom());
        paint::fillRounded (g, r, corner);
        g.setColour (alphaByte (juce::Colours::black, 0x73));
        paint::outlineRounded (g, { 1.1f, 1.1f, nonNegative (w - 2.2f), nonNegative (h - 2.2f) }, corner,
                               1.0f);
        g.setColour (alphaByte (token (theme::knobRim), 0x80));
        paint::outlineRounded (g, r, corner, 1.0f);
        g.setColour (chevronColour);
        chevron (g, w, h, 1.6f);
        return;
    }
    case RenderStyle::lcd:
    {
        constexpr float lcdCorner = 2.0f;
        const auto back = token (theme::backgroundPrimary);
        g.setColour (enabled ? back : alphaTimes (back, 0.6f));
        paint::fillRounded (g, r, lcdCorner);
        const auto accent = token (theme::accentPrimary);
        g.setColour (alphaTimes (accent, enabled ? 0.45f : 0.2f));
        paint::outlineRounded (g, r, lcdCorner, 1.0f);
        // The arrow takes the accent here instead of chevronColour, so the disabled state is
        // applied to it separately.
        g.setColour (enabled ? accent.brighter (0.2f) : alphaTimes (accent.brighter (0.2f), 0.3f));
        chevron (g, w, h, 1.5f);
        return;
    }
    case RenderStyle::modern:
    // A style without a case of its own is painted as modern.
    default:
    {
        const float corner = theme::value (theme::cornerRadius) * cornerShare;
        g.setColour (enabled ? inset : alphaTimes (inset, 0.6f));
        paint::fillRounded (g, r, corner);
        g.setColour (token (theme::borderSubtle));
        paint::outlineRounded (g, r, corner, 1.0f);
        g.setColour (chevronColour);
        chevron (g, w, h, 1.6f);
        return;
    }
    }
}
} // namespace uistyle
