/*
 * Draws filled shapes by building a closed contour in one scratch path per thread and filling it
 * with whatever colour or gradient the Graphics holds, so the caller sets the fill first. Outlines
 * put an outer and an inner contour into the same path under the even-odd rule, which leaves the
 * inner one as a hole. The gradient setters rewrite one shared fill per thread in the same way. A
 * reference to the scratch path is therefore good only until the next shape is begun on that
 * thread.
 */
#include "ui/look/PaintPrimitives.h"

namespace uistyle::paint
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Built with two colour stops, because the setters below overwrite stops 0 and 1 by index and add
// none.
juce::FillType& scratchGradient()
{
    thread_local juce::FillType fill{ juce::ColourGradient (juce::Colours::black, 0.0f, 0.0f,
                                                            juce::Colours::black, 0.0f, 1.0f, false) };
    return fill;
}

// Pass false for even-odd filling, which rings need. The rule is set on every call because the
// previous shape may have left the other one.
juce::Path& freshPath (bool nonZero = true)
{
    auto& p = scratchPath();
    p.clear();
    p.setUsingNonZeroWinding (nonZero);
    return p;
}

void addRounded (juce::Path& p, juce::Rectangle<float> r, float corner)
{
    if (corner > 0.0f)
        p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner);
    else
        p.addRectangle (r);
}
} // namespace

juce::Path& scratchPath()
{
    thread_local juce::Path path;
    return path;
}

void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    if (r.isEmpty())
        return;
    // Square corners need no path.
    if (corner <= 0.0f)
    {
        g.fillRect (r);
        return;
    }
    auto& p = freshPath();
    addRounded (p, r, corner);
    g.fillPath (p);
}

void outlineRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
{
    // A width or height of zero passes: a box 0 wide with thickness 2 still gives a band 2 wide.
    if (r.getWidth() < 0.0f || r.getHeight() < 0.0f || thickness <= 0.0f)
        return;
    const float half = thickness * 0.5f;
    auto& p = freshPath (false);
    // The corner radius follows the offset, so the band keeps its width round the bend: corner 3.5
    // and thickness 1 give 4 outside and 3 inside. A square corner stays square.
    addRounded (p, r.expanded (half), corner > 0.0f ? corner + half : 0.0f);
    // When the band is thicker than the box there is no hole, and the outer shape is filled whole.
    const auto inner = r.reduced (half);
    if (!inner.isEmpty())
        addRounded (p, inner, std::max (corner - half, 0.0f));
    g.fillPath (p);
}

void fillEllipse (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (r.isEmpty())
        return;
    auto& p = freshPath();
    p.addEllipse (r);
    g.fillPath (p);
}

void outlineEllipse (juce::Graphics& g, juce::Rectangle<float> r, float thickness)
{
    if (r.getWidth() < 0.0f || r.getHeight() < 0.0f || thickness <= 0.0f)
        return;
    // A circle 10 wide with thickness 4 becomes a ring between diameters 14 and 6.
    const float half = thickness * 0.5f;
    auto& p = freshPath (false);
    p.addEllipse (r.expanded (half));
    const auto inner = r.reduced (half);
    if (!inner.isEmpty())
        p.addEllipse (inner);
    g.fillPath (p);
}

void line (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float thickness)
{
    const auto d = b - a;
    const float length = d.getDistanceFromOrigin();
    // A zero length would divide by zero below.
    if (length <= 0.0f || thickness <= 0.0f)
        return;
    // The direction turned by a quarter and scaled to half the thickness. From (0,0) to (10,0)
    // with thickness 2 it is (0,1), so the corners lie at y 1 and -1.
    const juce::Point<float> n{ -d.y / length * thickness * 0.5f, d.x / length * thickness * 0.5f };
    auto& p = freshPath();
    p.startNewSubPath (a + n);
    p.lineTo (b + n);
    p.lineTo (b - n);
    p.lineTo (a - n);
    p.closeSubPath();
    g.fillPath (p);
}

void polyline (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c,
               float thickness)
{
    const auto d1 = b - a;
    const auto d2 = c - b;
    const float l1 = d1.getDistanceFromOrigin();
    const float l2 = d2.getDistanceFromOrigin();
    // One segment without length has no normal, so nothing is drawn, not even the other segment.
    if (l1 <= 0.0f || l2 <= 0.0f || thickness <= 0.0f)
        return;
    const float half = thickness * 0.5f;
    const juce::Point<float> n1{ -d1.y / l1, d1.x / l1 };
    const juce::Point<float> n2{ -d2.y / l2, d2.x / l2 };
    auto mitre = n1 + n2;
    const float mitreLength = mitre.getDistanceFromOrigin();
    // Nearly reversed segments would give an endless mitre; fall back to the first normal.
    mitre = mitreLength < 0.1f ? n1 : mitre / mitreLength;
    // The joint's corner lies half / cos of half the turn away from b. For a right angle and half
    // 1 that is 1 / 0.707, about 1.41. The floor of 0.25 keeps the spike within four times half.
    const float cosHalf = std::max (mitre.getDotProduct (n1), 0.25f);
    const auto m = mitre * (half / cosHalf);
    auto& p = freshPath();
    p.startNewSubPath (a + n1 * half);
    p.lineTo (b + m);
    p.lineTo (c + n2 * half);
    p.lineTo (c - n2 * half);
    p.lineTo (b - m);
    p.lineTo (a - n1 * half);
    p.closeSubPath();
    g.fillPath (p);
}

void triangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    auto& p = freshPath();
    p.addTriangle (a, b, c);
    g.fillPath (p);
}

void arc (juce::Graphics& g, float cx, float cy, float radius, float a0, float a1, float thickness,
          bool roundEnds)
{
    if (thickness <= 0.0f || radius <= 0.0f)
        return;
    // The end caps below bulge outwards only when the sweep runs from the smaller angle to the
    // larger.
    if (a1 < a0)
        std::swap (a0, a1);
    const float half = thickness * 0.5f;
    const float outer = radius + half;
    // A band thicker than the radius allows has no inner edge; the contour then runs through the
    // centre as a pie slice.
    const float inner = std::max (radius - half, 0.0f);
    auto& p = freshPath();
    p.addCentredArc (cx, cy, outer, outer, 0.0f, a0, a1, true);
    if (roundEnds)
    {
        const auto end = polar (cx, cy, radius, a1);
        // Starts at the outer edge, at angle a1, and bulges past the end to the inner edge half a
        // turn on. Passing false joins it to the contour already begun.
        p.addCentredArc (end.x, end.y, half, half, 0.0f, a1, a1 + pi, false);
    }
    // The inner edge runs backwards, from a1 to a0, so that the contour goes once round the band.
    if (inner > 0.0f)
        p.addCentredArc (cx, cy, inner, inner, 0.0f, a1, a0, false);
    else
        p.lineTo (cx, cy);
    if (roundEnds)
    {
        const auto start = polar (cx, cy, radius, a0);
        // Leads from the inner edge back to the outer one, where the contour began.
        p.addCentredArc (start.x, start.y, half, half, 0.0f, a0 + pi, a0 + 2.0f * pi, false);
    }
    p.closeSubPath();
    g.fillPath (p);
}

void setVerticalGradient (juce::Graphics& g, juce::Colour top, float y0, juce::Colour bottom, float y1)
{
    // Also catches y1 above y0: the area is then painted in the bottom colour alone.
    if (y1 - y0 < 0.001f)
    {
        g.setColour (bottom);
        return;
    }
    auto& fill = scratchGradient();
    auto& gradient = *fill.gradient;
    // Set on each use, since the radial setter shares this gradient.
    gradient.isRadial = false;
    gradient.point1 = { 0.0f, y0 };
    gradient.point2 = { 0.0f, y1 };
    gradient.setColour (0, top);
    gradient.setColour (1, bottom);
    g.setFillType (fill);
}

void setRadialGradient (juce::Graphics& g, juce::Colour inner, juce::Point<float> centre, juce::Colour outer,
                        juce::Point<float> edge)
{
    // The distance from centre to edge is the gradient's radius; with almost none, everything lies
    // outside it and takes the outer colour.
    if (centre.getDistanceFrom (edge) < 0.001f)
    {
        g.setColour (outer);
        return;
    }
    auto& fill = scratchGradient();
    auto& gradient = *fill.gradient;
    gradient.isRadial = true;
    gradient.point1 = centre;
    gradient.point2 = edge;
    gradient.setColour (0, inner);
    gradient.setColour (1, outer);
    g.setFillType (fill);
}
} // namespace uistyle::paint
