/*
 * Paints a set of frequency bands inside the jog display's square as bars, a curve, spokes, LED
 * cells, luminous bars or stacked layers. Each method limits the density option to the range of
 * its look, spreads that many bars or points over the bands, turns levels into geometry and asks
 * visualColour for colours. Glow goes under the body and white peak marks go on top, so the order
 * of the fills matters. Nothing is kept between calls. Bands must not be negative: all looks but
 * the LED cells raise levels to a fractional power, which is NaN for a negative number.
 */
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/JogAudioView.h"

#include <cmath>
#include <vector>

using jogview::averageBands;
using jogview::visualColour;

namespace
{
// At or below this amount the glow shapes are left out, which saves wide translucent fills that
// would hardly show.
constexpr float glowThreshold = 0.01f;
const juce::Colour cyan (0xff38e8ffu), amber (0xffffd23fu), pink (0xffff4fa3u), red (0xffff557fu);

// Relaxed order is enough because the options are independent numbers. A change made during a draw
// may reach only the later part of that frame; the next frame has it throughout.
float opt (const std::atomic<double>& v)
{
    return (float)v.load (std::memory_order_relaxed);
}

bool flag (const std::atomic<bool>& v)
{
    return v.load (std::memory_order_relaxed);
}

// Gives 16 to 96 from the density table. The styles narrow this further, so two settings can look
// alike: 64 and 96 both give 64 bars in drawSpectrumBars.
int density (const deckdispopts::JogVisualOptions& o)
{
    return jogview::densityValue (o.bandDensity.load (std::memory_order_relaxed));
}

// The area inset by shares of the square's width and height on each side.
juce::Rectangle<float> inset (juce::Rectangle<float> r, float horizontal, float vertical)
{
    // The share comes off both sides: 0.10 of a 400 pixel width removes 40 left and 40 right and
    // leaves 320.
    return r.reduced (r.getWidth() * horizontal, r.getHeight() * vertical);
}

// Bars across an area: gap, width and corner radius.
struct BarLayout
{
    float gap, width, corner;
    BarLayout (float areaWidth, int count, const deckdispopts::JogVisualOptions& o)
    {
        // The gap is a share of one bar's pitch. The limit of 0.8 keeps the width below positive
        // for every count.
        gap = areaWidth / (float)count * juce::jlimit (0.0f, 0.8f, opt (o.barGap));
        // There is one gap fewer than there are bars, so the last bar ends on the area's right
        // edge. With 320 pixels, 32 bars and a gap option of 0.2, the pitch is 10, the gap 2 and
        // the width (320 - 62) / 32 = 8.06.
        width = (areaWidth - (float)(count - 1) * gap) / (float)count;
        // A corner cannot exceed half the width, so roundness from 0.5 upwards gives the same
        // fully round ends.
        corner = std::min (juce::jlimit (0.0f, 1.0f, opt (o.barRoundness)) * width, width / 2.0f);
    }
    float x (float left, int i) const { return left + (float)i * (width + gap); }
};

// Position of item i as 0 for the first and 1 for the last of n. A single item gives 0 instead of
// a division by zero.
float pitchPosition (int i, int n)
{
    return (float)i / (float)std::max (n - 1, 1);
}

// The colour of a fill with its own two-colour setting: only fill mode 1 mixes colours A and B,
// and any other mode hands back the style's colour unchanged.
juce::Colour fillColour (const deckdispopts::JogVisualOptions& o, float position, juce::Colour styleColour)
{
    if (o.fillMode.load (std::memory_order_relaxed) != 1)
        return styleColour;
    return juce::Colour (o.fillColourA.load (std::memory_order_relaxed))
        .interpolatedWith (juce::Colour (o.fillColourB.load (std::memory_order_relaxed)),
                           juce::jlimit (0.0f, 1.0f, position));
}

// A glow-body-cap bar between a tip and a base on the y axis (tip above base for upward bars).
void drawBar (juce::Graphics& g, float x, float tip, float base, const BarLayout& bar, juce::Colour colour,
              float level, const deckdispopts::JogVisualOptions& o)
{
    // In mirror mode the tip of the lower bar lies below its base, so the edges are sorted here; a
    // rectangle with a negative height would not be filled.
    const float top = std::min (tip, base), bottom = std::max (tip, base);
    const juce::Rectangle<float> body (x, top, bar.width, bottom - top);
    const float glow = opt (o.glow);
    if (glow > glowThreshold)
    {
        // The glow's alpha grows with the level as well as with the option, so quiet bars have
        // almost none.
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, glow * 0.1f * level)));
        g.fillRoundedRectangle (body.expanded (0.4f * bar.width * glow, 1.5f * glow),
                                std::max (bar.corner, 0.5f));
    }
    // The gradient runs from tip to base, not from top to bottom, so a downward bar is also
    // brightest at its tip.
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.65f).withAlpha ((juce::uint8)224), x, tip,
                                             colour.darker (0.18f).withAlpha ((juce::uint8)82), x, base,
                                             false));
    g.fillRoundedRectangle (body, bar.corner);
    // Bars near silence get no cap, as it would cover the whole of their minimum height.
    if (flag (o.peaks) && level > 0.035f)
    {
        const float capHeight = std::max (0.16f * bar.width, 1.0f);
        // An upward bar has its cap just inside the top edge. For a downward bar the cap is lifted
        // by its own height plus one pixel, so it stays inside the lower end.
        const float y = tip <= base ? tip : tip - 1.0f - capHeight;
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.65f + 0.25f * level)));
        g.fillRoundedRectangle ({ x, y, bar.width, capHeight }, 1.0f);
    }
}

// Joins the points with straight lines and leaves the path open, so that a stroke does not draw a
// line back from the last point to the first.
juce::Path openCurve (const std::vector<juce::Point<float>>& points)
{
    juce::Path p;
    for (size_t i = 0; i < points.size(); ++i)
        if (i == 0)
            p.startNewSubPath (points[i]);
        else
            p.lineTo (points[i]);
    return p;
}
} // namespace

void CircularDeckDisplay::drawSpectrumBars (juce::Graphics& g, juce::Rectangle<float> square,
                                            const float* bands, juce::Colour deckColour,
                                            const VisualOptions& o)
{
    // More than 64 bars would be too thin here, so a density of 96 is lowered to 64.
    const int n = juce::jlimit (16, 64, density (o));
    const auto area = inset (square, 0.10f, 0.11f);
    const BarLayout bar (area.getWidth(), n, o);
    const bool mirror = flag (o.mirror);
    for (int i = 0; i < n; ++i)
    {
        // Integer division splits the bands without gaps or overlaps even when the counts do not
        // divide: 96 bands over 64 bars give ranges 0-1, 1-3, 3-4, 4-6 and so on, ends excluded.
        // The exponent below 1 lifts quiet bands, for example 0.25 to about 0.34.
        const float level = std::pow (averageBands (bands, i * numBands / n, (i + 1) * numBands / n), 0.78f);
        const float position = pitchPosition (i, n);
        const auto colour =
            visualColour (o, position, deckColour, deckColour.withRotatedHue ((position - 0.5f) * 0.22f));
        const float x = bar.x (area.getX(), i);
        if (mirror)
        {
            // Each half takes at most 0.48 of the height, so both fit around the middle. The 1.5
            // pixel minimum keeps a thin line visible in silence.
            const float half = std::max (level * 0.48f * area.getHeight(), 1.5f), mid = area.getCentreY();
            drawBar (g, x, mid - half, mid, bar, colour, level, o);
            drawBar (g, x, mid + half, mid, bar, colour, level, o);
        }
        else
        {
            const float height = std::max (level * area.getHeight(), 1.5f);
            drawBar (g, x, area.getBottom() - height, area.getBottom(), bar, colour, level, o);
        }
    }
}

void CircularDeckDisplay::drawSpectrumCurve (juce::Graphics& g, juce::Rectangle<float> square,
                                             const float* bands, juce::Colour deckColour,
                                             const VisualOptions& o)
{
    const int n = juce::jlimit (16, 96, density (o));
    // Number of neighbours averaged on each side: smoothing 0.5 gives 3, so a point is the mean of
    // 7 bands. At the ends averageBands clamps the range and fewer bands count.
    const int window = juce::roundToInt (6.0f * opt (o.curveSmoothing));
    const auto area = inset (square, 0.08f, 0.14f);
    const float baseline = area.getBottom();
    const int steps = std::max (n - 1, 1);

    std::vector<juce::Point<float>> points ((size_t)n);
    for (int j = 0; j < n; ++j)
    {
        // Spreads the points from band 0 to the last band inclusive; dividing by steps, not n, is
        // what makes the last point reach it.
        const int c = j * (numBands - 1) / steps;
        const float level = std::pow (averageBands (bands, c - window, c + window + 1), 0.82f);
        points[(size_t)j] = { area.getX() + (float)j * area.getWidth() / (float)steps,
                              baseline - level * area.getHeight() };
    }

    const auto start = visualColour (o, 0.15f, deckColour, cyan);
    const auto end = visualColour (o, 0.88f, deckColour, pink);
    const float lineWidth = opt (o.lineWidth), lineOpacity = opt (o.lineOpacity), glow = opt (o.glow);

    if (flag (o.fillEnabled))
    {
        // In fill mode 1 the area has colours of its own; otherwise it takes the two colours of
        // the line, so both follow the colour rule together.
        const bool own = o.fillMode.load (std::memory_order_relaxed) == 1;
        const float alpha = juce::jlimit (0.0f, 1.0f, opt (o.fillOpacity));
        const auto a = own ? juce::Colour (o.fillColourA.load (std::memory_order_relaxed)) : start;
        const auto b = own ? juce::Colour (o.fillColourB.load (std::memory_order_relaxed)) : end;
        juce::Path shape;
        // The outline starts and ends on the baseline, so the closed shape is the area under the
        // curve and not a chord between its end points.
        shape.startNewSubPath (area.getX(), baseline);
        for (const auto& p : points)
            shape.lineTo (p);
        shape.lineTo (area.getRight(), baseline);
        shape.closeSubPath();
        g.setGradientFill (jogview::makeVisualGradient (o.fillGradient.load (std::memory_order_relaxed), area,
                                                        a.withAlpha (alpha), b.withAlpha (alpha)));
        g.fillPath (shape);
    }

    const auto curve = openCurve (points);
    if (glow > glowThreshold)
    {
        g.setColour (start.withAlpha (juce::jlimit (0.0f, 1.0f, glow * 0.14f)));
        g.strokePath (curve, juce::PathStrokeType (lineWidth + 3.0f * glow));
    }
    // The line is drawn segment by segment because each piece has its own colour, taken at the
    // position of its right end. The loop starts at 1, as a segment needs the point before it.
    for (int k = 1; k < n; ++k)
    {
        const float position = pitchPosition (k, n);
        const auto style = position < 0.34f ? cyan : position < 0.72f ? amber : pink;
        g.setColour (visualColour (o, position, deckColour, style).withAlpha (lineOpacity));
        g.drawLine ({ points[(size_t)k - 1], points[(size_t)k] }, lineWidth);
    }
    if (flag (o.mirror))
    {
        auto reflected = points;
        // The reflection is flattened to 42 percent: a point 100 pixels above the baseline appears
        // 42 below it.
        for (auto& p : reflected)
            p.y = baseline + (baseline - p.y) * 0.42f;
        g.setColour (end.withAlpha (0.32f * lineOpacity));
        g.strokePath (openCurve (reflected), juce::PathStrokeType (std::max (0.8f * lineWidth, 1.0f)));
    }
}

void CircularDeckDisplay::drawRadialSpectrum (juce::Graphics& g, juce::Rectangle<float> square,
                                              const float* bands, juce::Colour deckColour,
                                              float rotationAngle, const VisualOptions& o)
{
    // Twice the density, as the spokes share a whole circle: densities 16, 24 and 32 give 32, 48
    // and 64 spokes, and 48 or more give 96.
    const int n = juce::jlimit (24, 96, 2 * density (o));
    const auto c = square.getCentre();
    const float rc = 0.5f * square.getWidth();
    // A full spoke ends at 0.97 of the half width, inside the square. The mirrored inner spoke
    // reaches in to about 0.55.
    const float base = 0.7f * rc, reach = 0.27f * rc;
    const float lineWidth = opt (o.lineWidth), lineOpacity = opt (o.lineOpacity), glow = opt (o.glow);
    const bool mirror = flag (o.mirror), peaks = flag (o.peaks);
    // Angle 0 points straight up and grows clockwise, because y increases downwards.
    const auto at = [&] (float angle, float radius)
    { return juce::Point<float> (c.x + radius * std::sin (angle), c.y - radius * std::cos (angle)); };

    for (int i = 0; i < n; ++i)
    {
        // One band is sampled per spoke, without averaging: with 96 bands and 32 spokes it is
        // every third band.
        const float t = std::pow (bands[i * numBands / n], 0.72f);
        // Divided by n, not n - 1, since the circle closes: position 1 would put the last spoke on
        // top of the first.
        const float position = (float)i / (float)n;
        const float angle = position * juce::MathConstants<float>::twoPi + rotationAngle;
        const auto colour =
            visualColour (o, position, deckColour, juce::Colour (position, 0.78f, 1.0f, 1.0f));
        const juce::Line<float> spoke (at (angle, base), at (angle, base + std::max (reach * t, 1.0f)));
        if (glow > glowThreshold)
        {
            g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, glow * 0.13f * t)));
            g.drawLine (spoke, lineWidth + 0.025f * rc * glow);
        }
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, (0.32f + 0.68f * t) * lineOpacity)));
        g.drawLine (spoke, lineWidth);
        // Mirror here means a fainter spoke from the same base towards the centre, at 0.55 of the
        // outer length.
        if (mirror)
        {
            g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, (0.18f + 0.42f * t) * lineOpacity)));
            g.drawLine ({ at (angle, base - 0.55f * reach * t), at (angle, base) },
                        std::max (0.75f * lineWidth, 0.75f));
        }
        // Only every second spoke carries a dot, which keeps neighbouring dots apart, and spokes
        // near silence carry none.
        if (peaks && i % 2 == 0 && t > 0.06f)
        {
            const float r = std::max (0.75f * lineWidth, 1.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8)173));
            g.fillEllipse (juce::Rectangle<float> (2 * r, 2 * r).withCentre (spoke.getEnd()));
        }
    }
}

void CircularDeckDisplay::drawLedBars (juce::Graphics& g, juce::Rectangle<float> square, const float* bands,
                                       juce::Colour deckColour, const VisualOptions& o)
{
    constexpr int segments = 9;
    const int n = juce::jlimit (16, 48, density (o));
    const auto area = inset (square, 0.11f, 0.13f);
    const float m = area.getCentreY();
    const float half = 0.48f * area.getHeight();
    const float s = std::max (0.8f, half * 0.025f);
    // Nine cells and the eight spaces between them fill one half exactly. With half = 100, s is
    // 2.5 and H is (100 - 20) / 9 = 8.89.
    const float H = (half - 8.0f * s) / (float)segments;
    const BarLayout column (area.getWidth(), n, o);
    // Cells can be flatter than wide, so the corner follows the shorter side.
    const float side = std::min (H, column.width);
    const float corner = std::min (juce::jlimit (0.0f, 1.0f, opt (o.barRoundness)) * side, side / 2.0f);
    const float glow = opt (o.glow);
    const bool mirror = flag (o.mirror);
    const auto mid = visualColour (o, 0.55f, deckColour, amber),
               top = visualColour (o, 0.92f, deckColour, red);

    for (int k = 0; k < n; ++k)
    {
        // Columns always grow both ways from the middle, so mirror reverses the order of the bands
        // instead. Position and colour still follow k and stay where they are.
        const int j = mirror ? n - 1 - k : k;
        // Rounding up lights the first cell for any level above 0: 0.05 * 9 = 0.45 gives 1. The
        // clamp holds levels above 1 at nine cells.
        const int lit = juce::jlimit (
            0, segments,
            (int)std::ceil (averageBands (bands, j * numBands / n, (j + 1) * numBands / n) * segments));
        const float position = pitchPosition (k, n);
        const auto colour =
            visualColour (o, position, deckColour, deckColour.withRotatedHue ((position - 0.5f) * 0.18f));
        const float x = column.x (area.getX(), k);
        // The column's cells gathered per colour and kind, so that each gathering is one fill.
        const juce::Colour colours[] = { colour, mid, top };
        juce::Path glows[3], on[3], off[3];
        for (int i = 0; i < segments; ++i)
        {
            // Cells 0-3 take the column's colour, 4-6 the middle colour and 7-8 the top colour,
            // counted outwards from the middle.
            const int group = i < 4 ? 0 : i < 7 ? 1 : 2;
            const bool lighted = i < lit;
            // The same cell is placed above and below the middle. The first value subtracts H
            // because a rectangle is given by its top edge.
            for (const float y : { m - (float)i * (H + s) - H, m + (float)i * (H + s) })
            {
                const juce::Rectangle<float> cell (x, y, column.width, H);
                if (lighted && glow > glowThreshold)
                {
                    const auto grown = cell.expanded (0.25f * column.width * glow, 1.0f);
                    glows[group].addRoundedRectangle (grown, corner);
                }
                (lighted ? on : off)[group].addRoundedRectangle (cell, corner);
            }
        }
        for (int group = 0; group < 3; ++group)
        {
            // Without glow this path is empty and the fill draws nothing. Lit cells are added to
            // the glow path and the body path, and unlit ones appear as a faint grid.
            g.setColour (colours[group].withAlpha (juce::jlimit (0.0f, 1.0f, glow * 0.1f)));
            g.fillPath (glows[group]);
            g.setColour (colours[group].withAlpha (0.78f));
            g.fillPath (on[group]);
            g.setColour (colours[group].withAlpha (0.08f));
            g.fillPath (off[group]);
        }
        // The mark lies on the top edge of the highest lit cell of the upper half; lit - 1 is that
        // cell's index, hence the test for at least one.
        if (flag (o.peaks) && lit > 0)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8)184));
            g.fillRoundedRectangle (
                { x, m - (float)(lit - 1) * (H + s) - H, column.width, std::max (0.18f * H, 1.0f) }, 1.0f);
        }
    }
}

void CircularDeckDisplay::drawLuminanceBars (juce::Graphics& g, juce::Rectangle<float> square,
                                             const float* bands, juce::Colour deckColour,
                                             const VisualOptions& o)
{
    const int n = juce::jlimit (16, 64, density (o));
    const auto area = inset (square, 0.09f, 0.10f);
    const BarLayout bar (area.getWidth(), n, o);
    const float glow = opt (o.glow);
    const bool mirror = flag (o.mirror), peaks = flag (o.peaks);

    for (int i = 0; i < n; ++i)
    {
        // The lowest exponent of the plain bar styles: a level of 0.25 becomes about 0.41, so
        // quiet bands still shine.
        const float level = std::pow (averageBands (bands, i * numBands / n, (i + 1) * numBands / n), 0.64f);
        const float position = pitchPosition (i, n);
        // The hue runs from 0.54 up to 1, where fmod folds it back into the range; 0 and 1 are the
        // same red.
        const auto colour =
            visualColour (o, position, deckColour,
                          juce::Colour (std::fmod (position * 0.46f + 0.54f, 1.0f), 0.72f, 1.0f, 1.0f));
        const float x = bar.x (area.getX(), i);

        // Each part runs from its base to its tip.
        std::vector<std::pair<float, float>> parts;
        if (mirror)
        {
            const float h = std::max (area.getHeight() * 0.48f * level, 1.0f), mid = area.getCentreY();
            parts = { { mid, mid - h }, { mid, mid + h } };
        }
        else
        {
            parts = { { area.getBottom(), area.getBottom() - std::max (area.getHeight() * level, 1.0f) } };
        }
        for (const auto& [base, tip] : parts)
        {
            // The downward part has its tip below its base, so the minimum and the absolute
            // difference keep the rectangle's height positive.
            const juce::Rectangle<float> body (x, std::min (base, tip), bar.width, std::abs (tip - base));
            if (glow > glowThreshold)
            {
                g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, (0.08f + 0.18f * level) * glow)));
                g.fillRoundedRectangle (body.expanded (0.55f * bar.width * glow, 1.5f * glow),
                                        std::max (bar.corner, 0.5f));
            }
            // Level sets opacity as well as height: the white at the tip fades to nothing at level
            // 0, while the base keeps an alpha of at least 0.18.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.92f * level), x, tip,
                                                     colour.withAlpha (0.18f + 0.62f * level), x, base,
                                                     false));
            g.fillRoundedRectangle (body, bar.corner);
            if (peaks && level > 0.05f)
            {
                const float d = 0.44f * bar.width;
                g.setColour (
                    juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.35f + 0.55f * level)));
                g.fillEllipse (juce::Rectangle<float> (d, d).withCentre ({ x + 0.5f * bar.width, tip }));
            }
        }
    }
}

void CircularDeckDisplay::drawLayeredSpectrum (juce::Graphics& g, juce::Rectangle<float> square,
                                               const float* bands, juce::Colour deckColour,
                                               const VisualOptions& o)
{
    const int p = juce::jlimit (32, 96, 2 * density (o));
    // At least two layers are needed, because f below divides by L - 1.
    const int L = juce::jlimit (2, 6, o.layerCount.load (std::memory_order_relaxed));
    const auto area = inset (square, 0.06f, 0.09f);
    // The share of height that the front layer loses against the back one, from 0.1 to 0.75.
    const float depth = 0.1f + 0.65f * juce::jlimit (0.0f, 1.0f, opt (o.layerSeparation));
    const int smoothing = juce::roundToInt (5.0f * opt (o.curveSmoothing));
    const bool mirror = flag (o.mirror), fill = flag (o.fillEnabled), ownFill = o.fillMode.load() == 1;
    const int mode = o.fillGradient.load (std::memory_order_relaxed);
    const float lineWidth = opt (o.lineWidth), lineOpacity = opt (o.lineOpacity), glow = opt (o.glow);
    const float fillOpacity = juce::jlimit (0.0f, 1.0f, opt (o.fillOpacity));
    constexpr float stops[] = { 0.0f, 0.34f, 0.68f, 1.0f };
    const int steps = std::max (p - 1, 1);
    std::vector<juce::Point<float>> points ((size_t)p);

    for (int i = 0; i < L; ++i)
    {
        // f is 0 for the back layer, which is drawn first and is tallest, and 1 for the front
        // layer.
        const float f = (float)i / (float)(L - 1);
        const float baseline = mirror ? area.getCentreY() : area.getBottom() - f * area.getHeight() * 0.015f;
        const float amplitude = area.getHeight() * (mirror ? 0.48f : 0.96f) * (1.0f - f * depth);
        // Back layers are smoother. The mean below covers 2h - 1 bands: with four layers and no
        // smoothing that is 7, 5, 3 and 1 from back to front.
        const int h = smoothing + L - i;
        for (int j = 0; j < p; ++j)
        {
            const int c = j * (numBands - 1) / steps;
            const float level = std::pow (averageBands (bands, c - h + 1, c + h), 0.56f + 0.12f * f);
            // A small ripple, at most 2.5 percent of the level, sets the layers apart. Ripple and
            // gain together can reach about 1.1 times the level, so the clamp keeps the curve
            // inside its amplitude.
            const float value = juce::jlimit (0.0f, 1.0f,
                                              std::sin ((float)j * (0.32f + 0.11f * f)) * 0.025f * level +
                                                  (1.08f - 0.1f * f) * level);
            points[(size_t)j] = { area.getX() + (float)j * area.getWidth() / (float)steps,
                                  baseline - value * amplitude };
        }

        // Back layers are darkened to 0.66 of their brightness, which gives the stack its depth.
        const float brightness = std::min (0.66f + 0.34f * f, 1.0f);
        const auto shade = [&] (float position)
        {
            const auto v = visualColour (o, position, deckColour, jogview::audioViewPalette (position));
            return v.withBrightness (std::min (v.getBrightness() * brightness, 1.0f));
        };
        // Carries a colour rule through all four stops. The gradient is built with the end colours
        // and the two inner ones are added, so the fill and the line can share it with different
        // rules.
        const auto gradientThrough = [&] (auto colourAt, float alpha)
        {
            auto gradient =
                jogview::makeVisualGradient (mode, area, colourAt (stops[0]).withMultipliedAlpha (alpha),
                                             colourAt (stops[3]).withMultipliedAlpha (alpha));
            gradient.addColour (stops[1], colourAt (stops[1]).withMultipliedAlpha (alpha));
            gradient.addColour (stops[2], colourAt (stops[2]).withMultipliedAlpha (alpha));
            return gradient;
        };

        const auto top = openCurve (points);
        if (fill)
        {
            juce::Path shape;
            shape.startNewSubPath (area.getX(), baseline);
            for (const auto& q : points)
                shape.lineTo (q);
            // The mirrored shape returns from right to left along the reflected points, which
            // closes it without crossing itself. Otherwise a drop to the baseline is enough.
            if (mirror)
                for (auto it = points.rbegin(); it != points.rend(); ++it)
                    shape.lineTo (it->x, 2.0f * baseline - it->y);
            else
                shape.lineTo (area.getRight(), baseline);
            shape.closeSubPath();
            const auto fillAt = [&] (float position)
            { return ownFill ? fillColour (o, position, {}) : shade (position); };
            g.setGradientFill (gradientThrough (fillAt, (0.55f + 0.45f * f) * fillOpacity));
            g.fillPath (shape);
        }
        if (glow > glowThreshold)
        {
            g.setColour (shade (0.55f).withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, 0.07f * glow)));
            g.strokePath (top, juce::PathStrokeType (lineWidth + 3.0f * glow));
        }
        g.setGradientFill (gradientThrough (shade, lineOpacity));
        g.strokePath (top, juce::PathStrokeType (std::max ((0.55f + 0.25f * f) * lineWidth, 0.7f)));
        // Only the front layer gets the white line, since a later layer would paint over it on any
        // other.
        if (flag (o.peaks) && i == L - 1)
        {
            g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.46f * lineOpacity)));
            g.strokePath (top, juce::PathStrokeType (std::max (0.45f * lineWidth, 0.6f)));
        }
    }
}
