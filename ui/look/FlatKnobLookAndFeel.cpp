/*
 * Hands rotary slider drawing, arguments unchanged, to a single painter instead of choosing one by
 * render style here.
 */
#include "ui/look/FlatKnobLookAndFeel.h"

#include "ui/look/StylePainters.h"

void FlatKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float proportion, float startAngle, float endAngle,
                                            juce::Slider& slider)
{
    uistyle::paintFlatKnob (g, x, y, width, height, proportion, startAngle, endAngle, slider);
}
