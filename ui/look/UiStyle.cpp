/*
 * Paints bevel frames, button faces and panel backgrounds straight into the caller's graphics
 * context. Button faces and panels pick their drawing by currentRenderStyle(), read anew on each
 * call, and hand retro3d to drawBevelFrame. The rectangle is clipped first, so a layout that ran
 * out of room does not reach the painters with a negative size. modern and hardware share the
 * default branch, which also takes a style value without a case of its own. Button colours come
 * from the caller, except for the lcd outline of an off face; panels take theirs from the theme.
 */
#include "ui/look/UiStyle.h"

#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"

namespace uistyle
{
namespace
{
juce::Rectangle<float> clipped (juce::Rectangle<float> r)
{
    return { r.getX(), r.getY(), nonNegative (r.getWidth()), nonNegative (r.getHeight()) };
}

constexpr float bevelDark = 0.62f, bevelMidDark = 0.28f, bevelLight = 0.95f, bevelMidLight = 0.45f;
constexpr float faceGradientBottomDarken = 0.12f;
constexpr int faceGlowAlpha = 0x4C, lcdFaceGlowAlpha = 0x59;
} // namespace

// Two rings of one-pixel lines over a base fill; raised puts light at the top and left, sunken
// swaps the sides. Later fills win shared corners, so the top-right and bottom-left pixels take
// the bottom and right colour. A 60 x 30 frame at the origin has its outer lines at x 0 and 59, y
// 0 and 29, and its inner ones at x 1 and 58, y 1 and 28.
void drawBevelFrame (juce::Graphics& g, juce::Rectangle<float> rect, bool raised, juce::Colour base)
{
    const auto r = clipped (rect);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    g.setColour (base);
    g.fillRect (r);

    const auto dark = base.darker (bevelDark), midDark = base.darker (bevelMidDark);
    const auto light = base.brighter (bevelLight), midLight = base.brighter (bevelMidLight);
    const auto fill = [&g] (juce::Colour c, float fx, float fy, float fw, float fh)
    {
        // Inner lines are w - 2 or h - 2 long, so on a frame two pixels or less in that direction
        // they are skipped.
        if (fw > 0.0f && fh > 0.0f)
        {
            g.setColour (c);
            g.fillRect (juce::Rectangle<float> (fx, fy, fw, fh));
        }
    };

    fill (raised ? light : dark, x, y, w, 1.0f);
    fill (raised ? light : dark, x, y, 1.0f, h);
    fill (raised ? dark : light, x, y + h - 1.0f, w, 1.0f);
    fill (raised ? dark : light, x + w - 1.0f, y, 1.0f, h);
    fill (raised ? midLight : midDark, x + 1.0f, y + 1.0f, w - 2.0f, 1.0f);
    fill (raised ? midLight : midDark, x + 1.0f, y + 1.0f, 1.0f, h - 2.0f);
    fill (raised ? midDark : midLight, x + 1.0f, y + h - 2.0f, w - 2.0f, 1.0f);
    fill (raised ? midDark : midLight, x + w - 2.0f, y + 1.0f, 1.0f, h - 2.0f);
}

void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> rect, juce::Colour on, juce::Colour off,
                     float corner, bool isOn, bool highlighted, juce::Colour outline)
{
    const auto style = currentRenderStyle();
    const auto r = clipped (rect);
    const auto inner = clipped (rect.reduced (0.5f));

    // The caller's corner is only a wish: retro3d and minimal are square, and lcd caps it at 2, so
    // 4.5 becomes 2 while 1.5 stays.
    float c = corner;
    if (style == RenderStyle::retro3d || style == RenderStyle::minimal)
        c = 0.0f;
    else if (style == RenderStyle::lcd)
        c = std::min (c, 2.0f);

    switch (style)
    {
    case RenderStyle::retro3d:
        // A pressed-in look stands for on. The corner, highlight and outline arguments have no
        // effect in this style.
        if (isOn)
            drawBevelFrame (g, r, false, on);
        else
            drawBevelFrame (g, r, true, off.brighter (0.25f));
        return;

    case RenderStyle::flat:
    case RenderStyle::minimal:
        g.setColour (isOn ? on : off);
        paint::fillRounded (g, r, c);
        // Highlighting shows only on an off face, here and in the branches below; an on face looks
        // the same with or without it.
        g.setColour (isOn ? on.brighter (0.3f) : (highlighted ? outline.brighter (0.4f) : outline));
        paint::outlineRounded (g, inner, c, 1.0f);
        return;

    case RenderStyle::lcd:
        if (isOn)
        {
            // The glow is drawn on the rectangle grown by 1.2, with the corner grown alike to stay
            // parallel, so a clip set tightly around the face cuts into it.
            g.setColour (alphaByte (on, lcdFaceGlowAlpha));
            paint::outlineRounded (g, r.expanded (1.2f), c + 1.2f, 1.5f);
            g.setColour (on);
            paint::fillRounded (g, r, c);
            g.setColour (on.brighter (0.4f));
        }
        else
        {
            g.setColour (off);
            paint::fillRounded (g, r, c);
            const auto accent = token (theme::accentPrimary);
            g.setColour (highlighted ? accent : alphaTimes (accent, 0.4f));
        }
        paint::outlineRounded (g, inner, c, 1.0f);
        return;

    case RenderStyle::modern:
    case RenderStyle::hardware:
    default:
    {
        const bool hardware = style == RenderStyle::hardware;
        const float t = hardware ? 0.28f : 0.14f;
        if (isOn)
        {
            const float e = hardware ? 1.5f : 1.2f;
            // The glow is a full shape, not a ring, so it has to come before the face, which then
            // covers its middle and leaves a rim e wide. In hardware a 60 x 30 face gets a 63 x 33
            // glow.
            g.setColour (alphaByte (on, faceGlowAlpha));
            paint::fillRounded (g, r.expanded (e), c + 1.2f);
            paint::setVerticalGradient (g, on.brighter (t), r.getY(), on, r.getBottom());
            paint::fillRounded (g, r, c);
            g.setColour (on.brighter (0.4f));
        }
        else
        {
            paint::setVerticalGradient (g, off.brighter (t), r.getY(), off.darker (faceGradientBottomDarken),
                                        r.getBottom());
            paint::fillRounded (g, r, c);
            g.setColour (highlighted ? outline.brighter (0.35f) : outline);
        }
        paint::outlineRounded (g, r, c, 1.0f);
        return;
    }
    }
}

void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> rect)
{
    const auto r = clipped (rect);
    // retro3d and minimal ignore the theme's corner, and lcd caps it at 2 as it does for button
    // faces.
    const float corner = theme::value (theme::cornerRadius);
    const auto panel = token (theme::backgroundPanel);
    switch (currentRenderStyle())
    {
    case RenderStyle::retro3d:
        drawBevelFrame (g, r, true, panel);
        return;
    case RenderStyle::flat:
        g.setColour (panel);
        paint::fillRounded (g, r, corner);
        return;
    case RenderStyle::lcd:
        g.setColour (panel);
        paint::fillRounded (g, r, std::min (corner, 2.0f));
        return;
    case RenderStyle::minimal:
        g.setColour (panel);
        g.fillRect (r);
        return;
    case RenderStyle::modern:
    case RenderStyle::hardware:
    default:
        paint::setVerticalGradient (g, token (theme::panelGradientTop), r.getY(),
                                    token (theme::panelGradientBottom), r.getBottom());
        paint::fillRounded (g, r, corner);
        return;
    }
}
} // namespace uistyle
