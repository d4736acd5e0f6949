// Key names to colours: hue from the circle of fifths, minor keys on their relative major.

#include "settings/ThemeManager.h"
#include "ui/look/KeyColour.h"

#include <gtest/gtest.h>

namespace
{
// Checks keyColour against a table that pairs each key name with the exact colour expected, or
// with the theme's secondary text colour where the name isn't accepted. The hsb helper builds the
// expected colours, with one saturation and brightness pair for major and another for minor, so
// relative keys share a hue and still differ.
juce::Colour hsb (float hue, bool minor)
{
    return minor ? juce::Colour::fromHSV (hue, 0.80f, 0.88f, 1.0f)
                 : juce::Colour::fromHSV (hue, 0.62f, 0.96f, 1.0f);
}
} // namespace

TEST (KeyColour, NamesMapOntoTheCircleOfFifths)
{
    // Read once from the current theme, so the theme must not change before the comparisons run.
    const auto fallback = theme::colour (theme::textSecondary);
    // Hue is ((7 * p) % 12 + 1) / 12, where p is the major tonic's semitone above C. G has p = 7:
    // 49 % 12 = 1, so 2/12. A minor key first adds 3 to its own semitone.
    const struct
    {
        const char* key;
        juce::Colour expected;
    } cases[] = {
        { "C", hsb (1.0f / 12.0f, false) },
        { "Am", hsb (1.0f / 12.0f, true) },
        { "  Am ", hsb (1.0f / 12.0f, true) },
        { "cm", hsb ((float)((3 * 7) % 12) / 12.0f + 1.0f / 12.0f, true) }, // relative major Eb
        { "F", hsb (0.0f, false) },                                         // p = 11: hue wraps to 0
        { "G", hsb (2.0f / 12.0f, false) },
        { "Db", hsb ((float)((1 * 7) % 12) / 12.0f + 1.0f / 12.0f, false) },
        { "C#", hsb ((float)((1 * 7) % 12) / 12.0f + 1.0f / 12.0f, false) },
        { "Cbb", hsb ((float)((10 * 7) % 12) / 12.0f + 1.0f / 12.0f, false) }, // B flat major
        { "Ebm", hsb ((float)((6 * 7) % 12) / 12.0f + 1.0f / 12.0f, true) },
        { "D#m", hsb ((float)((6 * 7) % 12) / 12.0f + 1.0f / 12.0f, true) },
        { "8A", fallback },
        { "", fallback },
        { "   ", fallback },
        { "m", fallback },
        { "H", fallback },
        { "CB", fallback },
        { "C 7", fallback },
        { "C\xe2\x99\xaf", fallback }, // the sharp sign
    };
    for (const auto& c : cases)
        EXPECT_EQ (keyColour (juce::String::fromUTF8 (c.key)).getARGB(), c.expected.getARGB()) << c.key;

    EXPECT_NE (keyColour ("C").getARGB(), keyColour ("Am").getARGB()) << "same hue, other saturation";
}
