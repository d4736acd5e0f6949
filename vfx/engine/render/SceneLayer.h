#pragma once

// One layer of a scene: a visual instance with its blend mode (0..10, see blendModeName),
// opacity and the visible, solo and mute switches. A plain value.

#include "vfx/engine/render/VisualInstance.h"

namespace vfx
{
struct SceneLayer
{
    juce::String id;
    juce::String name;
    VisualInstance instance;
    int blend = 0;
    float opacity = 1.0f;
    bool visible = true;
    bool solo = false;
    bool mute = false;

    juce::var toVar() const;
    static SceneLayer fromVar (const juce::var& value);
    static SceneLayer fromVar (const juce::var& value, VarReader& reader);
};
} // namespace vfx
