/*
 * Draws the audio-driven picture inside a deck's jog wheel, clipped to its disc. For each drawing
 * the deck's spectrum is read, scaled and limited to 0 to 1, then passed to one of six styles
 * under a shared opacity, scale, rotation and offset. The look comes from per-deck atomic options,
 * loaded one by one, so a drawing made during a settings change may mix old and new values. The
 * jogview helpers supply band averages, colours and gradients.
 */
#include "ui/deck/JogAudioView.h"

#include "audio/Deck.h"
#include "settings/DeckDisplayOptions.h"
#include "ui/deck/CircularDeckDisplay.h"

#include <array>

namespace
{
// Floor for the opacity option: a setting of 0 still draws at 10 percent.
constexpr double minOpacity = 0.1;
constexpr float paletteHueShare = 0.16f;
constexpr std::uint32_t paletteColours[] = { 0xff1524ffu, 0xff6518c8u, 0xffd32684u, 0xffffc928u };

juce::Colour argb (const std::atomic<std::uint32_t>& v)
{
    return juce::Colour (v.load (std::memory_order_relaxed));
}
} // namespace

namespace jogview
{
// An index outside the table is clamped to its first or last entry, so a bad setting cannot read
// past the end.
int densityValue (int bandDensity)
{
    return densityTable[juce::jlimit (0, (int)std::size (densityTable) - 1, bandDensity)];
}

// Averages bands from first up to but not including end. Both are clamped so that at least one
// band remains: with end equal to first, end becomes first + 1 and the result is that single band,
// so the division is never by zero.
float averageBands (const float* bands, int first, int end)
{
    first = juce::jlimit (0, numBands - 1, first);
    end = juce::jlimit (first + 1, numBands, end);
    float sum = 0.0f;
    for (int i = first; i < end; ++i)
        sum += bands[i];
    return sum / (float)(end - first);
}

juce::Colour visualColour (const deckdispopts::JogVisualOptions& o, float position, juce::Colour deckColour,
                           juce::Colour styleColour)
{
    switch (o.colourMode.load (std::memory_order_relaxed))
    {
    case 1:
        // The hue share is a fraction of the full colour circle. Position 0 turns the deck colour
        // by -0.08, 0.5 leaves it unchanged and 1 turns it by +0.08.
        return deckColour.withRotatedHue ((position - 0.5f) * paletteHueShare);
    case 2:
        return argb (o.colourA).interpolatedWith (argb (o.colourB), position);
    default:
        return styleColour;
    }
}

// Three sections join the four colours. Position 0.5 gives p = 1.5, so section 1, halfway between
// the second and third colours. At position 1, p is 3 and the limit of 2 keeps section + 1 inside
// the array, with a fraction of 1 giving the last colour.
juce::Colour audioViewPalette (float position)
{
    const float p = juce::jlimit (0.0f, 1.0f, position) * 3.0f;
    const int section = std::min ((int)p, 2);
    return juce::Colour (paletteColours[section])
        .interpolatedWith (juce::Colour (paletteColours[section + 1]), p - (float)section);
}

juce::ColourGradient makeVisualGradient (int mode, juce::Rectangle<float> r, juce::Colour a, juce::Colour b)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    switch (mode)
    {
    case 0:
        return { a, x + w / 2, y, b, x + w / 2, y + h, false };
    case 1:
        return { a, x, y + h / 2, b, x + w, y + h / 2, false };
    case 2:
        return { a, x, y, b, x + w, y + h, false };
    default:
        // Radial: a sits at the centre and b is reached half a width out, which is the edge of a
        // disc. Any mode other than 0, 1 or 2 ends up here.
        return { a, x + w / 2, y + h / 2, b, x + w, y + h / 2, true };
    }
}
} // namespace jogview

//==============================================================================
void CircularDeckDisplay::drawAudioViewBackground (juce::Graphics& g, const Geometry& geo)
{
    drawAudioViewBackground (g, { geo.cx - geo.rc, geo.cy - geo.rc, 2 * geo.rc, 2 * geo.rc },
                             deckdispopts::jogVisualOptions (deckIndex));
}

void CircularDeckDisplay::drawAudioViewBackground (juce::Graphics& g, juce::Rectangle<float> disc,
                                                   const deckdispopts::JogVisualOptions& o)
{
    juce::Graphics::ScopedSaveState save (g);
    juce::Path clip;
    clip.addEllipse (disc);
    g.reduceClipRegion (clip);
    if (o.background.load (std::memory_order_relaxed) == 1)
        g.setGradientFill (jogview::makeVisualGradient (o.gradient.load (std::memory_order_relaxed), disc,
                                                        argb (o.backgroundA), argb (o.backgroundB)));
    else
        g.setColour (argb (o.backgroundA));
    g.fillEllipse (disc);
}

void CircularDeckDisplay::drawAudioView (juce::Graphics& g, const Geometry& geo)
{
    const auto& o = deckdispopts::jogVisualOptions (deckIndex);
    DeckSpectrumFrame frame;
    // Without a spectrum frame nothing is drawn over the background.
    if (!deck.getSpectrumTap().readBands (frame, (float)o.smoothing.load (std::memory_order_relaxed)))
        return;
    const float sensitivity = (float)o.sensitivity.load (std::memory_order_relaxed);
    std::array<float, numBands> bands;
    // Limited after scaling, so a band of 0.6 at sensitivity 2 gives 1.0 rather than 1.2 and the
    // styles can rely on the range.
    for (int i = 0; i < numBands; ++i)
        bands[(size_t)i] = juce::jlimit (0.0f, 1.0f, frame.bands[(size_t)i] * sensitivity);
    // Follows the deck's display position, not a clock, so it stands still when the position does.
    // Only style 3 uses it.
    const float rotation = (float)(deck.getDisplayPosition() * o.rotation.load (std::memory_order_relaxed));
    drawAudioView (g, o.audioView.load (std::memory_order_relaxed), { geo.cx, geo.cy }, geo.rc, bands.data(),
                   deckColour, rotation, o);
}

void CircularDeckDisplay::drawAudioView (juce::Graphics& g, int style, juce::Point<float> c, float rc,
                                         const float* bands, juce::Colour deckColour, float rotationAngle,
                                         const deckdispopts::JogVisualOptions& o)
{
    if (style < 1 || style > 6 || rc <= 0.0f)
        return;
    const auto square = juce::Rectangle<float> (c.x - rc, c.y - rc, 2 * rc, 2 * rc);

    juce::Graphics::ScopedSaveState save (g);
    juce::Path clip;
    clip.addEllipse (square);
    g.reduceClipRegion (clip);
    // This return must stay ahead of beginTransparencyLayer, which needs its matching
    // endTransparencyLayer.
    if (g.isClipEmpty())
        return;
    g.beginTransparencyLayer (
        (float)juce::jlimit (minOpacity, 1.0, o.opacity.load (std::memory_order_relaxed)));

    // Width and height are percentages, with 100 as natural size. Mirroring makes the factor
    // negative, which flips the picture about the disc's centre.
    const float sx = (float)(o.width.load (std::memory_order_relaxed) / 100.0) *
                     (o.mirrorHorizontal.load (std::memory_order_relaxed) ? -1.0f : 1.0f);
    const float sy = (float)(o.height.load (std::memory_order_relaxed) / 100.0) *
                     (o.mirrorVertical.load (std::memory_order_relaxed) ? -1.0f : 1.0f);
    const float angle = juce::degreesToRadians ((float)o.angleDegrees.load (std::memory_order_relaxed));
    // Added after the clip, so the picture moves while the disc's outline stays put. The offset
    // comes last and is therefore neither scaled nor rotated; it is a percentage of the radius, so
    // 50 with a radius of 200 shifts by 100.
    g.addTransform (
        juce::AffineTransform::scale (sx, sy, c.x, c.y)
            .rotated (angle, c.x, c.y)
            .translated ((float)o.horizontalPosition.load (std::memory_order_relaxed) * rc / 100.0f,
                         (float)o.verticalPosition.load (std::memory_order_relaxed) * rc / 100.0f));

    switch (style)
    {
    case 1:
        drawSpectrumBars (g, square, bands, deckColour, o);
        break;
    case 2:
        drawSpectrumCurve (g, square, bands, deckColour, o);
        break;
    case 3:
        drawRadialSpectrum (g, square, bands, deckColour, rotationAngle, o);
        break;
    case 4:
        drawLedBars (g, square, bands, deckColour, o);
        break;
    case 5:
        drawLuminanceBars (g, square, bands, deckColour, o);
        break;
    case 6:
        drawLayeredSpectrum (g, square, bands, deckColour, o);
        break;
    default:
        break;
    }
    g.endTransparencyLayer();
}
