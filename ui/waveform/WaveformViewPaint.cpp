/*
 * Draws the waveform view in layers: background and end warning, waveform with beat grid, markers
 * and position lines, then the overlays. For analysed tracks paint normally goes through
 * paintCachedWaveform, which keeps an image wider than the visible window, moves it from frame to
 * frame and calls renderCache only when the image no longer fits. Otherwise it draws the waveform
 * directly, or the thumbnail while there is no waveform data. Painting also leaves state behind:
 * the time-to-pixel mapping of the cached image, and gridButtonBounds, which the mouse handlers
 * use for hit tests.
 */
#include "ui/waveform/WaveformView.h"

#include "analysis/WaveformData.h"
#include "audio/Deck.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"
#include "ui/waveform/WaveformRenderer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int inset = 2;
constexpr float cornerRadius = 4.0f;
constexpr double warnPeriodSeconds = 1.2;
constexpr double warnAlphaSwing = 0.13;
constexpr double warnAlphaBase = 0.09;
constexpr float messageFontHeight = 12.0f;
// A load error may take two lines and narrower letters before it is cut.
constexpr int emptyTextLines = 2;
constexpr float emptyTextMinScale = 0.8f;
constexpr float playedAlpha = 0.45f;
constexpr float slipAlpha = 0.45f;
constexpr int playheadWidth = 2;
constexpr int playheadGlowWidth = 6;
// In seconds; it absorbs rounding when the window edges are compared with the image edges.
constexpr double imageKeyTolerance = 1e-6;
constexpr double minImageScale = 0.75;
constexpr double maxImageScale = 1.25;
constexpr double lowResourceMargin = 0.25;
constexpr double minOversamplingMargin = 0.25;
constexpr float thumbnailAlpha = 0.7f;
constexpr float thumbnailZoom = 0.95f;

constexpr int gridButtonWidth = 40, gridButtonEditWidth = 58, gridButtonHeight = 15;
constexpr int gridButtonRight = 5, gridButtonTop = 4;
constexpr float gridButtonFont = 9.5f, gridButtonRadius = 3.0f;
constexpr float gridButtonIdleAlpha = 0.9f;
const juce::Rectangle<int> holdBadge{ 6, 5, 52, 15 };
constexpr float holdFont = 10.0f;
constexpr int bendBoxHalfWidth = 46, bendBoxWidth = 92, bendBoxHeight = 22, bendBoxHalfHeight = 9;
constexpr float bendFont = 14.0f;
const juce::Rectangle<int> gridEditCaption{ 8, 3, 130, 12 };
constexpr float gridEditFont = 10.0f;

// Status badge geometry.
constexpr int badgeMinWidth = 24, badgeMinHeight = 6, badgeSmallHeight = 30;
// The uint8 type matters: it selects the withAlpha overload that takes 0 to 255, while the float
// one takes 0 to 1.
constexpr juce::uint8 badgeFillAlpha = 140, badgeTrackAlpha = 230;
constexpr int badgeBarHeight = 6, badgeBarMaxWidth = 260, badgeBarSideMargin = 16;
constexpr double badgeSweepSeconds = 1.4;
// Travel and segment share add up to 1, so at full sweep the segment ends exactly at the right end
// of the bar.
constexpr double badgeSweepTravel = 0.65, badgeSegmentShare = 0.35;

juce::Font boldFont (float height)
{
    return uistyle::uiFont (height, juce::Font::bold);
}

juce::Colour token (const theme::ColourToken& t)
{
    return theme::colour (t);
}

// Half the width, each pixel the mean of two neighbours: the same as drawing the image at half
// scale with bilinear sampling, without the general resampler's cost. Premultiplied ARGB, so
// channel means are exact.
void halveWidth (const juce::Image& source, juce::Image& result)
{
    const int w = std::max (1, source.getWidth() / 2), h = source.getHeight();
    // JUCE images share their pixels when copied, so a result that something else still refers to
    // is replaced rather than overwritten.
    if (result.getWidth() != w || result.getHeight() != h || result.getReferenceCount() > 1)
        result = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    jassert (in.pixelStride == 4 && out.pixelStride == 4);
    // An odd last column is dropped: a source 801 pixels wide gives 400 pairs and 400 result
    // pixels.
    const int pairs = source.getWidth() / 2;
    for (int y = 0; y < h; ++y)
    {
        const auto* s = in.getLinePointer (y);
        auto* d = out.getLinePointer (y);
        // The added 1 rounds halves up: 10 and 13 become 24 >> 1 = 12.
        for (int x = 0; x < pairs; ++x, s += 8, d += 4)
            for (int c = 0; c < 4; ++c)
                d[c] = (juce::uint8) ((s[c] + s[c + 4] + 1) >> 1);
        if (pairs == 0) // a one-pixel-wide source
            std::copy (s, s + 4, d);
    }
}
} // namespace

void paintStatusBadge (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text)
{
    // The minimum width of 24 also keeps the bar width below positive, since 16 pixels of side
    // margin are taken off.
    if (r.getWidth() < badgeMinWidth || r.getHeight() < badgeMinHeight)
        return;
    g.setColour (token (theme::backgroundPrimary).withAlpha (badgeFillAlpha));
    g.fillRoundedRectangle (r.toFloat(), cornerRadius);

    // The animation is a pure function of the clock and keeps no state; it moves only as often as
    // the view is repainted.
    const double t = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    // Below 30 pixels there is no room for text, so the bar fills the height less 4 pixels: a
    // badge 20 high gets a bar of 16 with fully rounded ends.
    const bool small = r.getHeight() < badgeSmallHeight;
    const float bh = small ? (float)std::max (r.getHeight() - 4, 3) : (float)badgeBarHeight;
    const float radius = small ? bh * 0.5f : 3.0f;
    const int bw = std::min (r.getWidth() - badgeBarSideMargin, badgeBarMaxWidth);
    const int bx = r.getWidth() / 2 + r.getX() - bw / 2;
    const float by =
        small ? (float)(r.getY() + r.getHeight() / 2) - bh * 0.5f : (float)(r.getY() + r.getHeight() / 2 + 5);

    g.setColour (token (theme::insetBox).withAlpha (badgeTrackAlpha));
    g.fillRoundedRectangle ((float)bx, by, (float)bw, bh, radius);
    // Runs from 0 to 1 in the first 0.7 s and back in the next 0.7 s, slowing down at both ends,
    // so the segment swings without a jump.
    const double sweep = (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * t / badgeSweepSeconds));
    g.setColour (token (theme::accentPrimary));
    g.fillRoundedRectangle ((float)(bx + sweep * badgeSweepTravel * bw), by, (float)(badgeSegmentShare * bw),
                            bh, radius);

    if (!small)
    {
        g.setColour (token (theme::textPrimary));
        g.setFont (boldFont (12.0f));
        // The text takes the room from the top of the badge to 3 pixels above the bar. At a height
        // of 30 the bar starts 20 pixels down, which leaves 17 for the text.
        const float top = std::min (by - 3.0f, (float)r.getY());
        g.drawText (text,
                    juce::Rectangle<float> ((float)r.getX(), top, (float)r.getWidth(),
                                            std::max (0.0f, by - 3.0f - (float)r.getY())),
                    juce::Justification::centred, true);
    }
}

juce::String WaveformView::emptyText() const
{
    // The load error serves as the translation key. Without an error text a failed load shows the
    // same message as an empty deck.
    if (deck.getState() == Deck::State::LoadFailed && deck.getLoadError().isNotEmpty())
        return Localisation::instance().translate (deck.getLoadError());
    return tr ("KEIN TRACK GELADEN");
}

void WaveformView::paint (juce::Graphics& g)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int w = getWidth(), h = getHeight();
    const auto bounds = getLocalBounds().toFloat();
    const bool lowRes = settings::daZoLowResMode.load (std::memory_order_relaxed);
    const auto state = deck.getState();
    const double length = deck.published.duration.load (std::memory_order_relaxed);

    g.fillAll (token (theme::backgroundPrimary));
    g.setColour (token (theme::waveBackground));
    g.fillRoundedRectangle (bounds, cornerRadius);

    // The pulsing warning is left out in low-resource mode, and the length check keeps it from
    // appearing while the duration is unknown.
    if (!lowRes && state == Deck::State::Playing && length > 0.0)
    {
        const double remaining = length - deck.published.position.load (std::memory_order_relaxed);
        if (remaining >= 0.0 && remaining <= settings::deckWarnSeconds.load (std::memory_order_relaxed))
        {
            const double t = juce::Time::getMillisecondCounterHiRes() / 1000.0;
            // The sine is mapped to 0 to 1 first, so the alpha moves between 0.09 and 0.22, once
            // every 1.2 s.
            const double alpha =
                (std::sin (juce::MathConstants<double>::twoPi * t / warnPeriodSeconds) * 0.5 + 0.5) *
                    warnAlphaSwing +
                warnAlphaBase;
            g.setColour (token (theme::accentDanger).withAlpha ((float)alpha));
            g.fillRoundedRectangle (bounds, cornerRadius);
        }
    }

    const juce::Rectangle<int> area (inset, inset, std::max (0, w - 2 * inset), std::max (0, h - 2 * inset));

    if (!hasTrack())
    {
        // No image is drawn on this path, so a mapping from the previous track must not stay in
        // use.
        mappingValid = false;
        if (state == Deck::State::Loading)
            paintStatusBadge (g, area, tr ("Lädt…"));
        else
        {
            // The same condition as in emptyText, so the danger colour appears exactly when the
            // error text does.
            const bool failed = state == Deck::State::LoadFailed && deck.getLoadError().isNotEmpty();
            g.setColour (token (failed ? theme::accentDanger : theme::textSecondary));
            g.setFont (boldFont (messageFontHeight));
            g.drawFittedText (emptyText(), getLocalBounds().reduced (inset, 0), juce::Justification::centred,
                              emptyTextLines, emptyTextMinScale);
        }
        // This path returns before paintOverlays, so the bounds are cleared here; otherwise clicks
        // could still hit a button that is no longer on screen.
        gridButtonBounds = {};
        return;
    }

    // Read once per frame, so the played part and the playhead below are drawn from one and the
    // same position.
    const double p = deck.getDisplayPosition();
    lastPaintPosition = p;
    // The floor of 0.001 s keeps the window from being empty while the duration is 0.
    const auto window = mode == (int)Mode::Overview ? WaveformWindow{ 0.0, std::max (length, 0.001), false }
                                                    : visibleWindow();

    const auto* data = lastWaveform.get();
    bool cached = false;
    if (imageCacheEnabled && data != nullptr && !data->overviewPeak.empty())
        cached = paintCachedWaveform (g, area, window.start, window.end);
    else
        mappingValid = false;

    // The cached image already contains the beat grid, so the grid is drawn separately only on
    // this path, before or after the waveform as the profile asks.
    if (!cached)
    {
        const bool gridInFront = profile.gridInFront.load (std::memory_order_relaxed);
        if (!gridInFront)
            paintBeatGrid (g, area, window.start, window.end);
        if (data != nullptr)
            paintWaveformDirect (g, area, window.start, window.end);
        else if (thumbnail.getTotalLength() <= 0.0)
        {
            g.setColour (token (theme::textSecondary));
            g.setFont (uistyle::uiFont (messageFontHeight));
            g.drawText (tr ("ANALYSIERT..."), getLocalBounds(), juce::Justification::centred, true);
        }
        else
        {
            g.setColour (deckColour.withAlpha (thumbnailAlpha));
            // The window can reach beyond either end of the audio, but the thumbnail has content
            // only from 0 to its own length.
            const double from = std::max (window.start, 0.0);
            const double to = std::min (window.end, thumbnail.getTotalLength());
            if (to > from)
            {
                auto target = area;
                if (mode == (int)Mode::Zoomed)
                {
                    const double span = window.end - window.start;
                    // Shrinks the target to the part that has audio, which keeps the time scale
                    // right. For a window from -2 to 6 s over 400 pixels, the audio starts 100
                    // pixels in and takes 300.
                    target.setX (area.getX() + (int)((from - window.start) * area.getWidth() / span));
                    target.setWidth (std::max (0, (int)((to - from) * area.getWidth() / span)));
                }
                thumbnail.drawChannels (g, target, from, to, thumbnailZoom);
            }
        }
        if (gridInFront)
            paintBeatGrid (g, area, window.start, window.end);
    }

    if (mode == (int)Mode::Overview)
    {
        // The overview has no playhead line here; the right edge of the darkened played part marks
        // the position.
        const int x =
            (int)std::round (area.getWidth() * juce::jlimit (0.0, 1.0, p / std::max (length, 0.001))) +
            area.getX();
        g.setColour (token (theme::backgroundPrimary).withAlpha (playedAlpha));
        g.fillRect (area.getX(), area.getY(), std::max (0, x - area.getX()), area.getHeight());
        if (length > 0.0)
            paintOverviewMarkers (g, area);
    }
    else
    {
        paintZoomMarkers (g, area, window.start, window.end);

        const double slip = deck.published.slipPosition.load (std::memory_order_relaxed);
        // A negative slip position draws nothing, even if the window reaches back before the track
        // start.
        if (length > 0.0 && slip >= 0.0 && slip >= window.start && slip <= window.end)
        {
            int x = 0;
            // timeToX is asked first so that the line matches the drawn image; if it has no
            // answer, the pixel is worked out from the window. The 1e-6 guards against dividing by
            // an empty window.
            if (!timeToX (slip, x))
                x = (int)std::round ((slip - window.start) / std::max (window.end - window.start, 1e-6) *
                                     area.getWidth()) +
                    area.getX();
            g.setColour (token (theme::textPrimary).withAlpha (slipAlpha));
            g.fillRect (x, area.getY(), 1, area.getHeight());
        }

        if (length > 0.0)
        {
            int x = 0;
            // Without a mapping, a window that scrolls has its playhead at the anchor whatever the
            // position is: an area 400 wide and an anchor of 0.5 give 202. Only a full-track
            // window derives x from the position.
            if (!timeToX (p, x))
                x = window.fullTrack
                        ? (int)std::round (area.getWidth() * juce::jlimit (0.0, 1.0, p / length)) +
                              area.getX()
                        : (int)std::round (area.getWidth() * anchor()) + area.getX();
            if (!lowRes)
            {
                g.setColour (token (theme::wavePlayheadGlow));
                // Starting 2 pixels to the left, the 6-pixel glow leaves 2 pixels on each side of
                // the 2-pixel playhead, which is drawn over it.
                g.fillRect (x - 2, area.getY(), playheadGlowWidth, area.getHeight());
            }
            g.setColour (token (theme::wavePlayhead));
            g.fillRect (x, area.getY(), playheadWidth, area.getHeight());
        }
    }

    paintOverlays (g);
}

void WaveformView::paintOverlays (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    // Reset on each paint and filled only when the button is drawn, so an empty rectangle tells
    // the mouse handlers that there is nothing to hit.
    gridButtonBounds = {};
    if (onGridButton != nullptr && hasTrack() && (mouseOver || gridEdit))
    {
        const int bw = gridEdit ? gridButtonEditWidth : gridButtonWidth;
        // Aligned to the right: in a view 404 wide the idle button starts at 404 - 40 - 5 = 359,
        // and the wider edit button grows to the left.
        gridButtonBounds = { w - bw - gridButtonRight, gridButtonTop, bw, gridButtonHeight };
        const auto b = gridButtonBounds.toFloat();
        g.setFont (boldFont (gridButtonFont));
        if (!gridEdit)
        {
            g.setColour (token (theme::backgroundPanel).withAlpha (gridButtonIdleAlpha));
            g.fillRoundedRectangle (b, gridButtonRadius);
            g.setColour (token (theme::accentPrimary));
            // The half-pixel offset puts the 1-pixel stroke on pixel centres, which keeps it
            // sharp.
            g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, std::max (0.0f, b.getWidth() - 1.0f),
                                    std::max (0.0f, b.getHeight() - 1.0f), gridButtonRadius, 1.0f);
            g.drawText ("GRID", gridButtonBounds, juce::Justification::centred, true);
        }
        else
        {
            g.setColour (token (theme::accentWarning));
            g.fillRoundedRectangle (b, gridButtonRadius);
            g.setColour (token (theme::backgroundPrimary));
            g.drawText (juce::String::fromUTF8 ("✓ FERTIG"), gridButtonBounds, juce::Justification::centred,
                        true);
        }
    }

    if (holdActive)
    {
        g.setColour (token (theme::accentDanger));
        g.fillRoundedRectangle (holdBadge.toFloat(), 3.0f);
        g.setColour (juce::Colours::white);
        g.setFont (boldFont (holdFont));
        g.drawText (juce::String::fromUTF8 ("✋ HOLD"), holdBadge, juce::Justification::centred, true);
    }

    if (bendActive)
    {
        g.setColour (token (theme::accentWarning));
        g.drawRoundedRectangle (1.0f, 1.0f, (float)std::max (0, w - 2), (float)std::max (0, h - 2),
                                cornerRadius, 2.0f);
        const int aw = std::max (0, w - 4), ah = std::max (0, h - 4);
        const int px = (int)std::round ((float)aw * (float)anchor()) + 4;
        // Centres the label on the side that was pressed. With w = 404 and an anchor of 0.5, px is
        // 204, so the centre is 102 on the left or 302 on the right.
        const int c = bendTowardsLeft ? px / 2 : (px + aw) / 2;
        const auto box = juce::Rectangle<int> (c - bendBoxHalfWidth, ah / 2 - bendBoxHalfHeight, bendBoxWidth,
                                               bendBoxHeight)
                             .constrainedWithin ({ 2, 2, aw, ah });
        // Still filled with the warning colour set for the outline above; the colour changes only
        // afterwards, for the text.
        g.fillRoundedRectangle (box.toFloat(), cornerRadius);
        g.setColour (token (theme::backgroundPrimary));
        g.setFont (boldFont (bendFont));
        g.drawText (juce::String::fromUTF8 (bendTowardsLeft ? "◀ ◀ ◀ BEND" : "BEND ▶ ▶ ▶"), box,
                    juce::Justification::centred, true);
    }

    if (!gridEdit)
    {
        g.setColour (token (theme::waveRowSeparator));
        g.drawRoundedRectangle (0.5f, 0.5f, (float)std::max (0, w - 1), (float)std::max (0, h - 1),
                                cornerRadius, 1.0f);
    }
    else
    {
        g.setColour (token (theme::accentWarning));
        g.drawRoundedRectangle (1.0f, 1.0f, (float)std::max (0, w - 2), (float)std::max (0, h - 2),
                                cornerRadius, 2.0f);
        g.setFont (boldFont (gridEditFont));
        const double bpm = deck.published.bpm.load (std::memory_order_relaxed);
        g.drawText (bpm > 0.0 ? tr ("GRID EDIT ") + juce::String (bpm, 2) : tr ("GRID EDIT"), gridEditCaption,
                    juce::Justification::centredLeft, true);
        // Grid editing ends here, so no status badge covers the grid while it is being adjusted.
        return;
    }

    const juce::Rectangle<int> area (inset, inset, std::max (0, w - 2 * inset), std::max (0, h - 2 * inset));
    // Loading with a track still present puts the badge over the old waveform; paint handles
    // loading without a track itself. Loading takes precedence over a pending analysis.
    if (hasTrack() && deck.getState() == Deck::State::Loading)
        paintStatusBadge (g, area, tr ("Lädt…"));
    else if (hasTrack() && deck.controls.analysisPending.load (std::memory_order_relaxed))
        paintStatusBadge (g, area, tr ("Analysiert…"));
}

void WaveformView::paintWaveformDirect (juce::Graphics& g, juce::Rectangle<int> area, double start,
                                        double end)
{
    renderWaveform (g, lastWaveform.get(), area, start, end, profile, deckColour,
                    mode == (int)Mode::Overview);
}

bool WaveformView::paintCachedWaveform (juce::Graphics& g, juce::Rectangle<int> r, double s, double e)
{
    // Cleared up front and set again only once the transform is known, so the early return leaves
    // no stale mapping. On false the caller draws directly.
    mappingValid = false;
    if (r.getWidth() < 1 || r.getHeight() < 1 || !(e - s > 0.0))
        return false;

    const bool lowRes = settings::daZoLowResMode.load (std::memory_order_relaxed);
    const int w = r.getWidth();
    const double pps = w / (e - s);
    const double n1 = std::max (w, 1);
    // Oversampling by two is chosen only if a margin of at least a quarter window still fits on
    // each side, which means maxImageWidth must be at least 3 * w.
    int q = ((maxImageWidth / (2.0 * n1) - 1.0) * 0.5 >= minOversamplingMargin) ? 2 : 1;
    // The margin per side, as a share of the window, is whatever the width limit leaves over,
    // capped at one full window. A wider margin means fewer rebuilds while scrolling.
    double m = std::min (1.0, std::max (0.0, (maxImageWidth / (q * n1) - 1.0) * 0.5));
    if (lowRes)
    {
        q = 1;
        m = lowResourceMargin;
    }
    const double margin = m * (e - s);

    const double length = deck.published.duration.load (std::memory_order_relaxed);
    // Snapped down to a whole screen pixel, so rebuilds at the same zoom sample the same raster.
    // At 50 pixels per second a start of 3.013 s becomes 150 / 50 = 3.0 s. It never lies before
    // the track start.
    const double s0 = std::max (0.0, std::floor ((s - margin) * pps) / pps);
    const double limit = std::max (length, e);
    // Counted in screen pixels; dividing the limit by q keeps the oversampled width q * n within
    // maxImageWidth. Nothing is rendered past the track end unless the window itself reaches
    // there.
    const int n =
        juce::jlimit (1, maxImageWidth / q, (int)std::ceil ((std::min (e + margin, limit) - s0) * pps));
    // Derived back from the whole pixel count, so the image covers exactly n / pps seconds and a
    // fresh image needs no scaling.
    const double s1 = s0 + n / pps;

    // NaN counts as a difference, so an unset key leads to a rebuild instead of passing as a
    // match.
    auto differs = [] (double stored, double current)
    { return std::isnan (stored) || std::isnan (current) || stored != current; };
    const auto& pub = deck.published;
    const double imagePps =
        image.isValid() && imageEnd > imageStart ? imageWidth / (imageEnd - imageStart) : 0.0;

    // The image is kept while the analysis, grid and profile keys match, it covers the window and
    // its scale is close enough. Missing cover is accepted where the image already ends at the
    // track start or end, since a rebuild would add nothing. For scale, an image of 200 pixels per
    // second with q = 2 serves zooms from 80 to about 133.
    const bool rebuild =
        !image.isValid() || imageHeight != r.getHeight() || imageData != lastWaveform ||
        differs (imageBpm, pub.bpm.load()) || differs (imageFirstBeat, pub.firstBeat.load()) ||
        differs (imageFirstDownbeat, pub.firstDownbeat.load()) ||
        differs (imageBarOrigin, pub.barOrigin.load()) || imageRevision != profile.revision.load() ||
        imageBarPhaseOverride != barPhaseOverride ||
        (s < imageStart - imageKeyTolerance && imageStart > imageKeyTolerance) ||
        (e > imageEnd + imageKeyTolerance && !(length > 0.0 && imageEnd >= length - imageKeyTolerance)) ||
        imagePps < minImageScale * q * pps || imagePps > maxImageScale * q * pps;
    if (rebuild)
    {
        // Must be set before renderCache, which reads it to scale the grid and to decide whether
        // the image is halved.
        imageOversampling = q;
        renderCache (s0, s1, q * n, r.getHeight());
    }

    // Drawn from the screen-resolution copy, so a steady zoom is a plain translation.
    const double t0 = imageStart;
    // Taken from the halved copy rather than the oversampled image, so f is 1 right after a
    // rebuild.
    const double ip = screenImage.getWidth() / (imageEnd - t0);
    const double f = pps / ip;
    double x0 = (t0 - s) * pps + r.getX();
    juce::AffineTransform transform;
    if (!std::isfinite (f) || !(f > 0.0))
    {
        transform = juce::AffineTransform::scale ((float)f, 1.0f).translated ((float)x0, (float)r.getY());
        mappingPixelsPerSecond = pps;
    }
    else if (std::abs (f - 1.0) * w <= 0.5)
    {
        // The scale error adds up to at most half a pixel across the view, so the image is only
        // shifted, by whole pixels, and stays sharp. The mapping then uses the image's own scale
        // ip, because that is what appears on screen.
        x0 = std::round (x0);
        transform = juce::AffineTransform::translation ((float)x0, (float)r.getY());
        mappingPixelsPerSecond = ip;
    }
    else
    {
        transform = juce::AffineTransform::scale ((float)f, 1.0f).translated ((float)x0, (float)r.getY());
        mappingPixelsPerSecond = pps;
    }
    // Together these say where a time is drawn: (t - mappingStart) * mappingPixelsPerSecond +
    // mappingOffset. They must describe the transform used below, or markers would drift against
    // the waveform.
    mappingOffset = x0;
    mappingStart = t0;
    mappingValid = true;

    juce::Graphics::ScopedSaveState save (g);
    // The image is wider than the area by its margins, so it has to be clipped.
    g.reduceClipRegion (r);
    g.setImageResamplingQuality (lowRes ? juce::Graphics::lowResamplingQuality
                                        : juce::Graphics::mediumResamplingQuality);
    if (screenImage.isValid() && !g.isClipEmpty())
        g.drawImageTransformed (screenImage, transform);
    return true;
}

void WaveformView::renderCache (double s0, double s1, int widthPixels, int height)
{
    const int width = juce::jlimit (1, maxImageWidth, widthPixels);
    height = std::max (height, 1);
    // The old pixels are reused when the size stays, which spares the allocation and page faults.
    if (image.getWidth() == width && image.getHeight() == height && image.getReferenceCount() == 1)
        image.clear (image.getBounds());
    else
        image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    ++cacheRenderCount;

    juce::Graphics g (image);
    const juce::Rectangle<int> area (0, 0, width, height);
    // The grid is drawn at screen scale, so its lines and numbers keep their size when the
    // oversampled image is scaled down.
    auto grid = [&]
    {
        const int q = std::max (1, imageOversampling);
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale ((float)q, 1.0f));
        // Laid out at screen width and stretched by the transform: for n = 900 and q = 2 the grid
        // is computed for 900 pixels and fills 1800, which the halving brings back to 900.
        paintBeatGrid (g, { 0, 0, width / q, height }, s0, s1);
    };
    if (profile.gridInFront.load (std::memory_order_relaxed))
    {
        renderWaveform (g, lastWaveform.get(), area, s0, s1, profile, deckColour,
                        mode == (int)Mode::Overview);
        grid();
    }
    else
    {
        grid();
        renderWaveform (g, lastWaveform.get(), area, s0, s1, profile, deckColour,
                        mode == (int)Mode::Overview);
    }

    // Scaling the oversampled image down on every frame costs about 1 ms per view in software
    // rendering; it is scaled once here instead.
    jassert (imageOversampling == 1 || imageOversampling == 2);
    // Without oversampling both images share their pixels. The reference count test above then
    // makes the next call allocate a new image instead of clearing the one on display.
    if (imageOversampling > 1)
        halveWidth (image, screenImage);
    else
        screenImage = image;

    const auto& pub = deck.published;
    // These are the keys paintCachedWaveform compares before it reuses the image. A further input
    // that changes the picture has to be stored here and compared there, or the view would keep
    // showing the old image.
    imageStart = s0;
    imageEnd = s1;
    imageWidth = width;
    imageHeight = height;
    imageData = lastWaveform;
    imageBpm = pub.bpm.load();
    imageFirstBeat = pub.firstBeat.load();
    imageFirstDownbeat = pub.firstDownbeat.load();
    imageBarOrigin = pub.barOrigin.load();
    imageRevision = profile.revision.load();
    imageBarPhaseOverride = barPhaseOverride;
}
