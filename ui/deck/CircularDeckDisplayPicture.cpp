/*
 * Paints the artwork disc and the overview waveform strip of a deck display. The strip is costly
 * to build, so it is kept as an image: drawWaveformStrip decides when the cached copy is stale,
 * renderWaveformStrip rebuilds it from stripData, and later paints only stretch it into place. The
 * played part is shown by drawing the same image twice at different opacities, so moving the
 * position needs no rebuild.
 */
#include "ui/deck/CircularDeckDisplay.h"

#include "analysis/WaveformData.h"
#include "audio/Deck.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"

#include <cmath>

namespace
{
constexpr int renderStyleLcd = 4;
constexpr float minStripWidth = 24.0f;
constexpr int minStripImageHeight = 6;
constexpr int styleBandColour = 8, styleSaturatedBandColour = 9;

double clampedGain()
{
    // Bounds the stored scale before it multiplies bar heights; a stored 3.0 acts as 2.0.
    return juce::jlimit (0.1, 2.0, waveprofile::miniProfile.heightScale.load (std::memory_order_relaxed));
}
} // namespace

void CircularDeckDisplay::drawPicture (juce::Graphics& g, const Geometry& geo, bool loaded)
{
    // Returning here leaves out the rim as well as the image.
    if (settings::daZoLowResMode.load (std::memory_order_relaxed))
        return;
    const juce::Image* picture = nullptr;
    // Frames take precedence over the cover and don't depend on loaded. The clamp keeps an
    // out-of-range frameIndex usable: index 7 with 5 frames shows frame 4.
    if (!frames.empty())
        picture = &frames[(size_t)juce::jlimit (0, (int)frames.size() - 1, frameIndex)].image;
    else if (loaded && cover.isValid())
        picture = &cover;
    if (picture == nullptr || !picture->isValid())
        return;

    const auto disc = juce::Rectangle<float> (2 * geo.rc, 2 * geo.rc).withCentre ({ geo.cx, geo.cy });
    {
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addEllipse (disc);
        g.reduceClipRegion (clip);
        if (!g.isClipEmpty())
        {
            g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            // fillDestination keeps the aspect ratio and lets the longer side overflow, so a wide
            // cover loses its left and right edges to the circular clip.
            g.drawImage (*picture, disc,
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
            // Radial shade centred 0.35 rc above the middle with radius 1.35 rc, so full darkness
            // falls exactly on the bottom edge. With rc = 100 the centre is 35 above cy and the
            // end point is cy + 100; the top edge, only 65 away, stays lighter.
            juce::ColourGradient vignette (juce::Colours::transparentBlack, geo.cx, geo.cy - 0.35f * geo.rc,
                                           juce::Colours::black.withAlpha (0.42f), geo.cx,
                                           geo.cy - 0.35f * geo.rc + 1.35f * geo.rc, true);
            g.setGradientFill (vignette);
            g.fillEllipse (disc);
        }
    }
    // The rim is drawn after the saved state is restored, otherwise the disc clip would cut off
    // the outer half of its stroke.
    const bool lcd = settings::renderStyle.load (std::memory_order_relaxed) == renderStyleLcd;
    const auto accent = theme::colour (theme::accentPrimary);
    g.setColour (lcd ? accent.withMultipliedAlpha (0.7f) : theme::colour (theme::discRim).withAlpha (0.85f));
    g.drawEllipse (disc, 1.2f);
}

void CircularDeckDisplay::drawWaveformStrip (juce::Graphics& g, const Geometry& geo, bool loaded, double f)
{
    const auto strip = stripBounds (geo.cx, geo.cy, geo.rc);
    const auto waveform = deck.getWaveform();
    const bool shown =
        loaded && deckdispopts::jogOptions (deckIndex).showWaveform.load (std::memory_order_relaxed) &&
        waveform != nullptr && !waveform->overviewPeak.empty() && strip.getWidth() >= minStripWidth;
    if (!shown)
    {
        // Drop the waveform and its image together, so a hidden strip holds no data and the next
        // visible paint renders afresh.
        if (stripData != nullptr)
        {
            stripData.reset();
            stripImage = {};
        }
        return;
    }

    const int w = (int)strip.getWidth();
    // The profile's settings are not compared one by one, so a change to them shows up here only
    // through revision.
    if (stripData != waveform || stripImage.getWidth() != w ||
        stripRevision != waveprofile::miniProfile.revision.load (std::memory_order_relaxed))
    {
        // Must be set before the call, because renderWaveformStrip dereferences stripData.
        stripData = waveform;
        renderWaveformStrip (w, std::max ((int)strip.getHeight(), minStripImageHeight));
    }

    const float played = (float)f * strip.getWidth();
    {
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addRoundedRectangle (strip, 0.3f * strip.getHeight());
        g.reduceClipRegion (clip);
        g.setOpacity (0.4f);
        g.drawImage (stripImage, strip);
        if (played > 0.5f)
        {
            // Narrows the rounded clip further, so the full-opacity pass keeps the rounded
            // corners. Drawing the whole strip again, not a cropped piece, keeps its columns
            // aligned with the dim pass.
            g.reduceClipRegion (strip.withWidth (played).getSmallestIntegerContainer());
            g.setOpacity (1.0f);
            g.drawImage (stripImage, strip);
        }
    }
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.fillRect (strip.getX() + played - 0.5f, strip.getY() - 1.0f, 1.2f, strip.getHeight() + 2.0f);
}

void CircularDeckDisplay::renderWaveformStrip (int W, int H)
{
    auto& profile = waveprofile::miniProfile;
    // Recorded before the settings are read, so a revision bump during rendering leaves a mismatch
    // and the next paint renders again.
    stripRevision = profile.revision.load (std::memory_order_relaxed);
    stripImage = juce::Image (juce::Image::ARGB, std::max (1, W), std::max (1, H), true);
    const auto& data = *stripData;
    const int n = (int)data.overviewPeak.size();
    if (n < 1)
        return;

    juce::Graphics g (stripImage);
    // Leaves half a pixel free above and below the tallest bar: H = 20 gives 9.5.
    const float half = H * 0.5f - 0.5f;
    const float gain = (float)clampedGain();
    const int style = profile.colourStyle.load (std::memory_order_relaxed);

    if ((style == styleBandColour || style == styleSaturatedBandColour) && data.hasSecondLevel())
    {
        const int m = (int)data.detailPeak.size();
        std::vector<float> avg[4];
        for (auto& a : avg)
            a.resize ((size_t)W);
        // All four arrays are indexed by detailPeak's length, so the band arrays must be at least
        // as long.
        const std::vector<std::uint8_t>* arrays[4] = { &data.detailPeak, &data.detailLow, &data.detailMid,
                                                       &data.detailHigh };
        float largest = 0.0f;
        for (int i = 0; i < W; ++i)
        {
            // Rounding outwards gives each column at least one bin, and neighbours may share one:
            // with m = 250 and W = 100, column 0 averages bins 0 to 2 and column 1 bins 2 to 4.
            const int from = std::min ((int)std::floor ((double)i * m / W), m - 1);
            const int to = std::min (m, std::max (from + 1, (int)std::ceil ((double)(i + 1) * m / W)));
            for (int k = 0; k < 4; ++k)
            {
                double sum = 0.0;
                for (int c = from; c < to; ++c)
                    sum += (*arrays[k])[(size_t)c];
                avg[k][(size_t)i] = (float)(sum / std::max (1, to - from));
            }
            largest = std::max (largest, avg[0][(size_t)i]);
        }
        const bool normalise = profile.normalizeAmplitude.load (std::memory_order_relaxed) && largest > 0.0f;
        for (int i = 0; i < W; ++i)
        {
            // Normalising scales the loudest column to 255: with largest = 100, an average of 50
            // becomes 127.5.
            float a = avg[0][(size_t)i];
            if (normalise)
                a *= 255.0f / largest;
            const float v = juce::jlimit (0.0f, 255.0f, a);
            if (v < 1.0f)
                continue;
            const float h = std::min (v * half / 255.0f * gain, half);
            const float lo = avg[1][(size_t)i], mid = avg[2][(size_t)i], hi = avg[3][(size_t)i];
            g.setColour (style == styleSaturatedBandColour ? profile.saturatedBandColour (lo, mid, hi)
                                                           : profile.bandColour (lo, mid, hi));
            g.fillRect ((float)i, H * 0.5f - h, 1.0f, 2.0f * h);
        }
        return;
    }

    // Offset in bins; a positive one leaves blank space at the left. With n = 900, o = 100 and W =
    // 100, each column spans 10 bins, columns 0 to 9 end at or before bin 0 and are skipped, and
    // column 10 starts at bin 0.
    const double o = data.overviewRate * data.overviewOffset;
    const float core = theme::value (theme::waveCoreHeight);
    for (int i = 0; i < W; ++i)
    {
        const double start = i * (n + o) / W - o;
        const double end = (i + 1) * (n + o) / W - o;
        if (end <= 0.0)
            continue;
        const int from = juce::jlimit (0, n - 1, (int)std::floor (start));
        const int to = std::min (std::max (from + 1, (int)std::ceil (end)), n);
        int peak = 0;
        double low = 0.0, mid = 0.0, high = 0.0;
        for (int c = from; c < to; ++c)
        {
            peak = std::max (peak, (int)data.overviewPeak[(size_t)c]);
            // Band arrays shorter than overviewPeak count as zero beyond their end.
            low += c < (int)data.overviewLow.size() ? data.overviewLow[(size_t)c] : 0;
            mid += c < (int)data.overviewMid.size() ? data.overviewMid[(size_t)c] : 0;
            high += c < (int)data.overviewHigh.size() ? data.overviewHigh[(size_t)c] : 0;
        }
        if (peak < 1)
            continue;
        // The floor of 1 avoids dividing by zero when all bands are silent.
        const double total = std::max (low + mid + high, 1.0);
        // Keeps quiet columns visible at two pixels tall. The limits stay in order because the
        // caller passes H of at least 6, making half at least 2.5.
        const float h = juce::jlimit (1.0f, half, (float)peak * half / 255.0f * gain);
        const auto colours = profile.columnColour (deckColour, (float)peak / 255.0f, (float)(low / total),
                                                   (float)(high / total));
        g.setColour (colours.body);
        g.fillRect ((float)i, H * 0.5f - h, 1.0f, 2.0f * h);
        g.setColour (colours.core);
        g.fillRect ((float)i, H * 0.5f - h * core, 1.0f, 2.0f * h * core);
    }
}
