/*
 * Checks how a wave profile stores its settings and turns band levels into colours. The storage
 * tests save to and load from in-memory property sets, whose keys are a profile's prefix plus a
 * setting name, so several profiles can share one set. The colour tests work up from the free
 * helpers to columnColour and compare results with exact ARGB values or within a small tolerance.
 * Two tests also change process-wide state (the shared profiles, or the render style and theme),
 * which outlives the test that sets it.
 */
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"

#include <gtest/gtest.h>

using waveprofile::Profile;

namespace
{
juce::PropertySet freshProps()
{
    // False makes key names case-sensitive, so a key must match in case to be found.
    return juce::PropertySet (false);
}
} // namespace

TEST (WaveProfile, LoadWithoutKeysKeepsDefaultsAndRaisesRevision)
{
    Profile p ("wpDeck.", true, true);
    auto props = freshProps();
    // Same setting name under a different prefix: shape must stay 0 below, which shows that load
    // matches the whole key.
    props.setValue ("wpBeat.shape", 3); // another profile's key
    p.load (&props);
    EXPECT_EQ (p.revision.load(), 1);
    EXPECT_EQ (p.shape.load(), 0);
    EXPECT_EQ (p.lineColour[2].load(), 0x40e9edf3u);
    EXPECT_DOUBLE_EQ (p.lineThickness[0].load(), 3.0);
    // A null set is a no-op, so the revision stays at 1. An existing set raises it even when it
    // holds none of the profile's keys.
    p.load (nullptr);
    EXPECT_EQ (p.revision.load(), 1);
}

TEST (WaveProfile, SaveAndLoadRoundTripEveryKey)
{
    // The values differ from those of a new profile, such as shape 3 against 0, so a key that save
    // or load skipped would show up as a default.
    Profile source ("wpDeckOv.", false, true);
    source.shape = 3;
    source.heightScale = 1.75;
    source.centerLine = true;
    source.colourStyle = 7;
    source.monoColour = 0xff102030u;
    source.highColour = 0x80ffffffu;
    source.detail = 12.0;
    source.autoFollow = false;
    source.lineColour[3] = 0xff00ff00u;
    source.lineOpacity[1] = 0.25;
    source.eventLookaheadIndex = 4;

    auto props = freshProps();
    source.save (&props);
    // Opaque colours are negative as signed 32-bit numbers.
    EXPECT_EQ (props.getValue ("wpDeckOv.monoColour"), juce::String ((int)0xff102030u));
    // 0xff102030 is stored as -15720400, so load has to accept a negative number and turn it back
    // into the same 32 bits.
    EXPECT_TRUE (props.getValue ("wpDeckOv.monoColour").startsWith ("-"));
    // Only lineColour[3] was assigned, yet index 2 is written too: save also stores untouched
    // values.
    EXPECT_TRUE (props.containsKey ("wpDeckOv.lineColour2"));
    // Saving leaves the revision alone; in these tests only load raises it.
    EXPECT_EQ (source.revision.load(), 0);

    Profile loaded ("wpDeckOv.", false, true);
    loaded.load (&props);
    EXPECT_EQ (loaded.shape.load(), 3);
    EXPECT_DOUBLE_EQ (loaded.heightScale.load(), 1.75);
    EXPECT_TRUE (loaded.centerLine.load());
    EXPECT_EQ (loaded.colourStyle.load(), 7);
    EXPECT_EQ (loaded.monoColour.load(), 0xff102030u);
    EXPECT_EQ (loaded.highColour.load(), 0x80ffffffu);
    EXPECT_DOUBLE_EQ (loaded.detail.load(), 12.0);
    EXPECT_FALSE (loaded.autoFollow.load());
    EXPECT_EQ (loaded.lineColour[3].load(), 0xff00ff00u);
    EXPECT_DOUBLE_EQ (loaded.lineOpacity[1].load(), 0.25);
    EXPECT_EQ (loaded.eventLookaheadIndex.load(), 4);

    // Comparing a second save with the first covers the keys not checked by name above. The lists
    // are compared in order, so save must also write its keys in a stable order.
    auto again = freshProps();
    loaded.save (&again);
    EXPECT_EQ (again.getAllProperties().getAllKeys(), props.getAllProperties().getAllKeys());
    EXPECT_EQ (again.getAllProperties().getAllValues(), props.getAllProperties().getAllValues());
}

TEST (WaveProfile, NonNumbersInTheFileKeepTheCurrentValue)
{
    Profile p ("wpMini.", false, false);
    auto props = freshProps();
    // Number parsers commonly accept "nan" and "inf" as floating point values, so load has to
    // reject them after parsing.
    props.setValue ("wpMini.heightScale", "nan");
    props.setValue ("wpMini.saturation", "inf");
    p.load (&props);
    EXPECT_DOUBLE_EQ (p.heightScale.load(), 1.0);
    EXPECT_DOUBLE_EQ (p.saturation.load(), 1.0);
}

TEST (WaveProfile, ProcessProfilesAndBuiltInDefaults)
{
    EXPECT_EQ (waveprofile::deckProfile.keyPrefix, "wpDeck.");
    EXPECT_FALSE (waveprofile::miniProfile.hasGridOptions);
    EXPECT_FALSE (waveprofile::miniProfile.hasShapeOptions);
    EXPECT_TRUE (waveprofile::deckOverviewProfile.hasShapeOptions);

    // Set to true first, so that false at the end proves applyBuiltInDefaults reset it.
    waveprofile::beatProfile.showEventHorizon = true;
    waveprofile::applyBuiltInDefaults();
    auto props = freshProps();
    // Loading an empty set after the reset must leave the built-in style 2 in place.
    waveprofile::miniProfile.load (&props);
    EXPECT_EQ (waveprofile::miniProfile.colourStyle.load(), 2);
    EXPECT_FALSE (waveprofile::beatProfile.showEventHorizon.load());
}

TEST (WaveProfile, SmoothingLevel)
{
    struct Case
    {
        double detail, smoothing;
        int expected;
    };
    // Less detail and more smoothing both raise the level. Out-of-range inputs act like the
    // nearest limit: -10 and 500 give 20 just as 0 and 100 do, and 80 and -5 give 0 just as 50 and
    // 0 do.
    for (auto c : { Case{ 50, 0, 0 }, Case{ 0, 100, 20 }, Case{ 25, 50, 10 }, Case{ -10, 500, 20 },
                    Case{ 80, -5, 0 }, Case{ 46, 4, 1 } })
    {
        Profile p ("wpTest.", true, true);
        p.detail = c.detail;
        p.smoothing = c.smoothing;
        EXPECT_EQ (p.smoothingLevel(), c.expected) << c.detail << " " << c.smoothing;
    }
}

TEST (WaveProfile, ColourHelpers)
{
    const juce::Colour orange (0xffff8a3du);
    EXPECT_EQ (waveprofile::adjustColour (orange, 1.0, 1.0, 1.0), orange);

    // Zero saturation keeps the HSB brightness, which is the largest channel: orange has 0xff
    // there, so the grey comes out nearly white.
    const auto grey = waveprofile::adjustColour (orange, 0.0, 1.0, 1.0);
    EXPECT_EQ (grey.getRed(), grey.getGreen());
    EXPECT_EQ (grey.getGreen(), grey.getBlue());
    EXPECT_NEAR (grey.getBrightness(), orange.getBrightness(), 1.0 / 255);

    const juce::Colour dim (0xff402010u); // brightness 0.25
    EXPECT_NEAR (waveprofile::adjustColour (dim, 1.0, 1.0, 2.0).getBrightness(), 0.5, 1.0 / 255);
    EXPECT_NEAR (waveprofile::adjustColour (orange, 1.0, 1.0, 2.0).getBrightness(), 1.0, 1.0 / 255);
    EXPECT_EQ (waveprofile::adjustColour (dim.withAlpha ((juce::uint8)0x40), 1.0, 1.0, 2.0).getAlpha(), 0x40);

    // With pure primaries each band's weight lands in its own channel. Weights 1 and 0.5 give 0xff
    // and 0x80; level 0.1 with gain 100 cut to 4 gives 0.4, which is 102 or 0x66.
    const waveprofile::Palette palette{ juce::Colour (0xffff0000u), juce::Colour (0xff00ff00u),
                                        juce::Colour (0xff0000ffu) };
    EXPECT_EQ (waveprofile::mixBandColours (palette, 0, 0, 0, 1, 1, 1).getARGB(), 0x00000000u);
    // A negative level counts as none, and the remaining 0.5 is scaled up to full green.
    EXPECT_EQ (waveprofile::mixBandColours (palette, -1, 0.5f, 0, 1, 1, 1).getARGB(), 0xff00ff00u);
    // Weights are level times gain; the loudest channel is scaled to full.
    EXPECT_EQ (waveprofile::mixBandColours (palette, 1, 1, 0, 1, 0.5, 1).getARGB(), 0xffff8000u);
    // Gains are clamped to 0..4.
    EXPECT_EQ (waveprofile::mixBandColours (palette, 1, 0.1f, 0, 1, 100, 1).getARGB(), 0xffff6600u);

    Profile p ("wpTest.", true, true);
    // styleColour takes the style as an argument, while bandPalette reads colourStyle, which
    // therefore has to be set before each palette check below.
    EXPECT_EQ (p.styleColour (3, 1.0f, 0.0f).getARGB(), 0xffff0000u);
    EXPECT_EQ (p.styleColour (1, 0.2f, 0.2f).getARGB(), 0xff34cf62u);
    p.colourStyle = 4;
    EXPECT_EQ (p.bandPalette()[1].getARGB(), 0xffff8a3cu);
    EXPECT_EQ (p.styleColour (4, 0.0f, 0.0f).getARGB(), 0xffff8a3cu); // all mid
    p.colourStyle = 9;
    EXPECT_EQ (p.bandPalette()[0].getARGB(), 0xff34cf62u); // custom palette
    // bandColour scales the largest channel from 0x80 to 0xff, and the same factor takes 0x40 to
    // 0x80 (64 × 255 / 128 = 127.5).
    p.bassColour = 0xff804040u;
    const auto saturated = p.saturatedBandColour (1, 0, 0);
    EXPECT_NEAR (saturated.getSaturation(), 1.0f, 0.01f);
    EXPECT_EQ (p.bandColour (1, 0, 0).getARGB(), 0xffff8080u);
}

TEST (WaveProfile, ColumnColourFollowsTheRenderStyle)
{
    // Expected colours are read from the active theme, so it is fixed first and put back on the
    // last line.
    ThemeManager::applyBuiltInTheme (0);
    Profile p ("wpTest.", true, true);
    const juce::Colour base (0xff3467e0u);

    settings::renderStyle = 2; // flat: body and core alike, full brightness at full level
    auto flat = p.columnColour (base, 1.0f, 0.3f, 0.3f);
    EXPECT_EQ (flat.body, flat.core);
    EXPECT_EQ (flat.body, base);

    settings::renderStyle = 4; // lcd: the accent colour
    auto lcd = p.columnColour (base, 1.0f, 0.3f, 0.3f);
    EXPECT_EQ (lcd.core, theme::colour (theme::accentPrimary).brighter (0.5f));
    EXPECT_EQ (lcd.body, theme::colour (theme::accentPrimary));

    settings::renderStyle = 0;
    p.colourStyle = 1; // single colour, level 0: brightness × 0.55, core towards the core tint
    auto mono = p.columnColour (base, 0.0f, 0.3f, 0.3f);
    // The single colour's brightness is 207/255, about 0.81, so about 0.45 is expected; the blue
    // base plays no part.
    EXPECT_NEAR (mono.body.getBrightness(), juce::Colour (0xff34cf62u).getBrightness() * 0.55f, 0.01f);
    EXPECT_EQ (mono.core, mono.body.interpolatedWith (theme::colour (theme::waveCoreTint), 0.55f));

    p.colourStyle = 0; // deck colour: hue drifts with the band shares, within waveHueDrift
    // Both calls use the same base and level, so only the band shares can make the bodies differ.
    auto lowHeavy = p.columnColour (base, 0.5f, 1.0f, 0.0f);
    auto highHeavy = p.columnColour (base, 0.5f, 0.0f, 0.0f);
    EXPECT_NE (lowHeavy.body, highHeavy.body);
    EXPECT_EQ (lowHeavy.body.getAlpha(), 0xff);
    // At level 0.5 this comes to 0.22 + 0.48 = 0.70.
    EXPECT_NEAR (highHeavy.body.getBrightness(), 0.5f * 0.44f + 0.48f, 0.01f);
    ThemeManager::applyBuiltInTheme (ThemeManager::defaultThemeIndex);
}
