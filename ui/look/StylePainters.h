#pragma once

// The render-style painters behind KelLookAndFeel: text button backgrounds, combo boxes,
// linear (and slim) sliders and rotary knobs. Each dispatches on the current render style.

#include <juce_gui_basics/juce_gui_basics.h>

namespace uistyle
{
void paintButtonBackground (juce::Graphics& g, juce::Button& button, bool highlighted, bool down);

// The width at a combo box's right end that its painted arrow takes.
inline constexpr int comboArrowZone = 18;

void paintComboBox (juce::Graphics& g, int width, int height, juce::ComboBox& box);

// How far a vertical fader's thumb centre stays from the slider's ends: its rail's inset plus
// half its cap, in the current render style.
int verticalThumbRadius (const juce::Slider& slider);

// A vertical slider is painted over the rectangle its layout gave, lengthened again by the look's
// thumb radius at either end, which the layout took off.
void paintLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                        juce::Slider::SliderStyle style, juce::Slider& slider);

void paintKnob (juce::Graphics& g, int x, int y, int width, int height, float proportion, float startAngle,
                float endAngle, juce::Slider& slider);

// The knob of the effects racks: one look whatever the render style, no kind lookup.
void paintFlatKnob (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                    float startAngle, float endAngle, juce::Slider& slider);
} // namespace uistyle
