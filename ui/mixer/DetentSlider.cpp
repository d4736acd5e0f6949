/*
 * Pulls a dragged value onto the detent when close enough: with range 0 to 1 and detent 0.5, 0.47
 * becomes 0.5, 0.45 stays.
 */
#include "ui/mixer/DetentSlider.h"

#include "settings/Settings.h"

#include <cmath>

double DetentSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    if (dragMode == notDragging || !settings::mixerKnobDetent.load (std::memory_order_relaxed))
        return attemptedValue;
    const double range = getMaximum() - getMinimum();
    if (range > 0.0 && std::abs (attemptedValue - detentValue) <= catchShare * range)
        return detentValue;
    return attemptedValue;
}
