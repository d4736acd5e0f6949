#pragma once

// Key helpers of the planner on wheel-code indexes: 24 codes plus one for unreadable keys.
// The tables are filled once from keyDistance and setplan::keyMoveType, so a lookup gives the
// same value as the function on the key texts.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace setplan::keys
{
inline constexpr int wheelCodeCount = 24;
inline constexpr int unreadable = wheelCodeCount;
inline constexpr int indexCount = wheelCodeCount + 1;

// Index 0..23 of a key text's wheel code, or unreadable.
int wheelIndex (const juce::String& keyText);

// The wheel code text of an index ("8A"); empty for unreadable. Equals keyToWheelCode's text.
juce::String wheelCodeText (int index);

struct Tables
{
    std::array<std::array<double, indexCount>, indexCount> distance;
    std::array<std::array<std::int8_t, indexCount>, indexCount> moveType;
};

// Built on first use (thread-safe), never changed afterwards.
const Tables& tables();
} // namespace setplan::keys
