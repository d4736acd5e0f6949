#pragma once

// The Key/BPM rules of the Set Creator that a set is saved with, as the JSON text the library
// keeps beside the set. Plain data; any thread.

#include "setcreator/SetPlanner.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <set>

struct SetKeyBpmRules
{
    // The ranges of the page's controls; a stored value outside them is refused.
    static constexpr double lowestBpm = 60.0, highestBpm = 200.0;
    static constexpr double highestPreferredBpm = 200.0;
    static constexpr int firstKeyMode = 1, lastKeyMode = 4;
    static constexpr int anyNumber = -1, mostPerSet = 6;

    double bpmMin = 120.0, bpmMax = 130.0;
    bool strictBpm = false;
    double preferredBpmStart = 0.0, preferredBpmEnd = 0.0;
    int keyModeId = firstKeyMode;
    bool allowKeyClash = false;
    std::array<int, setplan::keyMoveTypeCount> keyMoveLimits{};
    std::set<juce::String> preferredKeys, excludedKeys;

    juce::String toJson() const;
    // Nothing for an empty text (a set saved before the rules were kept). A text that is not
    // such an object, lacks a member or holds a value the controls cannot show is refused
    // whole, with the reason in error.
    static std::optional<SetKeyBpmRules> fromJson (const juce::String& text, juce::String& error);

    bool operator== (const SetKeyBpmRules& other) const;
};
