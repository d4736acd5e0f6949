#pragma once

// The visual placed on a scene layer: which stored visual, the shader text it renders, its
// parameter values and audio mappings. A plain value; copies share the params object, as
// juce::var does.

#include "vfx/engine/io/VarReader.h"
#include "vfx/engine/render/Mapping.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace vfx
{
struct VisualInstance
{
    // Mappings of one instance read from outside; more make the file unreadable.
    static constexpr std::size_t maxMappings = 256;

    juce::String id;
    juce::String scriptId;
    juce::String isfSource;
    juce::var params;
    std::vector<Mapping> mappings;
    int seed = 0;
    bool pinnedSource = false;

    juce::var toVar() const;
    static VisualInstance fromVar (const juce::var& value);
    static VisualInstance fromVar (const juce::var& value, VarReader& reader);
};
} // namespace vfx
