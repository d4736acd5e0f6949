/*
 * Checks how the jog effect and ring text options of each deck are loaded, saved, copied and
 * reached by index. A load reads a PropertySet into option objects held in the settings namespace,
 * and the tests read the fields back through accessors that limit the deck index. Effect keys
 * count decks from 1 and ring text keys from 0, so the same number in a key means different decks.
 */
#include "settings/tests/SettingsTestSupport.h"

using settingstest::SettingsFixture;

TEST_F (SettingsFixture, PlainJogFxKeysReachEveryDeckAndPerDeckKeysWin)
{
    juce::PropertySet props;
    props.setValue ("jogFxSpeed", "2");
    props.setValue ("jogFxEffect", "5");
    // Colours are kept as the signed decimal form of their 32 bits: 0xff3ddc84 minus 2^32 is
    // -12723068.
    props.setValue ("jogFxGradientColour1", "-12723068");
    settings::loadJogFx (&props);

    for (int deck = 0; deck < settings::deckCount; ++deck)
    {
        EXPECT_EQ (settings::jogFx (deck).speed.load(), 2.0) << deck;
        EXPECT_EQ (settings::jogFxEffectNames()[settings::jogFx (deck).effect.load()], "Comet") << deck;
        EXPECT_EQ (settings::jogFx (deck).gradientColours[1].load(), 0xff3ddc84u) << deck;
    }

    // The plain keys stay in props, so a deck without a key of its own still gets them. Deck2 is
    // index 1 and Deck4 index 3, where the 12 is expected to arrive as 8.
    props.setValue ("jogFxSpeedDeck2", "0.5");
    props.setValue ("jogFxEffectDeck4", "12");
    // 0 counts as a set value, so index 2 must not fall back to the plain colour.
    props.setValue ("jogFxGradientColour1Deck3", "0");
    settings::loadJogFx (&props);

    const double speeds[] = { 2.0, 0.5, 2.0, 2.0 };
    const int effects[] = { 5, 5, 5, 8 };
    const std::uint32_t colours[] = { 0xff3ddc84u, 0xff3ddc84u, 0u, 0xff3ddc84u };

    for (int deck = 0; deck < settings::deckCount; ++deck)
    {
        EXPECT_EQ (settings::jogFx (deck).speed.load(), speeds[deck]) << deck;
        EXPECT_EQ (settings::jogFx (deck).effect.load(), effects[deck]) << deck;
        EXPECT_EQ (settings::jogFx (deck).gradientColours[1].load(), colours[deck]) << deck;
    }

    EXPECT_EQ (settings::jogFxEffectNames()[8], "Neon");
}

TEST_F (SettingsFixture, JogFxSaverWritesDeckZeroUnderThePlainKeys)
{
    settings::jogFx (0).speed = 1.5;
    settings::jogFx (3).speed = 2.5;
    juce::PropertySet props;
    settings::saveJogFx (&props);

    EXPECT_EQ (props.getDoubleValue ("jogFxSpeed"), 1.5);
    // Deck index 0 goes out twice, under the plain key and under Deck1.
    EXPECT_EQ (props.getDoubleValue ("jogFxSpeedDeck1"), 1.5);
    EXPECT_EQ (props.getDoubleValue ("jogFxSpeedDeck4"), 2.5);
    EXPECT_TRUE (props.containsKey ("jogFxGradientColour3Deck4"));
    EXPECT_FALSE (props.containsKey ("jogFxSpeedDeck5"));
}

TEST_F (SettingsFixture, CopiesClampDeckIndices)
{
    settings::jogFx (3).effect = 7;
    settings::jogFx (3).gradientColours[2] = 0xff010203u;
    // The source comes first: 9 is limited to 3, so deck 0 gets what was just set on deck 3.
    settings::copyJogFx (9, 0);
    EXPECT_EQ (settings::jogFx (0).effect.load(), 7);
    EXPECT_EQ (settings::jogFx (0).gradientColours[2].load(), 0xff010203u);

    settings::jogRingText (0).text = "LINKS";
    settings::jogRingText (0).radius = 0.9;
    // -4 becomes 0 and 17 becomes 3; deck 1 must keep its default text.
    settings::copyJogRingText (-4, 17);
    EXPECT_EQ (settings::jogRingText (3).text, "LINKS");
    EXPECT_EQ (settings::jogRingText (3).radius.load(), 0.9);
    EXPECT_EQ (settings::jogRingText (1).text, "KELVO PRO   ");

    EXPECT_EQ (&settings::jogFx (-1), &settings::jogFxOptions[0]);
    EXPECT_EQ (&settings::jogRingText (4), &settings::jogRingTextOptions[3]);

    settings::jogSettingsDeck = 11;
    EXPECT_EQ (&settings::selectedDeckJogFx(), &settings::jogFxOptions[3]);
    settings::jogSettingsDeck = 0;
}

TEST_F (SettingsFixture, RingTextDefaultsAndKeysCountDecksFromZero)
{
    // Other tests change these options, so this loop depends on starting from the defaults.
    for (int deck = 0; deck < settings::deckCount; ++deck)
    {
        const auto& ring = settings::jogRingText (deck);
        EXPECT_FALSE (ring.enabled.load());
        EXPECT_EQ (ring.text, "KELVO PRO   ");
        EXPECT_EQ (ring.text.length(), 12);
        EXPECT_TRUE (ring.font.isEmpty());
        EXPECT_EQ (ring.colour.load(), 0xffffffffu);
    }

    juce::PropertySet props;
    // Values too small are raised: size 0.1 to 0.3, speed -1 to 0.
    props.setValue ("ringTextDeck0.size", "0.1");
    props.setValue ("ringTextDeck3.speed", "-1");
    props.setValue ("ringTextDeck1.text", juce::String::fromUTF8 ("S\xc3\xbc\xc3\x9f"));
    props.setValue ("ringTextDeck1.enabled", "1");
    settings::loadJogRingText (&props);

    EXPECT_EQ (settings::jogRingText (0).size.load(), 0.3);
    EXPECT_EQ (settings::jogRingText (3).speed.load(), 0.0);
    EXPECT_EQ (settings::jogRingText (1).text, juce::String::fromUTF8 ("S\xc3\xbc\xc3\x9f"));
    EXPECT_TRUE (settings::jogRingText (1).enabled.load());
    EXPECT_FALSE (settings::jogRingText (0).enabled.load());
}
