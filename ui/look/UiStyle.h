#pragma once

// Surfaces that panels paint themselves in the current render style: the two-pixel bevel
// frame, the on/off button face of pads and panel buttons, and the panel background.

#include <juce_graphics/juce_graphics.h>

namespace uistyle
{
void drawBevelFrame (juce::Graphics& g, juce::Rectangle<float> r, bool raised, juce::Colour base);

void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour on, juce::Colour off,
                     float corner, bool isOn, bool highlighted, juce::Colour outline);

void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> r);
} // namespace uistyle
