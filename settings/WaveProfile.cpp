/*
 * Stores the settings of waveform views in a property set and computes from them the colours a
 * waveform is painted with. load and save run the same field list, forEachKey, so both use the
 * same keys. Band levels go through bandPalette and mixBandColours to one colour; columnColour
 * instead starts from a level and the shares of low and high, and picks its recipe by render
 * style, then colour style. Both paths end in adjustColour. Fields are separate atomics, so a
 * colour computed while load runs can combine old and new settings.
 */
#include "settings/WaveProfile.h"

#include "settings/Settings.h"
#include "settings/ThemeManager.h"

#include <cmath>

namespace waveprofile
{
namespace
{
constexpr float maxVisualGain = 4.0f;
constexpr float mixSilence = 1e-8f;
constexpr double maxDetail = 50.0;
constexpr double maxSmoothing = 100.0;
constexpr int smoothingSteps = 10;
constexpr int maxSmoothingLevel = 20;
constexpr float minShareSum = 0.0001f;

// Values of settings::renderStyle that columnColour treats specially; every other value gets its
// default recipe.
constexpr int retroRenderStyle = 1;
constexpr int flatRenderStyle = 2;
constexpr int lcdRenderStyle = 4;

// Preset palettes of colour styles 4..7: low, mid, high.
constexpr std::uint32_t presetPalettes[4][3] = {
    { 0xff2f6df6u, 0xffff8a3cu, 0xffffffffu },
    { 0xff34cf62u, 0xff3467e0u, 0xffeef3ffu },
    { 0xff2aa8ffu, 0xff1de0c0u, 0xffffffffu },
    { 0xffff5b35u, 0xff32dc78u, 0xff38a8ffu },
};

// Each field once: how it is read from and written to a property set.
template <typename Fn>
void forEachKey (Profile& p, Fn&& fn)
{
    // These names, behind the profile's prefix, are the stored keys: renaming one makes load miss
    // the saved value and keep the current one.
    fn ("shape", p.shape);
    fn ("heightScale", p.heightScale);
    fn ("centerLine", p.centerLine);
    fn ("barWidth", p.barWidth);
    fn ("barGap", p.barGap);
    fn ("colourStyle", p.colourStyle);
    fn ("monoColour", p.monoColour);
    fn ("bassColour", p.bassColour);
    fn ("midColour", p.midColour);
    fn ("highColour", p.highColour);
    fn ("saturation", p.saturation);
    fn ("contrast", p.contrast);
    fn ("brightness", p.brightness);
    fn ("lowVisualGain", p.lowVisualGain);
    fn ("midVisualGain", p.midVisualGain);
    fn ("highVisualGain", p.highVisualGain);
    fn ("normalizeAmplitude", p.normalizeAmplitude);
    fn ("detail", p.detail);
    fn ("smoothing", p.smoothing);
    fn ("playheadCentered", p.playheadCentered);
    fn ("autoFollow", p.autoFollow);
    fn ("gridStyle", p.gridStyle);
    fn ("showBeats", p.showBeats);
    fn ("showBars", p.showBars);
    fn ("showHalfbeat", p.showHalfbeat);
    fn ("showPhrase", p.showPhrase);
    fn ("showKicks", p.showKicks);
    fn ("showArrows", p.showArrows);
    for (int i = 0; i < lineKindCount; ++i)
    {
        // The index is part of the key, as in lineColour0, so reordering the line kinds would hand
        // saved values to the wrong lines.
        const juce::String index (i);
        fn ("lineColour" + index, p.lineColour[(size_t)i]);
        fn ("lineThickness" + index, p.lineThickness[(size_t)i]);
        fn ("lineLength" + index, p.lineLength[(size_t)i]);
        fn ("lineOpacity" + index, p.lineOpacity[(size_t)i]);
    }
    fn ("showBeatNumbers", p.showBeatNumbers);
    fn ("showBarNumbers", p.showBarNumbers);
    fn ("gridOnlyOnZoom", p.gridOnlyOnZoom);
    fn ("gridInFront", p.gridInFront);
    fn ("showEventHorizon", p.showEventHorizon);
    fn ("showEventCountdown", p.showEventCountdown);
    fn ("eventLookaheadIndex", p.eventLookaheadIndex);
}

// The lambdas in load and save pick read and asVar by field type, so a field of a new type needs
// an overload of both.
void read (juce::PropertySet& props, const juce::String& key, std::atomic<int>& v)
{
    // The current value is the fallback, so a missing key leaves the field as it was.
    v.store (props.getIntValue (key, v.load()));
}

void read (juce::PropertySet& props, const juce::String& key, std::atomic<bool>& v)
{
    v.store (props.getBoolValue (key, v.load()));
}

// Colours are stored as their 32-bit value read as signed.
void read (juce::PropertySet& props, const juce::String& key, std::atomic<std::uint32_t>& v)
{
    v.store ((std::uint32_t)props.getIntValue (key, (int)v.load()));
}

void read (juce::PropertySet& props, const juce::String& key, std::atomic<double>& v)
{
    // Views divide and scale by these; a non-number keeps the current value.
    const double value = props.getDoubleValue (key, v.load());
    if (std::isfinite (value))
        v.store (value);
}

juce::var asVar (const std::atomic<int>& v)
{
    return v.load();
}
juce::var asVar (const std::atomic<bool>& v)
{
    return v.load();
}
juce::var asVar (const std::atomic<std::uint32_t>& v)
{
    // The cast keeps all 32 bits: 0xffff8a3c is stored as -30148, and read casts it back to the
    // same colour.
    return (int)v.load();
}
juce::var asVar (const std::atomic<double>& v)
{
    return v.load();
}

} // namespace

Profile::Profile (const char* prefix, bool grid, bool shapeOptions)
    : keyPrefix (prefix), hasGridOptions (grid), hasShapeOptions (shapeOptions)
{
}

void Profile::load (juce::PropertySet* props)
{
    if (props == nullptr)
        return;
    forEachKey (*this, [this, props] (const juce::String& key, auto& field)
                { read (*props, keyPrefix + key, field); });
    // Raised after all fields are stored, so code that sees the new number also finds the new
    // values.
    revision.fetch_add (1);
}

void Profile::save (juce::PropertySet* props) const
{
    if (props == nullptr)
        return;
    // forEachKey takes a non-const profile because load writes through it; the cast is sound here
    // because this lambda just reads the fields. All fields are written, whatever the grid and
    // shape flags say.
    forEachKey (const_cast<Profile&> (*this), [this, props] (const juce::String& key, auto& field)
                { props->setValue (keyPrefix + key, asVar (field)); });
}

// Adds two scales of 0 to 10 steps: missing detail and requested smoothing. Detail 30 gives (50 -
// 30) / 50 * 10 = 4, smoothing 40 gives 4, so the level is 8. Detail 50 with smoothing 0 gives 0.
int Profile::smoothingLevel() const
{
    const double d = juce::jlimit (0.0, maxDetail, detail.load());
    const double s = juce::jlimit (0.0, maxSmoothing, smoothing.load());
    const int level = juce::roundToInt ((maxDetail - d) / maxDetail * smoothingSteps) +
                      juce::roundToInt (s / maxSmoothing * smoothingSteps);
    return juce::jlimit (0, maxSmoothingLevel, level);
}

Palette Profile::bandPalette() const
{
    const int style = colourStyle.load();
    if (style >= presetPaletteFirst && style <= presetPaletteLast)
    {
        // The subtraction makes the first preset style row 0, so the range from presetPaletteFirst
        // to presetPaletteLast must not span more styles than the table has rows.
        auto& row = presetPalettes[style - presetPaletteFirst];
        return { juce::Colour (row[0]), juce::Colour (row[1]), juce::Colour (row[2]) };
    }
    return { juce::Colour (bassColour.load()), juce::Colour (midColour.load()),
             juce::Colour (highColour.load()) };
}

juce::Colour Profile::adjust (juce::Colour c) const
{
    return adjustColour (c, saturation.load(), contrast.load(), brightness.load());
}

juce::Colour Profile::bandColour (float low, float mid, float high) const
{
    return adjust (mixBandColours (bandPalette(), low, mid, high, lowVisualGain.load(), midVisualGain.load(),
                                   highVisualGain.load()));
}

juce::Colour Profile::saturatedBandColour (float low, float mid, float high) const
{
    auto mixed = mixBandColours (bandPalette(), low, mid, high, lowVisualGain.load(), midVisualGain.load(),
                                 highVisualGain.load());
    // A silent mix is transparent; without this return the opaque alpha below would turn it into
    // solid black.
    if (mixed.getAlpha() == 0)
        return mixed;
    return adjust (juce::Colour (mixed.getHue(), 1.0f, mixed.getBrightness(), (juce::uint8)0xff));
}

juce::Colour Profile::styleColour (int style, float x, float y) const
{
    // x is the share of low and y the share of high; what is left of 1 counts as mid, and is 0
    // when the two already exceed 1.
    const float z = juce::jlimit (0.0f, 1.0f, 1.0f - x - y);
    if (style == singleColour)
        return juce::Colour (monoColour.load());

    if (style == informativeRgb)
    {
        // The factors let a band reach full brightness before it fills the whole column. With x
        // 0.5 and y 0.2, mid is 0.3 and the colour is red 0.75, green 0.45, blue 0.36.
        constexpr float lowToRed = 1.5f, midToGreen = 1.5f, highToBlue = 1.8f;
        return juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, x * lowToRed),
                                            juce::jlimit (0.0f, 1.0f, z * midToGreen),
                                            juce::jlimit (0.0f, 1.0f, y * highToBlue), 1.0f);
    }

    const auto p = bandPalette();
    // Shares can add up to more than 1: x 0.8 and y 0.6 give a total of 1.4 and weights of about
    // 0.57, 0 and 0.43. The lower bound prevents a division by zero when a negative share cancels
    // the rest.
    const float total = std::max (x + y + z, minShareSum);
    const float wl = x / total, wm = z / total, wh = y / total;
    auto channel = [&] (auto get)
    { return juce::jlimit (0.0f, 1.0f, (get (p[0]) * wl + get (p[1]) * wm + get (p[2]) * wh) / 255.0f); };
    return juce::Colour::fromFloatRGBA (channel ([] (juce::Colour c) { return (float)c.getRed(); }),
                                        channel ([] (juce::Colour c) { return (float)c.getGreen(); }),
                                        channel ([] (juce::Colour c) { return (float)c.getBlue(); }), 1.0f);
}

// Returns the body colour and the core colour of one column. The three special render styles
// return before the colour style is looked at, so that setting has no effect under them.
ColumnColours Profile::columnColour (juce::Colour base, float level, float x, float y) const
{
    level = juce::jlimit (0.0f, 1.0f, level);
    x = juce::jlimit (0.0f, 1.0f, x);
    y = juce::jlimit (0.0f, 1.0f, y);

    switch (settings::renderStyle.load (std::memory_order_relaxed))
    {
    case lcdRenderStyle:
    {
        // Base and band shares are ignored here; the level alone dims the accent, from factor 0.45
        // at silence to 1 at full level.
        const auto accent = theme::colour (theme::accentPrimary);
        const float v = juce::jlimit (0.3f, 1.0f, level * 0.55f + 0.45f);
        return { adjust (accent.withMultipliedBrightness (v)), adjust (accent.brighter (0.5f)) };
    }
    case flatRenderStyle:
    {
        const float w = juce::jlimit (0.45f, 1.0f, level * 0.4f + 0.6f);
        const auto c = adjust (base.withMultipliedBrightness (w));
        // Body and core are equal, so no core zone shows.
        return { c, c };
    }
    case retroRenderStyle:
    {
        const float c = juce::jlimit (0.4f, 1.0f, level * 0.45f + 0.55f);
        const auto body = adjust (base.withMultipliedSaturation (0.7f).withMultipliedBrightness (c));
        return { body, body.brighter (0.15f) };
    }
    default:
        break;
    }

    const auto coreTint = theme::colour (theme::waveCoreTint);
    const float coreMix = theme::value (theme::waveCoreMix);

    if (colourStyle.load() == deckColour)
    {
        const float drift = theme::value (theme::waveHueDrift);
        // Low above 0.35 pushes the hue up, high above 0.3 pulls it down at 0.6 of the strength.
        // With drift 0.16, x 0.6 and y 0.1, g is 0.5 and k is -0.32, so the shift is 0.08 + 0.031
        // = 0.111. The drift must not be negative, as it also forms both limits.
        const float g = juce::jlimit (-1.0f, 1.0f, (x - 0.35f) * 2.0f);
        const float k = juce::jlimit (-1.0f, 1.0f, (y - 0.3f) * 1.6f);
        const float shift = juce::jlimit (-drift, drift, g * drift - k * drift * 0.6f);
        float hue = base.getHue() + shift;
        // Hue is a circle from 0 to 1: 1.06 wraps to 0.06 and -0.05 to 0.95.
        hue -= std::floor (hue);
        const float sat = juce::jlimit (0.0f, 1.0f, x * 0.12f + theme::value (theme::waveSatBase));
        const float bri = juce::jlimit (0.0f, 1.0f, level * 0.44f + theme::value (theme::waveBriBase));
        // High content fades the colour towards the high band token, by half at most, reached from
        // y of about 0.42.
        const auto q =
            juce::Colour (hue, sat, bri, (juce::uint8)0xff)
                .interpolatedWith (theme::colour (theme::waveformHigh), juce::jlimit (0.0f, 0.5f, y * 1.2f));
        return { adjust (q), adjust (q.interpolatedWith (coreTint, coreMix)) };
    }

    const auto s = styleColour (colourStyle.load(), x, y);
    const float v = juce::jlimit (0.35f, 1.0f, level * 0.45f + 0.55f);
    const auto body = adjust (s.withMultipliedBrightness (v));
    return { body, body.interpolatedWith (coreTint, coreMix) };
}

// Must run before load: load falls back to the current field values, so these act as defaults for
// missing keys, while a later call would overwrite loaded settings.
void applyBuiltInDefaults()
{
    miniProfile.colourStyle.store (threeBand);
    for (auto* p : { &beatProfile, &deckProfile, &deckOverviewProfile })
        p->showEventHorizon.store (false);
}

juce::Colour adjustColour (juce::Colour c, double s, double contrastFactor, double b)
{
    // Neutral factors return the colour untouched, which spares it the rounding of a trip through
    // hue, saturation and brightness.
    if (s == 1.0 && contrastFactor == 1.0 && b == 1.0)
        return c;

    const double sat = juce::jlimit (0.0, 1.0, c.getSaturation() * s);
    const double v1 = juce::jlimit (0.0, 1.0, c.getBrightness() * b);
    // Contrast spreads brightness around 0.5 after the brightness factor has been applied: 0.8
    // with contrast 1.5 becomes 0.3 * 1.5 + 0.5 = 0.95. Alpha is kept, so transparent stays
    // transparent.
    const double v = juce::jlimit (0.0, 1.0, (v1 - 0.5) * contrastFactor + 0.5);
    return juce::Colour (c.getHue(), (float)sat, (float)v, c.getAlpha());
}

// Adds the palette colours weighted by level and gain, then divides by the strongest channel, so
// loudness drops out and the proportions remain. Pure red at 0.5 plus pure blue at 0.25 gives
// (0.5, 0, 0.25), which becomes (1, 0, 0.5).
juce::Colour mixBandColours (const Palette& p, float low, float mid, float high, double lowGain,
                             double midGain, double highGain)
{
    const float wl = std::max (low, 0.0f) * juce::jlimit (0.0f, maxVisualGain, (float)lowGain);
    const float wm = std::max (mid, 0.0f) * juce::jlimit (0.0f, maxVisualGain, (float)midGain);
    const float wh = std::max (high, 0.0f) * juce::jlimit (0.0f, maxVisualGain, (float)highGain);

    const float r = (p[0].getRed() * wl + p[1].getRed() * wm + p[2].getRed() * wh) / 255.0f;
    const float g = (p[0].getGreen() * wl + p[1].getGreen() * wm + p[2].getGreen() * wh) / 255.0f;
    const float b = (p[0].getBlue() * wl + p[1].getBlue() * wm + p[2].getBlue() * wh) / 255.0f;
    const float m = std::max ({ r, g, b });
    // Written as a negated comparison so that a NaN level also ends up transparent, as silence
    // does, and the divisions below have a positive divisor.
    if (!(m > mixSilence))
        return juce::Colour (0x00000000u);

    return juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, r / m), juce::jlimit (0.0f, 1.0f, g / m),
                                        juce::jlimit (0.0f, 1.0f, b / m), 1.0f);
}
} // namespace waveprofile
