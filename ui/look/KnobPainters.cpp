/*
 * Paints rotary sliders. makeKnob turns the slider's box, proportion, range and kind tag into a
 * Knob, and a painter then draws from that and the theme tokens. Each painter works inwards from
 * the radius: t is the ring's thickness, a the radius of its centreline, and q (s in hardware) the
 * body's radius, with lower limits so that a tiny knob keeps a visible body. Shapes are laid from
 * back to front, so the order of the fills is part of the look. paintKnob picks the painter by
 * render style; paintFlatKnob has one fixed look.
 */
#include "ui/look/KnobKind.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/StylePainters.h"

namespace uistyle
{
namespace
{
constexpr float disabledKnobAlpha = 0.35f;
// In radians. A value this close to the arc's origin shows no arc, which avoids a speck at the
// zero position.
constexpr float minimumArc = 0.01f;
constexpr float minimumKindRadius = 3.0f;
// A small knob's ring gives up some width, so that the knob keeps a body one can see and grab
// instead of shrinking to a dot inside its ring; from a radius of about 16 px nothing changes.
float ringThickness (float radius)
{
    // A radius of 10 gives 1.6, 16 gives 2.5, and from about 21 the 12 % share takes over: 30
    // gives 3.6.
    return std::max (0.12f * radius, std::min (2.5f, 0.16f * radius));
}
constexpr int disabledPointerAlpha = 0x80;
constexpr int knurlLines = 24;

// Everything a painter needs for one knob, worked out once. It holds the graphics context by
// reference, so it must not outlive the paint call that made it.
struct Knob
{
    juce::Graphics& g;
    float cx, cy, radius;
    float start, end, angle, arcStart;
    bool enabled, showArc;
    juce::Colour colour;
    // The knob's kind has a colour of its own: the pointer wears it too, since a centred knob
    // (EQ, filter, trim, gain at 0 dB) shows no value arc and the chosen colour would not show.
    bool kindColoured = false;

    juce::Colour pointerOr (juce::Colour plain) const { return kindColoured ? colour : plain; }

    juce::Rectangle<float> circle (float r, float dx = 0.0f, float dy = 0.0f) const
    {
        return { cx + dx - r, cy + dy - r, 2.0f * r, 2.0f * r };
    }
    void pointer (float from, float to, float thickness) const
    {
        paint::line (g, paint::polar (cx, cy, from, angle), paint::polar (cx, cy, to, angle), thickness);
    }
    void valueArc (float arcRadius, float thickness, bool round) const
    {
        // The angle lies before arcStart when a two-sided value is below zero, so the ends are put
        // in ascending order first.
        paint::arc (g, cx, cy, arcRadius, std::min (angle, arcStart), std::max (angle, arcStart), thickness,
                    round);
    }
};

juce::Colour disabledPointer()
{
    return alphaByte (token (theme::textSecondary), disabledPointerAlpha);
}

Knob makeKnob (juce::Graphics& g, int x, int y, int width, int height, float p, float start, float end,
               juce::Slider& slider, bool useKind)
{
    // Two pixels stay free on each side, which gives wide glows and shadows some room: a 44 pixel
    // square box leaves 40 and a radius of 20.
    const float w = nonNegative (static_cast<float> (width) - 4.0f);
    const float h = nonNegative (static_cast<float> (height) - 4.0f);
    float radius = std::min (w, h) / 2.0f;
    const bool enabled = slider.isEnabled();
    auto colour = slider.findColour (juce::Slider::rotarySliderFillColourId);
    if (!enabled)
        colour = alphaTimes (colour, disabledKnobAlpha);

    bool kindColoured = false;
    if (useKind)
    {
        const auto kind = kindLookOf (slider);
        if (kind.kind >= 0)
        {
            // A kind can shrink the knob but not push it out of its box: from a radius of 20, size
            // 0.5 gives 10 and size 1.5 still gives 20. A tagged slider whose kind is out of range
            // gets only the lower limit.
            radius = std::max (std::min (radius, radius * kind.size), minimumKindRadius);
            // The base colour is already dimmed for a disabled slider and kindColourOr dims a kind
            // colour itself, so neither is dimmed twice.
            colour = kindColourOr (kind, colour, enabled);
            kindColoured = kind.hasColour;
        }
        else if (kind.tagged)
            radius = std::max (radius, minimumKindRadius);
    }

    const float angle = start + p * (end - start);
    float arcStart = start;
    const auto range = slider.getRange();
    // A range with zero strictly inside grows its arc from zero in both directions; others grow
    // from the start angle. The slider's own mapping is asked for zero's place, so a skewed range
    // stays right: -12 to 12 unskewed gives the middle of the travel.
    if (range.getStart() < 0.0 && range.getEnd() > 0.0)
        arcStart = start + static_cast<float> (slider.valueToProportionOfLength (0.0)) * (end - start);

    // The fields are filled by position, so this list must keep the order in which Knob declares
    // them.
    return { g,
             static_cast<float> (x) + 2.0f + w / 2.0f,
             static_cast<float> (y) + 2.0f + h / 2.0f,
             radius,
             start,
             end,
             angle,
             arcStart,
             enabled,
             enabled && std::abs (angle - arcStart) > minimumArc,
             colour,
             kindColoured };
}

// For a radius of 20, t is 2.5, a is 18.75 and q is 14.5. Placing a half a thickness inside the
// radius makes the ring's outer edge meet the radius exactly; only the wider glow reaches past it,
// by 1.5 pixels here, within the free margin.
void modern (const Knob& k)
{
    auto& g = k.g;
    const float t = ringThickness (k.radius);
    const float a = k.radius - t / 2.0f;
    const float q = std::max (a - 1.7f * t, 3.0f);
    if (k.showArc)
    {
        g.setColour (alphaTimes (k.colour, 0.35f));
        k.valueArc (a, 2.2f * t, true);
        g.setColour (k.colour.brighter (0.06f));
        k.valueArc (a, t, true);
    }
    // The shadow disc is one pixel larger than the body and set lower, and must come first: the
    // body then covers all but its lower edge.
    g.setColour (juce::Colours::black.withAlpha (k.enabled ? 0.45f : 0.22f));
    paint::fillEllipse (g, k.circle (q + 1.0f, 0.0f, 0.08f * k.radius));
    const auto bodyTop = token (theme::knobBodyTop);
    const auto body = k.circle (q);
    paint::setVerticalGradient (g, bodyTop.brighter (0.18f), body.getY(), bodyTop.darker (0.34f),
                                body.getBottom());
    paint::fillEllipse (g, body);
    if (k.enabled)
    {
        // The highlight fades to clear white below the centre, and its ellipse is shifted up by
        // 0.3 q to sit over the upper part. A disabled knob goes without it and looks dull.
        paint::setRadialGradient (g, alphaByte (juce::Colours::white, 0x1C), { k.cx, k.cy - 0.65f * q },
                                  juce::Colours::white.withAlpha (0.0f), { k.cx, k.cy + 0.4f * q });
        paint::fillEllipse (g, body.translated (0.0f, -0.3f * q));
    }
    g.setColour (token (theme::knobRim).darker (0.3f));
    paint::outlineEllipse (g, body, 1.4f);
    g.setColour (juce::Colours::white.withAlpha (k.enabled ? 0.22f : 0.06f));
    paint::outlineEllipse (g, body.reduced (0.9f).translated (0.0f, -0.8f), 1.2f);
    g.setColour (k.enabled ? k.pointerOr (alphaByte (juce::Colours::white, 0xE6)) : disabledPointer());
    k.pointer (0.16f * q, 0.82f * q, std::max (0.11f * q, 1.6f));
}

// The raised edge comes from two full discs under the body, a dark one shifted 1.3 pixels down and
// right and a light one shifted up and left. The body drawn over them leaves only thin crescents,
// so it has to come after both.
void retro3d (const Knob& k)
{
    auto& g = k.g;
    const float t = ringThickness (k.radius);
    const float a = k.radius - t / 2.0f;
    const float q = std::max (a - 1.9f * t, 4.0f);
    const auto base = token (theme::knobBodyTop).brighter (0.1f);
    if (k.showArc)
    {
        g.setColour (k.colour);
        k.valueArc (a, t, false);
    }
    g.setColour (base.darker (0.6f));
    paint::fillEllipse (g, k.circle (q, 1.3f, 1.3f));
    g.setColour (base.brighter (0.85f));
    paint::fillEllipse (g, k.circle (q, -1.3f, -1.3f));
    g.setColour (k.enabled ? base : alphaTimes (base, 0.5f));
    paint::fillEllipse (g, k.circle (q));
    g.setColour (base.darker (0.35f));
    paint::outlineEllipse (g, k.circle (q), 1.0f);
    g.setColour (k.enabled ? k.pointerOr (alphaByte (juce::Colours::black, 0xBF)) : disabledPointer());
    k.pointer (0.1f * q, 0.86f * q, std::max (0.14f * q, 2.0f));
}

// Serves both the flat and the minimal style. The whole track is drawn first and the value arc
// over it at the same radius and thickness, so a disabled or centred knob still shows its full
// travel. The pointer wears the knob's colour even when the kind has none of its own.
void flat (const Knob& k)
{
    auto& g = k.g;
    const float t = std::max (0.1f * k.radius, 2.0f);
    const float a = k.radius - t / 2.0f;
    const float q = std::max (a - 1.4f * t, 3.0f);
    const auto border = token (theme::borderSubtle);
    g.setColour (token (theme::backgroundPanelActive));
    paint::fillEllipse (g, k.circle (q));
    g.setColour (k.enabled ? border : alphaByte (border, 0x80));
    paint::outlineEllipse (g, k.circle (q), 1.0f);
    g.setColour (border.withAlpha (k.enabled ? 0.5f : 0.25f));
    paint::arc (g, k.cx, k.cy, a, k.start, k.end, t, false);
    if (k.showArc)
    {
        g.setColour (k.colour);
        k.valueArc (a, t, false);
    }
    g.setColour (k.enabled ? k.colour : disabledPointer());
    k.pointer (0.2f * q, 0.92f * q, std::max (0.6f * t, 1.5f));
}

// Three nested parts: ring, knurled skirt and cap. For a radius of 20, t is 2.5, the skirt's
// radius s is 15.5 and the cap's about 12.7.
void hardware (const Knob& k)
{
    auto& g = k.g;
    const float t = std::max (0.11f * k.radius, 2.5f);
    const float a = k.radius - t / 2.0f;
    const float s = std::max (a - 1.3f * t, 5.0f);
    const float capRadius = std::max (s - std::max (0.18f * s, 2.5f), 3.0f);
    if (k.showArc)
    {
        g.setColour (alphaTimes (k.colour, 0.3f));
        k.valueArc (a, 1.9f * t, true);
        g.setColour (k.colour);
        k.valueArc (a, t, true);
    }
    g.setColour (juce::Colours::black.withAlpha (k.enabled ? 0.5f : 0.25f));
    paint::fillEllipse (g, k.circle (s + 1.0f, 0.0f, 0.08f * k.radius));
    const auto rim = token (theme::knobRim);
    const auto skirt = k.circle (s);
    paint::setVerticalGradient (g, rim.brighter (0.35f), skirt.getY(), rim.darker (0.45f), skirt.getBottom());
    paint::fillEllipse (g, skirt);
    g.setColour (token (theme::backgroundPrimary).withAlpha (k.enabled ? 0.55f : 0.3f));
    // The 24 ridges stand 15 degrees apart and stay put while the value turns. They end at 0.84 s,
    // just outside a cap of 0.82 s, so the cap's edge does not cut them on a knob of ordinary
    // size.
    for (int i = 0; i < knurlLines; ++i)
    {
        const float angle = juce::MathConstants<float>::twoPi * static_cast<float> (i) / knurlLines;
        paint::line (g, paint::polar (k.cx, k.cy, 0.99f * s, angle),
                     paint::polar (k.cx, k.cy, 0.84f * s, angle), 1.0f);
    }
    const auto cap = k.circle (capRadius);
    paint::setVerticalGradient (g, token (theme::knobBodyTop).darker (0.05f), cap.getY(),
                                token (theme::knobBodyBottom), cap.getBottom());
    paint::fillEllipse (g, cap);
    if (k.enabled)
    {
        g.setColour (alphaByte (juce::Colours::white, 0x14));
        paint::fillEllipse (g, cap.reduced (0.3f * capRadius).translated (0.0f, -0.22f * capRadius));
    }
    g.setColour (rim.darker (0.3f));
    paint::outlineEllipse (g, cap, 1.2f);
    g.setColour (k.enabled ? k.pointerOr (alphaByte (juce::Colours::white, 0xEB)) : disabledPointer());
    k.pointer (0.18f * capRadius, 0.9f * capRadius, std::max (0.13f * capRadius, 2.0f));
}

// The body and track follow the theme's accent, while the arc follows the slider or kind colour;
// the pointer uses the accent unless the kind brings a colour.
void lcd (const Knob& k)
{
    auto& g = k.g;
    const float t = std::max (0.09f * k.radius, 1.5f);
    const float a = k.radius - t / 2.0f;
    const float q = std::max (a - 1.7f * t, 3.0f);
    auto u = token (theme::accentPrimary);
    if (!k.enabled)
        u = alphaTimes (u, 0.4f);
    g.setColour (token (theme::backgroundPrimary));
    paint::fillEllipse (g, k.circle (q));
    g.setColour (alphaTimes (u, 0.4f));
    paint::outlineEllipse (g, k.circle (q), 1.0f);
    g.setColour (alphaTimes (u, 0.15f));
    paint::arc (g, k.cx, k.cy, a, k.start, k.end, t, false);
    if (k.showArc)
    {
        g.setColour (alphaTimes (k.colour, 0.35f));
        k.valueArc (a, 2.4f * t, true);
        g.setColour (k.colour.brighter (0.25f));
        k.valueArc (a, t, true);
    }
    if (k.enabled)
    {
        // An enabled pointer is drawn twice, first wide and translucent as a glow, then as a
        // narrow bright core by the call after the branch, which a disabled knob shares and for
        // which both branches leave the colour set.
        const auto pointer = k.pointerOr (u);
        g.setColour (alphaTimes (pointer, 0.35f));
        k.pointer (0.15f * q, 0.95f * q, std::max (2.0f * t, 2.5f));
        g.setColour (pointer.brighter (0.4f));
    }
    else
        g.setColour (disabledPointer());
    k.pointer (0.15f * q, 0.95f * q, std::max (0.7f * t, 1.4f));
}
} // namespace

void paintKnob (juce::Graphics& g, int x, int y, int width, int height, float proportion, float startAngle,
                float endAngle, juce::Slider& slider)
{
    const auto k = makeKnob (g, x, y, width, height, proportion, startAngle, endAngle, slider, true);
    // The style is read at each paint, so a change shows at the next repaint. A value without a
    // case of its own gets the modern look.
    switch (currentRenderStyle())
    {
    case RenderStyle::retro3d:
        retro3d (k);
        break;
    case RenderStyle::flat:
    case RenderStyle::minimal:
        flat (k);
        break;
    case RenderStyle::hardware:
        hardware (k);
        break;
    case RenderStyle::lcd:
        lcd (k);
        break;
    case RenderStyle::modern:
    default:
        modern (k);
        break;
    }
}

// Passing false to makeKnob leaves the kind's size and colour out, so the knob fills its box and
// takes the slider's own fill colour. The ring is heavier than in the styled knobs: a radius of 20
// gives t 3.2, a 18.4 and q 15.2.
void paintFlatKnob (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                    float startAngle, float endAngle, juce::Slider& slider)
{
    const auto k = makeKnob (g, x, y, width, height, proportion, startAngle, endAngle, slider, false);
    const float t = std::max (0.16f * k.radius, 2.0f);
    const float a = k.radius - t / 2.0f;
    const float q = std::max (a - t, 2.0f);
    const auto border = token (theme::borderSubtle);
    g.setColour (token (theme::backgroundPanelActive));
    paint::fillEllipse (g, k.circle (q));
    g.setColour (border.withAlpha (k.enabled ? 0.9f : 0.5f));
    paint::outlineEllipse (g, k.circle (q), 1.0f);
    g.setColour (border.withAlpha (k.enabled ? 0.6f : 0.3f));
    paint::arc (g, k.cx, k.cy, a, k.start, k.end, t, true);
    if (k.showArc)
    {
        g.setColour (k.colour);
        k.valueArc (a, t, true);
    }
    g.setColour (k.enabled ? k.colour.brighter (0.35f) : disabledPointer());
    k.pointer (0.3f * q, 0.98f * q, std::max (0.55f * t, 1.5f));
}
} // namespace uistyle
