// The LCD read-out painted into images: layouts, tint, blink and pulse.

#include "settings/DeckDisplayOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckDraw.h"
#include "ui/deck/LcdDeckDisplay.h"
#include "ui/look/KelLookAndFeel.h"
#include "ui/look/tests/LookTestSupport.h"

#include "audio/Deck.h"

#include <gtest/gtest.h>

namespace
{
constexpr int deckIndex = 1;
const juce::Colour deckColour (0xff00c0ffu);

// The tests set this before painting, and the display reads it through fakeClock. Guard does not
// reset it, so a test that depends on the blink phase must set its own value first.
std::uint32_t fakeNow = 0;
std::uint32_t fakeClock()
{
    return fakeNow;
}

// Copies the global display options when it is built and writes them back when the test ends, so
// the colours and the warning time one test stores don't leak into the next. The member
// initialisers run before the constructor body, and the clock goes back to the system one at the
// end. Declared first in a test, it outlives the deck and the display.
struct Guard
{
    double warn = settings::deckWarnSeconds.load();
    std::uint32_t warnCol = deckdispopts::ddLcdWarnCol.load(), unit = deckdispopts::ddLcdUnit.colour.load(),
                  remain = deckdispopts::ddLcdRemain.colour.load();
    Guard() { deckdraw::millisecondClock = &fakeClock; }
    ~Guard()
    {
        settings::deckWarnSeconds.store (warn);
        deckdispopts::ddLcdWarnCol.store (warnCol);
        deckdispopts::ddLcdUnit.colour.store (unit);
        deckdispopts::ddLcdRemain.colour.store (remain);
        deckdraw::millisecondClock = &deckdraw::systemMilliseconds;
    }
};

// Writes the values the display reads straight into the deck's published fields, so no track is
// installed and no audio is rendered. The tempo is fixed because no test here depends on it.
void publish (Deck& deck, Deck::State state, double position, double duration)
{
    deck.published.state.show ((std::int32_t)state);
    deck.published.position.show (position);
    deck.published.duration.store (duration);
    deck.published.effectiveBpm.show (124.0);
}

// Sizes the display and calls its paint directly, with no window and no message loop. The image
// starts fully transparent, so a pixel holds a colour only where the display drew it.
juce::Image paintAt (LcdDeckDisplay& display, int w, int h)
{
    display.setSize (w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    display.paint (g);
    return image;
}

// Counts the pixels close to one colour. The tolerance applies to each channel separately and is
// inclusive: for 0xffffff00 a red of 231 still counts and 230 does not. The alpha limit drops
// faint antialiased edges. Callers compare with a small number such as 5 rather than an exact
// count, since glyph shapes depend on the font.
int count (const juce::Image& image, juce::Colour colour, int tolerance = 24)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance &&
                std::abs (c.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs (c.getBlue() - colour.getBlue()) <= tolerance && c.getAlpha() > 200)
                ++n;
        }
    return n;
}
} // namespace

TEST (LcdDeckDisplay, BackgroundIsScaledOnceAndTintKeepsGreys)
{
    const auto shared = LcdDeckDisplay::sharedBackground();
    ASSERT_TRUE (shared.isValid());
    EXPECT_EQ (shared.getWidth(), LcdDeckDisplay::backgroundWidth);
    EXPECT_EQ (shared.getHeight(), 556);

    // Three pixels cover three cases: a grey with no hue to turn, a translucent colour, and an
    // untouched transparent pixel that must stay transparent.
    juce::Image image (juce::Image::ARGB, 3, 1, true);
    image.setPixelAt (0, 0, juce::Colour (0xff808080u));                     // grey
    image.setPixelAt (1, 0, juce::Colour::fromHSV (0.0f, 0.8f, 0.6f, 0.5f)); // saturated red, half alpha
    const auto tinted = LcdDeckDisplay::tintToHue (image, deckColour);
    EXPECT_EQ (tinted.getPixelAt (0, 0), juce::Colour (0xff808080u));
    const auto c = tinted.getPixelAt (1, 0);
    // The ARGB image stores premultiplied 8-bit channels, so at half alpha the red channel 0.6 *
    // 255 = 153 is kept as about 77. Reading it back loses a little precision, hence the
    // tolerances instead of exact values.
    EXPECT_NEAR (c.getHue(), deckColour.getHue(), 0.02f);
    EXPECT_NEAR (c.getSaturation(), 0.8f, 0.05f);
    EXPECT_NEAR (c.getFloatAlpha(), 0.5f, 0.02f);
    EXPECT_EQ (tinted.getPixelAt (2, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (1, 0).getHue(), 0.0f); // the source stays
}

TEST (LcdDeckDisplay, CompactAtOneHundredPixelsShowsNoUnitRow)
{
    Guard guard;
    // Magenta is well away from the deck colour, so a match can only come from the unit text.
    const juce::Colour unit (0xffff00ffu);
    deckdispopts::ddLcdUnit.colour.store (unit.getARGB());
    Deck deck (deckIndex);
    LcdDeckDisplay display (deck, deckColour, "2", deckIndex);
    publish (deck, Deck::State::Ready, 10.0, 100.0);
    // 300 × 100: L = 96, compact. 300 × 260: L = 233, full.
    EXPECT_EQ (count (paintAt (display, 300, 100), unit), 0);
    EXPECT_GT (count (paintAt (display, 300, 260), unit), 5);
}

TEST (LcdDeckDisplay, RemainingTimeBlinksOnlyWhilePlayingNearTheEnd)
{
    Guard guard;
    const juce::Colour warn (0xffffff00u), remain (0xff00ff00u);
    deckdispopts::ddLcdWarnCol.store (warn.getARGB());
    deckdispopts::ddLcdRemain.colour.store (remain.getARGB());
    // The cases below lie on both sides of this limit: 29.5 s left is inside the warning time,
    // 31.0 s is outside it.
    settings::deckWarnSeconds.store (30.0);
    Deck deck (deckIndex);
    LcdDeckDisplay display (deck, deckColour, "2", deckIndex);

    // The expected result of one painting. Both flags are false in the first row because the time
    // is then drawn in neither of the two counted colours.
    struct Case
    {
        Deck::State state;
        double left;
        std::uint32_t now;
        bool warnShown, normalShown;
    };
    for (const auto& c : { Case{ Deck::State::Playing, 29.5, 400, false, false }, // white phase
                           Case{ Deck::State::Playing, 29.5, 800, true, false },
                           Case{ Deck::State::Paused, 29.5, 800, false, true },
                           Case{ Deck::State::Playing, 31.0, 800, false, true } })
    {
        SCOPED_TRACE ((int)c.state * 1000 + (int)c.now + c.left);
        // Position is the duration minus the time left, so 29.5 s left of 100 s puts the playhead
        // at 70.5 s.
        publish (deck, c.state, 100.0 - c.left, 100.0);
        fakeNow = c.now;
        const auto image = paintAt (display, 300, 100);
        EXPECT_EQ (count (image, warn) > 5, c.warnShown);
        EXPECT_EQ (count (image, remain) > 5, c.normalShown);
    }
}

TEST (LcdDeckDisplay, TimerRepaintsWhilePlayingOrOnChange)
{
    Guard guard;
    Deck deck (deckIndex);
    LcdDeckDisplay display (deck, deckColour, "2", deckIndex);
    publish (deck, Deck::State::Paused, 10.0, 100.0);
    // The first call sees values it has not shown yet and asks for a repaint; the second finds
    // nothing changed and must not, or a paused deck would keep repainting.
    EXPECT_TRUE (display.refresh());
    EXPECT_FALSE (display.refresh());
    deck.published.position.show (10.01);
    EXPECT_FALSE (display.refresh()); // below 0.02 s
    // Whether it is measured from 10.0 or from 10.01, this step is at least 0.04 s and so passes
    // the 0.02 s threshold.
    deck.published.position.show (10.05);
    EXPECT_TRUE (display.refresh());
    deck.published.state.show ((std::int32_t)Deck::State::Playing);
    EXPECT_TRUE (display.refresh());
    EXPECT_TRUE (display.refresh()); // playing keeps the pulse moving
}

// The three column heads read whole in every language at the sizes the decks give the LCD: a
// long word shrinks instead of losing its end ("REMAINI...").
TEST (LcdDeckDisplay, ColumnHeadsKeepTheirWholeWordInEveryLanguage)
{
    Guard guard;
    looktest::LanguageAndLookReset reset;
    KelLookAndFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);

    Deck deck (deckIndex);
    LcdDeckDisplay display (deck, deckColour, "2", deckIndex);
    publish (deck, Deck::State::Ready, 10.0, 100.0);
    for (const char* code : { "en", "fr", "ru", "th", "pl", "fil" })
    {
        // The language is set before painting, and tr below looks up the expected word in that
        // same language.
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        for (const auto [w, h] : { std::pair (220, 200), std::pair (260, 240), std::pair (300, 260) })
        {
            SCOPED_TRACE (juce::String (code) + " " + juce::String (w) + "x" + juce::String (h));
            display.setSize (w, h);
            juce::Image image (juce::Image::ARGB, w, h, true);
            looktest::DrawnText drawn (image);
            {
                // The recorder takes the place of the normal drawing context and collects the text
                // that is drawn. The inner scope ends the Graphics object before the text is read.
                juce::Graphics g (drawn);
                display.paint (g);
            }
            // Spaces are taken out of the expected word to match the recorded text. A head cut
            // short with an ellipsis no longer contains the whole word and fails here.
            for (const char* head : { "KEY", "TIME", "REMAINING" })
                EXPECT_TRUE (drawn.text.contains (tr (head).removeCharacters (" ")))
                    << tr (head) << " in " << drawn.text;
        }
    }
}
