#pragma once

// The fader or knob kind a panel tags a slider with (component property "fkType") and the
// size and colour the settings give that kind; "slimSlider" asks for the slim linear slider.

#include <juce_gui_basics/juce_gui_basics.h>

namespace uistyle
{
struct KindLook
{
    bool tagged = false; // the property is present
    int kind = -1;       // 0..7, or -1 when absent or out of range
    float size = 1.0f;   // clamped to 0.5..1.5
    bool hasColour = false;
    juce::Colour colour;
};

KindLook kindLookOf (const juce::Component& c);

// The kind colour in place of the base colour when it has one (35 % of its alpha when disabled).
juce::Colour kindColourOr (const KindLook& look, juce::Colour base, bool enabled);

bool isSlimSlider (const juce::Component& c);
const juce::Identifier& slimSliderProperty();
} // namespace uistyle
