#pragma once

// One stored preset of a visual: id (also the base of its file name), name and the parameter
// values as a JSON object. A plain value; params is never anything but an object once read.

#include "vfx/engine/io/VarReader.h"

#include <juce_core/juce_core.h>

namespace vfx
{
struct PresetInfo
{
    juce::String id;
    juce::String name;
    juce::var params{ new juce::DynamicObject() };

    // The preset file's object and its one-line text.
    juce::var toVar() const;
    juce::String toJsonText() const;
    static PresetInfo fromVar (const juce::var& value);
};
} // namespace vfx
