#pragma once

// The quiet surface that a deck panel child paints until its own drawing exists: an inset box
// with the child's name, so that the layout can be seen and tested.

#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PlaceholderView : public juce::Component
{
public:
    PlaceholderView (const juce::String& caption, juce::Colour deckColour)
        : caption (caption), deckColour (deckColour)
    {
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (theme::colour (theme::insetBox));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (deckColour.withAlpha (0.35f));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        g.setColour (theme::colour (theme::textSecondary).withAlpha (0.6f));
        g.setFont (uistyle::uiFont (10.0f));
        g.drawFittedText (caption, getLocalBounds().reduced (2), juce::Justification::centred, 1);
    }

private:
    const juce::String caption;
    const juce::Colour deckColour;
};
