#pragma once

// Names of the eleven layer blend modes; the index is a layer's blend value.

#include <juce_core/juce_core.h>

namespace vfx
{
inline constexpr int numBlendModes = 11;

// The translated name of a blend mode; "?" for any other index.
juce::String blendModeName (int index);
} // namespace vfx
