/*
 * Draws a whole track into a small image, one bar per pixel column, with the cue markers on top.
 * renderStripe checks the columns, picks one of two painters by colour style and available data,
 * then sends the main cue and the hot cues through drawCueMarker. Both painters average the
 * columns under each pixel and mirror the bar around a centre line. Without a usable first level
 * the image stays empty, markers included.
 */
#include "settings/WaveformStripe.h"

#include "settings/ThemeManager.h"

#include <cmath>

namespace waveprofile
{
namespace
{
constexpr float minHeightFactor = 0.1f, maxHeightFactor = 2.0f;
constexpr float minBar = 0.1f; // thinner half-bars are not drawn
constexpr float midBarShare = 0.7f, highBarShare = 0.38f;
constexpr float rimBrightness = 0.62f, bodyShare = 0.82f;
constexpr float minBoxHeight = 8.0f, maxBoxHeight = 15.0f, minLabelFont = 8.0f, labelFontInset = 4.0f;
constexpr int boxPadding = 9, minBoxWidth = 16, maxBoxWidth = 110, textInset = 2;
constexpr juce::uint8 markerAlpha = 0xeb;
constexpr double brightLabelThreshold = 0.62;
constexpr float minLabelScale = 0.72f;

void bar (juce::Graphics& g, int x, float centre, float half, juce::Colour c)
{
    if (half < minBar)
        return;
    g.setColour (c);
    g.fillRect (juce::Rectangle<float> ((float)x, centre - half, 1.0f, half * 2.0f));
}

bool isBandStack (int style)
{
    return style == threeBand || style == 4 || style == 5 || style == 6;
}

// Needs at least one column, as the clamp to n - 1 has no valid range otherwise; renderStripe
// checks that.
void drawFirstLevel (juce::Graphics& g, const StripeWaveform& data, int w, float centre, float amplitude,
                     const Palette& palette, juce::Colour base)
{
    const auto& lvl = data.first;
    const int n = lvl.numColumns;
    const double offset = data.startOffset * data.columnRate;
    // The audio before the first column takes its share of the width. With 100 columns at 10 per
    // second and an offset of 2 s, span is 120, so 60 pixels cover 2 columns each: pixels 0 to 9
    // stay empty and pixel 10 averages columns 0 and 1.
    const double span = n + offset;
    const int style = miniProfile.colourStyle.load();
    const float coreHeight = theme::value (theme::waveCoreHeight);

    for (int x = 0; x < w; ++x)
    {
        const double e = (x + 1) * span / w - offset;
        if (e <= 0.0)
            continue;
        const int first = juce::jlimit (0, n - 1, (int)std::floor (x * span / w - offset));
        // At least one column is taken even when pixels outnumber columns, so count below is never
        // zero.
        const int last = std::min (std::max (first + 1, (int)std::ceil (e)), n);
        std::int64_t level = 0, low = 0, mid = 0, high = 0;
        for (int i = first; i < last; ++i)
        {
            level += lvl.level[i];
            low += lvl.low[i];
            mid += lvl.mid[i];
            high += lvl.high[i];
        }
        const float count = (float)(last - first) * 255.0f;
        const float h = (float)level / count * amplitude;

        if (isBandStack (style))
        {
            // The tallest bar goes first because later ones cover it. With amplitude 20, a mean
            // level of 204 gives h = 16, and a mean mid of 127.5 then gives 0.5 * 16 * 0.7 = 5.6.
            bar (g, x, centre, h, palette[0]);
            bar (g, x, centre, (float)mid / count * h * midBarShare, palette[1]);
            bar (g, x, centre, (float)high / count * h * highBarShare, palette[2]);
            continue;
        }

        // Silent columns have band sums of 0; dividing by at least 1 makes their shares 0.
        const float total = (float)std::max<std::int64_t> (low + mid + high, 1);
        const auto colours =
            miniProfile.columnColour (base, (float)level / count, (float)low / total, (float)high / total);
        bar (g, x, centre, h, colours.body.withMultipliedBrightness (rimBrightness));
        bar (g, x, centre, bodyShare * h, colours.body);
        bar (g, x, centre, h * coreHeight, colours.core);
    }
}

void drawSecondLevel (juce::Graphics& g, const StripeWaveform& data, int w, float centre, float amplitude,
                      const Palette& palette)
{
    const auto& lvl = data.second;
    const int n = lvl.numColumns;
    const int style = miniProfile.colourStyle.load();

    // The end is exclusive, and neighbouring pixels may share a column: 10 columns on 4 pixels
    // give 0 to 2 for the first pixel and 2 to 4 for the second.
    auto range = [n, w] (int x)
    {
        const int first = juce::jlimit (0, n - 1, (int)std::floor ((double)x * n / w));
        const int last = std::min (std::max (first + 1, (int)std::ceil ((double)(x + 1) * n / w)), n);
        return std::make_pair (first, last);
    };
    auto average = [] (const std::uint8_t* column, int first, int last)
    {
        std::int64_t sum = 0;
        for (int i = first; i < last; ++i)
            sum += column[i];
        return (float)sum / (float)(last - first);
    };

    // Normalising measures pixel averages, not single columns, so the loudest bar drawn just
    // reaches full amplitude. A loudest average of 170 gives 1.5, and an average of 85 is then
    // drawn at half amplitude. A silent track keeps 1, which avoids dividing by zero.
    float scale = 1.0f;
    if (miniProfile.normalizeAmplitude.load())
    {
        float loudest = 0.0f;
        for (int x = 0; x < w; ++x)
        {
            auto [first, last] = range (x);
            loudest = std::max (loudest, average (lvl.level, first, last));
        }
        if (loudest > 0.0f)
            scale = 255.0f / loudest;
    }

    for (int x = 0; x < w; ++x)
    {
        auto [first, last] = range (x);
        const float h =
            juce::jlimit (0.0f, 255.0f, average (lvl.level, first, last) * scale) * amplitude / 255.0f;
        auto c = mixBandColours (palette, average (lvl.low, first, last), average (lvl.mid, first, last),
                                 average (lvl.high, first, last), miniProfile.lowVisualGain.load(),
                                 miniProfile.midVisualGain.load(), miniProfile.highVisualGain.load());
        // Keeps hue and brightness but forces full saturation and opacity. A fully transparent mix
        // is left alone, or it would become opaque here.
        if (style == informativeRgbType2 && c.getAlpha() != 0)
            c = juce::Colour (c.getHue(), 1.0f, c.getBrightness(), (juce::uint8)0xff);
        bar (g, x, centre, h, miniProfile.adjust (c));
    }
}

juce::String cueLabel (const juce::String& prefix, const juce::String& label)
{
    const auto trimmed = label.trim();
    return trimmed.isEmpty() ? prefix : prefix + " " + trimmed;
}
} // namespace

juce::Image renderStripe (const StripeWaveform& data, int width, int height, juce::Colour base,
                          const StripeCues* cues, double duration)
{
    const int w = std::max (width, 1), h = std::max (height, 1);
    // The software type keeps the pixels in plain memory, without a native image; the clear flag
    // makes undrawn pixels transparent.
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());

    const auto& lvl = data.first;
    if (lvl.numColumns <= 0 || lvl.level == nullptr || lvl.low == nullptr || lvl.mid == nullptr ||
        lvl.high == nullptr)
        return image;

    if (base.getAlpha() == 0)
        base = juce::Colour (miniProfile.midColour.load());

    juce::Graphics g (image);
    const float centre = h * 0.5f;
    // At a height scale of 1, half a pixel stays free above and below: 41 pixels give an amplitude
    // of 20. Larger scales can run past the image, where bars are clipped.
    const float amplitude = (h * 0.5f - 0.5f) * juce::jlimit (minHeightFactor, maxHeightFactor,
                                                              (float)miniProfile.heightScale.load());
    auto palette = miniProfile.bandPalette();
    for (auto& c : palette)
        c = miniProfile.adjust (c);

    const int style = miniProfile.colourStyle.load();
    if ((style == kelvoWaveform2 || style == informativeRgbType2) && data.hasSecondLevel())
        drawSecondLevel (g, data, w, centre, amplitude, palette);
    else
        drawFirstLevel (g, data, w, centre, amplitude, palette, base);

    if (cues == nullptr)
        return image;

    double d = duration;
    if (d <= 0.0 && data.columnRate > 0.0)
        d = lvl.numColumns / data.columnRate + std::max (data.startOffset, 0.0);
    // Written as a negation so that NaN is refused too; drawCueMarker divides by this value.
    if (!(d > 0.0))
        return image;

    const float boxHeight = juce::jlimit (minBoxHeight, maxBoxHeight, (float)h);
    const MarkerContext context{
        g, w,         h,
        d, boxHeight, juce::Font (std::max (boxHeight - labelFontInset, minLabelFont), juce::Font::bold)
    };

    // A main cue at 0 counts as none, whereas a hot cue at 0 is drawn at the left edge.
    if (cues->mainCue > 0.0)
        drawCueMarker (context, cues->mainCue, cueLabel ("C", cues->mainCueLabel),
                       cues->mainCueColour != 0 ? juce::Colour (cues->mainCueColour)
                                                : theme::colour (theme::accentWarning));

    const theme::ColourToken* hotCueTokens[hotCueCount] = { &theme::hotcue1, &theme::hotcue2, &theme::hotcue3,
                                                            &theme::hotcue4, &theme::hotcue5, &theme::hotcue6,
                                                            &theme::hotcue7, &theme::hotcue8 };
    // Unset hot cues pass -1, which drawCueMarker drops.
    for (int i = 0; i < hotCueCount; ++i)
        drawCueMarker (context, cues->hotCues[i], cueLabel (juce::String (i + 1), cues->hotCueLabels[i]),
                       cues->hotCueColours[i] != 0 ? juce::Colour (cues->hotCueColours[i])
                                                   : theme::colour (*hotCueTokens[i]));
    return image;
}

void drawCueMarker (const MarkerContext& ctx, double time, const juce::String& label, juce::Colour colour)
{
    // NaN passes both comparisons, so isfinite has to catch it.
    if (time < 0.0 || time > ctx.duration || !std::isfinite (time))
        return;

    // A cue exactly at the end would land on ctx.width, one past the last pixel.
    const int x = juce::jlimit (0, ctx.width - 1, juce::roundToInt (ctx.width * time / ctx.duration));
    const auto fill = colour.withAlpha (markerAlpha);
    ctx.g.setColour (fill);
    ctx.g.fillRect (x, 0, 1, ctx.height);

    const int boxWidth = juce::jlimit (minBoxWidth, maxBoxWidth,
                                       (int)std::ceil (ctx.font.getStringWidthFloat (label)) + boxPadding);
    // Near the right edge the box moves left while the line keeps its place: width 200, x 190 and
    // a box of 30 give left 170.
    const int left = std::min (x, ctx.width - boxWidth);
    ctx.g.fillRect (juce::Rectangle<float> ((float)left, 0.0f, (float)boxWidth, ctx.boxHeight));

    ctx.g.setColour (ThemeManager::perceivedBrightness (colour) > brightLabelThreshold
                         ? juce::Colours::black
                         : juce::Colours::white);
    ctx.g.setFont (ctx.font);
    // A label too long for the widest box is squeezed to no less than 72% of its width, then cut
    // with an ellipsis.
    ctx.g.drawFittedText (label,
                          juce::Rectangle<float> ((float)(left + textInset), 0.0f,
                                                  (float)std::max (boxWidth - 2 * textInset, 0),
                                                  ctx.boxHeight)
                              .toNearestInt(),
                          juce::Justification::centred, 1, minLabelScale);
}
} // namespace waveprofile
