#pragma once

// How hard it is to mix from one tempo to another, for the set planner and for AutoMix.

#include <algorithm>
#include <cmath>

// 0 for equal tempi, up to 1 within the tolerance, then steeply more; 5 when a tempo is
// missing. With allowHalfDouble, b at half or double speed counts as well.
inline double bpmTransitionCost (double bpmA, double bpmB, double tolerance, bool allowHalfDouble)
{
    constexpr double missingTempoCost = 5.0;
    constexpr double beyondToleranceSlope = 25.0;

    // Written as !(x > 0) so that a NaN tempo also counts as missing.
    if (!(bpmA > 0.0) || !(bpmB > 0.0))
        return missingTempoCost;

    auto r = std::abs (bpmA - bpmB) / bpmA;
    if (allowHalfDouble)
    {
        r = std::min (r, std::abs (bpmA - 2.0 * bpmB) / bpmA);
        r = std::min (r, std::abs (bpmA - 0.5 * bpmB) / bpmA);
    }

    if (r <= tolerance)
        return r / tolerance;
    return (r - tolerance) * beyondToleranceSlope + 1.0;
}
