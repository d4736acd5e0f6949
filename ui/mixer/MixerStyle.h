#pragma once

// Helpers the mixer's panel, strips and meters share: font heights, the meter well, level and
// gain conversions, the meter zone colours and the analog needle's angle.

#include <juce_graphics/juce_graphics.h>

namespace mixerstyle
{
inline constexpr float meterFloorDb = -60.0f;

// base × the UI font scale × the language's factor; in low-resource mode at least the minimum
// (the base when the minimum is not above 0); rounded.
float mixerFontHeight (float base, float minimum);
juce::Font mixerFont (float base, float minimum, bool bold = true);
// A label's own font, which the look scales once more by the text scale: drawn, it has
// mixerFont's height.
juce::Font mixerLabelFont (float base, float minimum);
// Painted words shrink down to this height before they are cut.
inline constexpr float smallestTextHeight = 8.0f;
// mixerFont made smaller, down to smallestTextHeight, until the text fits the width.
juce::Font mixerFontToFit (float base, float minimum, const juce::String& text, float width);

// The sunken background of the bar and phase meters.
void drawMeterWell (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius);

// The floor for gains of 0.0001 or less, else 20·log10(gain) but not below -100.
double gainToDb (double gain, double floor);
// 20·log10(level); 0, negative and NaN levels give -60.
float levelToDb (float level) noexcept;
// The share of a bar that a level fills: -60..0 dB linear in dB, clamped to 0..1.
float meterFraction (float level) noexcept;

// The zone colour of a height share of the master bar (from the meter settings).
juce::Colour meterZoneColour (float fraction);
// Each RGB channel moved towards white: 255 - (255 - c) × keep.
juce::Colour towardsWhite (juce::Colour c, float keep);

// The needle's angle in radians (0 upright, clockwise positive) for a level in dB.
float needleAngleForDb (float db) noexcept;
} // namespace mixerstyle
