/*
 * Draws animated light effects in the ring between an inner radius a and an outer radius b.
 * jogFxPhase turns playback position and tempo into one phase, and each effect derives its motion
 * from that number alone, so the picture follows a seek and freezes when the position stands
 * still. drawJogFx reads the options, prefers custom colours to the defaults and calls the
 * matching drawFx method. Angles run clockwise from the top. The neon effect also uses a shared
 * cache of blurred ring images, because blurring one for every frame would be slow.
 */
#include "ui/deck/JogRingEffects.h"

#include "audio/Deck.h"
#include "settings/JogOptions.h"
#include "ui/deck/DeckDraw.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Effect numbers.
enum Effect
{
    aurora = 0,
    solar,
    prisma,
    breathing,
    spectrum,
    comet,
    wave,
    solid,
    neon
};

// Beat factors that make every effect run one cycle per beat at speed 1.
constexpr double slowFactor = 0.5, fastFactor = 3.0, breathFactor = 4.0, hueWheelFactor = 12.0,
                 waveFactor = 10.0 / 9.0, neonFactor = 2.5;

constexpr double hueShift = 0.06;
constexpr float brighterFirst = 0.25f, darkerThird = 0.2f;

constexpr double solarHue = 0.16;
constexpr float solarSaturation = 0.85f, solarGlowSaturation = 0.8f, solarGlow = 1.1f;
constexpr int solarSegments = 96;
// The light trails off over 0.55 of a turn behind its head; the exponent shapes the fall and the
// spread is the hue shift per turn of lag.
constexpr double solarLagEnd = 0.55, solarExponent = 1.4, solarHueSpread = 0.1;
constexpr float minSolarIntensity = 0.01f;

constexpr std::uint32_t breathingBase = 0xff2255cbu;
constexpr float breathingDeckShare = 0.35f;

constexpr int hueWheelSegments = 90;
constexpr float hueWheelSaturation = 0.9f, hueWheelBrightness = 0.95f;
constexpr juce::uint8 hueWheelRimAlpha = 26;

constexpr int cometTailSteps = 60;
constexpr double cometTailSpan = 2.6389377; // 151.2 degrees
constexpr int cometSparkles = 14;
constexpr juce::uint8 cometHeadAlpha = 230;

constexpr int wavePoints = 180;
constexpr int waveLobes = 7;
constexpr juce::uint8 waveAlpha = 230;

constexpr int neonMinSprite = 16, neonMaxSprite = 512;

// Fraction towards minus infinity, so a negative phase, from reverse or from before the first
// beat, still gives 0 to 1: -0.25 becomes 0.75.
double frac (double x)
{
    return x - std::floor (x);
}

// The point at an angle clockwise from the top. JUCE's arcs and pie segments count angles the same
// way, so both can be mixed.
juce::Point<float> polar (juce::Point<float> c, double angle, double radius)
{
    return { c.x + (float)(radius * std::sin (angle)), c.y - (float)(radius * std::cos (angle)) };
}

juce::Rectangle<float> disc (juce::Point<float> c, float r)
{
    return { c.x - r, c.y - r, 2.0f * r, 2.0f * r };
}

void strokeCircle (juce::Graphics& g, juce::Point<float> c, float r, float width)
{
    juce::Path p;
    p.addEllipse (disc (c, r));
    g.strokePath (p, juce::PathStrokeType (width));
}

// The pie segment's last argument is the hole as a share of the outer radius, so a / b puts the
// inner edge exactly at radius a.
void fillRingSegment (juce::Graphics& g, juce::Point<float> c, float a, float b, double from, double to)
{
    juce::Path p;
    p.addPieSegment (disc (c, b), (float)from, (float)to, a / b);
    g.fillPath (p);
}

// Limits a computed opacity to the 0 to 1 that withAlpha accepts; glow strengths above 1 are in
// use.
float unit (double v)
{
    return (float)juce::jlimit (0.0, 1.0, v);
}

// Pixel rows covering every pixel between two radii, for a clip the renderer fills quickly (a
// path clip would make a stretched image draw slower, not faster).
juce::RectangleList<int> bandRows (juce::Point<float> c, float inner, float outer)
{
    constexpr int rowHeight = 2;
    juce::RectangleList<int> rows;
    const int top = (int)std::floor (c.y - outer), bottom = (int)std::ceil (c.y + outer);
    for (int y0 = top; y0 < bottom; y0 += rowHeight)
    {
        const float a = (float)y0 - c.y, b = (float)(y0 + rowHeight) - c.y;
        // The row edge nearest the centre gives the widest outer chord, and the farthest edge
        // gives the narrowest hole. Both choices err towards covering too much, so no pixel of the
        // ring is lost.
        const float nearest = (a <= 0.0f && b >= 0.0f) ? 0.0f : std::min (std::abs (a), std::abs (b));
        const float farthest = std::max (std::abs (a), std::abs (b));
        // Also keeps the square root below from getting a negative argument.
        if (nearest >= outer)
            continue;
        const float xo = std::sqrt (outer * outer - nearest * nearest);
        const int left = (int)std::floor (c.x - xo), right = (int)std::ceil (c.x + xo);
        // The row crosses the hole over its full height and splits in two. For centre 50, radii 20
        // and 40 and rows 50-51, the pieces span x 10 to 31 and 69 to 90. Rows at the hole's rim
        // stay whole, as do all rows when inner is zero or less.
        if (inner > 0.0f && farthest < inner)
        {
            const float xi = std::sqrt (inner * inner - farthest * farthest);
            rows.addWithoutMerging ({ left, y0, (int)std::ceil (c.x - xi) - left, rowHeight });
            const int from = (int)std::floor (c.x + xi);
            rows.addWithoutMerging ({ from, y0, right - from, rowHeight });
        }
        else
        {
            rows.addWithoutMerging ({ left, y0, right - left, rowHeight });
        }
    }
    return rows;
}

// The pseudo-random numbers of the sparkles: the fractional part of a large sine product.
double sparkleNoise (double x, double scale)
{
    const double v = std::sin (x) * scale;
    return std::abs (v - std::trunc (v));
}
} // namespace

namespace deckdraw
{
std::array<juce::Colour, 3> makeThreeToneColours (juce::Colour colour)
{
    // The hue moves 0.06 of the colour circle, about 22 degrees, to either side of the given
    // colour.
    return { colour.withRotatedHue (-(float)hueShift).brighter (brighterFirst), colour,
             colour.withRotatedHue ((float)hueShift).darker (darkerThird) };
}
} // namespace deckdraw

//==============================================================================
double CircularDeckDisplay::jogFxPhase (int effect, double position, double bpm, double firstBeat,
                                        double speed, bool reverse)
{
    double factor = 1.0;
    switch (effect)
    {
    case aurora:
    case solar:
        factor = slowFactor;
        break;
    case prisma:
    case comet:
        factor = fastFactor;
        break;
    case breathing:
    case solid:
        factor = breathFactor;
        break;
    case spectrum:
        factor = hueWheelFactor;
        break;
    case wave:
        factor = waveFactor;
        break;
    case neon:
        factor = neonFactor;
        break;
    default:
        break;
    }
    // At 120 bpm, 10 seconds after the first beat are 20 beats, so the comet's phase is 60 and its
    // head has made 20 turns. Without a tempo the position itself is the phase and the beat factor
    // is left out.
    double phase = bpm > 0.0 ? (position - firstBeat) * bpm / 60.0 * factor : position;
    phase *= speed;
    return reverse ? -phase : phase;
}

CircularDeckDisplay::ColourList CircularDeckDisplay::customFxColours (const settings::JogFxOptions& o,
                                                                      juce::Colour deckColour)
{
    // Deck colour and solid colour modes both spread their one colour into three tones.
    const auto tones = [] (juce::Colour c)
    {
        const auto t = deckdraw::makeThreeToneColours (c);
        return ColourList (t.begin(), t.end());
    };
    switch (o.colourMode.load (std::memory_order_relaxed))
    {
    case 1:
        return tones (deckColour);
    case 2:
        return tones (juce::Colour (o.solidColour.load (std::memory_order_relaxed)));
    case 3:
    {
        // The lower limit makes sure the list is not empty, which would mean "use the defaults";
        // the upper one keeps the loop inside the colour array.
        const int n = juce::jlimit (1, settings::jogFxGradientColourCount,
                                    o.gradientCount.load (std::memory_order_relaxed));
        ColourList list;
        for (int i = 0; i < n; ++i)
            list.push_back (juce::Colour (o.gradientColours[i].load (std::memory_order_relaxed)));
        return list;
    }
    default:
        // An empty list tells chooseFxColours that the user has set no colours.
        return {};
    }
}

// Each effect whose drawing takes a colour must have at least one here, since drawJogFx calls
// front() on the result. The spectrum effect makes its own hues and gets an empty list.
CircularDeckDisplay::ColourList CircularDeckDisplay::defaultFxColours (int effect, juce::Colour deckColour)
{
    switch (effect)
    {
    case aurora:
        return { juce::Colour (0xff14ffe9u), juce::Colour (0xffffeb3bu), juce::Colour (0xffff00e0u) };
    case solar:
        return { juce::Colour ((float)solarHue, solarSaturation, 1.0f, 1.0f) };
    case prisma:
        return { juce::Colour (0xffff0000u), juce::Colour (0xff0000ffu), juce::Colour (0xffffff00u) };
    case breathing:
        return { juce::Colour (breathingBase).interpolatedWith (deckColour, breathingDeckShare) };
    case comet:
        return { juce::Colour (1.0f / 12.0f, 0.85f, 1.0f, 1.0f) };
    case wave:
        return { juce::Colour (0xffa100f2u), juce::Colour (0xffd100d1u), juce::Colour (0xfff20089u) };
    case solid:
        return { deckColour };
    case neon:
        return { juce::Colour (0xff2d6bffu), juce::Colour (0xffff2ec4u) };
    default:
        return {};
    }
}

CircularDeckDisplay::ColourList CircularDeckDisplay::chooseFxColours (const ColourList& custom,
                                                                      const ColourList& defaults)
{
    if (custom.empty())
        return defaults;
    // Only a single custom colour is spread into tones, such as a gradient of one colour. A single
    // default is passed on as it is.
    if (custom.size() == 1)
    {
        const auto t = deckdraw::makeThreeToneColours (custom.front());
        return ColourList (t.begin(), t.end());
    }
    return custom;
}

//==============================================================================
void CircularDeckDisplay::drawJogFx (juce::Graphics& g, const Geometry& geo)
{
    const auto& o = settings::jogFx (deckIndex);
    const int effect = o.effect.load (std::memory_order_relaxed);
    const double phase =
        jogFxPhase (effect, deck.getDisplayPosition(), deck.published.bpm.load (std::memory_order_relaxed),
                    deck.published.firstBeat.load (std::memory_order_relaxed),
                    o.speed.load (std::memory_order_relaxed), o.reverse.load (std::memory_order_relaxed));
    drawJogFx (g, effect, { geo.cx, geo.cy }, geo.inner, geo.outer, phase, deckColour,
               customFxColours (o, deckColour));
}

void CircularDeckDisplay::drawJogFx (juce::Graphics& g, int effect, juce::Point<float> c, float a, float b,
                                     double phase, juce::Colour deckColour, const ColourList& custom)
{
    // A ring without thickness or with almost no hole is not drawn; past this point b - a is
    // positive and a / b is below 1.
    if (b <= a || a <= 1.0f)
        return;
    const auto colours = chooseFxColours (custom, defaultFxColours (effect, deckColour));
    switch (effect)
    {
    case aurora:
        drawFxSweep (g, c, a, b, phase, colours, 0.5, 0.0, 1.0f);
        break;
    case solar:
        // Without custom colours the hue constant is used directly, not read back from an 8-bit
        // colour.
        drawFxSolar (g, c, a, b, phase, custom.empty() ? solarHue : (double)colours.front().getHue());
        break;
    case prisma:
        drawFxSweep (g, c, a, b, phase, colours, 3.0, 45.0, 1.3f);
        break;
    case breathing:
        drawFxBreathing (g, c, a, b, phase, colours.front());
        break;
    case spectrum:
        drawFxSpectrum (g, c, a, b, phase);
        break;
    case comet:
        drawFxComet (g, c, a, b, phase, colours.front());
        break;
    case wave:
        drawFxWave (g, c, a, b, phase, colours);
        break;
    case solid:
        drawFxSolid (g, c, a, b, phase, colours.front());
        break;
    case neon:
        // The remainder keeps the index valid: a list of one colour would use it for both ends.
        drawFxNeon (g, c, a, b, phase, colours[0], colours[1 % colours.size()]);
        break;
    default:
        break;
    }
}

// The clip stays on the graphics context, so callers save its state first and restore it before
// drawing an edge glow, which lies outside the ring.
void CircularDeckDisplay::clipToRing (juce::Graphics& g, juce::Point<float> c, float a, float b)
{
    juce::Path ring;
    ring.addEllipse (disc (c, b));
    ring.addEllipse (disc (c, a));
    // Even-odd filling leaves out what both circles cover, which turns the inner disc into a hole.
    ring.setUsingNonZeroWinding (false);
    g.reduceClipRegion (ring);
}

void CircularDeckDisplay::drawRingEdgeGlow (juce::Graphics& g, juce::Point<float> c, float a, float b,
                                            juce::Colour colour, float k)
{
    // Four strokes outwards, each wider and fainter: with k = 1 the alphas are 0.18, 0.09, 0.06
    // and 0.045. The last one reaches about 12 pixels beyond b, so the display needs that much
    // room around the ring.
    for (int i = 1; i <= 4; ++i)
    {
        g.setColour (colour.withAlpha (unit (0.18 * k / i)));
        strokeCircle (g, c, b + 2.4f * (float)i, 2.2f + 0.6f * (float)i);
    }
    // Inwards the loop stops before a radius gets too small: with a = 5 it draws 3.2 and 1.4, and
    // the next would be negative.
    for (int i = 1; i <= 3 && a - 1.8f * (float)i > 1.0f; ++i)
    {
        g.setColour (colour.withAlpha (unit (0.14 * k / i)));
        strokeCircle (g, c, a - 1.8f * (float)i, 2.0f);
    }
}

void CircularDeckDisplay::drawFxSweep (juce::Graphics& g, juce::Point<float> c, float a, float b,
                                       double phase, const ColourList& colours, double period,
                                       double offsetDegrees, float glow)
{
    if (colours.empty())
        return;
    const auto glowColour = colours.size() > 1 ? colours[1] : colours[0];
    drawRingEdgeGlow (g, c, a, b, glowColour.brighter (0.2f), glow);

    // One turn takes `period` phase units, starting from the given offset.
    const double theta = juce::degreesToRadians (offsetDegrees) + twoPi / period * phase;
    const float sx = b * (float)std::sin (theta), sy = b * (float)std::cos (theta);
    // The gradient line is a diameter that turns with theta. Its last colour lies at angle theta
    // and its first colour opposite: at 0 the first is at the bottom and the last at the top.
    juce::ColourGradient gradient (colours.front(), c.x - sx, c.y + sy, colours.back(), c.x + sx, c.y - sy,
                                   false);
    const size_t n = colours.size();
    // The end colours are already set, so only the inner ones are added, evenly spaced: the second
    // of three goes to 0.5. Lists of one or two add none.
    for (size_t k = 1; k + 1 < n; ++k)
        gradient.addColour ((double)k / (double)(n - 1), colours[k]);

    juce::Graphics::ScopedSaveState save (g);
    clipToRing (g, c, a, b);
    g.setGradientFill (gradient);
    g.fillRect (disc (c, b));
}

void CircularDeckDisplay::drawFxSolar (juce::Graphics& g, juce::Point<float> c, float a, float b,
                                       double phase, double hue)
{
    const double d = 2.0 * phase;
    const double head = frac (d) * twoPi;
    // The hue advances a full circle with each turn of the head, so the given hue is only where it
    // starts.
    const double h = frac (hue + d);
    for (int i = 0; i < solarSegments; ++i)
    {
        const double from = (double)i / solarSegments * twoPi, to = (double)(i + 1) / solarSegments * twoPi;
        // How far the segment's middle lies behind the head, in turns. Adding 1 keeps the value
        // positive before the wrap. With the head at 0.25, a middle at 0.15 gives 0.1, while one
        // just ahead at 0.30 gives 0.95 and is skipped as dark.
        const double u = frac ((head - 0.5 * (from + to)) / twoPi + 1.0);
        if (u >= solarLagEnd)
            continue;
        // Full at the head and zero at the end of the trail: a lag of 0.1 gives (1 - 0.1 / 0.55)
        // to the power 1.4, about 0.76.
        const float q = (float)std::pow (1.0 - u / solarLagEnd, solarExponent);
        if (q <= minSolarIntensity)
            continue;
        g.setColour (juce::Colour ((float)frac (h + solarHueSpread * u), solarSaturation, 1.0f, q));
        fillRingSegment (g, c, a, b, from, to);
    }
    drawRingEdgeGlow (g, c, a, b, juce::Colour ((float)h, solarGlowSaturation, 1.0f, 1.0f), solarGlow);
}

namespace
{
// The slow swell shared by the breathing fills: one cycle per four phase units.
float breath (double phase)
{
    // Phase 0 gives 0.5, phase 1 gives the peak of 1 and phase 3 gives 0.
    return (float)(std::sin (phase * twoPi * 0.25) * 0.5 + 0.5);
}
} // namespace

void CircularDeckDisplay::drawFxBreathing (juce::Graphics& g, juce::Point<float> c, float a, float b,
                                           double phase, juce::Colour colour)
{
    // One swell drives fill, glow and inner circle, so they rise and fall together.
    const float f = breath (phase);
    {
        juce::Graphics::ScopedSaveState save (g);
        clipToRing (g, c, a, b);
        g.setColour (colour.withAlpha (0.35f + 0.3f * f));
        g.fillEllipse (disc (c, b));
    }
    // Drawn after the scope has ended, as the ring clip would cut this glow away.
    drawRingEdgeGlow (g, c, a, b, colour.brighter (0.3f), 0.8f + 0.9f * f);
    g.setColour (colour.brighter (0.5f).withAlpha (0.25f + 0.25f * f));
    // The circle travels from 15 to 70 percent of the ring's thickness and thickens on the way
    // out.
    strokeCircle (g, c, a + (0.15f + 0.55f * f) * (b - a), 2.5f + 3.0f * f);
}

void CircularDeckDisplay::drawFxSpectrum (juce::Graphics& g, juce::Point<float> c, float a, float b,
                                          double phase)
{
    // A rising phase adds to the hue at every angle, so the wheel appears to turn anticlockwise,
    // against the direction of the sweeps and the comet.
    const double e = frac (phase / 12.0);
    for (int i = 0; i < hueWheelSegments; ++i)
    {
        g.setColour (juce::Colour ((float)frac ((double)i / hueWheelSegments + e), hueWheelSaturation,
                                   hueWheelBrightness, 1.0f));
        fillRingSegment (g, c, a, b, (double)i / hueWheelSegments * twoPi,
                         (double)(i + 1) / hueWheelSegments * twoPi);
    }
    g.setColour (juce::Colours::white.withAlpha (hueWheelRimAlpha));
    strokeCircle (g, c, b, 1.5f);
}

void CircularDeckDisplay::drawFxComet (juce::Graphics& g, juce::Point<float> c, float a, float b,
                                       double phase, juce::Colour colour)
{
    const float w = b - a, m = 0.5f * (a + b);
    const double head = frac (phase / 3.0) * twoPi;

    for (int i = 0; i < cometTailSteps; ++i)
    {
        const double t = (double)i / (cometTailSteps - 1);
        // Pieces are laid backwards from the head, so `to` is the smaller angle and is passed
        // first to the arc. Angles below zero need no wrapping.
        const double from = head - cometTailSpan * t, to = head - cometTailSpan * (t + 1.0 / cometTailSteps);
        juce::Path arc;
        arc.addCentredArc (c.x, c.y, m, m, 0.0f, (float)to, (float)from, true);
        // Opacity falls faster than a straight line: 0.85 at the head and about 0.28 halfway along
        // the tail. The width shrinks from 0.9 to 0.55 of the ring.
        g.setColour (colour.withAlpha ((float)(0.85 * std::pow (1.0 - t, 1.6))));
        // Butt ends stop each piece at its own angle; round ends would overlap and show as
        // brighter dots in the translucent tail.
        g.strokePath (arc, juce::PathStrokeType ((float)(0.55 + 0.35 * (1.0 - t)) * w,
                                                 juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    const auto at = polar (c, head, m);
    // The head's glow is wider than the ring and is not clipped, so it spills over both edges.
    const float r = 1.6f * w;
    juce::ColourGradient glow (colour.brighter (0.5f).withAlpha (cometHeadAlpha), at.x, at.y,
                               colour.withAlpha (0.0f), at.x + r, at.y, true);
    g.setGradientFill (glow);
    g.fillEllipse (disc (at, r));

    for (int j = 0; j < cometSparkles; ++j)
    {
        const double r1 = sparkleNoise (12.9898 * j, 43758.547), r2 = sparkleNoise (78.233 * j, 12543.531);
        // Sparkles trail the head by 0.02 to 0.37 of a turn and lie anywhere across the ring's
        // thickness.
        const double lag = 0.02 + 0.35 * r1;
        const float size = (float)(1.0 + 2.0 * r1);
        const double distance = (r2 - 0.5) * w + m;
        // Adding j shifts each sparkle's twinkle so that they do not flash together. Opacity stays
        // between 0.1 and 0.35.
        const double alpha = (1.0 - lag) * (std::sin (6.0 * phase + j) * 0.5 + 0.5) * 0.25 + 0.1;
        g.setColour (juce::Colours::white.withAlpha (unit (alpha)));
        g.fillEllipse (disc (polar (c, head - twoPi * lag, distance), size));
    }
}

void CircularDeckDisplay::drawFxWave (juce::Graphics& g, juce::Point<float> c, float a, float b, double phase,
                                      const ColourList& colours)
{
    if (colours.empty())
        return;
    const float w = b - a;
    const double r = frac (0.9 * phase) * twoPi;
    const double amplitude = 0.18 * w;
    const float width = std::max (0.14f * w, 2.0f);
    // Three waves around 0.3, 0.5 and 0.7 of the thickness. With an amplitude of 0.18 and a half
    // stroke of 0.07 they stay between 0.05 and 0.95 of it, so no clip is needed unless the 2
    // pixel minimum width applies.
    for (int e = 0; e < 3; ++e)
    {
        juce::Path path;
        for (int k = 0; k <= wavePoints; ++k)
        {
            const double alpha = (double)k / wavePoints * twoPi;
            const double radius =
                a + (0.3 + 0.2 * e) * w +
                std::sin ((alpha + r + juce::degreesToRadians (15.0 * e)) * waveLobes) * amplitude;
            const auto p = polar (c, alpha, radius);
            if (k == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        path.closeSubPath();
        // The index wraps, so two colours give the order first, second, first.
        g.setColour (colours[(size_t)e % colours.size()].withAlpha (waveAlpha));
        g.strokePath (path, juce::PathStrokeType (width));
    }
    drawRingEdgeGlow (g, c, a, b, colours[2 % colours.size()].brighter (0.2f), 0.7f);
}

void CircularDeckDisplay::drawFxSolid (juce::Graphics& g, juce::Point<float> c, float a, float b,
                                       double phase, juce::Colour colour)
{
    const float f = breath (phase);
    {
        juce::Graphics::ScopedSaveState save (g);
        clipToRing (g, c, a, b);
        // The swell is kept small, from 0.82 to 0.92, so the ring reads as a steady colour.
        g.setColour (colour.withAlpha (0.82f + 0.1f * f));
        g.fillEllipse (disc (c, b));
    }
    drawRingEdgeGlow (g, c, a, b, colour.brighter (0.25f), 0.7f + 0.3f * f);
}

void CircularDeckDisplay::drawFxNeon (juce::Graphics& g, juce::Point<float> c, float a, float b, double phase,
                                      juce::Colour c1, juce::Colour c2)
{
    const float w = b - a;
    const float tube = b - 0.14f * w;
    const float lineWidth = std::max (0.12f * w, 2.0f);
    const float pulse = (float)(std::sin (phase * twoPi / 2.5) * 0.5 + 0.5);

    // Half the side of the square the sprite is drawn into. It reaches beyond b to leave room for
    // the blur.
    const float o = 1.5f * b;
    const int n = juce::jlimit (neonMinSprite, neonMaxSprite, juce::roundToInt (o));
    // Sprite pixels per drawn pixel. With b = 200, o is 300, n is 300 and k is 0.5, so the blurred
    // image is stretched to twice its size. Above 512 the sprite stops growing and k falls.
    const float k = (float)n / (2.0f * o);
    const auto sprite = NeonGlowCache::instance().get (n, tube * k, lineWidth * k, c1, c2);

    // Outside a band around its ring the sprite is transparent; clipping to that band spares the
    // renderer most of the stretched image.
    const float reach = NeonGlowCache::glowReach (lineWidth * k) / k;
    const auto drawScaled = [&] (float halfSide, float opacity)
    {
        const float scale = halfSide / o;
        // Restores both the clip and the opacity, which would otherwise carry over to the next
        // copy and to the tube.
        juce::Graphics::ScopedSaveState save (g);
        // The band grows with the image; an unscaled one would cut off the enlarged halos.
        g.reduceClipRegion (bandRows (c, scale * (tube - reach), scale * (tube + reach)));
        g.setOpacity (opacity);
        g.drawImage (sprite, disc (c, halfSide), juce::RectanglePlacement::stretchToFit);
    };
    drawScaled (o, 0.85f + 0.15f * pulse);
    for (int i = 0; i < 2; ++i)
    {
        // Two halos half a cycle apart: each grows from 1 to 1.5 times the size and fades as it
        // goes, so one starts while the other is halfway.
        const double J = frac (0.5 * i + phase / 2.5);
        const float opacity = (float)((1.0 - J) * (1.0 - J) * 0.5);
        // Skips the stretched image for the last fifth of the growth, once J reaches 0.8, when it
        // can hardly be seen.
        if (opacity > 0.02f)
            drawScaled ((float)(1.0 + 0.5 * J) * o, opacity);
    }

    g.setGradientFill (
        juce::ColourGradient (c1.brighter (0.3f), c.x, c.y - b, c2.brighter (0.3f), c.x, c.y + b, false));
    // The sharp tube and its white core go on last, on top of the soft sprites.
    strokeCircle (g, c, tube, lineWidth);
    g.setColour (juce::Colours::white.withAlpha (0.75f + 0.2f * pulse));
    strokeCircle (g, c, tube, std::max (0.32f * lineWidth, 1.0f));
}

//==============================================================================
CircularDeckDisplay::NeonGlowCache& CircularDeckDisplay::NeonGlowCache::instance()
{
    // One cache serves all displays. Only its creation is guarded: the lookups take no lock, so
    // calls have to come from one thread at a time.
    static NeonGlowCache cache; // thread-safe first use
    return cache;
}

int CircularDeckDisplay::NeonGlowCache::find (int size, float radius, float width, juce::Colour c1,
                                              juce::Colour c2) const
{
    for (int i = 0; i < numEntries; ++i)
    {
        const auto& e = entries[(size_t)i];
        // Size and colours must match exactly, while radius and width may differ slightly, so
        // rounding in a layout does not cause a new blur. An invalid image marks an empty slot.
        if (e.sprite.isValid() && e.size == size && e.c1 == c1 && e.c2 == c2 &&
            std::abs (e.radius - radius) <= matchTolerance && std::abs (e.width - width) <= matchTolerance)
            return i;
    }
    return -1;
}

bool CircularDeckDisplay::NeonGlowCache::contains (int size, float radius, float width, juce::Colour c1,
                                                   juce::Colour c2) const
{
    // Unlike get(), this leaves the counters and the order of use untouched.
    return find (size, radius, width, c1, c2) >= 0;
}

void CircularDeckDisplay::NeonGlowCache::clear()
{
    // Images already handed out stay valid, because juce::Image shares its pixels by reference
    // count. The use counter goes on, which does not disturb the order of new entries.
    entries = {};
    hits = misses = 0;
}

juce::Image CircularDeckDisplay::NeonGlowCache::get (int size, float radius, float width, juce::Colour c1,
                                                     juce::Colour c2)
{
    const int found = find (size, radius, width, c1, c2);
    if (found >= 0)
    {
        ++hits;
        entries[(size_t)found].lastUse = ++useCounter;
        // The returned image shares its pixels with the cache, so a caller that drew into it would
        // change the stored sprite.
        return entries[(size_t)found].sprite;
    }

    ++misses;
    size_t slot = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // An empty slot ends the search at once. If there is none, the slot with the lowest
        // lastUse is overwritten, which is the one unused for longest.
        if (!entries[i].sprite.isValid())
        {
            slot = i;
            break;
        }
        if (entries[i].lastUse < entries[slot].lastUse)
            slot = i;
    }
    auto& e = entries[slot];
    e.sprite = renderSprite (size, radius, width, c1, c2);
    e.size = size;
    e.radius = radius;
    e.width = width;
    e.c1 = c1;
    e.c2 = c2;
    e.lastUse = ++useCounter;
    return e.sprite;
}

namespace
{
constexpr int minKernel = 5, maxKernel = 31;

// Shared with glowReach, like the kernel size below, so the clip in drawFxNeon follows any change
// to the blur.
float spriteStrokeWidth (float width)
{
    return std::max (1.6f * width, 2.0f);
}

int kernelSizeFor (float width)
{
    // Setting the lowest bit makes the size odd, so the kernel has a centre pixel: width 4 gives
    // 12, then 13. The limits are odd as well.
    return juce::jlimit (minKernel, maxKernel, (int)(3.0f * width) | 1);
}
} // namespace

float CircularDeckDisplay::NeonGlowCache::glowReach (float width)
{
    // Half the stroke plus half the kernel is as far as the blur can carry colour from the ring's
    // radius; the rest is a margin for rounding and smooth edges.
    return 0.5f * spriteStrokeWidth (width) + 0.5f * (float)kernelSizeFor (width) + 1.5f;
}

juce::Image CircularDeckDisplay::NeonGlowCache::renderSprite (int size, float radius, float width,
                                                              juce::Colour c1, juce::Colour c2)
{
    // The image starts fully transparent and is at least one pixel wide, as JUCE does not allow an
    // empty one.
    juce::Image image (juce::Image::ARGB, std::max (size, 1), std::max (size, 1), true);
    {
        // The scope ends the drawing before the kernel reads the pixels.
        juce::Graphics g (image);
        const juce::Point<float> c (0.5f * (float)size, 0.5f * (float)size);
        juce::ColourGradient gradient (c1, c.x, c.y - radius, c2, c.x, c.y + radius, false);
        // The colour midway is brightened so the blend does not look dull at the sides of the
        // ring.
        gradient.addColour (0.5, c1.interpolatedWith (c2, 0.5f).brighter (0.5f));
        g.setGradientFill (gradient);
        strokeCircle (g, c, radius, spriteStrokeWidth (width));
    }
    juce::ImageConvolutionKernel kernel (kernelSizeFor (width));
    kernel.createGaussianBlur (std::max (1.1f * width, 2.5f));
    // Into a second image: applied in place, the kernel would read pixels it has already blurred.
    juce::Image blurred (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    kernel.applyToImage (blurred, image, image.getBounds());
    return blurred;
}
