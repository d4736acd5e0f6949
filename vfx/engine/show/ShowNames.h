#pragma once

// The translated names of the show's transitions and duration units; a name's position is the
// stored value.

#include <juce_core/juce_core.h>

namespace vfx
{
inline constexpr int numTransitions = 5;
inline constexpr int numDurationUnits = 5;

juce::StringArray transitionNames();
juce::StringArray durationUnitNames();
// The translation of "?" for a value outside 0..4.
juce::String durationUnitName (int unit);
} // namespace vfx
