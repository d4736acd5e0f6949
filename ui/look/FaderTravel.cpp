/*
 * Relates a linear slider's length to the distance its thumb travels.
 */
#include "ui/look/FaderTravel.h"

#include <cmath>

namespace uistyle
{
int faderTravel (const juce::Slider& slider)
{
    // On a vertical slider the maximum lies above the minimum, so the plain difference would be
    // negative.
    return juce::roundToInt (std::abs (slider.getPositionOfValue (slider.getMaximum()) -
                                       slider.getPositionOfValue (slider.getMinimum())));
}

int faderLengthFor (juce::Slider& slider, int width, int travel)
{
    slider.setSize (juce::jmax (0, width), slider.getHeight());
    return travel + 2 * slider.getLookAndFeel().getSliderThumbRadius (slider);
}
} // namespace uistyle
