#pragma once

// Helpers of the jog display's audio views: band averages, the colour rules of the options,
// the four-colour palette and the gradient modes. The styles themselves are members of
// CircularDeckDisplay (JogAudioView.cpp, JogAudioViewStyles.cpp).

#include "settings/DeckDisplayOptions.h"

#include <juce_graphics/juce_graphics.h>

namespace jogview
{
inline constexpr int numBands = 96;
inline constexpr int densityTable[] = { 16, 24, 32, 48, 64, 96 };

// The density value of a band-density index (clamped to the table).
int densityValue (int bandDensity);
// Mean of bands [first, end), first clamped to 0..95 and end to first + 1..96.
float averageBands (const float* bands, int first, int end);
// The options' colour rule at a position 0..1: deck colour hue-shifted, colours A to B, or the
// style's own colour.
juce::Colour visualColour (const deckdispopts::JogVisualOptions& o, float position, juce::Colour deckColour,
                           juce::Colour styleColour);
// Blue, purple, pink, yellow over three equal sections.
juce::Colour audioViewPalette (float position);
// Mode 0 vertical, 1 horizontal, 2 diagonal, 3 radial from the centre to the right edge.
juce::ColourGradient makeVisualGradient (int mode, juce::Rectangle<float> area, juce::Colour a,
                                         juce::Colour b);
} // namespace jogview
