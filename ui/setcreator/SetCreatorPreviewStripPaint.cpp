// The preview strip's painting: the detail waveform from a cached image that covers one view
// width of margin on each side at twice the screen density (so that panning, following the play
// head and small zooms reuse it), the loops, IN and OUT, the cue flags, the play heads, the
// overview lane and the play button.

#include "analysis/WaveformData.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/waveform/WaveformRenderer.h"

#include <cmath>

namespace
{
using Strip = SetCreatorPanel::PreviewStrip;

// Used for what follows playback or the view: the play heads, the view frame in the overview and
// the icon on the play button.
const juce::Colour stripAccent (0xff18d4e6);
const juce::Colour loopInGreen (0xff3ddc84);

// A floor for divisors: it stands in for a time span in seconds and, when the image is scaled, for
// a density in pixels per second, so neither can be zero.
constexpr double minSpan = 0.001;
// Densities are multiples of the screen's pixels per second. An image rendered at 2.0 stays in use
// between 1.8 and 2.2, so the screen density can fall to about 0.91 or rise to about 1.11 of its
// value at render time before a new render is due.
constexpr double reuseMinDensity = 1.8, reuseMaxDensity = 2.2, renderDensity = 2.0;
// In seconds. The view's ends are computed anew in each frame, and without this slack a rounding
// error at the edge of the cached range would force a render.
constexpr double rangeSlack = 1e-6;
constexpr double screenDensitySlack = 1e-9;
constexpr double fullViewLength = 0.999;
constexpr int minLoopLabelWidth = 32;

// Clamps n to 1..8, so 0 gives the first colour and 9 the eighth. The table holds pointers to
// tokens, and the colour itself is looked up on each call.
juce::Colour hotCueToken (int n)
{
    static const theme::ColourToken* const tokens[] = { &theme::hotcue1, &theme::hotcue2, &theme::hotcue3,
                                                        &theme::hotcue4, &theme::hotcue5, &theme::hotcue6,
                                                        &theme::hotcue7, &theme::hotcue8 };
    return theme::colour (*tokens[juce::jlimit (1, 8, n) - 1]);
}

juce::Colour alpha (juce::Colour c, float a)
{
    return c.withAlpha (a);
}

// Each channel moved towards white: 255 - (255 - v) * f.
juce::Colour lightened (juce::Colour c)
{
    // A channel of 0 becomes 255 - 188.9 = 66 after truncation, while 255 stays 255. Alpha is
    // passed through unchanged.
    constexpr double f = 0.7407407;
    const auto ch = [] (juce::uint8 v) { return (juce::uint8) (255.0 - (255.0 - v) * f); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

bool isBright (juce::Colour c)
{
    // A weighted brightness from 0 to 1 in which green counts most: pure green gives 0.83 and is
    // bright, pure red gives 0.49 and is not. The flags use it to choose black or white text.
    const double r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241 * r * r + 0.691 * g * g + 0.068 * b * b) > 0.62;
}

// The four values are rounded separately, so the right edge can differ by a pixel from the rounded
// sum: x 10.4 and w 20.4 end at 30, though 30.8 would round to 31.
juce::Rectangle<int> roundedRect (double x, double y, double w, double h)
{
    return { (int)std::lround (x), (int)std::lround (y), (int)std::lround (w), (int)std::lround (h) };
}
} // namespace

void Strip::paint (juce::Graphics& g)
{
    const auto d = detailArea();
    const auto v = overviewArea();
    // Read once per frame, so that both waveform lanes compare with and store the same number.
    const int revision = waveprofile::deckProfile.revision.load (std::memory_order_relaxed);
    const auto deckColour = ThemeManager::deckColour (deckIndex);

    g.setColour (theme::colour (theme::waveBackground));
    g.fillRoundedRectangle (d.toFloat(), 4.0f);
    // Positions are fractions of the track, and durationSeconds turns them into the seconds the
    // renderer needs. Without a waveform or a duration the placeholder text appears, but loops,
    // cues and play head are still drawn.
    if (waveform != nullptr && durationSeconds > 0.0)
        paintDetailWaveform (g, d, revision, deckColour);
    else
    {
        g.setColour (theme::colour (theme::textSecondary));
        g.setFont (juce::Font (10.0f));
        g.drawText (tr ("Vorschau…"), d, juce::Justification::centred, true);
    }
    paintLoops (g, d);
    paintInOut (g, d);
    paintCueFlags (g, d);

    // A negative position means that no play head is shown. With viewStart 0.25, viewLength 0.5
    // and a strip 400 pixels wide, position 0.5 lands 200 pixels from the left edge.
    if (playPosition >= 0.0 && playPosition >= viewStart && playPosition <= viewStart + viewLength)
    {
        const float x = (float)(d.getX() + (playPosition - viewStart) / viewLength * d.getWidth());
        g.setColour (stripAccent);
        g.fillRect (x - 1.0f, (float)d.getY(), 2.0f, (float)d.getHeight());
    }
    // Must come after the detail lane. Both lanes share cachedWaveform, cachedProfileRevision and
    // cachedDeckIndex; if the overview stored new values first, an outdated detail image would
    // pass as current.
    paintOverview (g, v, revision, deckColour);
    paintPlayButton (g);
}

// Works in two cached stages: detailImage holds the rendered waveform at about twice the screen
// density, and detailScreenImage is that image scaled to the current zoom. Panning within the
// cached range needs neither stage again, just a copy at another offset.
void Strip::paintDetailWaveform (juce::Graphics& g, juce::Rectangle<int> d, int revision, juce::Colour c)
{
    const double dur = durationSeconds;
    const double t0 = viewStart * dur;
    const double t1 = juce::jmin ((viewStart + viewLength) * dur, dur);
    const double span = juce::jmax (t1 - t0, minSpan);
    // Screen pixels per second at the current zoom; the densities below are measured against it.
    const double p = d.getWidth() / span;

    // One view width of margin on each side, cut at the ends of the track. In a 300 s track, a
    // view from 60 to 120 s on 600 pixels gives p = 10, a range of 0 to 180 s and a wanted width
    // of 180 * 10 * 2 = 3600.
    const double start = juce::jmax (t0 - span, 0.0);
    const double end = juce::jmin (t1 + span, dur);
    const double wanted = std::ceil ((end - start) * p * renderDensity);
    // A capped image is less dense than 1.8 times the screen; it is still the best a new
    // render could give, so it is kept rather than rendered again for every frame.
    const double cappedDensity = maxDetailImageWidth / juce::jmax (end - start, minSpan);
    // The factor 0.9 tolerates an image slightly less dense than a capped render for this view
    // would be, since the range changes in length near the ends of the track. The minimum of the
    // two keeps the demand from rising above the usual 1.8 limit.
    const double minDensity = wanted > maxDetailImageWidth
                                  ? juce::jmin (reuseMinDensity * p, 0.9 * cappedDensity)
                                  : reuseMinDensity * p;
    // The range test asks for the visible part t0 to t1, not for the margins, so the margins can
    // be used up before a render is due. In the example above, the image of 0 to 180 s at 20
    // pixels per second serves until the view ends beyond 180 s or p leaves roughly 9.1 to 11.1.
    const bool reusable = detailImage.isValid() && cachedWaveform == waveform.get() &&
                          cachedProfileRevision == revision && cachedDeckIndex == deckIndex &&
                          detailCacheHeight == d.getHeight() && t0 >= detailCacheStart - rangeSlack &&
                          t1 <= detailCacheEnd + rangeSlack && detailCachePixelsPerSecond >= minDensity &&
                          detailCachePixelsPerSecond <= reuseMaxDensity * p;
    if (!reusable && d.getHeight() > 0)
    {
        // At least one pixel wide, because an image needs a positive size, and at most the cap,
        // which limits memory at long ranges.
        const int width = (int)juce::jlimit (1.0, (double)maxDetailImageWidth, wanted);
        detailImage = juce::Image (juce::Image::ARGB, width, d.getHeight(), true);
        {
            // The inner block ends the drawing context before the image is used as a source.
            juce::Graphics ig (detailImage);
            renderWaveform (ig, waveform.get(), { 0, 0, width, d.getHeight() }, start, end,
                            waveprofile::deckProfile, c, false);
        }
        ++detailRenders;
        detailCacheStart = start;
        detailCacheEnd = end;
        detailCacheWidth = width;
        detailCacheHeight = d.getHeight();
        // Taken from the real width after rounding and capping, not from the intended density,
        // because the scale and the reuse test depend on what the image really holds.
        detailCachePixelsPerSecond = width / juce::jmax (end - start, minSpan);
        cachedWaveform = waveform.get();
        cachedProfileRevision = revision;
        cachedDeckIndex = deckIndex;
        // The shared key has just been updated, so an overview image made for the old waveform,
        // profile or deck would now seem to match; dropping it forces a render. The scaled copy
        // goes too, because at an unchanged zoom its density test alone would keep showing the old
        // picture.
        overviewImage = {};
        detailScreenImage = {};
    }
    if (!detailImage.isValid())
        return;

    // The image scaled to the screen once per density (medium resampling), then placed at whole
    // pixels: a frame that only moves the view copies pixels instead of resampling them.
    const double scale = p / juce::jmax (detailCachePixelsPerSecond, minSpan);
    // The tolerance is relative to p, so it works alike at all zooms. In the example the scale is
    // 10 / 20 = 0.5, and the 3600 pixel image becomes one of 1800.
    if (!detailScreenImage.isValid() || std::abs (detailScreenPixelsPerSecond - p) > screenDensitySlack * p)
    {
        // Rounded up so that a partly covered last column is not cut off.
        const int width = juce::jmax (1, (int)std::ceil (detailImage.getWidth() * scale));
        detailScreenImage = juce::Image (juce::Image::ARGB, width, detailImage.getHeight(), true);
        juce::Graphics sg (detailScreenImage);
        sg.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        // Scaled in width alone: the image was already rendered at the height of the strip.
        sg.drawImageTransformed (detailImage, juce::AffineTransform::scale ((float)scale, 1.0f));
        detailScreenPixelsPerSecond = p;
    }
    // The scaled image can be about three views wide, so it is clipped to the strip; the saved
    // state lifts the clip again on return, before loops and flags are drawn.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (d);
    // Usually negative, as the image begins in the left margin: with start 0 s, t0 60 s and p 10
    // it is placed 600 pixels left of the strip.
    const double x = (detailCacheStart - t0) * p + d.getX();
    g.drawImageAt (detailScreenImage, (int)std::lround (x), d.getY());
}

// Draws each loop as a tinted area with edge lines and, where there is room, a label with its
// number and repeat count. Loops are painted in list order, so a later one covers an earlier one
// where they overlap.
void Strip::paintLoops (juce::Graphics& g, juce::Rectangle<int> d)
{
    const double viewEnd = viewStart + viewLength;
    const auto pixel = [&] (double f) { return d.getX() + (f - viewStart) / viewLength * d.getWidth(); };
    for (int i = 0; i < loops.size(); ++i)
    {
        const auto& loop = loops.getReference (i);
        // Written as a negated condition so that NaN is skipped as well as a negative start or an
        // end that is not after the start.
        if (!(loop.start >= 0.0 && loop.start < loop.end))
            continue;
        // Cut to the view; a loop wholly outside leaves a not below b and is skipped.
        const double a = juce::jmax (viewStart, loop.start), b = juce::jmin (viewEnd, loop.end);
        if (!(a < b))
            continue;
        const bool sel = i == selectedLoop;
        // Colours repeat after eight loops: the ninth, i = 8, has the colour of the first.
        const auto c = hotCueToken (i % 8 + 1);
        const double x1 = pixel (a), x2 = pixel (b);
        const float top = (float)d.getY(), height = (float)d.getHeight();

        g.setColour (alpha (c, sel ? 0.24f : 0.11f));
        g.fillRect ((float)x1, top, (float)(x2 - x1), height);
        g.setColour (alpha (c, sel ? 0.98f : 0.58f));
        // An edge line is drawn where the loop's real boundary is in view, so a loop cut off by
        // the view shows no false start or end.
        if (loop.start >= viewStart)
            g.fillRect ((float)x1 - 1.0f, top, 2.0f, height);
        if (loop.end <= viewEnd)
            g.fillRect ((float)x2 - 1.0f, top, 2.0f, height);

        if (x2 - x1 < minLoopLabelWidth)
            continue;
        // Leaves at least 3 pixels on each side: at the smallest labelled width of 32 the box is
        // 26 wide. It is centred on the visible part of the loop, so it moves along while the view
        // pans.
        const double bw = juce::jmin (sel ? 118.0 : 104.0, x2 - x1 - 6.0);
        const double bh = d.getHeight() < 44 ? 28.0 : 36.0;
        const double bx = (x1 + x2 - bw) / 2.0;
        const double by = d.getY() + d.getHeight() / 2 - bh / 2.0;
        g.setColour (juce::Colours::black.withAlpha (sel ? 0.84f : 0.68f));
        g.fillRoundedRectangle ((float)bx, (float)by, (float)bw, (float)bh, 4.0f);
        const auto textColour = alpha (c, sel ? 1.0f : 0.72f);
        g.setColour (textColour);
        g.drawRoundedRectangle ((float)bx + 0.5f, (float)by + 0.5f, (float)juce::jmax (bw - 1.0, 0.0),
                                (float)juce::jmax (bh - 1.0, 0.0), 4.0f, sel ? 1.5f : 1.0f);
        g.setFont (juce::Font (sel ? 14.0f : 12.5f, juce::Font::bold));
        // The title gets the upper 56 percent of the box and the second line starts at 52 percent,
        // so the two slots overlap slightly: in a box 36 high, the title ends at 20.2 and the next
        // begins at 18.7.
        g.drawFittedText ("LOOP " + juce::String (i + 1),
                          roundedRect (bx + 4, by, juce::jmax (bw - 8, 0.0), juce::jmax (0.56 * bh, 0.0)),
                          juce::Justification::centred, 1, 0.72f);
        // A negative repeatCount stands for endless repetition; other values, zero included, are
        // shown as a number.
        const auto sub = loop.repeatCount < 0
                             ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e ")) + tr ("UNENDLICH")
                             : juce::String (loop.repeatCount) +
                                   juce::String (juce::CharPointer_UTF8 ("\xc3\x97 ")) + tr ("SPIELEN");
        g.setFont (juce::Font (sel ? 11.5f : 10.0f, juce::Font::bold));
        g.drawFittedText (
            sub, roundedRect (bx + 4, by + 0.52 * bh, juce::jmax (bw - 8, 0.0), juce::jmax (0.48 * bh, 0.0)),
            juce::Justification::centred, 1, 0.72f);
    }
}

// Marks the boundaries of the selected loop. They are tested separately, so a loop with a start
// but a negative end still shows IN, although paintLoops leaves it out.
void Strip::paintInOut (juce::Graphics& g, juce::Rectangle<int> d)
{
    // The cast turns a negative index such as -1 into a very large number, so one comparison
    // rejects both no selection and an index past the end.
    if ((unsigned)selectedLoop >= (unsigned)loops.size())
        return;
    const auto& loop = loops.getReference (selectedLoop);
    const float top = (float)d.getY();
    for (const bool in : { true, false })
    {
        const double f = in ? loop.start : loop.end;
        if (f < 0.0 || f < viewStart || f > viewStart + viewLength)
            continue;
        const float x = (float)(d.getX() + (f - viewStart) / viewLength * d.getWidth());
        // The cast selects the withAlpha overload that takes 0 to 255; the float overload takes 0
        // to 1.
        const auto c = (in ? loopInGreen : theme::colour (theme::accentWarning)).withAlpha ((juce::uint8)250);
        g.setColour (c);
        g.fillRect (x - 1.5f, top, 3.0f, (float)d.getHeight());
        juce::Path flag;
        // Both flags point into the loop, IN to the right and OUT to the left, and the labels at
        // the bottom lie on the same inner sides.
        if (in)
            flag.addTriangle (x - 1.0f, top, x + 9.0f, top, x - 1.0f, top + 10.0f);
        else
            flag.addTriangle (x + 1.0f, top, x - 9.0f, top, x + 1.0f, top + 10.0f);
        g.fillPath (flag);
        g.setFont (juce::Font (8.0f, juce::Font::bold));
        g.drawText (
            in ? "IN" : "OUT",
            juce::Rectangle<int> (in ? (int)x + 5 : (int)x - 29, d.getY() + d.getHeight() - 13, 25, 11),
            juce::Justification::centred, true);
    }
}

// Index 0 is the main cue and 1 to hotCueCount are the hot cues, stored one place lower in their
// arrays. Later flags cover earlier ones, so the main cue lies lowest.
void Strip::paintCueFlags (juce::Graphics& g, juce::Rectangle<int> d)
{
    const juce::Font font (14.0f, juce::Font::bold);
    g.setFont (font);
    for (int cue = 0; cue <= hotCueCount; ++cue)
    {
        const double f = cue == 0 ? mainCue : hotCues[(size_t)cue - 1];
        // A negative position marks a cue that is not set.
        if (f < 0.0 || f < viewStart || f > viewStart + viewLength)
            continue;
        // A stored colour of 0 means that none was chosen, so the theme's colour is used.
        const auto stored = cue == 0 ? mainCueColour : hotCueColours[(size_t)cue - 1];
        const auto k = stored != 0 ? juce::Colour (stored)
                       : cue == 0  ? theme::colour (theme::accentWarning)
                                   : hotCueToken (cue);
        // Trimmed first, so a label made of spaces counts as empty and the flag shows just "C" or
        // the number.
        const auto label = (cue == 0 ? mainCueLabel : hotCueLabels[(size_t)cue - 1]).trim();
        const juce::String text =
            cue == 0 ? (label.isEmpty() ? juce::String ("C") : "C " + label)
                     : (label.isEmpty() ? juce::String (cue) : juce::String (cue) + " " + label);
        const float x = (float)(d.getX() + (f - viewStart) / viewLength * d.getWidth());
        const float top = (float)d.getY();

        // Text width plus 8 pixels on each side, held between 28 and 170; longer text is squeezed
        // or shortened by drawFittedText below.
        const float bw = juce::jlimit (28.0f, 170.0f, std::ceil (font.getStringWidthFloat (text)) + 16.0f);
        // The body is centred on the cue and then pushed inside the strip, while pole and pointer
        // stay at x. With the strip starting at 0, a cue at 10 and a body 60 wide, the body moves
        // from -20 to 0 and the pointer remains at 10.
        float bx = x - bw / 2.0f;
        if (bx < (float)d.getX())
            bx = (float)d.getX();
        else if (bx > (float)(d.getRight()) - bw)
            bx = (float)d.getRight() - bw;

        // A dark rim one pixel larger than the body, painted first so that it shows around it and
        // separates neighbouring flags.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8)224));
        g.fillRoundedRectangle (bx - 1.0f, top - 1.0f, bw + 2.0f, 24.0f, 3.5f);
        g.setColour (k.withAlpha ((juce::uint8)250));
        g.fillRoundedRectangle (bx, top, bw, 22.0f, 3.0f);
        g.setColour (lightened (k));
        g.drawRoundedRectangle (bx + 0.5f, top + 0.5f, juce::jmax (bw - 1.0f, 0.0f), 21.0f, 3.0f, 1.0f);
        g.setColour (k.withAlpha ((juce::uint8)235));
        g.fillRect (x - 1.0f, top + 22.0f, 2.0f, (float)d.getHeight() - 22.0f);
        juce::Path pointer;
        pointer.addTriangle (x - 5.0f, top + 21.0f, x + 5.0f, top + 21.0f, x, top + 28.0f);
        g.fillPath (pointer);
        g.setColour (isBright (k) ? juce::Colours::black : juce::Colours::white);
        g.drawFittedText (text, roundedRect (bx + 5.0, top + 1.0, juce::jmax (bw - 10.0f, 0.0f), 20.0),
                          juce::Justification::centred, 1, 0.84f);
    }
}

// Shows the whole track whatever the zoom, with loops, cues, the visible range and the play head
// on top. The waveform is cached in two stages as in the detail lane, but its range is fixed, so
// panning alone does not outdate it.
void Strip::paintOverview (juce::Graphics& g, juce::Rectangle<int> v, int revision, juce::Colour c)
{
    g.setColour (theme::colour (theme::waveBackground));
    g.fillRoundedRectangle (v.toFloat(), 3.0f);

    if (waveform != nullptr && durationSeconds > 0.0 && v.getHeight() > 0)
    {
        const bool reusable = overviewImage.isValid() && cachedWaveform == waveform.get() &&
                              cachedProfileRevision == revision && cachedDeckIndex == deckIndex &&
                              overviewCacheWidth == v.getWidth() && overviewCacheHeight == v.getHeight();
        if (!reusable)
        {
            // Rendered at twice the lane's width and then halved by the resampling below, which
            // smooths the result.
            const int width = juce::jmax (1, 2 * v.getWidth());
            overviewImage = juce::Image (juce::Image::ARGB, width, v.getHeight(), true);
            {
                juce::Graphics ig (overviewImage);
                renderWaveform (ig, waveform.get(), { 0, 0, width, v.getHeight() }, 0.0, durationSeconds,
                                waveprofile::deckProfile, c, true);
            }
            ++overviewRenders;
            overviewCacheWidth = v.getWidth();
            overviewCacheHeight = v.getHeight();
            cachedWaveform = waveform.get();
            cachedProfileRevision = revision;
            cachedDeckIndex = deckIndex;
            // Made from the image just replaced, so it has to be rebuilt with it.
            overviewScreenImage = {};
        }
        // Stretched onto the lane once, then copied.
        if (!overviewScreenImage.isValid())
        {
            overviewScreenImage =
                juce::Image (juce::Image::ARGB, juce::jmax (1, v.getWidth()), v.getHeight(), true);
            juce::Graphics sg (overviewScreenImage);
            sg.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            sg.drawImage (overviewImage, overviewScreenImage.getBounds().toFloat(),
                          juce::RectanglePlacement::stretchToFit);
        }
        g.drawImageAt (overviewScreenImage, v.getX(), v.getY());
    }

    // Maps a fraction of the track to the full lane, independent of the view.
    const auto laneX = [&] (double f) { return (float)(v.getX() + f * v.getWidth()); };
    const float top = (float)v.getY(), height = (float)v.getHeight();
    for (int i = 0; i < loops.size(); ++i)
    {
        const auto& loop = loops.getReference (i);
        if (!(loop.start >= 0.0 && loop.start < loop.end))
            continue;
        const auto colour = hotCueToken (i % 8 + 1);
        const float xs = laneX (loop.start), xe = laneX (loop.end);
        g.setColour (colour.withAlpha (i == selectedLoop ? 0.28f : 0.13f));
        g.fillRect (xs, top, xe - xs, height);
        g.setColour (colour.withAlpha ((juce::uint8)242));
        g.fillRect (xs - 0.75f, top, 1.5f, height);
        g.fillRect (xe - 0.75f, top, 1.5f, height);
    }
    for (int cue = 0; cue <= hotCueCount; ++cue)
    {
        const double f = cue == 0 ? mainCue : hotCues[(size_t)cue - 1];
        if (f < 0.0)
            continue;
        const auto stored = cue == 0 ? mainCueColour : hotCueColours[(size_t)cue - 1];
        const auto k = stored != 0 ? juce::Colour (stored)
                       : cue == 0  ? theme::colour (theme::accentWarning)
                                   : hotCueToken (cue);
        g.setColour (k.withAlpha ((juce::uint8)235));
        g.fillRect (laneX (f) - 0.5f, top, 1.0f, height);
    }
    // Darkens what lies outside the visible range and frames the rest; with the full track in view
    // there is nothing to mark.
    if (viewLength < fullViewLength)
    {
        const float xa = laneX (viewStart), xb = laneX (viewStart + viewLength);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8)122));
        g.fillRect ((float)v.getX(), top, xa - (float)v.getX(), height);
        g.fillRect (xb, top, (float)v.getRight() - xb, height);
        g.setColour (stripAccent.withAlpha ((juce::uint8)242));
        // The frame is at least 2 pixels wide, so it stays visible at deep zoom: a viewLength of
        // 0.002 on a lane of 400 pixels would be just 0.8.
        g.drawRect (xa, top, juce::jmax (xb - xa, 2.0f), height, 1.2f);
    }
    if (playPosition >= 0.0)
    {
        // A position beyond the end is held at the right edge here, whereas the detail strip
        // leaves the play head out.
        g.setColour (stripAccent);
        g.fillRect (laneX (juce::jmin (playPosition, 1.0)) - 0.75f, top, 1.5f, height);
    }
}

void Strip::paintPlayButton (juce::Graphics& g)
{
    const int gw = gutterWidth();
    const int h = juce::jmax (0, detailArea().getHeight());
    // Takes off a 2 pixel margin on both sides; a size below 5 gives 0 and not a negative width.
    const auto shrink = [] (int size) { return size < 5 ? 0 : size - 4; };
    g.setColour (theme::colour (theme::backgroundPanelActive));
    g.fillRoundedRectangle (2.0f, 2.0f, (float)shrink (gw), (float)shrink (h), 4.0f);
    g.setColour (stripAccent);
    // Centres an icon box of 10 by 12 pixels. The two pause bars fill it as 3.5 + 3 + 3.5, the
    // triangle with its full width and height.
    const float ix = (float)((gw - 10) / 2), iy = (float)((h - 12) / 2);
    if (playing)
    {
        g.fillRect (ix, iy, 3.5f, 12.0f);
        g.fillRect (ix + 6.5f, iy, 3.5f, 12.0f);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle (ix, iy, ix, iy + 12.0f, ix + 10.0f, iy + 6.0f);
        g.fillPath (triangle);
    }
}
