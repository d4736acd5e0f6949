#pragma once

#include <cmath>
#include <limits>

// A linear ramp stepped once per sample on the audio thread: a target set while it moves starts
// a new ramp of the same length from where it stands.
template <typename T>
struct LinearRamp
{
    T current = 0;
    T target = 0;
    T step = 0;
    int remaining = 0;
    int length = 0;

    void setTarget (T newTarget) noexcept
    {
        if (std::abs ((float)(newTarget - target)) <= std::numeric_limits<float>::epsilon())
            return;
        target = newTarget;
        if (length <= 0)
        {
            snap();
            return;
        }
        remaining = length;
        step = (target - current) / (T)length;
    }
    void snap() noexcept
    {
        current = target;
        remaining = 0;
    }
    void jumpTo (T value) noexcept
    {
        target = value;
        snap();
    }
    T next() noexcept
    {
        if (remaining > 0)
            current = --remaining == 0 ? target : current + step;
        return current;
    }
};

// A ramp's length in whole samples for a time at a sample rate.
inline int rampSamplesFor (double seconds, double rate) noexcept
{
    return (int)std::floor (seconds * rate);
}
