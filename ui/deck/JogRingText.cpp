/*
 * Draws a text as a ring of single letters between the radii rc and R, turning with the clock. The
 * deck's options are read again on each call and no state is kept between calls. The angle follows
 * elapsed time, so the pace does not depend on how often the ring is painted.
 */
#include "ui/deck/CircularDeckDisplay.h"

#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "ui/deck/DeckDraw.h"

#include <cmath>

namespace
{
constexpr float outerShare = 0.98f; // radius 1 puts the letters at this share of R
constexpr float minRadius = 2.0f;
constexpr float heightShare = 0.22f;
constexpr float minFontHeight = 7.0f;
constexpr float cellFactor = 1.6f;
constexpr double radiansPerSecond = juce::MathConstants<double>::pi / 3.0; // one turn in 6 s
} // namespace

void CircularDeckDisplay::drawRingText (juce::Graphics& g, const Geometry& geo)
{
    drawRingText (g, { geo.cx, geo.cy }, geo.rc, geo.R);
}

void CircularDeckDisplay::drawRingText (juce::Graphics& g, juce::Point<float> centre, float rc, float R)
{
    const auto& o = settings::jogRingText (deckIndex);
    if (!o.enabled.load (std::memory_order_relaxed) || o.text.isEmpty())
        return;

    const int n = o.text.length(); // code points, spaces included
    // With rc 40 and R 100, a radius of 0.5 gives 40 + 58 * 0.5 = 69.
    const float h = rc + (outerShare * R - rc) *
                             (float)juce::jlimit (0.0, 1.0, o.radius.load (std::memory_order_relaxed));
    if (h <= minRadius)
        return;

    // The band between rc and R scales the letters: 60 pixels at size 1 give a height of 13.2.
    const float x = (R - rc) * heightShare * (float)o.size.load (std::memory_order_relaxed);
    const float height = x < minFontHeight ? minFontHeight : std::min (x, R * 0.5f);
    const juce::Font font = o.font.isNotEmpty() ? juce::Font (o.font, height, juce::Font::plain)
                                                : juce::Font (height, juce::Font::bold);

    const double t = deckdraw::hiResMillisecondClock() / 1000.0;
    double start = t * o.speed.load (std::memory_order_relaxed) * radiansPerSecond;
    if (o.reverse.load (std::memory_order_relaxed))
        start = -start;

    const float side = (float)juce::roundToInt (cellFactor * height);
    const juce::Rectangle<float> cell (-0.5f * side, -0.5f * side, side, side);
    g.setFont (font);
    g.setColour (juce::Colour (o.colour.load (std::memory_order_relaxed)));

    auto p = o.text.getCharPointer();
    for (int j = 0; j < n; ++j)
    {
        const juce::juce_wchar ch = p.getAndAdvance();
        // A skipped space still uses up its step j, which leaves the gap between words.
        if (ch == ' ')
            continue;
        const double angle = start + j * juce::MathConstants<double>::twoPi / n;
        juce::Graphics::ScopedSaveState save (g);
        // The order matters: up by h, turned clockwise, then moved to the centre. Angle 0 is the
        // top, and letter 3 of 12 stands a quarter turn further.
        g.addTransform (juce::AffineTransform::translation (0.0f, -h)
                            .rotated ((float)angle)
                            .translated (centre.x, centre.y));
        g.drawText (juce::String::charToString (ch), cell, juce::Justification::centred, false);
    }
}
