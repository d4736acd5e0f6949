#pragma once

// A scene: what an output shows, an ordered stack of layers (bottom layer first). Scenes are
// plain values copied between the engine, the output manager and the output views, stored as
// JSON in scene files and inside outputs.json.

#include "vfx/engine/render/SceneLayer.h"

namespace vfx
{
struct VisualScene
{
    // Layers of a scene read from outside; more make the file unreadable.
    static constexpr std::size_t maxLayers = 64;

    juce::String id;
    juce::String name{ "Szene" };
    std::vector<SceneLayer> layers;

    juce::var toVar() const;
    static VisualScene fromVar (const juce::var& value);
    static VisualScene fromVar (const juce::var& value, VarReader& reader);
};
} // namespace vfx
