#pragma once

// Fonts for text that panels paint themselves (paint code, table cells, measured widths). The
// look-and-feel scales the fonts of buttons, labels, combo boxes and menus; painted text takes
// the same scale from here, so the user's font size and the language's factor reach it too.

#include <juce_graphics/juce_graphics.h>

namespace uistyle
{
// The design height × the user's text scale × the current language's font factor.
float uiFontHeight (float designHeight);
juce::Font uiFont (float designHeight, int styleFlags = juce::Font::plain);

// The font made smaller, never below minHeight, until the text takes at most width; unchanged
// when it fits already or is no taller than minHeight.
juce::Font shrunkToFit (juce::Font font, const juce::String& text, float width, float minHeight);
} // namespace uistyle
