/*
 * Paints linear sliders. paintLinearSlider packs the slider's geometry, state and colours into a
 * Fader and passes it to one painter: the slim one if the slider is marked so, else the one for
 * the current render style. A painter draws the rail first, then the value fill where it has one,
 * then the cap, each over the last. Vertical cap sizes come from verticalCap, which
 * verticalThumbRadius reads as well, so a change there moves both the drawing and the reported
 * thumb radius.
 */
#include "ui/look/KnobKind.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/StylePainters.h"
#include "ui/look/UiStyle.h"

#include <cmath>

namespace uistyle
{
namespace
{
// Used when the slider's own background colour is fully transparent.
constexpr juce::uint32 defaultSlimRail = 0xff30353eu;
constexpr float slimThumb = 13.0f;
// In pixels: the style painters leave out a value fill no longer than this.
constexpr float minimumFill = 1.0f;

// What one paint call needs to know. It holds a reference to the Graphics and so must not outlive
// that call. pos is a pixel position, not a value: it lies on the y axis for a vertical fader and
// on the x axis for a horizontal one.
struct Fader
{
    juce::Graphics& g;
    float x, y, width, height, pos;
    bool vertical, enabled;
    // Scales the caps; rail widths and insets are fixed pixels.
    float size;
    bool tempo;
    juce::Colour track;
    // The kind has a colour of its own. A horizontal rail shows no value fill, so such a rail
    // takes the colour itself, or a crossfader's chosen colour would not show in most styles.
    bool kindColoured = false;

    // A disabled rail falls back to the plain colour even when its kind has one.
    juce::Colour horizontalRailOr (juce::Colour plain) const
    {
        return kindColoured && enabled ? track : plain;
    }

    float cx() const { return x + width / 2.0f; }
    float cy() const { return y + height / 2.0f; }
};

// Where a vertical fader's rail starts inside the slider in each style, and how long its cap
// is along the rail. The cap's centre travels from inset + along / 2 to as far from the other
// end; the look's thumb radius says the same, so the value under the mouse is the one under the
// drawn cap.
struct VerticalCap
{
    float inset, along;
};

// The tempo flag changes the inset only, giving a longer travel in the flat, minimal and modern
// styles. For modern at size 1 the cap is 15 long and the inset 8, so in a height of 200 the
// centre runs from 15.5 to 184.5.
VerticalCap verticalCap (RenderStyle style, bool tempo, float size)
{
    switch (style)
    {
    case RenderStyle::retro3d:
        return { 6.0f, size * 16.0f };
    case RenderStyle::flat:
    case RenderStyle::minimal:
        return { tempo ? 2.0f : 6.0f, size * 8.0f };
    case RenderStyle::hardware:
        return { 8.0f, size * 22.0f };
    case RenderStyle::lcd:
        return { 6.0f, size * 6.0f };
    case RenderStyle::modern:
    default:
        return { tempo ? 2.0f : 8.0f, size * 15.0f };
    }
}

constexpr float slimInset = 4.0f; // the slim rail's inset; its round thumb's centre stays on it

// A cap of the given extent across and along the rail, centred on the clamped position.
juce::Rectangle<float> capRect (const Fader& f, float across, float along, float railStart, float railEnd)
{
    // With pos 100 and a cap 15 long the cap starts at 92.5. Near the ends the cap stops with its
    // edge on the rail's end, so its centre may differ from pos there.
    const float start = clampTo (f.pos - along / 2.0f, railStart, railEnd - along);
    // The painters pass the slider's breadth less 2, which is negative for a very narrow one.
    across = nonNegative (across);
    return f.vertical ? juce::Rectangle<float> (f.cx() - across / 2.0f, start, across, along)
                      : juce::Rectangle<float> (start, f.cy() - across / 2.0f, along, across);
}

void modernCap (const Fader& f, juce::Rectangle<float> r)
{
    // The shadow goes first and 1.4 pixels lower, so the body drawn over it leaves just its bottom
    // edge in sight.
    auto& g = f.g;
    g.setColour (juce::Colours::black.withAlpha (f.enabled ? 0.4f : 0.18f));
    paint::fillRounded (g, r.translated (0.0f, 1.4f), 3.5f);
    // Local copies, dimmed when disabled; the outline further down reads the token again and
    // starts from the undimmed colour.
    auto top = token (theme::faderCapTop), bottom = token (theme::faderCapBottom);
    if (!f.enabled)
    {
        top = alphaTimes (top, 0.5f);
        bottom = alphaTimes (bottom, 0.5f);
    }
    paint::setVerticalGradient (g, top, r.getY(), bottom, r.getBottom());
    paint::fillRounded (g, r, 3.5f);
    const auto capTop = token (theme::faderCapTop);
    g.setColour (alphaByte (f.enabled ? capTop.brighter (0.45f) : capTop, 0xD9));
    // Inset by 0.6 with a 1 pixel band, the outline covers 0.1 to 1.1 pixels inside the cap's edge
    // and so stays within the body.
    paint::outlineRounded (g, r.reduced (0.6f), 3.1f, 1.0f);
    g.setColour (token (theme::faderCapGroove).withAlpha (f.enabled ? 0.85f : 0.4f));
    // A vertical cap has one groove across its middle, a horizontal one three upright bars.
    if (f.vertical)
    {
        paint::fillRounded (
            g, { r.getX() + 4.0f, r.getCentreY() - 1.0f, nonNegative (r.getWidth() - 8.0f), 2.0f }, 1.0f);
        return;
    }
    // The bars are centred at -3.5, 0 and 3.5 from the middle; taking off 0.8, half their width,
    // turns the centre into a left edge.
    for (int i = -1; i <= 1; ++i)
        paint::fillRounded (g,
                            { r.getCentreX() + 3.5f * static_cast<float> (i) - 0.8f, r.getY() + 4.0f, 1.6f,
                              nonNegative (r.getHeight() - 8.0f) },
                            0.8f);
}

void retroCap (const Fader& f, juce::Rectangle<float> r)
{
    auto base = token (theme::knobBodyTop).brighter (0.1f);
    if (!f.enabled)
        base = alphaTimes (base, 0.5f);
    drawBevelFrame (f.g, r, true, base);
    // Taken from base after the dimming, so the groove fades with a disabled cap.
    f.g.setColour (base.darker (0.5f));
    // Rounding down to a whole coordinate keeps the 1 pixel groove from being smeared over two
    // rows at a scale of 1; the other direction does the same for columns.
    if (f.vertical)
        f.g.fillRect (juce::Rectangle<float> (r.getX() + 3.0f, std::floor (r.getCentreY()),
                                              nonNegative (r.getWidth() - 6.0f), 1.0f));
    else
        f.g.fillRect (juce::Rectangle<float> (std::floor (r.getCentreX()), r.getY() + 3.0f, 1.0f,
                                              nonNegative (r.getHeight() - 6.0f)));
}

void flatCap (const Fader& f, juce::Rectangle<float> r)
{
    f.g.setColour (token (f.enabled ? theme::textPrimary : theme::textSecondary));
    f.g.fillRect (r);
}

// Being disabled weakens the shadow, the ridges and the centre mark, while the body's gradient and
// outline stay as they are.
void hardwareCap (const Fader& f, juce::Rectangle<float> r)
{
    auto& g = f.g;
    g.setColour (juce::Colours::black.withAlpha (f.enabled ? 0.45f : 0.2f));
    paint::fillRounded (g, r.translated (0.0f, 1.4f), 3.0f);
    paint::setVerticalGradient (g, token (theme::knobBodyTop).brighter (0.3f), r.getY(),
                                token (theme::knobBodyBottom), r.getBottom());
    paint::fillRounded (g, r, 3.0f);
    g.setColour (alphaByte (token (theme::knobRim).brighter (0.35f), 0xD9));
    paint::outlineRounded (g, r.reduced (0.6f), 2.6f, 1.0f);
    g.setColour (token (theme::backgroundPrimary).withAlpha (f.enabled ? 0.6f : 0.3f));
    // Five ridges, at -6, -3, 0, 3 and 6 pixels from the middle.
    for (int i = -2; i <= 2; ++i)
    {
        const float offset = 3.0f * static_cast<float> (i);
        if (f.vertical)
            paint::line (g, { r.getX() + 4.0f, r.getCentreY() + offset },
                         { r.getRight() - 4.0f, r.getCentreY() + offset }, 1.0f);
        else
            paint::line (g, { r.getCentreX() + offset, r.getY() + 4.0f },
                         { r.getCentreX() + offset, r.getBottom() - 4.0f }, 1.0f);
    }
    // Drawn last, this thicker line covers the middle ridge. While enabled it carries the track
    // colour, which marks the exact position on the cap.
    g.setColour (f.enabled ? f.track.brighter (0.3f) : token (theme::textSecondary));
    if (f.vertical)
        paint::line (g, { r.getX() + 2.0f, r.getCentreY() }, { r.getRight() - 2.0f, r.getCentreY() }, 1.5f);
    else
        paint::line (g, { r.getCentreX(), r.getY() + 2.0f }, { r.getCentreX(), r.getBottom() - 2.0f }, 1.5f);
}

void lcdThumb (const Fader& f, juce::Rectangle<float> r)
{
    // The glow reaches 2 pixels past the thumb on every side and has to lie under it.
    if (f.enabled)
    {
        f.g.setColour (alphaTimes (f.track, 0.4f));
        f.g.fillRect (r.expanded (2.0f));
    }
    f.g.setColour (f.enabled ? f.track.brighter (0.35f) : token (theme::textSecondary));
    f.g.fillRect (r);
}

// Growing the rail by 0.5 puts the 1 pixel band wholly outside it, so the rail's own width stays
// visible.
void railOutlines (const Fader& f, juce::Rectangle<float> rail, float corner)
{
    f.g.setColour (alphaByte (token (theme::borderSubtle), 0x80));
    paint::outlineRounded (f.g, rail.expanded (0.5f), corner, 1.0f);
}

void modern (const Fader& f)
{
    auto& g = f.g;
    if (f.vertical)
    {
        // Must be the same style verticalThumbRadius would look up, or the cap and the mouse
        // position drift apart.
        const auto cap = verticalCap (RenderStyle::modern, f.tempo, f.size);
        const juce::Rectangle<float> rail (f.cx() - 1.5f, f.y + cap.inset, 3.0f,
                                           nonNegative (f.height - 2.0f * cap.inset));
        g.setColour (token (theme::faderRail));
        paint::fillRounded (g, rail, 1.5f);
        railOutlines (f, rail, 1.5f);
        const float p = clampTo (f.pos, rail.getY(), rail.getBottom());
        // y grows downwards, so the filled part is what lies under the position. In a height of
        // 200 from y 0 the rail spans 8 to 192, and pos 50 gives a fill 142 long.
        const float below = rail.getBottom() - p;
        if (f.enabled && below > minimumFill)
        {
            // A faint strip 5.7 wide goes under the solid 3 wide fill and shows as a glow at both
            // sides.
            g.setColour (alphaTimes (f.track, 0.28f));
            paint::fillRounded (g, { f.cx() - 2.85f, p, 5.7f, below }, 3.0f);
            g.setColour (f.track.brighter (0.1f));
            paint::fillRounded (g, { f.cx() - 1.5f, p, 3.0f, below }, 1.5f);
        }
        // The cap leaves a pixel free at each side of a narrow slider: at size 1 and width 30 it
        // is 28 across, not 34.
        modernCap (f, capRect (f, std::min (f.size * 34.0f, f.width - 2.0f), cap.along, rail.getY(),
                               rail.getBottom()));
        return;
    }
    // A horizontal fader has no value fill here, so the rail itself takes the kind's colour.
    const juce::Rectangle<float> rail (f.x + 8.0f, f.cy() - 1.5f, nonNegative (f.width - 16.0f), 3.0f);
    g.setColour (f.horizontalRailOr (token (theme::faderRail)));
    paint::fillRounded (g, rail, 1.5f);
    railOutlines (f, rail, 1.5f);
    modernCap (f, capRect (f, std::min (f.size * 40.0f, f.height - 2.0f), f.size * 16.0f, rail.getX(),
                           rail.getRight()));
}

void retro3d (const Fader& f)
{
    if (f.vertical)
    {
        const auto cap = verticalCap (RenderStyle::retro3d, f.tempo, f.size);
        const juce::Rectangle<float> rail (f.cx() - 3.0f, f.y + cap.inset, 6.0f,
                                           nonNegative (f.height - 2.0f * cap.inset));
        drawBevelFrame (f.g, rail, false, token (theme::faderRail));
        const float p = clampTo (f.pos, rail.getY(), rail.getBottom());
        // Ends 1.5 pixels before the rail's end, which leaves the bevel's bottom edge uncovered.
        // For a rail from 6 to 194 and p at 100 the fill is 192.5 - 100 = 92.5 long.
        const float fill = rail.getY() + 1.5f + nonNegative (rail.getHeight() - 3.0f) - p;
        if (f.enabled && fill > minimumFill)
        {
            f.g.setColour (f.track);
            f.g.fillRect (juce::Rectangle<float> (f.cx() - 1.5f, p, 3.0f, fill));
        }
        retroCap (f, capRect (f, std::min (f.size * 30.0f, f.width - 2.0f), cap.along, rail.getY(),
                              rail.getBottom()));
        return;
    }
    const juce::Rectangle<float> rail (f.x + 6.0f, f.cy() - 3.0f, nonNegative (f.width - 12.0f), 6.0f);
    // The kind's colour becomes the base colour of the bevelled rail.
    drawBevelFrame (f.g, rail, false, f.horizontalRailOr (token (theme::faderRail)));
    retroCap (f, capRect (f, std::min (f.size * 34.0f, f.height - 2.0f), f.size * 16.0f, rail.getX(),
                          rail.getRight()));
}

void flat (const Fader& f)
{
    auto& g = f.g;
    const auto border = token (theme::borderSubtle);
    if (f.vertical)
    {
        // Minimal is painted here too; verticalCap gives both styles the same figures, so asking
        // for flat is enough.
        const auto cap = verticalCap (RenderStyle::flat, f.tempo, f.size);
        // Keeps a length of at least 1 pixel in a slider too short for its insets, where the other
        // styles let the rail vanish.
        const juce::Rectangle<float> rail (f.cx() - 1.0f, f.y + cap.inset, 2.0f,
                                           std::max (f.height - 2.0f * cap.inset, 1.0f));
        // A tempo fader has a brighter rail.
        g.setColour (f.tempo ? border.brighter (0.28f) : border);
        g.fillRect (rail);
        const float p = clampTo (f.pos, rail.getY(), rail.getBottom());
        const float below = rail.getBottom() - p;
        if (f.enabled && below > minimumFill)
        {
            g.setColour (f.track);
            g.fillRect (juce::Rectangle<float> (f.cx() - 1.0f, p, 2.0f, below));
        }
        flatCap (f, capRect (f, std::min (f.size * 26.0f, f.width - 2.0f), cap.along, rail.getY(),
                             rail.getBottom()));
        return;
    }
    const juce::Rectangle<float> rail (f.x + 6.0f, f.cy() - 1.0f, nonNegative (f.width - 12.0f), 2.0f);
    g.setColour (f.horizontalRailOr (border));
    g.fillRect (rail);
    flatCap (f, capRect (f, std::min (f.size * 26.0f, f.height - 2.0f), f.size * 8.0f, rail.getX(),
                         rail.getRight()));
}

// Two thin outlines make the slot look sunk: a dark one just inside the edge and a rim coloured
// one just outside.
void hardwareRail (const Fader& f, juce::Rectangle<float> rail)
{
    f.g.setColour (token (theme::faderRail));
    paint::fillRounded (f.g, rail, 3.0f);
    f.g.setColour (alphaByte (juce::Colours::black, 0x80));
    paint::outlineRounded (f.g, rail.reduced (0.6f), 2.6f, 1.0f);
    f.g.setColour (alphaByte (token (theme::knobRim), 0x80));
    paint::outlineRounded (f.g, rail.expanded (0.6f), 3.4f, 1.0f);
}

void hardware (const Fader& f)
{
    if (f.vertical)
    {
        const auto cap = verticalCap (RenderStyle::hardware, f.tempo, f.size);
        const juce::Rectangle<float> rail (f.cx() - 4.0f, f.y + cap.inset, 8.0f,
                                           nonNegative (f.height - 2.0f * cap.inset));
        hardwareRail (f, rail);
        const float p = clampTo (f.pos, rail.getY(), rail.getBottom());
        // Stops 2 pixels before the rail's end, inside the slot: for a rail from 8 to 192 and p at
        // 100 it is 90 long.
        const float fill = rail.getY() + 2.0f + nonNegative (rail.getHeight() - 4.0f) - p;
        if (f.enabled && fill > minimumFill)
        {
            f.g.setColour (alphaTimes (f.track, 0.85f));
            f.g.fillRect (juce::Rectangle<float> (f.cx() - 2.0f, p, 4.0f, fill));
        }
        hardwareCap (f, capRect (f, std::min (f.size * 38.0f, f.width - 2.0f), cap.along, rail.getY(),
                                 rail.getBottom()));
        return;
    }
    const juce::Rectangle<float> rail (f.x + 8.0f, f.cy() - 4.0f, nonNegative (f.width - 16.0f), 8.0f);
    // This rail keeps its plain colour; on a horizontal fader the track colour shows in the cap's
    // centre mark.
    hardwareRail (f, rail);
    hardwareCap (f, capRect (f, std::min (f.size * 40.0f, f.height - 2.0f), f.size * 22.0f, rail.getX(),
                             rail.getRight()));
}

void lcd (const Fader& f)
{
    auto& g = f.g;
    const auto inner = alphaTimes (token (theme::accentPrimary), f.enabled ? 0.25f : 0.12f);
    const auto back = token (theme::backgroundPrimary);
    if (f.vertical)
    {
        const auto cap = verticalCap (RenderStyle::lcd, f.tempo, f.size);
        const float railHeight = nonNegative (f.height - 2.0f * cap.inset);
        const juce::Rectangle<float> rail (f.cx() - 1.0f, f.y + cap.inset, 2.0f, railHeight);
        // A backing 4 wide lies under the 2 wide rail, leaving a 1 pixel border at each side.
        g.setColour (back);
        g.fillRect (juce::Rectangle<float> (f.cx() - 2.0f, f.y + cap.inset, 4.0f, railHeight));
        g.setColour (inner);
        g.fillRect (rail);
        const float p = clampTo (f.pos, rail.getY(), rail.getBottom());
        const float below = rail.getBottom() - p;
        if (f.enabled && below > minimumFill)
        {
            // The wide, faint strip must come before the bright core, which would otherwise be
            // tinted by it.
            g.setColour (alphaTimes (f.track, 0.4f));
            g.fillRect (juce::Rectangle<float> (f.cx() - 2.5f, p, 5.0f, below));
            g.setColour (f.track.brighter (0.25f));
            g.fillRect (juce::Rectangle<float> (f.cx() - 1.0f, p, 2.0f, below));
        }
        lcdThumb (f, capRect (f, std::min (f.size * 22.0f, f.width - 2.0f), cap.along, rail.getY(),
                              rail.getBottom()));
        return;
    }
    const float railWidth = nonNegative (f.width - 12.0f);
    g.setColour (back);
    g.fillRect (juce::Rectangle<float> (f.x + 6.0f, f.cy() - 2.0f, railWidth, 4.0f));
    g.setColour (inner);
    g.fillRect (juce::Rectangle<float> (f.x + 6.0f, f.cy() - 1.0f, railWidth, 2.0f));
    // The rail takes no kind colour here; the thumb and its glow carry the track colour.
    lcdThumb (f, capRect (f, std::min (f.size * 22.0f, f.height - 2.0f), f.size * 6.0f, f.x + 6.0f,
                          f.x + 6.0f + railWidth));
}

// The one painter that ignores the render style. Its thumb has a fixed size and its centre goes
// right to the rail's ends, so p serves both as the end of the fill and as the thumb's centre.
void slim (const Fader& f, juce::Colour railColour)
{
    auto& g = f.g;
    const auto fillColour = f.track.brighter (0.05f);
    juce::Point<float> centre;
    if (f.vertical)
    {
        const juce::Rectangle<float> rail (f.cx() - 1.5f, f.y + slimInset, 3.0f,
                                           nonNegative (f.height - 2.0f * slimInset));
        g.setColour (railColour);
        paint::fillRounded (g, rail, 1.5f);
        const float p = clampTo (f.pos, rail.getY(), rail.getBottom());
        // No minimum length is needed: at the bottom end the rectangle is empty, and fillRounded
        // draws nothing for that.
        if (f.enabled)
        {
            g.setColour (fillColour);
            paint::fillRounded (g, { rail.getX(), p, 3.0f, rail.getBottom() - p }, 1.5f);
        }
        centre = { f.cx(), p };
    }
    else
    {
        const juce::Rectangle<float> rail (f.x + 6.0f, f.cy() - 1.5f, nonNegative (f.width - 12.0f), 3.0f);
        g.setColour (railColour);
        paint::fillRounded (g, rail, 1.5f);
        const float p = clampTo (f.pos, rail.getX(), rail.getRight());
        // Unlike the style painters, this one fills a horizontal rail too, from the left end to
        // the thumb.
        if (f.enabled && p > rail.getX() + 0.5f)
        {
            g.setColour (fillColour);
            paint::fillRounded (g, { rail.getX(), rail.getY(), p - rail.getX(), 3.0f }, 1.5f);
        }
        centre = { p, f.cy() };
    }

    const auto thumb = juce::Rectangle<float> (slimThumb, slimThumb).withCentre (centre);
    // Shadow, body and ring are painted in this order, each partly covering the one before.
    g.setColour (juce::Colours::black.withAlpha (f.enabled ? 0.35f : 0.15f));
    paint::fillEllipse (g, thumb.translated (0.0f, 1.0f));
    auto top = token (theme::faderCapTop), bottom = token (theme::faderCapBottom);
    if (f.enabled)
        top = top.brighter (0.15f);
    else
    {
        top = alphaTimes (top, 0.5f);
        bottom = alphaTimes (bottom, 0.5f);
    }
    paint::setVerticalGradient (g, top, thumb.getY(), bottom, thumb.getBottom());
    paint::fillEllipse (g, thumb);
    g.setColour (f.track.withAlpha (f.enabled ? 0.9f : 0.4f));
    paint::outlineEllipse (g, thumb.reduced (0.7f), 1.3f);
}
} // namespace

// The distance from the slider's end to the outermost centre of its thumb, in whole pixels. Modern
// at size 1 gives 8 + 7.5 = 15.5, so 16. Rounding up keeps the travel within what capRect can
// follow; rounding down would stop the cap before the position reaches its end.
int verticalThumbRadius (const juce::Slider& slider)
{
    // Tested before the style, in the same order as in paintLinearSlider, because a slim slider
    // has the same inset in every style.
    if (isSlimSlider (slider))
        return (int)std::ceil (slimInset);
    const auto kind = kindLookOf (slider);
    const auto cap = verticalCap (currentRenderStyle(), kind.kind == settings::tempoFader, kind.size);
    return (int)std::ceil (cap.inset + cap.along / 2.0f);
}

void paintLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto kind = kindLookOf (slider);
    const bool enabled = slider.isEnabled();
    if (style == juce::Slider::LinearVertical)
    {
        // The framework's default layout takes the thumb radius off both ends of a vertical
        // slider. Adding it back lets the insets count from the full height: y 16 and height 168
        // with radius 16 become 0 and 200. sliderPos needs no change, being a coordinate and not
        // an offset.
        const int indent = slider.getLookAndFeel().getSliderThumbRadius (slider);
        y -= indent;
        height += 2 * indent;
    }
    // Filled by position, so the order must match the members of Fader; swapping two neighbours of
    // one type, such as vertical and enabled, would still compile.
    const Fader f{ g,
                   static_cast<float> (x),
                   static_cast<float> (y),
                   static_cast<float> (width),
                   static_cast<float> (height),
                   sliderPos,
                   style == juce::Slider::LinearVertical,
                   enabled,
                   kind.size,
                   kind.kind == settings::tempoFader,
                   kindColourOr (kind, slider.findColour (juce::Slider::trackColourId), enabled),
                   kind.hasColour };

    // Comes before the switch, so a slim slider looks alike in every render style.
    if (isSlimSlider (slider))
    {
        const auto own = slider.findColour (juce::Slider::backgroundColourId);
        slim (f, own.getAlpha() != 0 ? own : juce::Colour (defaultSlimRail));
        return;
    }

    switch (currentRenderStyle())
    {
    case RenderStyle::retro3d:
        retro3d (f);
        break;
    case RenderStyle::flat:
    case RenderStyle::minimal:
        flat (f);
        break;
    case RenderStyle::hardware:
        hardware (f);
        break;
    case RenderStyle::lcd:
        lcd (f);
        break;
    case RenderStyle::modern:
    default:
        modern (f);
        break;
    }
}
} // namespace uistyle
