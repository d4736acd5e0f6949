/*
 * Turns the mouse events of one pad into calls on the owning view and paints that pad. A press
 * opens the owner's menu or triggers the pad, and the release passes the same index back with
 * false. Painting takes its state from the pad's own flags, the owner's mode and label, the deck's
 * published hot cue colours and two process-wide settings, the atomics read with relaxed loads. It
 * settles one colour first and then stacks glow, body, outline, number and label, so later layers
 * cover earlier ones.
 */
#include "ui/deck/PadDeckView.h"

#include "audio/Deck.h"
#include "settings/Settings.h"
#include "ui/look/UiFont.h"

namespace
{
constexpr float frameInset = 3.0f;
// The pad size setting is clamped to this range. At 1.2 a pad 100 px wide has a body of 97 × 1.2 =
// 116.4 px starting at x = -8.2, beyond its own left edge.
constexpr float sizeMin = 0.5f;
constexpr float sizeMax = 1.2f;
constexpr juce::uint32 emptyPad = 0xff31353d;
constexpr float litBrighter = 0.55f;
constexpr float glowCorner = 6.0f;
constexpr float glowLit = 0.55f;
constexpr float glowLoaded = 0.3f;
constexpr float bodyCorner = 4.0f;
constexpr float highlightShare = 0.42f;
constexpr float numberAlpha = 0.85f;
constexpr float emptyTextAlpha = 0.45f;
} // namespace

PadDeckView::Pad::Pad (PadDeckView& o, int i) : owner (o), index (i) {}

void PadDeckView::Pad::mouseDown (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    if (e.mods.isRightButtonDown())
        owner.showPadMenu (index);
    else
        owner.triggerPad (index, true);
}

void PadDeckView::Pad::mouseUp (const juce::MouseEvent& e)
{
    // The release of a right click is ignored; the release goes to the pad that was pressed.
    if (!isEnabled() || e.mods.isRightButtonDown())
        return;
    owner.triggerPad (index, false);
}

void PadDeckView::Pad::paint (juce::Graphics& g)
{
    const float W = (float)getWidth(), H = (float)getHeight();
    const float w0 = juce::jmax (W - frameInset, 0.0f), h0 = juce::jmax (H - frameInset, 0.0f);
    const float s =
        juce::jlimit (sizeMin, sizeMax, (float)settings::padSize.load (std::memory_order_relaxed));
    float x = 1.5f, y = 1.5f, w = w0, h = h0;
    // Within 0.001 of full size the plain inset rectangle stands. Otherwise the body shrinks or
    // grows about the same centre: for W = 103 and s = 0.5, w is 50 and x is 25 + 1.5 = 26.5.
    if (s < 0.999f || s > 1.001f)
    {
        w = w0 * s;
        h = h0 * s;
        x = (w0 - w) / 2.0f + 1.5f;
        y = (h0 - h) / 2.0f + 1.5f;
    }

    juce::Colour c (emptyPad);
    if (loaded)
    {
        // The index test precedes the load, so pads from numHotCuePads on never index the hot cue
        // colours. A stored 0 means no colour of its own and falls back to the owner's pad colour.
        const auto cueColour =
            owner.mode == hotCueMode && index < numHotCuePads
                ? owner.deck.published.hotCueColours[(size_t)index].load (std::memory_order_relaxed)
                : 0u;
        c = cueColour != 0 ? juce::Colour (cueColour) : owner.padColourFor (index);
    }
    // Brightened before anything is drawn, so glow and body take the lit colour alike.
    if (lit)
        c = c.brighter (litBrighter);

    const bool lowRes = settings::daZoLowResMode.load (std::memory_order_relaxed);
    if (loaded && !lowRes)
    {
        // The glow fills the whole component and must come before the body, which leaves it
        // visible only as a rim.
        g.setColour (c.withAlpha (lit ? glowLit : glowLoaded));
        g.fillRoundedRectangle (0.0f, 0.0f, W, H, glowCorner);
    }

    const juce::Rectangle<float> body (x, y, w, h);
    if (lowRes)
    {
        g.setColour (c.darker (loaded ? 0.1f : 0.25f));
        g.fillRoundedRectangle (body, bodyCorner);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (c.brighter (loaded ? 0.2f : 0.1f), x, y,
                                                 c.darker (loaded ? 0.28f : 0.32f), x, y + h, false));
        g.fillRoundedRectangle (body, bodyCorner);

        // The highlight covers the upper 42% of the body less its margins: h = 53 gives 0.42 × 50
        // = 21 px. The jmax calls keep the sizes of a tiny pad from going negative.
        const float hh = highlightShare * juce::jmax (h - 3.0f, 0.0f);
        const juce::Rectangle<float> top (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), hh);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (loaded ? 0.18f : 0.06f), x,
                                                 top.getY(), juce::Colours::white.withAlpha (0.0f), x,
                                                 top.getBottom(), false));
        g.fillRoundedRectangle (top, 3.0f);
    }

    if (lit)
    {
        g.setColour (juce::Colours::white.withAlpha (0.95f));
        g.drawRoundedRectangle (x + 0.75f, y + 0.75f, juce::jmax (w - 1.5f, 0.0f),
                                juce::jmax (h - 1.5f, 0.0f), bodyCorner, 2.0f);
    }
    else
    {
        g.setColour (loaded ? c.brighter (0.7f).withAlpha (0.9f) : juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f),
                                bodyCorner, loaded ? 1.4f : 1.0f);
    }

    const auto t = loaded ? juce::Colours::white : juce::Colours::white.withAlpha (emptyTextAlpha);
    // The alphas multiply, so an empty pad's number is drawn at 0.45 × 0.85, about 0.38.
    g.setColour (t.withMultipliedAlpha (numberAlpha));
    g.setFont (uistyle::uiFont (10.0f, juce::Font::bold));
    g.drawText (juce::String (index + 1),
                juce::Rectangle<float> (x + 5.0f, y + 5.0f, juce::jmax (w - 10.0f, 0.0f),
                                        juce::jmin (juce::jmax (h - 10.0f, 0.0f), 12.0f)),
                juce::Justification::topLeft, false);

    const auto label = owner.getPadLabel (index);
    if (label.isNotEmpty())
    {
        g.setColour (t);
        g.setFont (uistyle::uiFont (12.0f, juce::Font::bold));
        g.drawFittedText (label,
                          juce::Rectangle<float> (x + 4.0f, y + 4.0f, juce::jmax (w - 8.0f, 0.0f),
                                                  juce::jmax (h - 8.0f, 0.0f))
                              .toNearestInt(),
                          juce::Justification::centred, 2, 1.0f);
    }
}
