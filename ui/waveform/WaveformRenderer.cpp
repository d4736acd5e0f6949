/*
 * Draws a time range of a waveform as vertical bars in the colours and shape of a profile.
 * renderWaveform picks the detail or overview arrays as a Level, then either hands over to the
 * coarse renderLowResource or builds per-pixel columns that are normalised, smoothed and grouped
 * into bars. Both paths draw through BarPainter, which applies the shape, and the optional centre
 * line comes last. Sample levels run from 0 to 255 until they are turned into pixel heights.
 */
#include "ui/waveform/WaveformRenderer.h"

#include "analysis/WaveformData.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int shapeUp = 1;
constexpr int shapeDown = 2;
// A shape value other than these three draws both halves in the same colour.
constexpr int shapeMirroredDark = 3;
constexpr float lowerHalfBrightness = 0.45f;
constexpr double minHeightScale = 0.1;
constexpr double maxHeightScale = 2.0;
constexpr int lowResColumnWidth = 2;
constexpr float rimBrightness = 0.62f;
constexpr float bodyHeightShare = 0.82f;
constexpr float stackedMinBrightness = 0.45f;
constexpr float stackedBrightnessSlope = 0.45f;
constexpr float stackedBrightnessBase = 0.55f;
constexpr juce::uint8 centreLineAlpha = 46;
constexpr float fullLevel = 255.0f;

// One resolution of the waveform, seen through borrowed pointers. The WaveformData must stay alive
// and unchanged while it is in use, and n must be valid for all four arrays.
struct Level
{
    double rate = 0.0;
    double offset = 0.0;
    const std::uint8_t* amp = nullptr;
    const std::uint8_t* low = nullptr;
    const std::uint8_t* mid = nullptr;
    const std::uint8_t* high = nullptr;
    int n = 0;

    // Turns seconds into a fractional sample index. With a rate of 100 and an offset of 0.5, t =
    // 2.0 gives 150. Times before the offset give a negative index, which callers must sort out.
    double position (double t) const noexcept { return (t - offset) * rate; }
};

// The shape rule for one bar and for one band segment of a bar.
struct BarPainter
{
    juce::Graphics& g;
    int shape;
    float centre;

    // Draws a bar that starts at the centre line, with h as the height of one half. The symmetric
    // shape can be a single rectangle of twice that height, as both halves share a colour.
    void bar (float x, float width, float h, juce::Colour colour) const
    {
        if (h <= 0.0f)
            return;
        g.setColour (colour);
        if (shape == shapeUp)
            g.fillRect (juce::Rectangle<float> (x, centre - h, width, h));
        else if (shape == shapeDown)
            g.fillRect (juce::Rectangle<float> (x, centre, width, h));
        else if (shape == shapeMirroredDark)
        {
            g.fillRect (juce::Rectangle<float> (x, centre - h, width, h));
            g.setColour (colour.withMultipliedBrightness (lowerHalfBrightness));
            g.fillRect (juce::Rectangle<float> (x, centre, width, h));
        }
        else
            g.fillRect (juce::Rectangle<float> (x, centre - h, width, 2.0f * h));
    }

    // Draws the slice of a bar between two distances from the centre line. The mirrored shapes
    // need two rectangles here, since the slices above and below are separated by twice the inner
    // distance. An empty slice, as from a band with no share, is skipped.
    void segment (float x, float width, float inner, float outer, juce::Colour colour) const
    {
        const float t = outer - inner;
        if (t <= 0.0f)
            return;
        g.setColour (colour);
        if (shape == shapeUp)
            g.fillRect (juce::Rectangle<float> (x, centre - outer, width, t));
        else if (shape == shapeDown)
            g.fillRect (juce::Rectangle<float> (x, centre + inner, width, t));
        else
        {
            g.fillRect (juce::Rectangle<float> (x, centre - outer, width, t));
            if (shape == shapeMirroredDark)
                g.setColour (colour.withMultipliedBrightness (lowerHalfBrightness));
            g.fillRect (juce::Rectangle<float> (x, centre + inner, width, t));
        }
    }
};

// Linear mix of the two samples around q, which must lie in 0 to n - 1. With 100 at index 3 and
// 200 at index 4, q = 3.25 gives 125. The upper neighbour is clamped so that q = n - 1 stays
// inside the array.
float interpolate (const std::uint8_t* v, int n, double q) noexcept
{
    const int i = (int)std::floor (q);
    const double f = q - i;
    return (float)(v[i] * (1.0 - f) + v[std::min (i + 1, n - 1)] * f);
}

// Indexes the column arrays of renderWaveform. fieldCount sizes them, so a new field has to go
// before it.
enum Field
{
    ampField,
    lowField,
    midField,
    highField,
    lowShareField,
    midShareField,
    highShareField,
    fieldCount
};

// The cheap path: it picks the loudest sample under each two pixel column and draws it directly,
// with no column buffers, normalising, smoothing or bar spacing from the profile.
void renderLowResource (const BarPainter& painter, const Level& lv, juce::Rectangle<int> area, double start,
                        double sp, float hh, float hs, const waveprofile::Profile& profile, juce::Colour base,
                        bool useSecond, int style)
{
    const int w = area.getWidth();
    for (int x = 0; x < w; x += lowResColumnWidth)
    {
        // With an odd area width the last column is one pixel wide.
        const int cw = std::min (lowResColumnWidth, w - x);
        const auto i0 = (long long)std::floor (lv.position (start + x * sp));
        const auto i1 = (long long)std::ceil (lv.position (start + (x + cw) * sp));
        // Columns wholly before the first or after the last sample stay empty.
        if (i1 <= 0 || i0 >= lv.n)
            continue;
        int j = (int)juce::jlimit (0LL, (long long)lv.n - 1, i0);
        // Looks for the loudest sample the column touches. Positions 10.4 to 13.2 give i0 = 10 and
        // i1 = 14, so samples 10 to 13 are compared. The band values are then taken from that same
        // sample rather than averaged, so colour and height belong together.
        if (i1 >= j + 1)
        {
            const int last = (int)std::min ((long long)lv.n, i1);
            for (int k = j + 1; k < last; ++k)
                if (lv.amp[k] > lv.amp[j])
                    j = k;
        }
        const float e = lv.amp[j];
        if (e < 1.0f)
            continue;
        const float lo = lv.low[j], mi = lv.mid[j], hi = lv.high[j];
        // The lower limit of 1 avoids a division by zero when the three bands are silent.
        const float sum = std::max (1.0f, lo + mi + hi);
        // Scales 255 to half the area height, then applies the height factor. With hh = 49 a level
        // of 128 gives 24.6 pixels; at a factor of 2 it would be 49.2 and is cut to 49.
        const float h = std::min (e * hh / fullLevel * hs, hh);
        juce::Colour colour;
        // Without the detail level these two styles fall through to columnColour, as in the full
        // path.
        if (style == waveprofile::informativeRgbType2 && useSecond)
            colour = profile.saturatedBandColour (lo, mi, hi);
        else if (style == waveprofile::kelvoWaveform2 && useSecond)
            colour = profile.bandColour (lo, mi, hi);
        else
            colour = profile.columnColour (base, e / fullLevel, lo / sum, hi / sum).body;
        painter.bar ((float)(area.getX() + x), (float)cw, h, colour);
    }
}
} // namespace

void renderWaveform (juce::Graphics& g, const WaveformData* data, juce::Rectangle<int> area,
                     double startSeconds, double endSeconds, const waveprofile::Profile& profile,
                     juce::Colour baseColour, bool overview)
{
    if (data == nullptr)
        return;

    const int style = profile.colourStyle.load (std::memory_order_relaxed);
    // Only these two styles use the detail arrays, and only when the data has them. Every other
    // case reads the overview arrays.
    const bool useSecond =
        (style == waveprofile::kelvoWaveform2 || style == waveprofile::informativeRgbType2) &&
        data->hasSecondLevel();

    Level lv;
    if (useSecond)
    {
        lv = { data->detailRate,
               0.0,
               data->detailPeak.data(),
               data->detailLow.data(),
               data->detailMid.data(),
               data->detailHigh.data(),
               (int)data->detailPeak.size() };
    }
    else
    {
        const auto n = data->overviewPeak.size();
        // The sample count comes from the peak array and is used to index the bands too, so a
        // shorter band array means nothing is drawn.
        if (data->overviewLow.size() < n || data->overviewMid.size() < n || data->overviewHigh.size() < n)
            return;
        lv = { data->overviewRate,
               data->overviewOffset,
               data->overviewPeak.data(),
               data->overviewLow.data(),
               data->overviewMid.data(),
               data->overviewHigh.data(),
               (int)n };
    }
    // Written as a negated comparison so that NaN times are rejected along with empty or reversed
    // ranges.
    if (lv.n <= 0 || area.isEmpty() || !(endSeconds > startSeconds))
        return;

    const int w = area.getWidth();
    const BarPainter painter{ g, profile.shape.load (std::memory_order_relaxed),
                              (float)(area.getY() + area.getHeight() / 2) };
    // Half the height less one pixel, so a full bar keeps clear of the edge: an area 100 pixels
    // high gives 49.
    const float hh = area.getHeight() * 0.5f - 1.0f;
    // Seconds per pixel column.
    const double sp = (endSeconds - startSeconds) / std::max (1, w);
    const float hs = (float)juce::jlimit (minHeightScale, maxHeightScale,
                                          profile.heightScale.load (std::memory_order_relaxed));

    if (settings::daZoLowResMode.load (std::memory_order_relaxed))
    {
        renderLowResource (painter, lv, area, startSeconds, sp, hh, hs, profile, baseColour, useSecond,
                           style);
    }
    else
    {
        // One value per pixel column and field; the only allocations of a render.
        std::array<std::vector<float>, fieldCount> col;
        for (auto& c : col)
            c.assign ((size_t)w, 0.0f);
        // Tells columns without data from silent ones, which both hold 0. Normalising, smoothing
        // and the choice of bars skip the former.
        std::vector<std::uint8_t> valid ((size_t)w, 0);

        for (int x = 0; x < w; ++x)
        {
            const double p0 = lv.position (startSeconds + x * sp);
            const double p1 = lv.position (startSeconds + (x + 1) * sp);
            if (!(p1 > 0.0 && p0 < lv.n))
                continue;
            valid[(size_t)x] = 1;
            // The limits are applied as doubles, before the cast to int, and i1 is at least i0 + 1
            // so the range is never empty. Positions 10.3 to 14.1 give samples 10 to 14 and c = 5.
            const int i0 = (int)juce::jlimit (0.0, (double)(lv.n - 1), std::floor (p0));
            const int i1 = std::max (i0 + 1, (int)std::min ((double)lv.n, std::ceil (p1)));
            const int c = i1 - i0;
            float a, lo, mi, hi;
            // With more than two samples per column they are summarised; with one or two the code
            // interpolates, which avoids visible steps when zoomed in.
            if (c > 2)
            {
                float maxA = 0.0f, sumA = 0.0f, sumL = 0.0f, sumM = 0.0f, sumH = 0.0f;
                float maxL = 0.0f, maxM = 0.0f, maxH = 0.0f;
                for (int i = i0; i < i1; ++i)
                {
                    maxA = std::max (maxA, (float)lv.amp[i]);
                    sumA += lv.amp[i];
                    sumL += lv.low[i];
                    sumM += lv.mid[i];
                    sumH += lv.high[i];
                    maxL = std::max (maxL, (float)lv.low[i]);
                    maxM = std::max (maxM, (float)lv.mid[i]);
                    maxH = std::max (maxH, (float)lv.high[i]);
                }
                // The default is the peak for the height and the mean for the bands. With detail
                // data, an overview uses the mean amplitude instead, while the other view takes
                // the peak of each band.
                a = maxA;
                lo = sumL / c;
                mi = sumM / c;
                hi = sumH / c;
                if (useSecond && overview)
                    a = sumA / c;
                else if (useSecond)
                {
                    lo = maxL;
                    mi = maxM;
                    hi = maxH;
                }
            }
            else
            {
                // Samples at the middle of the pixel column, clamped to the range interpolate
                // requires.
                const double q = juce::jlimit (0.0, (double)(lv.n - 1), (p0 + p1) * 0.5);
                a = interpolate (lv.amp, lv.n, q);
                lo = interpolate (lv.low, lv.n, q);
                mi = interpolate (lv.mid, lv.n, q);
                hi = interpolate (lv.high, lv.n, q);
            }
            const float sum = std::max (1.0f, lo + mi + hi);
            const auto xi = (size_t)x;
            col[ampField][xi] = a;
            col[lowField][xi] = lo;
            col[midField][xi] = mi;
            col[highField][xi] = hi;
            col[lowShareField][xi] = lo / sum;
            col[midShareField][xi] = mi / sum;
            col[highShareField][xi] = hi / sum;
        }

        // Raises or lowers the heights so that the loudest visible column reaches 255: a peak of
        // 170 scales by 1.5. The factor depends on the range shown, and the band values are left
        // alone. Smoothing comes afterwards and can pull the highest column below 255 again.
        if (useSecond && profile.normalizeAmplitude.load (std::memory_order_relaxed))
        {
            float peak = 0.0f;
            for (int x = 0; x < w; ++x)
                if (valid[(size_t)x])
                    peak = std::max (peak, col[ampField][(size_t)x]);
            if (peak > 0.0f)
                for (auto& v : col[ampField])
                    v *= fullLevel / peak;
        }

        // Replaces each valid column by the mean of the valid columns up to r pixels away. The
        // shares are averaged as fields of their own and not derived again from the smoothed
        // bands.
        if (const int r = profile.smoothingLevel(); r > 0)
        {
            std::vector<float> source;
            for (auto& values : col)
            {
                // Reads come from a copy, because values is overwritten from left to right and
                // smoothed results would otherwise feed into the next columns. count is at least
                // 1, as column i itself is valid.
                source = values;
                for (int i = 0; i < w; ++i)
                {
                    if (!valid[(size_t)i])
                        continue;
                    float sum = 0.0f;
                    int count = 0;
                    for (int k = std::max (0, i - r); k <= std::min (w - 1, i + r); ++k)
                        if (valid[(size_t)k])
                        {
                            sum += source[(size_t)k];
                            ++count;
                        }
                    values[(size_t)i] = sum / (float)count;
                }
            }
        }

        const double bw0 = std::max (profile.barWidth.load (std::memory_order_relaxed), 1.0);
        // The pitch is the distance between bar starts in whole pixels: width 3 and gap 1 give 4.
        int pitch = (int)std::lround (std::max (profile.barGap.load (std::memory_order_relaxed), 0.0) + bw0);
        if (pitch < 2)
            pitch = 1;
        // Capped at the pitch so that rounding cannot make neighbours overlap: width 2.4 without a
        // gap has a pitch of 2 and is drawn 2 wide.
        const float bw = (float)std::max (1.0, std::min ((double)pitch, bw0));

        const float coreHeight = theme::value (theme::waveCoreHeight);
        waveprofile::Palette stacked{};
        const double sat = profile.saturation.load (std::memory_order_relaxed);
        const double con = profile.contrast.load (std::memory_order_relaxed);
        const double bri = profile.brightness.load (std::memory_order_relaxed);
        // Saturation, contrast and brightness of 1.0 are neutral, so the adjustment of each bar's
        // colours can be skipped.
        const bool adjustStacked = !(sat == 1.0 && con == 1.0 && bri == 1.0);
        if (style == waveprofile::presetPaletteLast)
            stacked = profile.bandPalette();

        for (int o = 0; o < w; o += pitch)
        {
            int j = -1;
            // A bar stands for the loudest valid column in its group and takes its colour from
            // there too. A group with no valid column leaves a gap.
            for (int x = o; x < std::min (o + pitch, w); ++x)
                if (valid[(size_t)x] && (j < 0 || col[ampField][(size_t)x] > col[ampField][(size_t)j]))
                    j = x;
            if (j < 0)
                continue;
            const auto ji = (size_t)j;
            const float e = col[ampField][ji];
            if (e < 1.0f)
                continue;
            const float h = std::min (e * hh / fullLevel * hs, hh);
            const float x = (float)(area.getX() + o);
            const float ls = col[lowShareField][ji], ms = col[midShareField][ji],
                        hsh = col[highShareField][ji];

            if (style == waveprofile::presetPaletteLast)
            {
                // Louder bars are brighter: a level of 51 gives 51 * 0.45 / 255 + 0.55 = 0.64 of
                // the palette brightness, and 255 gives the full one.
                const float k = juce::jlimit (stackedMinBrightness, 1.0f,
                                              e * stackedBrightnessSlope / fullLevel + stackedBrightnessBase);
                std::array<juce::Colour, 3> c;
                for (size_t b = 0; b < 3; ++b)
                {
                    c[b] = stacked[b].withBrightness (std::min (1.0f, stacked[b].getBrightness() * k));
                    if (adjustStacked)
                        c[b] = waveprofile::adjustColour (c[b], sat, con, bri);
                }
                // Stacks low, mid and high outwards from the centre. With h = 40 and shares 0.5,
                // 0.3 and 0.2 the borders lie at 20 and 32. Dividing by the sum makes the slices
                // fill the bar exactly; if the three shares are 0, the high colour takes the whole
                // bar.
                const float s = std::max (1e-4f, ls + ms + hsh);
                const float h1 = h * ls / s;
                const float h2 = h1 + h * ms / s;
                painter.segment (x, bw, 0.0f, h1, c[0]);
                painter.segment (x, bw, h1, h2, c[1]);
                painter.segment (x, bw, h2, h, c[2]);
            }
            else if ((style == waveprofile::kelvoWaveform2 || style == waveprofile::informativeRgbType2) &&
                     useSecond)
            {
                const float lo = col[lowField][ji], mi = col[midField][ji], hi = col[highField][ji];
                painter.bar (x, bw, h,
                             style == waveprofile::kelvoWaveform2 ? profile.bandColour (lo, mi, hi)
                                                                  : profile.saturatedBandColour (lo, mi, hi));
            }
            else if (style == waveprofile::kelvoWaveform2 || style == waveprofile::informativeRgbType2)
            {
                painter.bar (x, bw, h, profile.columnColour (baseColour, e / fullLevel, ls, hsh).body);
            }
            else
            {
                const auto colours = profile.columnColour (baseColour, e / fullLevel, ls, hsh);
                // Three bars on top of each other, tallest first: a dark rim at full height, the
                // body at 82% and the core. Another order would hide the shorter ones.
                painter.bar (x, bw, h, colours.body.withMultipliedBrightness (rimBrightness));
                painter.bar (x, bw, bodyHeightShare * h, colours.body);
                painter.bar (x, bw, h * coreHeight, colours.core);
            }
        }
    }

    if (profile.centerLine.load (std::memory_order_relaxed))
    {
        // Drawn after the bars in both modes so that it stays visible, at about 18% opacity.
        g.setColour (juce::Colours::white.withAlpha (centreLineAlpha));
        g.fillRect (juce::Rectangle<float> ((float)area.getX(), painter.centre - 0.5f, (float)w, 1.0f));
    }
}
