#pragma once

// One node of a show: a visual (by script id, with its parameters and maybe its own shader
// text) or an overlay, shown for a duration in seconds, beats, bars or phrases and entered
// through a transition. Reading keeps every value as it is; the player interprets them.

#include "vfx/engine/show/ShowOverlay.h"

namespace vfx
{
struct PlaylistItem
{
    juce::String sceneId;
    juce::String label;
    double duration = 8.0;
    int unit = 2;       // 0 seconds, 1 beats, 2 bars, 3 phrases, 4 manual
    int transition = 1; // 0 cut, 1 crossfade, 2 dip to black, 3 dip to white, 4 wipe
    double transitionSeconds = 1.0;
    int repeats = 1;
    bool quantize = true;
    juce::String scriptId;
    juce::var params;
    int targetDisplay = -1; // -1: every output
    juce::String source;
    ShowOverlay overlay;

    juce::var toVar() const;
    static PlaylistItem fromVar (const juce::var& value);
    static PlaylistItem fromVar (const juce::var& value, VarReader& reader);
};
} // namespace vfx
