/*
 * Draws a deck's small screen: tempo, key, elapsed and remaining time over a background tinted in
 * the deck's colour. A timer polls the values the deck publishes, and refresh compares them with
 * the last ones taken over and asks for a repaint when something visible changed or the deck
 * plays. After a quiet tick the frame timer is told to rest, and the news check set in the
 * constructor tells it whether the deck has something new. Painting reads the deck and the display
 * options afresh and chooses between a compact and a full layout by height.
 */
#include "ui/deck/LcdDeckDisplay.h"

#include "KelvoResourceData.h"
#include "audio/Deck.h"
#include "imaging/SafeImageDecoders.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckDraw.h"
#include "ui/look/ScreenVisibility.h"

#include <cmath>

namespace
{
// Smallest differences worth a repaint. The tempo is shown with two decimals, so 0.005 is half of
// its last digit.
constexpr double positionEpsilon = 0.02, bpmEpsilon = 0.005, pitchRangeEpsilon = 0.01;
// Height divided by width, used when there is no background picture to take it from.
constexpr float defaultAspect = 0.79f;

bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

juce::Colour tc (const theme::ColourToken& token)
{
    return theme::colour (token);
}

juce::Font bold (float height)
{
    return juce::Font (std::max (1.0f, height), juce::Font::bold);
}

float fontFor (float base, const deckdispopts::Elem& e)
{
    return deckdraw::elementFontHeight (base, e.size.load (std::memory_order_relaxed));
}

// Draws one line in the font the caller has set beforehand. With the default minimumScale of 1 the
// text is not squeezed, and what does not fit is cut.
void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, juce::Colour colour,
           juce::Justification justification = juce::Justification::centred, float minimumScale = 1.0f)
{
    g.setColour (colour);
    g.drawFittedText (s, area.toNearestInt(), justification, 1, minimumScale);
}

// The column heads' smallest readable size and squeeze: below them a head is cut instead.
constexpr float minHeadFontHeight = 7.0f;
constexpr float headSqueeze = 0.85f;
} // namespace

// The index is limited to 0 to 3 because paint uses it to look up the jog options of the deck; an
// index of 7 is treated as 3.
LcdDeckDisplay::LcdDeckDisplay (Deck& d, juce::Colour colour, const juce::String& text, int index)
    : deck (d), deckColour (colour), label (text), deckIndex (juce::jlimit (0, 3, index))
{
    setOpaque (false);
    setInterceptsMouseClicks (true, false);
    // In low resource mode the background stays null, which saves the decoding and tinting; paint
    // then draws the texts alone in the default proportions.
    if (!lowResource())
        background = tintToHue (sharedBackground(), deckColour);
    startTimer (lowResource() ? lowResourceTimerMs : timerMs);
    // The pitch range and the key are not part of the deck's revision.
    frameTimer.setNewsCheck (
        [this]
        {
            // Compares against what the last refresh and the last quiet tick stored. These fields
            // must therefore be kept up to date there, or the check would report news again and
            // again.
            return deck.published.revision.load (std::memory_order_relaxed) != restRevision ||
                   (double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed) !=
                       lastPitchRange ||
                   deck.getKeyText() != lastKey;
        });
}

LcdDeckDisplay::~LcdDeckDisplay()
{
    stopTimer();
}

// Decodes and shrinks the picture once for all displays. The returned handle shares its pixels
// with the static image, so callers must copy it before they change any.
juce::Image LcdDeckDisplay::sharedBackground()
{
    // A function-local static is built once, thread-safely.
    static const juce::Image image = []
    {
        auto decoded =
            SafeImageDecoders::decodePng (kelvores::lcd_display_png, (size_t)kelvores::lcd_display_pngSize);
        // A picture that is already small enough is not enlarged, and a null one is passed on as
        // it is, which also avoids a division by zero below.
        if (!decoded.isValid() || decoded.getWidth() <= backgroundWidth)
            return decoded;
        // Keeps the proportions: a picture twice as wide as backgroundWidth is halved in height as
        // well.
        const int h = std::max (
            1, (int)std::round ((double)decoded.getHeight() * backgroundWidth / decoded.getWidth()));
        return decoded.rescaled (backgroundWidth, h, juce::Graphics::highResamplingQuality);
    }();
    return image;
}

// Replaces the hue of the coloured pixels and leaves their saturation, brightness and alpha alone,
// so shading and soft edges survive the tint.
juce::Image LcdDeckDisplay::tintToHue (const juce::Image& image, juce::Colour colour)
{
    if (!image.isValid())
        return {};
    // Assigning a juce::Image shares its pixels. Without a real copy the tint would be written
    // into the shared background and show up on the other decks.
    auto out = image.createCopy();
    const float hue = colour.getHue();
    const juce::Image::BitmapData data (out, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getAlpha() == 0)
                continue;
            float h = 0, s = 0, b = 0;
            c.getHSB (h, s, b);
            // Pixels of low saturation count as grey and keep their colour, so neutral parts of
            // the picture are not tinted.
            if (s >= greySaturation)
                data.setPixelColour (x, y, juce::Colour::fromHSV (hue, s, b, c.getFloatAlpha()));
        }
    return out;
}

void LcdDeckDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onRightClick != nullptr)
        onRightClick();
}

void LcdDeckDisplay::timerCallback()
{
    // Returns without touching the stored values, so whatever changed while the display was hidden
    // is noticed at the first tick after it shows again.
    if (!ui::isOnScreen (*this))
        return;
    // Must be read before refresh. If the deck publishes something during refresh, the stored
    // number is already behind and the news check reports it; read afterwards, that change could
    // be missed until the next one.
    const auto revision = deck.published.revision.load (std::memory_order_relaxed);
    if (!refresh())
    {
        restRevision = revision;
        frameTimer.rest();
    }
}

// Returns true when a repaint was requested, which keeps the frame timer from resting.
bool LcdDeckDisplay::refresh()
{
    const double position = deck.published.position.load (std::memory_order_relaxed);
    const double bpm = deck.published.effectiveBpm.load (std::memory_order_relaxed);
    const int state = (int)deck.getState();
    const auto& key = deck.getKeyText();
    const double pitchRange = (double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed);
    const bool changed =
        std::abs (position - lastPosition) > positionEpsilon || std::abs (bpm - lastBpm) > bpmEpsilon ||
        std::abs (pitchRange - lastPitchRange) > pitchRangeEpsilon || state != lastState || key != lastKey;
    // Values are stored on a reported change alone. Slow drift thus adds up against the last
    // stored value: three steps of 0.008 in position pass the limit of 0.02 together, though none
    // does by itself.
    if (changed)
    {
        lastPosition = position;
        lastBpm = bpm;
        lastPitchRange = pitchRange;
        lastState = state;
        lastKey = key;
    }
    // While playing, each tick repaints even without a changed value, because the beat pulse and
    // the blinking warning move with time.
    if (changed || state == (int)Deck::State::Playing)
    {
        repaint();
        return true;
    }
    return false;
}

void LcdDeckDisplay::paint (juce::Graphics& g)
{
    const float w = std::max (0.0f, (float)getWidth() - 4.0f), h = std::max (0.0f, (float)getHeight() - 4.0f);
    const float aspect =
        background.isValid() ? (float)background.getHeight() / (float)background.getWidth() : defaultAspect;
    // Uses the full width unless that makes the screen too high. With w 200 and h 300 an aspect of
    // 0.79 gives a height of 158, centred with its top at y 73; with w 300 and h 200 the height is
    // limited to 200 and the picture is stretched to fit.
    const float L = std::min (w * aspect, h);
    const juce::Rectangle<float> lcd (2.0f, h * 0.5f + 2.0f - L * 0.5f, w, L);
    if (lcd.isEmpty())
        return;
    if (background.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (background, lcd);
    }

    const auto& o = deckdispopts::jogOptions (deckIndex);
    const auto state = deck.getState();
    // Relies on the order of Deck::State: all states from Ready to CuePreview must have a track
    // loaded. A state added between them would count as loaded here.
    const bool loaded = state >= Deck::State::Ready && state <= Deck::State::CuePreview;
    const bool playing = state == Deck::State::Playing;
    const double phase = deck.published.beatPhase.load (std::memory_order_relaxed);
    // Strongest at phase 0 and quickly fading: halfway through the beat it is 0.125. A negative
    // phase means no pulse, as does a deck that is not playing.
    const float pulse = playing && phase >= 0.0 ? (float)std::pow (1.0 - phase, 3.0) : 0.0f;
    const double position = deck.published.position.load (std::memory_order_relaxed);
    const double duration = deck.published.duration.load (std::memory_order_relaxed);
    // With a duration of 180, a position of 155 and a limit of 30 seconds, 25 are left and the
    // warning is on. A duration of 0 is excluded, since it would otherwise warn at once.
    const bool warning = playing && duration > 0.0 &&
                         settings::deckWarnSeconds.load (std::memory_order_relaxed) >= duration - position;
    const bool blinkOn = !deckdraw::blinkOn (deckdraw::millisecondClock(), blinkHalfPeriodMs);

    // The text column leaves 7.5 percent free on each side: for w 200 it starts at 17 and is 170
    // wide.
    const float x0 = 2.0f + 0.075f * w, W = 0.85f * w;
    const auto bpmColour = deckdraw::elementColour (deckdispopts::ddLcdBpm, tc (theme::textPrimary))
                               .interpolatedWith (deckColour, deckdraw::pulseColourAmount (pulse, o));
    // During the warning the colour alternates between the warning colour and white; otherwise the
    // element's own colour is used.
    const auto remainColour =
        warning
            ? (blinkOn ? deckdraw::elementColour (deckdispopts::ddLcdWarnCol.load (std::memory_order_relaxed),
                                                  tc (theme::accentDanger))
                       : juce::Colours::white)
            : deckdraw::elementColour (deckdispopts::ddLcdRemain, tc (theme::textPrimary).withAlpha (0.92f));
    const double bpm = deck.published.effectiveBpm.load (std::memory_order_relaxed);
    const auto bpmText = bpm > 0.0 ? juce::String (bpm, 2) : juce::String ("--");
    // Held at zero so that a position slightly past the end does not show a negative rest after
    // the minus sign.
    const auto remainText = loaded
                                ? "-" + deckdraw::formatMinutesSeconds (std::max (0.0, duration - position))
                                : juce::String ("--:--");

    // Too low for the full layout: just the tempo and the remaining time are drawn, sharing the
    // height 62 to 38. The minimum font sizes keep both legible on very small decks.
    if (L < compactHeight)
    {
        const float top = lcd.getY() + 0.11f * L, R = 0.78f * L;
        g.setFont (bold (fontFor (std::max (18.0f, 0.66f * R), deckdispopts::ddLcdBpm) *
                         deckdraw::pulseScale (pulse, o)));
        text (g, bpmText, { x0, top, W, 0.62f * R }, bpmColour);
        g.setFont (bold (fontFor (std::max (12.0f, 0.36f * R), deckdispopts::ddLcdRemain)));
        text (g, remainText, { x0, top + 0.62f * R, W, 0.38f * R }, remainColour);
        return;
    }

    // R is the unit for row heights and font sizes in the full layout, so the whole screen scales
    // with its height.
    const float R = 0.8f * L;
    juce::Rectangle<float> rest (x0, lcd.getY() + 0.1f * L, W,
                                 std::max (0.0f, lcd.getBottom() - (lcd.getY() + 0.1f * L)));
    // Cuts the next row from the top of what is left and never more than that. The rows are
    // therefore laid out by the order of these calls, including those whose result is ignored and
    // which just leave a gap.
    auto take = [&rest] (float height) { return rest.removeFromTop (std::min (height, rest.getHeight())); };

    const auto header = take (0.15f * R);
    {
        const auto deckFont = bold (fontFor (std::max (10.0f, 0.1f * R), deckdispopts::ddLcdDeckNum));
        g.setFont (deckFont);
        // The trailing space is measured along with the word, so the deck's label starts a little
        // behind it.
        const float deckWidth = (float)deckFont.getStringWidth ("DECK ");
        const auto headerRow = header.withY (header.getY() + 0.01f * R);
        text (g, "DECK", headerRow.withWidth (deckWidth), tc (theme::textSecondary),
              juce::Justification::centredLeft);
        g.setFont (bold (fontFor (std::max (15.0f, 0.17f * R), deckdispopts::ddLcdDeckNum)));
        text (g, label, headerRow.withTrimmedLeft (deckWidth + 4.0f),
              deckdraw::elementColour (deckdispopts::ddLcdDeckNum, deckColour),
              juce::Justification::centredLeft);
        if (loaded)
        {
            const auto chipFont = bold (fontFor (std::max (10.0f, 0.09f * R), deckdispopts::ddLcdChip));
            const auto chipText =
                juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) +
                juce::String ((int)std::round (
                    (double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed))) +
                "%";
            // The text plus 6 pixels on either side. The chip is placed from the right edge, so a
            // longer range such as 100 grows to the left.
            const float chipW = (float)chipFont.getStringWidth (chipText) + 12.0f,
                        chipH = std::max (14.0f, 0.12f * R);
            const juce::Rectangle<float> chip (header.getRight() - chipW, header.getCentreY() - chipH * 0.5f,
                                               chipW, chipH);
            g.setColour (tc (theme::borderSubtle).brighter (0.2f));
            g.drawRoundedRectangle (chip, 3.0f, 1.0f);
            g.setFont (chipFont);
            text (
                g, chipText, chip,
                deckdraw::elementColour (deckdispopts::ddLcdChip, tc (theme::textPrimary).withAlpha (0.85f)));
        }
    }
    take (0.02f * R);
    g.setFont (bold (fontFor (std::max (26.0f, 0.46f * R), deckdispopts::ddLcdBpm) *
                     deckdraw::pulseScale (pulse, o)));
    text (g, bpmText, take (0.44f * R), bpmColour);
    g.setFont (bold (fontFor (std::max (9.0f, 0.085f * R), deckdispopts::ddLcdUnit)));
    text (g, "BPM", take (0.09f * R),
          deckdraw::elementColour (deckdispopts::ddLcdUnit, tc (theme::textSecondary)));
    take (0.03f * R);

    // What the rows above have left over. For L 200, R is 160, the rows use 0.73 of it, about 117
    // of the 180 pixels, and some 63 remain for the three columns.
    const float S = rest.getHeight();
    auto heads = rest.removeFromTop (0.38f * S);
    // Copied after the heads were cut off, so it holds the lower 62 percent.
    auto values = rest;
    const auto& key = deck.getKeyText();
    const juce::String headTexts[] = { tr ("KEY"), tr ("TIME"), tr ("REMAINING") };
    // The arrays belong together by index: key, time, remaining. An entry moved in one must be
    // moved in the others too.
    const deckdispopts::Elem* valueElems[] = { &deckdispopts::ddLcdKey, &deckdispopts::ddLcdTime,
                                               &deckdispopts::ddLcdRemain };
    const juce::String valueTexts[] = { loaded && key.isNotEmpty() ? key : juce::String ("--"),
                                        loaded ? deckdraw::formatMinutesSeconds (position)
                                               : juce::String ("--:--"),
                                        remainText };
    const juce::Colour valueColours[] = { deckdraw::elementColour (deckdispopts::ddLcdKey, deckColour),
                                          deckdraw::elementColour (
                                              deckdispopts::ddLcdTime,
                                              tc (theme::textPrimary).withAlpha ((juce::uint8)235)),
                                          remainColour };
    const auto headColour = deckdraw::elementColour (deckdispopts::ddLcdColHead, tc (theme::textSecondary));
    // One size for the three heads, made smaller until the longest word of the language fits
    // its column.
    auto headFont = bold (fontFor (std::max (9.0f, 0.085f * R), deckdispopts::ddLcdColHead));
    // The size carries over from head to head and can only shrink, so the longest one decides for
    // all three. With W 170 a column allows 55 pixels, and a head fits once it is at most 64.7
    // wide, since drawing may squeeze it to 85 percent.
    for (const auto& head : headTexts)
        while (headFont.getHeight() > minHeadFontHeight &&
               headFont.getStringWidthFloat (head) * headSqueeze > std::floor (W / 3.0f) - 1.0f)
            headFont = headFont.withHeight (headFont.getHeight() - 0.5f);
    for (int i = 0; i < 3; ++i)
    {
        // The third is taken from the fixed W and not from the remaining width, which keeps the
        // columns equal and each head above its value.
        const auto head = heads.removeFromLeft (W / 3.0f);
        const auto value = values.removeFromLeft (W / 3.0f);
        g.setFont (headFont);
        text (g, headTexts[i], head, headColour, juce::Justification::centred, headSqueeze);
        g.setFont (bold (fontFor (std::max (14.0f, 0.16f * R), *valueElems[i])));
        text (g, valueTexts[i], value, valueColours[i]);
    }
}
