#pragma once

// How far a fader's thumb moves on screen, and the least travel the panels give a tempo or a
// channel fader.

#include <juce_gui_basics/juce_gui_basics.h>

namespace uistyle
{
// A common controller's 45 mm channel fader is about 2.8 times as long as its 16 mm EQ knob; at
// the scale of the mixer's smallest knob (20 px) that is 56 px; a pixel of it then moves a tempo
// fader of the default ±10 % range by 0.36 %.
inline constexpr int minFaderTravel = 56;

// The pixels the thumb of a linear slider moves from its minimum to its maximum.
int faderTravel (const juce::Slider& slider);

// The length a vertical slider of that width needs for that travel: the travel and the look's
// thumb at both ends. Sizes the slider to the width, which the look reads for its thumb.
int faderLengthFor (juce::Slider& slider, int width, int travel);
} // namespace uistyle
