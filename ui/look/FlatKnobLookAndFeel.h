#pragma once

// The effects racks' look-and-feel: KelLookAndFeel with one flat knob whatever the render style.

#include "ui/look/KelLookAndFeel.h"

class FlatKnobLookAndFeel : public KelLookAndFeel
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
