/*
 * Paints the caption and swatch of the two kinds of colour row and opens a colour selector when
 * one is clicked. ColourRow writes a theme colour with its alpha and reports the change to the
 * panel through noteAutoSave; SwatchRow writes whichever atomic it is bound to, makes picked
 * colours opaque and runs its own change action. Both give the selector away to the panel's
 * showColourCallOut, so it may outlive the row: one guards against that with a SafePointer, the
 * other by removing itself as a listener when destroyed. The shared geometry helpers keep both
 * kinds aligned.
 */
#include "ui/settings/SettingsRows.h"

#include "settings/Localisation.h"

namespace settingsrows
{
// Right-aligned with a margin of 2 at the side and 3 above and below. At width 200 and height 28
// the swatch ends at x = 198 and is 22 high. The clamps give an empty rectangle, never a negative
// size, when the row is too small.
juce::Rectangle<int> swatchArea (int width, int height)
{
    const int inner = juce::jmax (0, width - 4);
    const int s = juce::jmax (0, juce::jmin (swatchMaxWidth, width - 4));
    return { 2 + inner - s, 3, s, juce::jmax (0, height - 6) };
}

// Uses the same swatch width as swatchArea, so the two must change together. The caption ends 4
// pixels before the swatch begins, and its width drops to 0 in rows so narrow that the swatch
// takes up all the space.
juce::Rectangle<int> swatchCaptionArea (int width, int height)
{
    const int s = juce::jmax (0, juce::jmin (swatchMaxWidth, width - 4));
    return { 6, 1, juce::jmax (0, (width - 4 - s) - 8), juce::jmax (0, height - 2) };
}

namespace
{
constexpr float cornerRadius = 3.0f;
constexpr float hoverOutline = 1.4f;
constexpr float plainOutline = 1.0f;
constexpr float outlineBrighten = 0.3f;
constexpr float autoFontHeight = 9.5f;

// Laid under the colour, so that a translucent one blends with a fixed background.
void paintSwatchFrame (juce::Graphics& g, juce::Rectangle<float> swatch)
{
    g.setColour (theme::colour (theme::backgroundPrimary));
    g.fillRoundedRectangle (swatch, cornerRadius);
}

void paintOutline (juce::Graphics& g, juce::Rectangle<float> swatch, bool highlighted)
{
    // Half a pixel inwards, so that a stroke of width 1 covers the outermost pixels instead of
    // straddling the edge.
    const auto outline = swatch.reduced (0.5f);
    if (highlighted)
    {
        g.setColour (theme::colour (theme::accentPrimary));
        g.drawRoundedRectangle (outline, cornerRadius, hoverOutline);
    }
    else
    {
        g.setColour (theme::colour (theme::borderSubtle).brighter (outlineBrighten));
        g.drawRoundedRectangle (outline, cornerRadius, plainOutline);
    }
}

// JUCE delivers mouseUp to the component that was pressed, even when the button is released
// elsewhere. With this test a user can drag off the row to cancel the click.
bool releasedInside (const juce::Component& row, const juce::MouseEvent& e)
{
    return e.x >= 0 && e.y >= 0 && e.x < row.getWidth() && e.y < row.getHeight();
}

// Without the alpha channel, because SwatchRow stores picked colours opaque. TokenColourSelector
// adds it for theme colours.
constexpr int selectorFlags = juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour |
                              juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
} // namespace
} // namespace settingsrows

using namespace settingsrows;

//==============================================================================
SettingsPanel::ColourRow::TokenColourSelector::TokenColourSelector()
    : juce::ColourSelector (selectorFlags | juce::ColourSelector::showAlphaChannel)
{
    // The selector listens to itself, which turns JUCE's change message into an onChange call that
    // carries the colour.
    addChangeListener (this);
}

SettingsPanel::ColourRow::TokenColourSelector::~TokenColourSelector()
{
    removeChangeListener (this);
}

void SettingsPanel::ColourRow::TokenColourSelector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onChange != nullptr)
        onChange (getCurrentColour());
}

// Keeps the addresses of the panel and the property, so both must outlive the row.
SettingsPanel::ColourRow::ColourRow (SettingsPanel& o, const ThemeManager::ColourProperty& p)
    : property (&p), owner (&o)
{
    setTooltip (juce::String::fromUTF8 (p.identifier));
}

void SettingsPanel::ColourRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SettingsPanel::ColourRow::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SettingsPanel::ColourRow::mouseUp (const juce::MouseEvent& e)
{
    if (!isEnabled() || !releasedInside (*this, e))
        return;
    auto selector = std::make_unique<TokenColourSelector>();
    selector->setName (tr (property->label));
    // Set silently, so that just opening the selector neither writes the value nor requests a
    // save.
    selector->setCurrentColour (theme::colour (*property->value), juce::dontSendNotification);
    selector->setSize (selectorWidth, selectorHeight);
    // The selector belongs to the call-out and can still report a colour after the row is gone.
    // The SafePointer is null by then and the change is dropped.
    selector->onChange = [safeRow = juce::Component::SafePointer<ColourRow> (this)] (juce::Colour colour)
    {
        auto* row = safeRow.getComponent();
        if (row == nullptr)
            return;
        // The value is stored before the panel is told, so it is already in place when
        // noteAutoSave runs.
        row->property->value->store (colour.getARGB());
        row->repaint();
        row->owner->noteAutoSave();
    };
    owner->showColourCallOut (std::move (selector), getScreenBounds());
}

void SettingsPanel::ColourRow::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    paintCaption (g, *this, tr (property->label), swatchCaptionArea (getWidth(), getHeight()));
    const auto swatch = swatchArea (getWidth(), getHeight()).toFloat();
    paintSwatchFrame (g, swatch);
    auto colour = theme::colour (*property->value);
    if (!enabled)
        colour = colour.withAlpha (disabledSwatchAlpha);
    g.setColour (colour);
    g.fillRoundedRectangle (swatch, cornerRadius);
    paintOutline (g, swatch, enabled && hovered);
}

//==============================================================================
SettingsPanel::SwatchRow::SwatchRow (SettingsPanel& o, const juce::String& c, std::atomic<std::uint32_t>& v,
                                     std::function<void()> change, bool autoAllowed)
    : caption (c), value (&v), onChange (std::move (change)), allowAuto (autoAllowed), owner (&o)
{
}

// An open selector still has this row as its listener and would call into a destroyed object. The
// pointer is null if the selector was closed earlier.
SettingsPanel::SwatchRow::~SwatchRow()
{
    if (auto* selector = openSelector.getComponent())
        selector->removeChangeListener (this);
}

// Points the row at another atomic without running onChange, since nothing was edited. The new
// atomic must outlive the row as well.
void SettingsPanel::SwatchRow::rebind (std::atomic<std::uint32_t>& newValue)
{
    value = &newValue;
    repaint();
}

void SettingsPanel::SwatchRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SettingsPanel::SwatchRow::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SettingsPanel::SwatchRow::mouseUp (const juce::MouseEvent& e)
{
    if (!isEnabled() || !releasedInside (*this, e))
        return;
    // A right click resets to 0, which paint shows as "Auto". Rows without the automatic choice
    // treat it like any other click.
    if (allowAuto && e.mods.isRightButtonDown())
    {
        value->store (0);
        repaint();
        if (onChange != nullptr)
            onChange();
        return;
    }
    showColourSelector();
}

void SettingsPanel::SwatchRow::showColourSelector()
{
    auto selector = std::make_unique<juce::ColourSelector> (selectorFlags);
    selector->setName (caption);
    // An automatic value of 0 would open the selector on a fully transparent colour, so alpha is
    // forced up and it starts at opaque black.
    selector->setCurrentColour (juce::Colour (value->load()).withAlpha ((juce::uint8)255),
                                juce::dontSendNotification);
    selector->setSize (selectorWidth, selectorHeight);
    selector->addChangeListener (this);
    // Must be noted before the move below, which leaves the unique_ptr empty.
    openSelector = selector.get();
    owner->showColourCallOut (std::move (selector), getScreenBounds());
}

void SettingsPanel::SwatchRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr)
        return;
    constexpr std::uint32_t opaque = 0xff000000u;
    // Replaces the alpha byte: 0x80112233 becomes 0xff112233. A picked colour therefore never has
    // alpha 0 and can't be mistaken for "Auto"; even black is stored as 0xff000000.
    value->store ((selector->getCurrentColour().getARGB() & 0x00ffffffu) | opaque);
    repaint();
    if (onChange != nullptr)
        onChange();
}

void SettingsPanel::SwatchRow::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    paintCaption (g, *this, caption, swatchCaptionArea (getWidth(), getHeight()));
    const auto swatch = swatchArea (getWidth(), getHeight()).toFloat();
    paintSwatchFrame (g, swatch);
    const juce::Colour colour (value->load());
    // Alpha alone decides. Rows that don't allow "Auto" paint such a value as a transparent fill
    // over the frame.
    if (allowAuto && colour.getAlpha() == 0)
    {
        auto text = theme::colour (theme::textSecondary);
        if (!enabled)
            text = text.withAlpha (disabledCaptionAlpha);
        g.setColour (text);
        g.setFont (juce::Font (autoFontHeight));
        g.drawText ("Auto", swatch, juce::Justification::centred, false);
    }
    else
    {
        // Scales the colour's own alpha, so a translucent colour stays weaker than an opaque one
        // when dimmed.
        const float factor = enabled ? 1.0f : disabledSwatchAlpha;
        const auto alpha = (juce::uint8)juce::jmin (255, juce::roundToInt (colour.getAlpha() * factor));
        g.setColour (colour.withAlpha (alpha));
        g.fillRoundedRectangle (swatch, cornerRadius);
    }
    paintOutline (g, swatch, enabled && hovered);
}
