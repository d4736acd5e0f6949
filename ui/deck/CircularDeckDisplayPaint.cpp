/*
 * Paints the display in one of two looks. The normal one copies a cached image of the bezel, ring
 * and centre disc and lays the moving parts over it: ring effect, progress, cue markers, picture
 * or audio view, waveform strip and texts. The low-resource one draws a simpler face directly,
 * without the cache. Texts sit in rows cut from the top of one block, and the public text
 * functions cut the same rows as the drawing code, so row factors and their order have to change
 * together.
 */
#include "ui/deck/CircularDeckDisplay.h"

#include "audio/Deck.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckDraw.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
// Radians taken off both sides of a segment. A slot is 2 pi / 64, about 0.098, so about 0.076 of
// it is filled.
constexpr float segmentGap = 0.011f;
constexpr int tickCount = 48;
constexpr int renderStyleHardware = 3;
constexpr int renderStyleLcd = 4;
// Below this share of the track there is no progress arc or playhead; in a 300 s track it is the
// first 0.3 s.
constexpr double progressEpsilon = 0.001;
constexpr double lowResourceProgressEpsilon = 0.0005;

juce::Colour tc (const theme::ColourToken& token)
{
    return theme::colour (token);
}

int renderStyle()
{
    return settings::renderStyle.load (std::memory_order_relaxed);
}

bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

// Runs the hue once round the colour wheel over the ring, for e from 0 to 1. It falls from 0.15 to
// 0 at e = 0.27, goes on from just under 1, which is the same red, and ends at 0.15 again, so the
// colours meet at the top without a jump.
float segmentHue (float e)
{
    return e < 0.27f ? std::fmod (1.15f - e / 1.8f, 1.0f)
                     : std::fmod (1.0f - (e - 0.27f) * 0.85f / 0.73f, 1.0f);
}

juce::Colour rimColour()
{
    const auto accent = tc (theme::accentPrimary);
    return renderStyle() == renderStyleLcd ? accent.withMultipliedAlpha (0.7f)
                                           : tc (theme::discRim).withAlpha (0.85f);
}

// The table keeps pointers to the tokens and not colours, so a theme change shows at the next
// call. The slot has to be 0 to 7.
juce::Colour hotCueTheme (int slot)
{
    static const theme::ColourToken* tokens[] = { &theme::hotcue1, &theme::hotcue2, &theme::hotcue3,
                                                  &theme::hotcue4, &theme::hotcue5, &theme::hotcue6,
                                                  &theme::hotcue7, &theme::hotcue8 };
    return tc (*tokens[slot]);
}

bool visible (const deckdispopts::Elem& e)
{
    return e.visible.load (std::memory_order_relaxed);
}

double sizeOf (const deckdispopts::Elem& e)
{
    return e.size.load (std::memory_order_relaxed);
}

constexpr int maxFitSteps = 6;
// Shrinks a little more than the plain ratio, as text width does not follow the font height
// exactly.
constexpr float fitMargin = 0.97f;

juce::Font boldFont (float height)
{
    return juce::Font (std::max (1.0f, height), juce::Font::bold);
}

// Cuts rows off the top of a text block.
struct Rows
{
    juce::Rectangle<int> block;
    float rc;
    // Takes the next row off the block: factor times rc, at least the minimum, but no more than
    // what is left. A used-up block gives rows of height 0. With rc 60, a factor of 0.58 gives 34
    // pixels.
    juce::Rectangle<int> next (float factor, float minimum)
    {
        const int h = std::min (block.getHeight(), (int)std::max (factor * rc, minimum));
        return block.removeFromTop (h);
    }
};

// The text block in the centre disc, cut into rows from the top.
Rows textRows (const CircularDeckDisplay::Geometry& geo, bool compact)
{
    // The full layout needs 1.49 rc for its five rows out of 1.55, the compact one 0.82 out of
    // 0.95. The minimum heights can use that up: at rc 44 the first four rows take 63 of 68 pixels
    // and the last gets 5.
    const float rc = geo.rc;
    const int width = compact ? (int)(1.7f * rc) : (int)(1.58f * rc);
    const int height = compact ? (int)(0.95f * rc) : (int)(1.55f * rc);
    const int top = (int)geo.cy - height / 2 - (compact ? (int)(0.12f * rc) : (int)(0.06f * rc));
    return { { (int)geo.cx - width / 2, top, width, height }, rc };
}
} // namespace

juce::Rectangle<float> CircularDeckDisplay::stripBounds (float cx, float cy, float rc)
{
    // The strip has to stay inside the round disc, so its width comes from the chord at its lower
    // edge, the narrower one, less 6 percent. With rc 100 the strip is 16 high, its lower edge
    // lies 78 below the centre, and the width is 0.94 * 2 * 62.6, about 118.
    const float q = std::max (0.16f * rc, 5.0f);
    const float y = cy + 0.62f * rc;
    const float lower = q + 0.62f * rc;
    // For an rc below about 13 the lower edge falls outside the circle; the limit at 0 then gives
    // an empty width instead of the root of a negative number.
    const float s = 0.94f * 2.0f * std::sqrt (std::max (rc * rc - lower * lower, 0.0f));
    return { cx - s * 0.5f, y, s, q };
}

void CircularDeckDisplay::paint (juce::Graphics& g)
{
    const auto geo = geometryFor ((float)getWidth(), (float)getHeight());
    // Too small to hold a ring, so neither look is drawn.
    if (geo.R <= 1.0f)
        return;
    if (lowResource())
        paintLowResource (g, geo);
    else
        paintNormal (g, geo);
}

// Layers go from back to front, and their order matters: the playhead lies over the cue markers,
// and the texts over the picture and the strip.
void CircularDeckDisplay::paintNormal (juce::Graphics& g, const Geometry& geo)
{
    const auto state = deck.getState();
    const bool loaded = isLoaded();
    const bool playing = state == Deck::State::Playing;
    const double f = progress (loaded);
    const double phase = deck.published.beatPhase.load (std::memory_order_relaxed);
    // Fades over a beat while playing: 1 on the beat, 0.125 halfway and 0 at its end. A negative
    // phase gives no pulse.
    const float pulse = playing && phase >= 0.0 ? (float)std::pow (1.0 - phase, 3.0) : 0.0f;
    const int lit = loaded ? litSegments (f) : 0;
    const bool fx = settings::jogFx (deckIndex).enabled.load (std::memory_order_relaxed);

    // The ring is expensive to draw, so it is kept until one of these values differs. Progress
    // enters as the lit count and not as the position, which means at most 64 changes from it in
    // one play through.
    if (!baseImage.isValid() || baseWidth != getWidth() || baseHeight != getHeight() || baseLit != lit ||
        basePlaying != playing || baseLoaded != loaded || baseFx != fx)
        renderBaseImage (lit, playing, loaded);
    g.drawImageAt (baseImage, 0, 0);

    if (loaded && fx)
        drawJogFx (g, geo);

    // Angles start at the top and run clockwise, so a progress of 0.25 ends at three o'clock.
    const float end = (float)f * twoPi;
    if (f > progressEpsilon)
    {
        juce::Path arc;
        // 0.835 R is the middle between inner and outer, and the 0.24 R stroke is their distance,
        // so the arc covers the full width of the ring. Butt ends keep it from reaching past the
        // playhead.
        arc.addCentredArc (geo.cx, geo.cy, 0.835f * geo.R, 0.835f * geo.R, 0.0f, 0.0f, end, true);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.strokePath (arc, juce::PathStrokeType (0.24f * geo.R, juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));
        juce::Path rim;
        const float r = geo.outer + 1.0f;
        rim.addCentredArc (geo.cx, geo.cy, r, r, 0.0f, 0.0f, end, true);
        // The rim's opacity goes from 0.06 between beats to 0.26 on the beat.
        g.setColour (juce::Colours::white.withAlpha (0.06f + 0.2f * pulse));
        g.strokePath (rim, juce::PathStrokeType (3.0f));
    }

    // A fixed mark at the top, where the track begins and ends.
    drawRingMarker (g, geo, 0.0f, juce::Colours::white.withAlpha ((juce::uint8)191), 2.0f, 0.0f);

    const auto& options = deckdispopts::jogOptions (deckIndex);
    if (loaded)
    {
        const double duration = deck.published.duration.load (std::memory_order_relaxed);
        // drawCueBadge divides by the duration, so cues wait for one above 0.
        if (duration > 0.0 && options.showCuePoints.load (std::memory_order_relaxed))
        {
            // An unset main cue is published as 0.
            const double mainCue = deck.published.mainCue.load (std::memory_order_relaxed);
            if (mainCue > 0.0)
            {
                const auto c = deckdraw::elementColour (
                    deck.published.mainCueColour.load (std::memory_order_relaxed), tc (theme::accentWarning));
                drawCueBadge (g, geo, mainCue, c, "C", true);
            }
            for (int i = 0; i < Deck::numHotCues; ++i)
            {
                const double at = deck.published.hotCues[(size_t)i].load (std::memory_order_relaxed);
                // Unlike the main cue, an unset hot cue is negative, so one at position 0 is
                // drawn.
                if (at < 0.0)
                    continue;
                const auto c = deckdraw::elementColour (
                    deck.published.hotCueColours[(size_t)i].load (std::memory_order_relaxed),
                    hotCueTheme (i));
                drawCueBadge (g, geo, at, c, juce::String (i + 1), false);
            }
        }
        // Drawn after the badges, so a cue at the same place does not hide it. The line grows from
        // 2.6 to 4.2 on the beat.
        if (f > progressEpsilon)
            drawRingMarker (g, geo, end, juce::Colours::white, 2.6f + 1.6f * pulse, 0.3f + 0.4f * pulse);
    }

    const auto& visual = deckdispopts::jogVisualOptions (deckIndex);
    // The option to hide the cover counts only while an audio view is on. Without one the picture
    // is drawn; with one it lies under the view or gives way to the view's own background.
    const bool audioView = loaded && visual.audioView.load (std::memory_order_relaxed) != 0;
    const bool showCover = audioView ? visual.showCover.load (std::memory_order_relaxed) : true;
    if (audioView && !showCover)
        drawAudioViewBackground (g, geo);
    if (showCover)
        drawPicture (g, geo, loaded);
    if (audioView)
        drawAudioView (g, geo);
    drawWaveformStrip (g, geo, loaded, f);

    // Texts get a dark outline when something other than the plain disc lies behind them.
    // Background frames count even with no track loaded, a cover only with one.
    const bool outline =
        (showCover && (!frames.empty() || (cover.isValid() && loaded))) || (audioView && !showCover);
    drawTexts (g, geo, pulse, outline);
    drawRingText (g, geo);
}

// Draws the parts that stay the same between changes into baseImage and then records the values it
// was drawn for, which paintNormal compares before it uses the image again.
void CircularDeckDisplay::renderBaseImage (int lit, bool playing, bool loaded)
{
    const int w = getWidth(), h = getHeight();
    const auto geo = geometryFor ((float)w, (float)h);
    const bool fx = settings::jogFx (deckIndex).enabled.load (std::memory_order_relaxed);
    const int style = renderStyle();
    const auto bezel = tc (theme::ringBezelDark);

    baseImage = juce::Image (juce::Image::ARGB, std::max (1, w), std::max (1, h), true);
    juce::Graphics g (baseImage);
    const auto disc = [&] (float r) { return juce::Rectangle<float> (geo.cx - r, geo.cy - r, 2 * r, 2 * r); };

    if (style == 0 || style == 1 || style == renderStyleHardware)
        g.setGradientFill (juce::ColourGradient (bezel.brighter (style == renderStyleHardware ? 0.5f : 0.35f),
                                                 geo.cx, geo.cy - geo.R, bezel.darker (0.35f), geo.cx,
                                                 geo.cy + geo.R, false));
    else
        g.setColour (bezel);
    g.fillEllipse (disc (geo.R));
    if (style == renderStyleLcd)
    {
        const auto accent = tc (theme::accentPrimary);
        g.setColour (accent.withAlpha (accent.getFloatAlpha() * 0.5f));
        g.drawEllipse (disc (geo.R).reduced (0.8f), 1.2f);
    }

    // With the ring effect on, a plain dark band takes the place of the segments, as drawJogFx
    // paints over this area on a loaded deck.
    if (fx)
    {
        juce::Path band;
        band.addEllipse (disc (geo.outer));
        band.addEllipse (disc (geo.inner));
        // Even-odd filling turns the inner circle into a hole; with non-zero winding, two circles
        // drawn the same way round would fill as one disc.
        band.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour::fromFloatRGBA (bezel.getFloatRed() * 0.8f, bezel.getFloatGreen() * 0.8f,
                                                  bezel.getFloatBlue() * 0.8f, bezel.getFloatAlpha()));
        g.fillPath (band);
    }
    else
    {
        for (int k = 0; k < segmentCount; ++k)
        {
            const float a0 = (float)k * twoPi / segmentCount + segmentGap;
            const float a1 = (float)(k + 1) * twoPi / segmentCount - segmentGap;
            const float e = ((float)k + 0.5f) / segmentCount;
            const bool on = loaded && k < lit;
            const float sat = on ? 0.95f : 0.55f;
            // Segments are brighter while the deck plays, the unlit ones too, so play shows in the
            // whole ring.
            const float bri = on ? (playing ? 0.92f : 0.66f) : (playing ? 0.30f : 0.22f);
            juce::Path seg;
            // The last argument is the inner radius as a share of the outer, here 0.715 / 0.955,
            // about 0.75.
            seg.addPieSegment (disc (geo.outer), a0, a1, geo.inner / geo.outer);
            g.setColour (juce::Colour (segmentHue (e), sat, bri, 1.0f));
            g.fillPath (seg);
        }
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)89));
    // The 3 pixel line is centred 1.5 outside the inner radius, so it lies wholly on the ring and
    // the fill below does not cover it.
    g.drawEllipse (disc (geo.inner + 1.5f), 3.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)13));
    g.drawEllipse (disc (geo.outer), 1.2f);

    g.setColour (bezel);
    g.fillEllipse (disc (geo.inner));

    // Ticks stand in the gap between the centre disc and the ring. Every fourth one is longer and
    // brighter, which makes 12 of 48, one each 30 degrees.
    const float tickSpan = geo.inner - geo.rc;
    for (int k = 0; k < tickCount; ++k)
    {
        const float a = (float)k / tickCount * twoPi;
        const bool major = k % 4 == 0;
        const auto from = geo.at (a, geo.rc + (major ? 0.2f : 0.45f) * tickSpan);
        const auto to = geo.at (a, geo.inner - 1.5f);
        g.setColour (tc (theme::ringTick).brighter (major ? 0.6f : 0.25f));
        g.drawLine ({ from, to }, major ? 1.4f : 1.0f);
    }

    // A radial gradient centred above the middle: the radius of 1.35 rc reaches exactly to the
    // bottom of the disc, which makes it look lit from above.
    g.setGradientFill (juce::ColourGradient (tc (theme::discCentre), geo.cx, geo.cy - 0.35f * geo.rc,
                                             tc (theme::discEdge), geo.cx, geo.cy + geo.rc, true));
    g.fillEllipse (disc (geo.rc));
    g.setColour (rimColour());
    g.drawEllipse (disc (geo.rc), 1.2f);

    baseWidth = w;
    baseHeight = h;
    baseLit = lit;
    basePlaying = playing;
    baseLoaded = loaded;
    baseFx = fx;
    ++baseImageBuilds;
}

// Draws a line across the ring in up to three passes, widest first. The dark pass sets it off from
// bright segments, and the glow is half a pixel narrower in total, so a thin dark edge remains.
void CircularDeckDisplay::drawRingMarker (juce::Graphics& g, const Geometry& geo, float angle,
                                          juce::Colour colour, float width, float glowAlpha) const
{
    const juce::Line<float> line (geo.at (angle, geo.inner), geo.at (angle, geo.outer));
    g.setColour (tc (theme::ringBezelDark));
    g.drawLine (line, width + 3.5f);
    if (glowAlpha > 0.0f)
    {
        g.setColour (colour.withAlpha (glowAlpha));
        g.drawLine (line, width + 3.0f);
    }
    g.setColour (colour);
    g.drawLine (line, width);
}

void CircularDeckDisplay::drawCueBadge (juce::Graphics& g, const Geometry& geo, double position,
                                        juce::Colour colour, const juce::String& text, bool main) const
{
    const double duration = deck.published.duration.load (std::memory_order_relaxed);
    // A cue outside the track has no place on the ring and is left out, rather than moved to an
    // end by the limit below.
    if (position < 0.0 || position > duration)
        return;
    // A cue at 30 s in a track of 120 s gives pi / 2, at three o'clock.
    const float angle = (float)juce::jlimit (0.0, 1.0, position / duration) * twoPi;
    const auto opaque = colour.withAlpha (1.0f);
    drawRingMarker (g, geo, angle, opaque, main ? 3.0f : 2.5f, main ? 0.28f : 0.22f);

    // The badge height follows the shorter side within limits: 200 pixels give 11.6, while 400
    // would give 23.2 and are held at 18.
    const float B = juce::jlimit (11.0f, 18.0f, 0.058f * (float)std::min (getWidth(), getHeight()));
    // Midway between the centre disc and the ring, so the badge covers neither the texts nor the
    // progress.
    const auto centre = geo.at (angle, (geo.rc + geo.inner) * 0.5f);
    const auto box = juce::Rectangle<float> (1.34f * B, B).withCentre (centre);
    const float corner = 0.27f * B;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)158));
    g.fillRoundedRectangle (box.translated (0.8f, 1.0f), corner);
    g.setGradientFill (juce::ColourGradient (opaque.brighter (0.3f), box.getX(), box.getY(),
                                             opaque.darker (0.22f), box.getX(), box.getBottom(), false));
    g.fillRoundedRectangle (box, corner);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)199));
    g.drawRoundedRectangle (box.reduced (0.45f), corner, 1.0f);
    // The cue colour can be light or dark, so the letter takes a colour that stands out from it.
    g.setColour (opaque.contrasting (0.92f));
    g.setFont (boldFont (0.64f * B));
    g.drawText (text, box, juce::Justification::centred, false);
}

// Draws in the font already set on g. The outline is the text in black at the eight neighbouring
// pixels, nine draws in all, so it is asked for only over a picture or audio view. minScale
// matters only when fitted is true.
void CircularDeckDisplay::drawOutlinedText (juce::Graphics& g, const juce::String& text,
                                            juce::Rectangle<int> area, juce::Colour colour, bool outline,
                                            bool fitted, float minScale) const
{
    auto draw = [&] (juce::Rectangle<int> r)
    {
        if (fitted)
            g.drawFittedText (text, r, juce::Justification::centred, 1, minScale);
        else
            g.drawText (text, r, juce::Justification::centred, false);
    };
    if (outline)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0xcc));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0)
                    draw (area.translated (dx, dy));
    }
    g.setColour (colour);
    draw (area);
}

CircularDeckDisplay::TextBox CircularDeckDisplay::tempoText (juce::Rectangle<int> row, float pulse) const
{
    const auto& o = deckdispopts::jogOptions (deckIndex);
    const float rc = geometryFor ((float)getWidth(), (float)getHeight()).rc;
    const double bpm = deck.published.effectiveBpm.load (std::memory_order_relaxed);
    TextBox t{ bpm > 0.0 ? juce::String (bpm, 2) : juce::String ("--"), {}, row };
    // The size is rounded before the pulse is applied, so that the beat changes it smoothly and
    // not in whole pixels.
    float height = deckdraw::pulseScale (pulse, o) *
                   std::max (std::round ((float)sizeOf (o.bpm) * std::max (0.54f * rc, 15.0f)), 1.0f);
    // The whole tempo at a smaller size rather than a cut one: shrink until it fits the row.
    t.font = boldFont (height);
    for (int i = 0; i < maxFitSteps && t.font.getStringWidthFloat (t.text) > (float)row.getWidth(); ++i)
    {
        // Scales by the ratio of row to text, but at most to half in a step. A text 120 wide in a
        // row of 94 gets 0.78 * 0.97 and is about 91 wide, so one step is usually enough.
        height *= std::max (0.5f, (float)row.getWidth() / t.font.getStringWidthFloat (t.text)) * fitMargin;
        t.font = boldFont (height);
    }
    return t;
}

// Gives the fonts and boxes of key and time for one row. In the full layout, or without a key to
// show, the time has the whole row and the key's box stays empty; the full layout places the key
// in the row above.
std::pair<CircularDeckDisplay::TextBox, CircularDeckDisplay::TextBox>
CircularDeckDisplay::keyAndTimeTexts (juce::Rectangle<int> row, bool compact) const
{
    const auto& o = deckdispopts::jogOptions (deckIndex);
    const float rc = geometryFor ((float)getWidth(), (float)getHeight()).rc;
    const double duration = deck.published.duration.load (std::memory_order_relaxed);
    const double position = deck.published.position.load (std::memory_order_relaxed);
    // Counts down: the time left, held at 0 when the position has passed the duration.
    TextBox time{ isLoaded() ? "-" + deckdraw::formatMinutesSeconds (std::max (duration - position, 0.0))
                             : juce::String ("--:--"),
                  boldFont (deckdraw::elementFontHeight (std::max (0.205f * rc, 11.0f), sizeOf (o.time))),
                  row };
    TextBox key{ deck.getKeyText(),
                 boldFont (std::round ((float)sizeOf (o.key) * std::max (0.215f * rc, 11.0f))),
                 {} };
    if (!compact || key.text.isEmpty() || !visible (o.key))
        return { key, time };

    // Side by side in one row: key, a gap, time, centred, and smaller together where the row is
    // too narrow, so that neither runs into the other or out over the ring.
    constexpr float keyTimeGap = 5.0f;
    const float k = key.font.getStringWidthFloat (key.text);
    const float t = time.font.getStringWidthFloat (time.text);
    // The gap keeps its size and only the texts shrink. Key 30, time 50 and a row of 65 give 60 /
    // 80 = 0.75, and with the margin the texts are about 22 and 37 wide. The lower limit of 1
    // avoids a division by 0.
    const float scale = std::min (1.0f, ((float)row.getWidth() - keyTimeGap) / std::max (1.0f, k + t));
    if (scale < 1.0f)
    {
        key.font = boldFont (key.font.getHeight() * scale * fitMargin);
        time.font = boldFont (time.font.getHeight() * scale * fitMargin);
    }
    // Rounded up, so that a box is not narrower than its text and cuts nothing off.
    const int kw = (int)std::ceil (key.font.getStringWidthFloat (key.text));
    const int tw = (int)std::ceil (time.font.getStringWidthFloat (time.text));
    const int x = row.getCentreX() - (kw + (int)keyTimeGap + tw) / 2;
    key.box = { x, row.getY(), kw, row.getHeight() };
    time.box = { x + kw + (int)keyTimeGap, row.getY(), tw, row.getHeight() };
    return { key, time };
}

// Repeats the row cuts of drawTexts without drawing. A row whose text is not wanted is still cut,
// as the later rows start below it.
std::pair<CircularDeckDisplay::TextBox, CircularDeckDisplay::TextBox>
CircularDeckDisplay::keyAndTimeTexts() const
{
    const auto geo = geometryFor ((float)getWidth(), (float)getHeight());
    const bool compact = geo.rc < compactCentreRadius;
    auto rows = textRows (geo, compact);
    if (!compact)
        rows.next (0.23f, 12.0f);
    rows.next (0.58f, 17.0f);
    if (!compact)
    {
        // Cut in a statement of its own before the time row, because the order of the cuts decides
        // which row is which.
        const auto keyRow = rows.next (0.25f, 13.0f);
        auto texts = keyAndTimeTexts (rows.next (0.24f, 13.0f), compact);
        const int k = (int)std::ceil (texts.first.font.getStringWidthFloat (texts.first.text));
        // The chip is not returned, but its width is needed: key and chip are centred as a pair,
        // so it decides where the key starts.
        const auto chip = juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) +
                          juce::String ((int)std::round (
                              deck.controls.pitchRangePercent.load (std::memory_order_relaxed))) +
                          "%";
        const auto& o = deckdispopts::jogOptions (deckIndex);
        const int c = boldFont (std::round ((float)sizeOf (o.chip) * std::max (0.13f * geo.rc, 7.0f)))
                          .getStringWidth (chip) +
                      8;
        // With a key 24 wide and a chip of 30, the pair takes 59 with its gap of 5, so the key
        // starts 29 left of the centre.
        texts.first.box = { keyRow.getCentreX() - (k + 5 + c) / 2, keyRow.getY(), k, keyRow.getHeight() };
        return texts;
    }
    return keyAndTimeTexts (rows.next (0.24f, 13.0f), compact);
}

CircularDeckDisplay::TextBox CircularDeckDisplay::tempoText() const
{
    const auto geo = geometryFor ((float)getWidth(), (float)getHeight());
    const bool compact = geo.rc < compactCentreRadius;
    auto rows = textRows (geo, compact);
    if (!compact)
        rows.next (0.23f, 12.0f);
    // A pulse of 0 gives the size between beats, so the result does not depend on the moment of
    // the call.
    return tempoText (rows.next (0.58f, 17.0f), 0.0f);
}

// Rows are cut even when their text is hidden, so switching one text off leaves a gap and does not
// move the others. The compact layout has just the tempo row and one row shared by key and time.
void CircularDeckDisplay::drawTexts (juce::Graphics& g, const Geometry& geo, float pulse, bool outline)
{
    const auto& o = deckdispopts::jogOptions (deckIndex);
    const float rc = geo.rc;
    const bool loaded = isLoaded();
    const bool compact = rc < compactCentreRadius;
    auto rows = textRows (geo, compact);

    if (!compact)
    {
        const auto row = rows.next (0.23f, 12.0f);
        if (visible (o.letter))
        {
            g.setFont (
                boldFont (deckdraw::elementFontHeight (std::max (0.215f * rc, 11.0f), sizeOf (o.letter))));
            drawOutlinedText (g, label, row, deckdraw::elementColour (o.letter, deckColour), outline, false,
                              1.0f);
        }
    }

    {
        const auto row = rows.next (0.58f, 17.0f);
        if (visible (o.bpm))
        {
            const auto tempo = tempoText (row, pulse);
            g.setFont (tempo.font);
            // On the beat the colour moves towards the deck's own, by the amount the options give
            // for this pulse.
            const auto colour = deckdraw::elementColour (o.bpm, tc (theme::textPrimary))
                                    .interpolatedWith (deckColour, deckdraw::pulseColourAmount (pulse, o));
            drawOutlinedText (g, tempo.text, tempo.box, colour, outline, false, 1.0f);
        }
    }

    const auto& key = deck.getKeyText();
    const auto keyFont = boldFont (std::round ((float)sizeOf (o.key) * std::max (0.215f * rc, 11.0f)));
    const auto keyColour = deckdraw::elementColour (o.key, deckColour.brighter (0.1f));
    if (!compact)
    {
        const auto row = rows.next (0.25f, 13.0f);
        const bool showKey = key.isNotEmpty() && visible (o.key);
        const bool showChip = loaded && visible (o.chip);
        const auto chipFont = boldFont (std::round ((float)sizeOf (o.chip) * std::max (0.13f * rc, 7.0f)));
        const auto chipText = juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) +
                              juce::String ((int)std::round (
                                  deck.controls.pitchRangePercent.load (std::memory_order_relaxed))) +
                              "%";
        const int k = showKey ? keyFont.getStringWidth (key) : 0;
        const int c = chipFont.getStringWidth (chipText) + 8;
        const int centre = row.getCentreX();
        // With a key, room for the chip is kept even when the chip is hidden, so the key does not
        // jump when a track is loaded. Without a key the chip is centred alone.
        int x = showKey ? centre - (k + 5 + c) / 2 : centre - c / 2;
        if (showKey)
        {
            g.setFont (keyFont);
            drawOutlinedText (g, key, { x, row.getY(), k, row.getHeight() }, keyColour, outline, false, 1.0f);
            x += k + 5;
        }
        if (showChip)
        {
            const float boxH = std::max (0.15f * rc, 10.0f);
            const juce::Rectangle<float> box ((float)x, (float)row.getCentreY() - boxH * 0.5f, (float)c,
                                              boxH);
            if (outline)
            {
                g.setColour (juce::Colours::black.withAlpha (0.45f));
                g.fillRoundedRectangle (box, 3.0f);
            }
            g.setColour (tc (theme::borderSubtle).brighter (0.25f));
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
            g.setFont (chipFont);
            drawOutlinedText (g, chipText, box.toNearestInt(),
                              deckdraw::elementColour (o.chip, tc (theme::textPrimary).withAlpha (0.85f)),
                              outline, false, 1.0f);
        }
    }

    {
        const auto row = rows.next (0.24f, 13.0f);
        const double duration = deck.published.duration.load (std::memory_order_relaxed);
        const double position = deck.published.position.load (std::memory_order_relaxed);
        if (visible (o.time))
        {
            auto colour = deckdraw::elementColour (o.time, tc (theme::textPrimary).withAlpha (0.92f));
            // Warns only during play, once the time left is no more than the set seconds: with 30
            // set, a track of 240 s starts to warn at 210.
            const bool warn =
                deck.getState() == Deck::State::Playing && duration > 0.0 &&
                settings::deckWarnSeconds.load (std::memory_order_relaxed) >= duration - position;
            if (warn)
                colour = deckdraw::blinkOn (deckdraw::millisecondClock(), warnBlinkHalfPeriodMs)
                             ? juce::Colours::white
                             : deckdraw::elementColour (o.warnColour.load (std::memory_order_relaxed),
                                                        tc (theme::accentDanger));
            // Key and time boxes come from the same calculation, so in the compact layout they fit
            // together though they are drawn apart.
            const auto time = keyAndTimeTexts (row, compact).second;
            g.setFont (time.font);
            drawOutlinedText (g, time.text, time.box, colour, outline, false, 1.0f);
        }
        if (compact && key.isNotEmpty() && visible (o.key))
        {
            const auto keyBox = keyAndTimeTexts (row, compact).first;
            g.setFont (keyBox.font);
            drawOutlinedText (g, keyBox.text, keyBox.box, keyColour, outline, false, 1.0f);
        }
    }

    if (!compact)
    {
        const auto row = rows.next (0.19f, 12.0f);
        if (visible (o.total))
        {
            g.setFont (juce::Font (
                std::max (1.0f, std::round ((float)sizeOf (o.total) * std::max (0.175f * rc, 10.0f)))));
            const double duration = deck.published.duration.load (std::memory_order_relaxed);
            drawOutlinedText (g, loaded ? deckdraw::formatMinutesSeconds (duration) : juce::String ("--:--"),
                              row, deckdraw::elementColour (o.total, tc (theme::textSecondary)), outline,
                              false, 1.0f);
        }
    }
}

// Leaves out the cue badges, animated frames, waveform, pulse and ring effects. From the jog
// options it takes only colours; visibility and sizes are not looked at.
void CircularDeckDisplay::paintLowResource (juce::Graphics& g, const Geometry& geo)
{
    const auto& o = deckdispopts::jogOptions (deckIndex);
    const bool loaded = isLoaded();
    const bool playing = deck.getState() == Deck::State::Playing;
    const double f = progress (loaded);
    const float R = geo.R;
    const auto disc = [&] (float r) { return juce::Rectangle<float> (geo.cx - r, geo.cy - r, 2 * r, 2 * r); };

    g.setColour (tc (theme::ringBezelDark).interpolatedWith (tc (theme::insetBox), 0.35f));
    g.fillEllipse (disc (R));
    g.setColour (tc (theme::borderSubtle).darker (0.58f));
    g.drawEllipse (disc (R).reduced (1.0f), 2.5f);

    // The progress ring lies at least 4 pixels inside the edge, so that its stroke and the end dot
    // stay within the face on small sizes.
    const float ringR = R - std::max (0.035f * R, 4.0f);
    const float s = juce::jlimit (3.0f, 6.0f, 0.035f * R);
    g.setColour (tc (theme::borderSubtle).brighter (0.14f).withAlpha (0.92f));
    g.drawEllipse (disc (ringR), s);
    if (loaded && f > lowResourceProgressEpsilon)
    {
        const float end = (float)f * twoPi;
        const auto colour = deckColour.brighter (playing ? 0.18f : 0.04f);
        juce::Path arc;
        arc.addCentredArc (geo.cx, geo.cy, ringR, ringR, 0.0f, 0.0f, end, true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (s));
        g.fillEllipse (juce::Rectangle<float> (s + 2.0f, s + 2.0f).withCentre (geo.at (end, ringR)));
    }

    const float rl = 0.48f * R;
    g.setColour (tc (theme::coverPlaceholder));
    g.fillEllipse (disc (rl));
    const bool hasCover = loaded && cover.isValid();
    if (hasCover)
    {
        // The round clip holds for the cover only: the saved state brings the old clip back at the
        // end of the block.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addEllipse (disc (rl));
        g.reduceClipRegion (clip);
        if (!g.isClipEmpty())
        {
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            // Fills the square around the disc and crops what sticks out, so a cover that is not
            // square leaves no empty edges.
            g.drawImage (cover, disc (rl),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        }
    }
    g.setColour (tc (theme::borderSubtle).darker (0.62f));
    g.drawEllipse (disc (rl), 2.0f);
    g.setColour (tc (theme::borderSubtle).withAlpha (0.75f));
    g.drawEllipse (disc (rl).reduced (2.0f), 1.0f);

    // A veil that keeps the texts readable, stronger over a cover. It stops at least 3 pixels
    // short of the edge, so a rim of the cover stays clear.
    g.setColour (tc (theme::backgroundPrimary).withAlpha (hasCover ? 0.72f : 0.48f));
    g.fillEllipse (disc (rl).reduced (std::max (0.08f * rl, 3.0f)));

    const bool small = rl < 43.0f;
    // Makes a text row from a top and a height in units of rl, measured from the centre: -0.64 and
    // 0.48 reach from 0.64 rl above it to 0.16 rl above it.
    const auto row = [&] (float top, float height)
    {
        return juce::Rectangle<float> (geo.cx - 0.86f * rl, geo.cy + top * rl, 1.72f * rl, height * rl)
            .toNearestInt();
    };
    const double bpm = deck.published.effectiveBpm.load (std::memory_order_relaxed);
    g.setFont (boldFont (juce::jlimit (17.0f, 30.0f, (small ? 0.46f : 0.5f) * rl)));
    g.setColour (deckdraw::elementColour (o.bpm, tc (theme::textPrimary)));
    g.drawText (bpm > 0.0 ? juce::String (bpm, 2) : juce::String ("--"), row (-0.64f, 0.48f),
                juce::Justification::centred, false);

    // A ratio of 1.025 shows as +2.5%. The plus is added by hand, as the number brings only its
    // own minus.
    const double tempo = (deck.published.effectiveTempoRatio.load (std::memory_order_relaxed) - 1.0) * 100.0;
    const auto chip =
        (tempo >= 0.0 ? "+" : "") + juce::String (tempo, 1) + "%   " +
        juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) +
        juce::String ((int)std::round (deck.controls.pitchRangePercent.load (std::memory_order_relaxed))) +
        "%";
    g.setFont (boldFont (juce::jlimit (9.0f, 13.0f, (small ? 0.22f : 0.24f) * rl)));
    g.setColour (deckdraw::elementColour (o.chip, tc (theme::textPrimary).withAlpha (0.9f)));
    g.drawText (chip, row (-0.17f, 0.27f), juce::Justification::centred, false);

    const double position = deck.published.position.load (std::memory_order_relaxed);
    const double duration = deck.published.duration.load (std::memory_order_relaxed);
    g.setFont (boldFont (juce::jlimit (11.0f, 16.0f, (small ? 0.27f : 0.29f) * rl)));
    g.setColour (deckdraw::elementColour (o.time, tc (theme::textPrimary).withAlpha (0.95f)));
    // This look shows the time played, with tenths, where the normal one shows the time left.
    g.drawText (loaded ? deckdraw::formatTimeTenths (position) : juce::String ("--:--.-"), row (0.08f, 0.34f),
                juce::Justification::centred, false);

    g.setFont (juce::Font (juce::jlimit (9.0f, 13.0f, 0.22f * rl)));
    g.setColour (deckdraw::elementColour (o.total, tc (theme::textSecondary)));
    g.drawText (loaded ? deckdraw::formatTimeTenths (duration) : juce::String ("--:--.-"), row (0.4f, 0.28f),
                juce::Justification::centred, false);

    if (loaded)
    {
        // Half a turn per second matches secondsPerTurn, so the needle keeps pace with a drag; the
        // two have to change together. At 3 s it has made 1.5 turns, and the fraction 0.5 points
        // straight down.
        const double turns = std::max (deck.getDisplayPosition(), 0.0) * 0.5;
        const float angle = (float)(turns - std::floor (turns)) * twoPi;
        const juce::Line<float> line (geo.at (angle, 0.49f * R), geo.at (angle, 0.82f * R));
        g.setColour (tc (theme::backgroundPrimary).withAlpha (0.9f));
        // The wider dark line leaves 0.8 pixels on both sides of the needle, which sets it off
        // from the ring.
        g.drawLine (line, 4.0f);
        g.setColour (deckColour);
        g.drawLine (line, 2.4f);
    }
}
