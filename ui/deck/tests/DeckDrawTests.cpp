// The drawing helpers' numbers: time formats, font heights, pulse amounts and colour fallbacks.

#include "ui/deck/DeckDraw.h"

#include <gtest/gtest.h>

// Checks the numbers of the drawing helpers at their edges: negative times, a colour without
// alpha, font scales that meet a limit, and the pulse modes. The tests call the helpers directly,
// with no deck or window.
TEST (DeckDraw, FormatsTimesAndFallsBackOnColours)
{
    EXPECT_EQ (deckdraw::formatTimeTenths (0.0), "0:00.0");
    // Tenths are cut, not rounded: 61.99 s is 1 min 1.99 s and reads 1:01.9.
    EXPECT_EQ (deckdraw::formatTimeTenths (61.99), "1:01.9");
    EXPECT_EQ (deckdraw::formatTimeTenths (-3.0), "0:00.0");
    EXPECT_EQ (deckdraw::formatMinutesSeconds (599.9), "09:59");
    EXPECT_EQ (deckdraw::formatMinutesSeconds (-1.0), "00:00");

    const auto fallback = juce::Colours::orange;
    EXPECT_EQ (deckdraw::elementColour (0x00ff0000u, fallback), fallback);
    // Alpha 0 selects the fallback, while an alpha of 1 already keeps the given colour.
    EXPECT_EQ (deckdraw::elementColour (0x01ff0000u, fallback), juce::Colour (0x01ff0000u));

    EXPECT_EQ (deckdraw::elementFontHeight (20.0f, 1.0), 20.0f);
    EXPECT_EQ (deckdraw::elementFontHeight (20.0f, 10.0), 60.0f);
    EXPECT_EQ (deckdraw::elementFontHeight (1.0f, 0.1), 1.0f);
}

TEST (DeckDraw, PulseModes)
{
    deckdispopts::JogOptions o;
    o.pulseStrength.store (1.5);
    struct Case
    {
        int mode;
        bool enabled;
        float colour, scale;
    };
    for (const auto& c : { Case{ 0, true, 0.6f, 1.0f }, Case{ 1, true, 0.0f, 1.18f },
                           Case{ 2, true, 0.6f, 1.18f }, Case{ 2, false, 0.0f, 1.0f } })
    {
        o.pulseMode.store (c.mode);
        o.pulseEnabled.store (c.enabled);
        EXPECT_NEAR (deckdraw::pulseColourAmount (1.0f, o), c.colour, 1e-5f) << c.mode;
        EXPECT_NEAR (deckdraw::pulseScale (1.0f, o), c.scale, 1e-5f) << c.mode;
    }
    o.pulseStrength.store (5.0); // clamped to 2
    o.pulseEnabled.store (true);
    o.pulseMode.store (0);
    // Colour mode gives 0.4 per unit of strength: 0.5 x 0.4 x 2 = 0.4 here, 1.0 x 0.4 x 1.5 = 0.6
    // in the table.
    EXPECT_NEAR (deckdraw::pulseColourAmount (0.5f, o), 0.4f, 1e-5f);
}
