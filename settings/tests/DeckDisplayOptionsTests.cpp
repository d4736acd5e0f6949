/*
 * Checks how the deck display options are loaded, saved and copied. Values live in process-wide
 * objects, one per deck for the jog options and the visualiser, and travel through a property set
 * under plain keys and keys naming a deck. The tests write fields directly or fill a set, run one
 * load, save or copy, and then read the fields or keys back.
 */
#include "settings/tests/SettingsTestSupport.h"

using settingstest::SettingsFixture;

TEST_F (SettingsFixture, PlainJogDisplayKeysReachEveryDeckAndPerDeckKeysWin)
{
    juce::PropertySet props;
    props.setValue ("ddJogBpmSize", "1.5");
    props.setValue ("ddPulseMode", "2");
    props.setValue ("ddJogVisualLayerCount", "5");
    deckdispopts::loadAll (&props);

    for (int deck = 0; deck < settings::deckCount; ++deck)
    {
        EXPECT_EQ (deckdispopts::jogOptions (deck).bpm.size.load(), 1.5) << deck;
        EXPECT_EQ (deckdispopts::jogOptions (deck).pulseMode.load(), 2) << deck;
        EXPECT_EQ (deckdispopts::jogVisualOptions (deck).layerCount.load(), 5) << deck;
    }

    // Deck numbers in keys count from 1, so Deck3 is index 2.
    props.setValue ("ddJogBpmDeck3Size", "3");
    props.setValue ("ddPulseModeDeck1", "0");
    props.setValue ("ddJogVisualLayerCountDeck4", "9");
    deckdispopts::loadAll (&props);

    // The stored 3 is limited to 2.0 and the stored 9 layers to 6; decks without a key of their
    // own keep the plain value.
    const double sizes[] = { 1.5, 1.5, 2.0, 1.5 };
    const int modes[] = { 0, 2, 2, 2 };
    const int layers[] = { 5, 5, 5, 6 };

    for (int deck = 0; deck < settings::deckCount; ++deck)
    {
        EXPECT_EQ (deckdispopts::jogOptions (deck).bpm.size.load(), sizes[deck]) << deck;
        EXPECT_EQ (deckdispopts::jogOptions (deck).pulseMode.load(), modes[deck]) << deck;
        EXPECT_EQ (deckdispopts::jogVisualOptions (deck).layerCount.load(), layers[deck]) << deck;
    }
}

TEST_F (SettingsFixture, PlainTextElementsReturnToDefaultsWhenMissing)
{
    // Elements under the plain keys have fixed defaults; the other fields keep their values.
    deckdispopts::jogOptions (0).time.visible = false;
    deckdispopts::jogOptions (0).showWaveform = false;
    deckdispopts::ddLcdKey.size = 1.7;
    deckdispopts::ddLcdWarnCol = 0xff00ff00u;
    juce::PropertySet empty;
    deckdispopts::loadAll (&empty);

    EXPECT_TRUE (deckdispopts::jogOptions (0).time.visible.load());
    EXPECT_FALSE (deckdispopts::jogOptions (0).showWaveform.load());
    // Only deck index 0 was changed above, yet index 2 must also read false after the load.
    EXPECT_FALSE (deckdispopts::jogOptions (2).showWaveform.load());
    EXPECT_EQ (deckdispopts::ddLcdKey.size.load(), 1.0);
    EXPECT_EQ (deckdispopts::ddLcdWarnCol.load(), 0u);
}

TEST_F (SettingsFixture, DeckDisplayKeysAreNamedPerElementAndDeck)
{
    deckdispopts::jogOptions (1).chip.colour = 0xff3ddc84u;
    deckdispopts::jogVisualOptions (3).angleDegrees = -90.0;
    juce::PropertySet props;
    deckdispopts::saveAll (&props);

    // Colours are stored as signed 32-bit decimals: 0xff3ddc84 is 4282244228 unsigned, and
    // subtracting 2^32 gives -12723068.
    EXPECT_EQ (props.getValue ("ddJogChipDeck2Col"), "-12723068");
    // A change to one deck must not leak into the plain key.
    EXPECT_EQ (props.getValue ("ddJogChipCol"), "0");
    EXPECT_EQ (props.getDoubleValue ("ddJogVisualAngleDegreesDeck4"), -90.0);
    EXPECT_TRUE (props.containsKey ("ddLcdRemainVis"));
    EXPECT_TRUE (props.containsKey ("ddJogVisualMirror"));

    // 8 LCD elements + warning colour, then (plain + 4 decks) x (6 elements + 6 fields) and
    // (plain + 4 decks) x 37 visualiser keys.
    constexpr int lcdKeys = 8 * 3 + 1, jogKeys = 6 * 3 + 6, visualKeys = 37;
    // That makes 25 + 5 * 24 + 5 * 37 = 330 keys, so a field that is added without updating the
    // sums above fails here.
    EXPECT_EQ (props.getAllProperties().size(), lcdKeys + 5 * jogKeys + 5 * visualKeys);
}

TEST_F (SettingsFixture, DeckDisplayCopiesClampDeckIndices)
{
    deckdispopts::jogOptions (0).letter.size = 1.8;
    deckdispopts::jogVisualOptions (0).colourB = 0xff445566u;
    deckdispopts::jogVisualOptions (0).audioView = 4;
    // Source -2 is taken as deck 0, and destination 99 in the next call as deck 3.
    deckdispopts::copyJogOptions (-2, 3);
    deckdispopts::copyJogVisualOptions (0, 99);

    EXPECT_EQ (deckdispopts::jogOptions (3).letter.size.load(), 1.8);
    EXPECT_EQ (deckdispopts::jogVisualOptions (3).colourB.load(), 0xff445566u);
    EXPECT_EQ (deckdispopts::jogVisualOptions (3).audioView.load(), 4);
    // A neighbour of the destination must stay untouched.
    EXPECT_EQ (deckdispopts::jogVisualOptions (2).audioView.load(), 0);
    // Compares addresses: a bad index must give the first deck's own object, not a copy.
    EXPECT_EQ (&deckdispopts::jogVisualOptions (-7), &deckdispopts::jogVisualOptionsByDeck[0]);
}
