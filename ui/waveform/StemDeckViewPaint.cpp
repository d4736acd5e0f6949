/*
 * Paints the stem deck: per stem a header chip with its icon and a lane with envelope, played
 * shade and playhead, then loops and cue markers across the lanes, and last the progress fill of
 * the compute button. paint reads the deck's published atomics with relaxed loads and passes times
 * to drawLoopRegion and drawMarker. Both use the horizontal span of the first lane as their time
 * axis and run from its top to the bottom of the last lane. Later drawing covers earlier drawing,
 * so the order inside paint decides what stays visible.
 */
#include "ui/waveform/StemDeckView.h"

#include "audio/Deck.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

#include <cmath>

namespace
{
constexpr float iconSizeMin = 0.5f;
constexpr float iconSizeMax = 1.5f;
constexpr float iconStroke = 1.6f;
constexpr float headerCorner = 5.0f;
constexpr float headerOutlineAlpha = 0.45f;
constexpr float waveCorner = 4.0f;
constexpr float flatLineAlpha = 0.25f;
constexpr float envelopeAlpha = 0.9f;
// An envelope value of 1.0 reaches 46% of the lane height above and below the centre, which leaves
// 4% free at the top and bottom.
constexpr float envelopeScale = 0.46f;
constexpr float playedAlpha = 0.28f;
constexpr float playheadAlpha = 0.9f;
constexpr float playheadWidth = 1.5f;
// Caps how many saved loop slots are read from the deck, whatever count it publishes.
constexpr int maxSavedLoops = 16;
constexpr float loopFinishedFill = 0.06f;
constexpr float loopActiveFill = 0.22f;
constexpr float loopFill = 0.11f;
// The type matters: withAlpha reads a juce::uint8 as 0 to 255 but a float as 0.0 to 1.0, so 115
// means about 45% opacity. Making this a float would pick the other overload.
constexpr juce::uint8 loopFinishedEdge = 115;
constexpr float loopActiveEdgeWidth = 2.0f;
constexpr float loopEdgeWidth = 1.3f;
constexpr float badgeMinSpan = 28.0f;
constexpr float badgeMaxWidth = 116.0f;
constexpr float badgeHeight = 36.0f;
constexpr juce::uint8 badgeBackAlpha = 199;
constexpr juce::uint8 badgeFinishedOutline = 153;
constexpr float badgeCorner = 4.0f;
constexpr float markerWidth = 1.6f;
constexpr float markerFont = 11.0f;
constexpr int markerBoxMin = 20;
constexpr int markerBoxMax = 150;
constexpr float markerCorner = 2.5f;
constexpr float markerBackCorner = 3.0f;
constexpr float labelLuminanceLimit = 0.62f;
constexpr juce::uint8 progressBackAlpha = 64;

// Holds addresses of the theme tokens, which hotcueToken turns into colours when it is called. The
// table must keep eight entries, because the lookup masks the slot with 7.
const theme::ColourToken* const hotcueTokens[] = { &theme::hotcue1, &theme::hotcue2, &theme::hotcue3,
                                                   &theme::hotcue4, &theme::hotcue5, &theme::hotcue6,
                                                   &theme::hotcue7, &theme::hotcue8 };

juce::Colour hotcueToken (int slot)
{
    // The mask wraps the slot into the table: slot 9 gives 9 & 7 = 1, the second token.
    return theme::colour (*hotcueTokens[slot & 7]);
}

// Dark text on light colours.
juce::Colour labelTextColour (juce::Colour c)
{
    // The weights add up to 1, so the brightness runs from 0 to 1. Pure green gives sqrt(0.691) =
    // 0.83 and gets black text, pure red gives sqrt(0.241) = 0.49 and gets white.
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b) > labelLuminanceLimit
               ? juce::Colours::black
               : juce::Colours::white;
}
} // namespace

// Maps a track time to an x position on the first lane. length must be above zero, because it is
// the divisor. With a lane at x = 100 and 400 wide, 30 s of a 120 s track lands at 100 + 400 *
// 0.25 = 200. Times outside the track are clamped to the lane's edges.
float StemDeckView::timeToX (double seconds, double length) const
{
    const auto& first = waveRects[0];
    const float width = (float)juce::jmax (1, first.getWidth());
    return (float)first.getX() + width * (float)juce::jlimit (0.0, 1.0, seconds / length);
}

// Draws the icon from fractions of the area, measured sideways from its centre line, so the shape
// scales with the box while the line width stays at iconStroke. stem is masked with 3, so 4 draws
// the same icon as 0.
void StemDeckView::drawStemIcon (juce::Graphics& g, juce::Rectangle<float> area, int stem,
                                 juce::Colour colour)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float cx = x + w / 2.0f;
    g.setColour (colour);
    const juce::PathStrokeType stroke (iconStroke);

    switch (stem & 3)
    {
    case 0: // microphone
        g.fillRoundedRectangle (cx - 0.21f * w, y + 0.08f * h, 0.42f * w, 0.5f * h, 0.21f * w);
        g.drawLine (cx, y + 0.58f * h, cx, y + 0.9f * h, iconStroke);
        g.drawLine (cx - 0.22f * w, y + 0.9f * h, cx + 0.22f * w, y + 0.9f * h, iconStroke);
        break;
    case 1: // drum
    {
        g.drawEllipse (cx - 0.35f * w, y + 0.32f * h, 0.7f * w, 0.28f * h, iconStroke);
        g.drawLine (cx - 0.35f * w, y + 0.46f * h, cx - 0.35f * w, y + 0.74f * h, iconStroke);
        g.drawLine (cx + 0.35f * w, y + 0.46f * h, cx + 0.35f * w, y + 0.74f * h, iconStroke);
        juce::Path arc;
        arc.addCentredArc (cx, y + 0.74f * h, 0.35f * w, 0.14f * h, 0.0f, 0.0f,
                           juce::MathConstants<float>::pi, true);
        g.strokePath (arc, stroke);
        break;
    }
    case 2: // two bars
        // The left edges mirror each other around the centre: the first shape spans -0.289 to
        // 0.051 of the width and the second -0.051 to 0.289, so they overlap by about a tenth.
        for (const float left : { cx - 0.289f * w, cx - 0.051f * w })
            g.drawRoundedRectangle (left, y + 0.25f * h, 0.34f * w, 0.5f * h, 0.136f * w, iconStroke);
        break;
    default: // note
    {
        g.fillEllipse (cx - 0.24f * w, y + 0.64f * h, 0.32f * w, 0.24f * w);
        // The stem stands on the right edge of the note head, at -0.24 + 0.32 = 0.08 of the width.
        // The flag starts at its upper end.
        g.drawLine (cx + 0.08f * w, y + 0.7f * h, cx + 0.08f * w, y + 0.2f * h, iconStroke);
        juce::Path flag;
        flag.startNewSubPath (cx + 0.08f * w, y + 0.2f * h);
        flag.quadraticTo (cx + 0.24f * w, y + 0.3f * h, cx + 0.14f * w, y + 0.52f * h);
        g.strokePath (flag, stroke);
        break;
    }
    }
}

void StemDeckView::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));

    // Read once, so that the track test, the playhead and the cue positions of this paint share
    // one length.
    const double length = deck.published.duration.load (std::memory_order_relaxed);
    const bool hasTrack = length > 0.0;
    // Without a track the length may be zero, so the division is skipped and the position stays 0.
    const double played = hasTrack ? juce::jlimit (0.0, 1.0, deck.getDisplayPosition() / length) : 0.0;
    const float iconScale = juce::jlimit (iconSizeMin, iconSizeMax,
                                          (float)settings::stemIconSize.load (std::memory_order_relaxed));
    const auto panel = theme::colour (theme::backgroundPanel);
    const auto border = theme::colour (theme::borderSubtle);

    for (int k = 0; k < numStems; ++k)
    {
        const auto c = stemColour (k);
        const auto box = iconBoxes[(size_t)k];
        if (box.getWidth() > 0 && box.getHeight() > 0)
        {
            const auto nameBounds = lanes[(size_t)k].nameLabel.getBounds();
            // The chip surrounds icon and name together, or the icon box alone while the label has
            // no bounds.
            const auto header = (nameBounds.isEmpty() ? box : box.getUnion (nameBounds)).toFloat();
            const auto area = juce::Rectangle<float> (header.getX() - 3.0f, header.getY() - 1.0f,
                                                      header.getWidth() + 6.0f, header.getHeight() + 2.0f);
            g.setColour (panel);
            g.fillRoundedRectangle (area, headerCorner);
            g.setColour (c.withAlpha (headerOutlineAlpha));
            g.drawRoundedRectangle (area, headerCorner, 1.0f);

            // Scaling keeps the centre of the box, so at the maximum of 1.5 a 20 pixel box gets a
            // 30 pixel icon that extends 5 pixels past each side.
            const auto iconArea = box.toFloat().withSizeKeepingCentre ((float)box.getWidth() * iconScale,
                                                                       (float)box.getHeight() * iconScale);
            drawStemIcon (g, iconArea, k, c);
        }

        const auto wr = waveRects[(size_t)k];
        // Skips just the lane, since the header of this stem is already drawn.
        if (wr.getWidth() < 1 || wr.getHeight() < 1)
            continue;
        const auto wf = wr.toFloat();
        const float cy = wf.getY() + wf.getHeight() / 2.0f;
        g.setColour (panel);
        g.fillRoundedRectangle (wf, waveCorner);

        const auto& env = envelopes[(size_t)k];
        if (env.empty())
        {
            g.setColour (c.withAlpha (flatLineAlpha));
            g.drawHorizontalLine ((int)cy, wf.getX(), wf.getRight());
        }
        else
        {
            g.setColour (c.withAlpha (envelopeAlpha));
            // The envelope holds one value per pixel column and is not stretched. If the lane and
            // the envelope differ in width, only the columns they share are drawn.
            const int columns = juce::jmin (wr.getWidth(), (int)env.size());
            const float scale = envelopeScale * wf.getHeight();
            for (int i = 0; i < columns; ++i)
            {
                // Half the bar height. In a lane 50 pixels high the scale is 23, so a value of 0.5
                // gives 11.5 pixels up and 11.5 down from the centre.
                const float a = scale * env[(size_t)i];
                if (a > 0.0f)
                    g.fillRect (wf.getX() + (float)i, cy - a, 1.0f, 2.0f * a);
            }
        }

        g.setColour (border);
        g.drawRoundedRectangle (wf, waveCorner, 1.0f);

        if (hasTrack)
        {
            // The shade goes over the envelope to darken the part already played. The playhead
            // comes after it and is centred on its right edge, so it stays bright.
            const float px = wf.getX() + wf.getWidth() * (float)played;
            g.setColour (juce::Colours::black.withAlpha (playedAlpha));
            g.fillRect (wf.getX(), wf.getY(), px - wf.getX(), wf.getHeight());
            g.setColour (juce::Colours::white.withAlpha (playheadAlpha));
            g.fillRect (px - playheadWidth / 2.0f, wf.getY(), playheadWidth, wf.getHeight());
        }
    }

    const auto first = waveRects[0];
    // Loops and markers are placed through the first lane and the track length, so both must be
    // usable. They come after the stem loop because they cross the lanes, which would otherwise
    // paint over them.
    if (hasTrack && first.getWidth() > 0 && first.getHeight() > 0)
    {
        const auto& pub = deck.published;
        const int savedCount =
            juce::jmin (maxSavedLoops, (int)pub.savedLoopCount.load (std::memory_order_relaxed));
        const bool loopActive = pub.loopActive.load (std::memory_order_relaxed);
        // With saved loops present, loopStart and loopEnd are not drawn. The active look then goes
        // to the slot that matches currentSavedLoop, and only while loopActive is set.
        if (savedCount > 0)
        {
            const int current = pub.currentSavedLoop.load (std::memory_order_relaxed);
            for (int i = 0; i < savedCount; ++i)
                drawLoopRegion (g, pub.savedLoopStarts[(size_t)i].load (std::memory_order_relaxed),
                                pub.savedLoopEnds[(size_t)i].load (std::memory_order_relaxed), i,
                                pub.savedLoopRepeats[(size_t)i].load (std::memory_order_relaxed),
                                pub.savedLoopRemaining[(size_t)i].load (std::memory_order_relaxed),
                                i == current && loopActive, true);
        }
        else if (loopActive)
        {
            // The repeat count of -1 selects the endless status text, which does not use the
            // remaining count.
            drawLoopRegion (g, pub.loopStart.load (std::memory_order_relaxed),
                            pub.loopEnd.load (std::memory_order_relaxed), 0, -1, -1, true, false);
        }

        for (int j = 0; j < Deck::numHotCues; ++j)
        {
            const double pos = deck.getHotCue (j);
            // A negative position marks an empty hot cue slot. Zero is a valid cue at the start of
            // the track.
            if (pos < 0.0)
                continue;
            const auto argb = pub.hotCueColours[(size_t)j].load (std::memory_order_relaxed);
            // A stored colour of 0 means the cue has none of its own, so it takes the theme colour
            // of its slot.
            const auto colour = argb != 0 ? juce::Colour (argb) : hotcueToken (j);
            const auto& label = deck.getHotcueLabel (j);
            drawMarker (g, timeToX (pos, length), colour,
                        juce::String (j + 1) + (label.isNotEmpty() ? " " + label : juce::String()));
        }

        // An unset main cue is published as 0, so only a cue past the start is drawn.
        const double cue = pub.mainCue.load (std::memory_order_relaxed);
        if (cue > 0.0)
        {
            const auto argb = pub.mainCueColour.load (std::memory_order_relaxed);
            const auto colour = argb != 0 ? juce::Colour (argb) : theme::colour (theme::accentWarning);
            drawMarker (g, timeToX (cue, length), colour,
                        deck.mainCueLabel.isNotEmpty() ? "C " + deck.mainCueLabel : juce::String ("C"));
        }
    }

    if (computeState == computing || computeState == loadingCache)
    {
        const auto b = computeButton.getBounds().toFloat();
        // The full button area gets a quarter-strength tint as the track of the bar. The opaque
        // fill on top covers the share given by progress, clamped so it cannot outgrow the button.
        g.setColour (deckColour.withAlpha (progressBackAlpha));
        g.fillRoundedRectangle (b, 4.0f);
        g.setColour (deckColour.withAlpha ((juce::uint8)255));
        g.fillRoundedRectangle (b.withWidth (b.getWidth() * juce::jlimit (0.0f, 1.0f, progress)), 4.0f);
    }
}

// Draws one loop as a tinted band with two edge lines and, where there is room, a badge with title
// and status. A negative repeatCount means endless. remaining matters only for a saved loop with a
// positive count, or as the number shown while a counted loop is active.
void StemDeckView::drawLoopRegion (juce::Graphics& g, double start, double end, int index, int repeatCount,
                                   int remaining, bool isActive, bool isSaved) const
{
    if (start < 0.0 || start >= end)
        return;
    const double length = deck.published.duration.load (std::memory_order_relaxed);
    // timeToX clamps both ends, so a loop that runs past the end of the track stops at the lane's
    // edge.
    const float xs = timeToX (start, length);
    const float xe = timeToX (end, length);
    const float top = (float)waveRects[0].getY();
    const float bottom = (float)waveRects[numStems - 1].getBottom();

    const auto colour = isSaved ? hotcueToken (index % 8) : theme::colour (theme::accentPrimary);
    // A loop counts as finished when it is saved, has a finite repeat count, has no repeats left
    // and is not running. An endless loop fails the repeatCount test and so never gets the faded
    // look.
    const bool finished = isSaved && repeatCount > 0 && remaining == 0 && !isActive;

    g.setColour (colour.withAlpha (finished ? loopFinishedFill : (isActive ? loopActiveFill : loopFill)));
    // A very short loop can map to less than a pixel, so the band is kept at least one pixel wide.
    g.fillRect (xs, top, juce::jmax (xe - xs, 1.0f), bottom - top);

    const auto edge = finished ? colour.withAlpha (loopFinishedEdge) : colour.withAlpha ((juce::uint8)255);
    const float edgeWidth = isActive ? loopActiveEdgeWidth : loopEdgeWidth;
    g.setColour (edge);
    g.fillRect (xs - edgeWidth / 2.0f, top, edgeWidth, bottom - top);
    g.fillRect (xe - edgeWidth / 2.0f, top, edgeWidth, bottom - top);

    // Below this width the badge text would not be legible, so just the band and its edges remain.
    if (xe - xs < badgeMinSpan)
        return;

    // Leaves two pixels free on each side up to the maximum: a loop 60 pixels wide gets a badge of
    // 56, one of 200 pixels gets 116.
    const float bw = juce::jmin (badgeMaxWidth, xe - xs - 4.0f);
    const auto badge =
        juce::Rectangle<float> (bw, badgeHeight).withCentre ({ (xs + xe) / 2.0f, (top + bottom) / 2.0f });
    g.setColour (juce::Colours::black.withAlpha (badgeBackAlpha));
    g.fillRoundedRectangle (badge, badgeCorner);
    const auto outline =
        finished ? colour.withAlpha (badgeFinishedOutline) : colour.withAlpha ((juce::uint8)255);
    g.setColour (outline);
    // The half-pixel inset keeps a one pixel outline inside the badge background instead of
    // straddling its edge.
    g.drawRoundedRectangle (badge.getX() + 0.5f, badge.getY() + 0.5f, juce::jmax (bw - 1.0f, 0.0f),
                            badgeHeight - 1.0f, badgeCorner, isActive ? 1.5f : 1.0f);

    const juce::String title = isSaved ? "LOOP " + juce::String (index + 1) : juce::String ("LOOP");
    juce::String status;
    // The order of the tests matters: endless is taken first, so the branches below deal with
    // counts of zero or more. A running loop shows the repeats left, an idle one its full count.
    // The escaped bytes need CharPointer_UTF8, because a plain char literal given to juce::String
    // is expected to be ASCII.
    if (repeatCount < 0)
        status = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e ")) + tr ("UNENDLICH");
    else if (finished)
        status = tr ("FERTIG");
    else if (isActive)
        status = tr ("NOCH ") + juce::String (remaining) + juce::String (juce::CharPointer_UTF8 ("\xc3\x97"));
    else
        status = juce::String (repeatCount) + juce::String (juce::CharPointer_UTF8 ("\xc3\x97"));

    const int textWidth = (int)juce::jmax (bw - 8.0f, 0.0f);
    g.setFont (uistyle::uiFont (13.0f, juce::Font::bold));
    // Title and status share the 36 pixel badge: the title box covers 0 to 20 and the status box
    // 18 to 36. Each is kept to one line and may be squeezed to 72% of its width before it is
    // shortened.
    g.drawFittedText (title, (int)(badge.getX() + 4.0f), (int)badge.getY(), textWidth, 20,
                      juce::Justification::centred, 1, 0.72f);
    g.setFont (uistyle::uiFont (10.5f, juce::Font::bold));
    g.drawFittedText (status, (int)(badge.getX() + 4.0f), (int)(badge.getY() + 18.0f), textWidth, 18,
                      juce::Justification::centred, 1, 0.72f);
}

// Draws a cue as a vertical line through the lanes with a label box at the top. mx is expected to
// come from timeToX, so it already lies within the first lane.
void StemDeckView::drawMarker (juce::Graphics& g, float mx, juce::Colour colour,
                               const juce::String& text) const
{
    const auto& first = waveRects[0];
    const float top = (float)first.getY();
    const float bottom = (float)waveRects[numStems - 1].getBottom();
    const int left = first.getX();
    const int width = juce::jmax (1, first.getWidth());

    g.setColour (colour);
    g.fillRect (mx - markerWidth / 2.0f, top, markerWidth, bottom - top);

    const auto font = uistyle::uiFont (markerFont, juce::Font::bold);
    // Six pixels of room on each side of the text, within fixed limits: a text 30.2 pixels wide
    // gives 31 + 12 = 43.
    const int bw =
        juce::jlimit (markerBoxMin, markerBoxMax, (int)std::ceil (font.getStringWidthFloat (text)) + 12);
    // The box starts at the line and extends right, but is pulled back near the right end. In a
    // lane from 100 to 500, a 43 pixel box for a marker at 490 starts at 457.
    const int bx = mx < (float)left ? left : juce::jmin ((int)mx, left + width - bw);

    g.setColour (juce::Colours::black.withAlpha (badgeBackAlpha));
    // Drawn one pixel larger on each side than the coloured box, which leaves a dark rim that sets
    // the label off from the waveform.
    g.fillRoundedRectangle ((float)bx - 1.0f, top - 1.0f, (float)bw + 2.0f, 19.0f, markerBackCorner);
    g.setColour (colour);
    g.fillRoundedRectangle ((float)bx, top, (float)bw, 17.0f, markerCorner);

    g.setColour (labelTextColour (colour));
    g.setFont (font);
    g.drawFittedText (text, bx + 4, (int)top + 1, juce::jmax (bw - 8, 0), 15, juce::Justification::centred, 1,
                      0.82f);
}
