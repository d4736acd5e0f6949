#pragma once

// A mixer knob that catches its detent value (12 o'clock) while dragged near it, when the
// "mixerKnobDetent" setting is on. Values from code, the wheel, the keyboard or a double-click
// pass unchanged.

#include <juce_gui_basics/juce_gui_basics.h>

class DetentSlider : public juce::Slider
{
public:
    // Share of the range on each side of the detent that snaps to it.
    static constexpr double catchShare = 0.04;

    double detentValue = 0.0;

    double snapValue (double attemptedValue, DragMode dragMode) override;
};
