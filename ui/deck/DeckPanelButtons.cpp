// The deck panel's drawn controls: gear, eject, play, indicator lamps, hold buttons and the
// hot-cue pads.

#include "audio/Deck.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckPanel.h"
#include "ui/look/UiFont.h"
#include "ui/look/UiStyle.h"

#include <cmath>

namespace
{
// HotcuePad::paint compares these numbers with settings::renderStyle to choose the corner of a set
// pad's outline, so they must stay equal to the values stored there. A style not named here falls
// through to the themed corner.
constexpr int renderStyleRetro = 1;
constexpr int renderStyleLcd = 4;
constexpr int renderStyleMinimal = 5;

// A relaxed load is enough, because the flag stands alone and no other data is read on the
// strength of it.
bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

float buttonCorner()
{
    return theme::value (theme::buttonCornerRadius);
}

// Hands the background to the current look, using the button's own buttonColourId. The three
// buttons that call this derive from plain juce::Button, which draws nothing by itself, so the
// call has to come before the symbol.
void drawLookBackground (juce::Button& b, juce::Graphics& g, bool highlighted, bool down)
{
    b.getLookAndFeel().drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId),
                                             highlighted, down);
}

// The pads use this to decide whether they react and how strongly they are drawn. A state not
// listed here leaves them dimmed and deaf to clicks.
bool isDeckActive (Deck::State s)
{
    return s == Deck::State::Ready || s == Deck::State::Playing || s == Deck::State::Paused ||
           s == Deck::State::CuePreview;
}
} // namespace

//==============================================================================
DeckPanel::GearButton::GearButton() : juce::Button ("deckSettings") {}

void DeckPanel::GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawLookBackground (*this, g, highlighted, down);
    auto colour = findColour (juce::TextButton::textColourOffId);
    colour = colour.withMultipliedAlpha (isEnabled() ? 0.92f : 0.45f);

    const float w = (float)getWidth(), h = (float)getHeight();
    // The gear scales with the shorter side, so it stays round in an oblong button. At 40 by 40, r
    // is 12.8, the ring runs from ri 4.35 to ro 9.47 and a tooth is 5.38 wide.
    const float r = juce::jmin (w, h) * 0.32f;
    const float ro = 0.74f * r, ri = 0.34f * r, tooth = 0.42f * r;
    const juce::Point<float> centre (w * 0.5f, h * 0.5f);

    juce::Path teeth;
    for (int i = 0; i < 8; ++i)
    {
        juce::Path one;
        // A tooth is built pointing up at the origin, from -r down to one pixel inside the ring's
        // outer edge; that extra pixel closes the seam between tooth and ring.
        one.addRoundedRectangle (-tooth / 2.0f, -r, tooth, r - ro + 1.0f, 0.28f * tooth);
        // The rotation must come before the translation: the tooth turns about the origin in steps
        // of 45 degrees and only then moves to the button's centre.
        one.applyTransform (
            juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f * (float)i)
                .translated (centre));
        teeth.addPath (one);
    }
    g.setColour (colour);
    g.fillPath (teeth);
    // A stroke spreads equally to both sides of its line, so a circle midway between ri and ro,
    // drawn ro - ri thick, covers exactly the band between them.
    const float ringRadius = (ro + ri) * 0.5f;
    g.drawEllipse (centre.x - ringRadius, centre.y - ringRadius, ringRadius * 2.0f, ringRadius * 2.0f,
                   ro - ri);
}

//==============================================================================
DeckPanel::EjectButton::EjectButton() : juce::Button ("eject") {}

void DeckPanel::EjectButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawLookBackground (*this, g, highlighted, down);
    const float alpha = !isEnabled() ? 0.3f : (highlighted ? 1.0f : 0.85f);
    g.setColour (findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (alpha));

    const float w = (float)getWidth(), h = (float)getHeight();
    const float x = 0.28f * w, y = 0.27f * h, bw = 0.44f * w, bh = 0.46f * h;
    // The bar is at least two pixels high so that it stays visible on a small button. It is
    // measured up from the bottom of the symbol, so a thicker bar shortens the triangle and not
    // the gap. At 50 by 50 the bar is 5.06 high from y 31.44, and the triangle ends at 27.76.
    const float bar = juce::jmax (2.0f, 0.22f * bh);
    const float barTop = y + bh - bar;
    const float base = barTop - 0.16f * bh;

    juce::Path p;
    p.addTriangle (x + bw / 2.0f, y, x, base, x + bw, base);
    g.fillPath (p);
    g.fillRoundedRectangle (x, barTop, bw, bar, 0.35f * bar);
}

//==============================================================================
DeckPanel::PlayButton::PlayButton (DeckPanel& owner) : juce::Button ("play"), panel (owner)
{
    // An opaque component gets nothing painted behind it by JUCE, so the button has to fill its
    // own area; paintFace does that by drawing the panel's part first.
    setOpaque (true);
}

void DeckPanel::PlayButton::mouseDown (const juce::MouseEvent& e)
{
    // The hook runs before the base class because it may enable the button, and juce::Button looks
    // at the enabled state when it handles the press.
    if (onPressStarting != nullptr)
        onPressStarting();
    juce::Button::mouseDown (e);
}

void DeckPanel::PlayButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const bool enabled = isEnabled();
    // The key stands for what the kept resting picture was drawn from. Any new state that
    // paintFace reads must be mixed in here as well, or the button goes on showing an outdated
    // picture.
    std::uint64_t key = ui::mixKey (0, panel.getOwnPaintCount());
    for (const std::uint64_t v :
         { (std::uint64_t)highlighted, (std::uint64_t)down, (std::uint64_t)on, (std::uint64_t)enabled,
           (std::uint64_t)findColour (juce::TextButton::buttonColourId).getARGB() })
        key = ui::mixKey (key, v);

    // The face is the panel behind, the look's background, the pulse's fill (lit face only) and
    // the symbol on top. A pulse of alpha a is the lit face faded in by a over the resting one:
    // the same pixels as the fill painted with alpha a under the symbol, mixed from two kept
    // pictures into one that is copied out.
    const auto paintFace = [this, highlighted, down, on, enabled] (juce::Graphics& picture, bool lit)
    {
        {
            // The panel paints in its own coordinates, so the origin is shifted back by the
            // button's position: for a button at (200, 40), panel point (200, 40) lands on (0, 0).
            // The inner scope undoes the shift before the button draws itself.
            juce::Graphics::ScopedSaveState saved (picture);
            picture.setOrigin (-getPosition());
            panel.paintBehind (picture, getBounds());
        }
        drawLookBackground (*this, picture, highlighted, down);
        if (lit)
        {
            auto area = getLocalBounds().toFloat().reduced (1.5f);
            area.setSize (juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight()));
            // The fill is forced opaque so that the strength of the pulse comes from the
            // cross-fade alone.
            picture.setColour (findColour (juce::TextButton::buttonOnColourId).withAlpha ((juce::uint8)255));
            picture.fillRoundedRectangle (area, buttonCorner());
        }

        picture.setColour (juce::Colours::white.withAlpha (enabled ? 1.0f : 0.5f));
        // Symbols scale with the height only. At 50 pixels s is 21, giving pause bars 6.72 wide
        // with a gap of 5.04. The play triangle reaches further right than left of the centre
        // (0.52 against 0.38 of s) because its weight lies near the flat side.
        const float s = (float)getHeight() * 0.42f;
        const float cx = (float)getWidth() * 0.5f, cy = (float)getHeight() * 0.5f;
        if (on)
        {
            const float barWidth = s * 0.32f;
            picture.fillRoundedRectangle (cx - 0.12f * s - barWidth, cy - s / 2.0f, barWidth, s, 1.0f);
            picture.fillRoundedRectangle (cx + 0.12f * s, cy - s / 2.0f, barWidth, s, 1.0f);
        }
        else
        {
            juce::Path p;
            p.addTriangle (cx - 0.38f * s, cy - s / 2.0f, cx - 0.38f * s, cy + s / 2.0f, cx + 0.52f * s, cy);
            picture.fillPath (p);
        }
    };
    ++paintCount;
    const auto& resting = restingFace.update (g, getLocalBounds(), key,
                                              [&] (juce::Graphics& picture) { paintFace (picture, false); });
    if (resting.isNull())
        return;

    // The pulse runs only while the button is enabled and not toggled on; in the other cases, and
    // in low resource mode, the resting picture is copied out unchanged.
    if (!lowResource() && pulse && !on && enabled)
    {
        // The phase comes from the clock and not from a frame count, so missed repaints do not
        // slow the pulse. The blend swings between 0.15 and 0.75: at t = 0 it is 0.45, which
        // becomes 115 of 255, and a quarter period later 0.75, which becomes 191.
        const double t = (double)(panel.nowMs() % (juce::uint32)pulsePeriodMs);
        const double wave = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * t / pulsePeriodMs);
        const double a = juce::jlimit (0.0, 1.0, 0.15 + 0.6 * wave);
        // The lit picture also depends on the on colour and the corner radius, so both extend the
        // resting key. The radius is scaled to keep its fraction in an integer: 4.5 becomes 4500.
        const auto litKey =
            ui::mixKey (ui::mixKey (key, findColour (juce::TextButton::buttonOnColourId).getARGB()),
                        (std::uint64_t)juce::roundToInt (buttonCorner() * 1000.0f));
        const auto& lit = litFace.update (g, getLocalBounds(), litKey,
                                          [&] (juce::Graphics& picture) { paintFace (picture, true); });
        ui::crossFade (resting, lit, (juce::uint8)juce::roundToInt (a * 255.0), pulseFrame);
        g.drawImage (pulseFrame, getLocalBounds().toFloat());
        return;
    }
    g.drawImage (resting, getLocalBounds().toFloat());
}

//==============================================================================
DeckPanel::TinyIndicator::TinyIndicator (const juce::String& text, juce::Colour lit)
    : juce::Button (text), indicatorColour (lit)
{
    setButtonText (text);
}

void DeckPanel::TinyIndicator::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // One factor dims face, lamp colour and text together when the button is disabled. Unlit text
    // is weakened further, so on a disabled lamp it ends at 0.4 * 0.85 = 0.34.
    const float factor = isEnabled() ? 1.0f : 0.4f;
    auto area = juce::Rectangle<float> (0.5f, 0.5f, (float)getWidth() - 1.0f, (float)getHeight() - 1.0f);
    const bool on = getToggleState();
    uistyle::drawButtonFace (g, area, indicatorColour.withMultipliedAlpha (factor),
                             theme::colour (theme::buttonIdle).withMultipliedAlpha (factor),
                             buttonCorner() * 0.8f, on, highlighted, theme::colour (theme::borderSubtle));
    g.setFont (uistyle::uiFont (9.0f, juce::Font::bold));
    g.setColour (on ? theme::colour (theme::backgroundPrimary).withMultipliedAlpha (factor)
                    : theme::colour (theme::textPrimary).withMultipliedAlpha (factor * 0.85f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
void DeckPanel::HoldButton::mouseDown (const juce::MouseEvent& e)
{
    // Must precede the enabled check below, since the hook may change that state for this very
    // press.
    if (onPressStarting != nullptr)
        onPressStarting();
    // Fires as the button goes down, not on the completed click, so that an action can last for as
    // long as the button is held.
    if (isEnabled() && onPress != nullptr)
        onPress();
    juce::TextButton::mouseDown (e);
}

void DeckPanel::HoldButton::mouseUp (const juce::MouseEvent& e)
{
    if (isEnabled() && onRelease != nullptr)
        onRelease();
    juce::TextButton::mouseUp (e);
}

//==============================================================================
DeckPanel::HotcuePad::HotcuePad (Deck& d, int i, juce::Colour colour)
    : deck (d), index (i), deckColour (colour)
{
    // refresh() repaints only when the cue data changes, so the hover look drawn by paint() needs
    // this to follow the mouse.
    setRepaintsOnMouseActivity (true);
}

void DeckPanel::HotcuePad::mouseDown (const juce::MouseEvent& e)
{
    if (!isActive || !validIndex())
        return;
    if (e.mods.isRightButtonDown())
        deck.deleteHotCue (index);
    else
        deck.pressHotCue (index);
}

// A right press deleted the cue and never reached pressHotCue, so its release must not be passed
// on. JUCE still reports the released button in the modifiers of a mouseUp event.
void DeckPanel::HotcuePad::mouseUp (const juce::MouseEvent& e)
{
    if (!isActive || !validIndex() || e.mods.isRightButtonDown())
        return;
    deck.releaseHotCue (index);
}

// Copies the deck's published values into the pad; painting and the mouse handlers use these
// copies. A position of 0.0 counts as set, since a cue may sit at the very start, and a negative
// one means empty. The pad repaints only if one of the three values differs.
void DeckPanel::HotcuePad::refresh()
{
    const bool set =
        validIndex() && deck.published.hotCues[(size_t)index].load (std::memory_order_relaxed) >= 0.0;
    const std::uint32_t c =
        validIndex() ? deck.published.hotCueColours[(size_t)index].load (std::memory_order_relaxed) : 0u;
    const bool active = isDeckActive (deck.getState());
    if (set == isSet && active == isActive && c == colour)
        return;
    isSet = set;
    isActive = active;
    colour = c;
    repaint();
}

void DeckPanel::HotcuePad::paint (juce::Graphics& g)
{
    // Holds pointers to the tokens and not colours, so each paint looks up the current theme.
    static theme::ColourToken* const padTokens[] = { &theme::hotcue1, &theme::hotcue2, &theme::hotcue3,
                                                     &theme::hotcue4, &theme::hotcue5, &theme::hotcue6,
                                                     &theme::hotcue7, &theme::hotcue8 };
    const auto area = juce::Rectangle<float> (1.0f, 1.0f, juce::jmax (0.0f, (float)getWidth() - 2.0f),
                                              juce::jmax (0.0f, (float)getHeight() - 2.0f));
    // A colour of 0 means the cue has none of its own. The double modulo keeps the table index
    // within 0 to 7 even for a negative index: -1 gives 7, and 9 gives 1.
    const auto base = colour != 0 ? juce::Colour (colour) : theme::colour (*padTokens[((index % 8) + 8) % 8]);
    const float u = isActive ? 1.0f : 0.45f;
    const float r = buttonCorner() * 0.8f;

    auto vivid = base.withMultipliedSaturation (1.35f);
    const auto unlit =
        theme::colour (theme::backgroundPanelActive).darker (0.35f).interpolatedWith (base, 0.10f);
    juce::Colour face, border;
    if (isSet)
    {
        face = unlit.interpolatedWith (vivid, 0.48f);
        border = vivid.brighter (0.18f).withAlpha ((juce::uint8)245);
    }
    else
    {
        face = unlit;
        border = base.withAlpha ((juce::uint8)89);
    }
    // The dimming comes after the face has been mixed, because interpolating towards a translucent
    // colour would make the face translucent too. On an inactive pad only the accent, border,
    // outline and number fade.
    vivid = vivid.withMultipliedAlpha (u);
    border = border.withMultipliedAlpha (u);
    uistyle::drawButtonFace (g, area, vivid, face, r, false, isMouseOver(), border);

    juce::Colour outline = vivid.withAlpha (1.0f).brighter (0.22f).withAlpha (u * 0.82f);
    if (isSet)
    {
        const int style = settings::renderStyle.load (std::memory_order_relaxed);
        const float corner = (style == renderStyleRetro || style == renderStyleMinimal) ? 0.0f
                             : style == renderStyleLcd                                  ? juce::jmin (2.0f, r)
                                                                                        : r;
        g.setColour (outline);
        // The area starts at 1, so 1.65 insets the outline by 0.65, and the size shrinks by twice
        // that to keep it centred.
        g.drawRoundedRectangle (1.65f, 1.65f, area.getWidth() - 1.3f, area.getHeight() - 1.3f, corner, 1.45f);
    }

    g.setFont (uistyle::uiFont (11.0f, juce::Font::bold));
    g.setColour (isSet ? outline.contrasting (0.88f).withAlpha (u) : base.brighter (0.35f).withAlpha (u));
    g.drawText (juce::String (index + 1), area, juce::Justification::centred, false);
}
