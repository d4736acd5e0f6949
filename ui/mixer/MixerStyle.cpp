/*
 * Gives the mixer its fonts, its conversions between gain, decibels and meter position, and the
 * colours and background of its meters. The fonts all start from mixerFontHeight, which applies
 * the low-resource setting. A level goes through levelToDb to meterFraction, and such a fraction
 * picks its colour in meterZoneColour; gainToDb is separate and lets the caller choose the floor.
 * Nothing is stored here: settings and render style are read at each call, so a change shows at
 * the next one.
 */
#include "ui/mixer/MixerStyle.h"

#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/UiFont.h"
#include "ui/look/UiStyle.h"

#include <array>
#include <cmath>

namespace mixerstyle
{
namespace
{
constexpr float lcdMaxCorner = 2.0f;
constexpr float lcdOutlineAlpha = 0.35f;
// Equal to -80 dB. From here down gainToDb returns the caller's floor.
constexpr double silentGain = 0.0001;
constexpr double lowestDb = -100.0;

// The entries must rise in db without duplicates, since needleAngleForDb searches upwards and
// divides by the difference between neighbours.
struct NeedlePoint
{
    float db, angle;
};
// Matches the scale printed on the meter face.
constexpr std::array<NeedlePoint, 10> needleTable{ { { -20.0f, -0.907f },
                                                     { -10.0f, -0.779f },
                                                     { -7.0f, -0.609f },
                                                     { -5.0f, -0.383f },
                                                     { -3.0f, -0.105f },
                                                     { -1.0f, 0.190f },
                                                     { 0.0f, 0.420f },
                                                     { 1.0f, 0.591f },
                                                     { 2.0f, 0.730f },
                                                     { 3.0f, 0.844f } } };

// Each limit belongs to the zone above it, so a fraction of exactly 0.5 is already mid.
constexpr float zoneLowEnd = 0.5f, zoneMidEnd = 0.72f, zoneUpperMidEnd = 0.86f;
constexpr float upperMidBlend = 0.55f;
} // namespace

float mixerFontHeight (float base, float minimum)
{
    float h = uistyle::uiFontHeight (base);
    // The low-resource look only raises the height, to the minimum or, where none is given, to the
    // base.
    if (settings::daZoLowResMode.load (std::memory_order_relaxed))
        h = std::max (h, minimum > 0.0f ? minimum : base);
    return std::round (h);
}

juce::Font mixerFont (float base, float minimum, bool bold)
{
    return juce::Font (mixerFontHeight (base, minimum), bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font mixerLabelFont (float base, float minimum)
{
    // Divides after the rounding, so the height may be fractional: 10 at a text scale of 1.25
    // becomes 8.
    return juce::Font (mixerFontHeight (base, minimum) / Localisation::instance().textScale(),
                       juce::Font::bold);
}

juce::Font mixerFontToFit (float base, float minimum, const juce::String& text, float width)
{
    return uistyle::shrunkToFit (mixerFont (base, minimum), text, width, smallestTextHeight);
}

void drawMeterWell (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius)
{
    using uistyle::RenderStyle;
    const auto style = uistyle::currentRenderStyle();
    float corner = cornerRadius;
    if (style == RenderStyle::retro3d || style == RenderStyle::minimal)
        corner = 0.0f;
    else if (style == RenderStyle::lcd)
        corner = std::min (corner, lcdMaxCorner);

    // The bevel brings its own fill and edge, so this style is finished here.
    if (style == RenderStyle::retro3d)
    {
        uistyle::drawBevelFrame (g, r, false, theme::colour (theme::meterOff));
        return;
    }
    g.setColour (theme::colour (theme::meterOff));
    uistyle::paint::fillRounded (g, r, corner);
    g.setColour (style == RenderStyle::lcd
                     ? uistyle::alphaTimes (theme::colour (theme::accentPrimary), lcdOutlineAlpha)
                     : theme::colour (theme::meterFrame));
    // Inset by half a pixel so the one pixel outline stays inside r; the limits stop a tiny
    // rectangle from going negative.
    const juce::Rectangle<float> edge (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
                                       std::max (0.0f, r.getHeight() - 1.0f));
    uistyle::paint::outlineRounded (g, edge, corner, 1.0f);
}

double gainToDb (double gain, double floor)
{
    // Written as a negated test so that NaN also ends at the floor.
    if (!(gain > silentGain))
        return floor;
    return std::max (lowestDb, 20.0 * std::log10 (gain));
}

float levelToDb (float level) noexcept
{
    if (!(level > 0.0f))
        return meterFloorDb;
    return std::max (meterFloorDb, 20.0f * std::log10 (level));
}

float meterFraction (float level) noexcept
{
    // Maps the floor to 0 and full level to 1, evenly in dB; louder levels stay at 1. It relies on
    // a floor below zero.
    return juce::jlimit (0.0f, 1.0f, (levelToDb (level) - meterFloorDb) / -meterFloorDb);
}

juce::Colour meterZoneColour (float fraction)
{
    const juce::Colour low (settings::meterColourLow.load (std::memory_order_relaxed));
    const juce::Colour mid (settings::meterColourMid.load (std::memory_order_relaxed));
    const juce::Colour high (settings::meterColourHigh.load (std::memory_order_relaxed));
    if (fraction < zoneLowEnd)
        return low;
    if (fraction < zoneMidEnd)
        return mid;
    if (fraction < zoneUpperMidEnd)
        return mid.interpolatedWith (high, upperMidBlend);
    return high;
}

juce::Colour towardsWhite (juce::Colour c, float keep)
{
    // A keep of 1 leaves the channel alone and 0 makes it white. Alpha is passed on unchanged.
    const auto move = [keep] (juce::uint8 v)
    { return (juce::uint8)juce::jlimit (0, 255, juce::roundToInt (255.0f - (255.0f - (float)v) * keep)); };
    return juce::Colour (move (c.getRed()), move (c.getGreen()), move (c.getBlue()), c.getAlpha());
}

float needleAngleForDb (float db) noexcept
{
    if (!(db > needleTable.front().db))
        return needleTable.front().angle;
    // Finds the first entry at or above db and goes straight between it and the one before. -4 dB
    // is halfway from -5 to -3, so the angle is -0.244. Values beyond either end rest on the end
    // angles.
    for (size_t i = 1; i < needleTable.size(); ++i)
        if (db <= needleTable[i].db)
        {
            const auto& a = needleTable[i - 1];
            const auto& b = needleTable[i];
            return a.angle + (b.angle - a.angle) * (db - a.db) / (b.db - a.db);
        }
    return needleTable.back().angle;
}
} // namespace mixerstyle
