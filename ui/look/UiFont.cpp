/*
 * Turns design heights into fonts at the user's text scale, read on each call, and shrinks a font
 * to a width.
 */
#include "ui/look/UiFont.h"

#include "settings/Localisation.h"

#include <algorithm>

namespace uistyle
{
float uiFontHeight (float designHeight)
{
    return designHeight * Localisation::instance().textScale();
}

juce::Font uiFont (float designHeight, int styleFlags)
{
    return juce::Font (uiFontHeight (designHeight), styleFlags);
}

juce::Font shrunkToFit (juce::Font font, const juce::String& text, float width, float minHeight)
{
    const float needed = font.getStringWidthFloat (text);
    // A text 100 wide at height 20 gets height 10 for a width of 50; with minHeight 12 it gets 12
    // and still overflows. Empty text measures 0 and must not become the divisor.
    if (needed > width && needed > 0.0f && font.getHeight() > minHeight)
        font.setHeight (std::max (minHeight, font.getHeight() * std::max (0.0f, width) / needed));
    return font;
}
} // namespace uistyle
