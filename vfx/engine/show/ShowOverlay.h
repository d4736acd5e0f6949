#pragma once

// A text or image shown over the outputs instead of a node's visual (kind 0: none, 1: image,
// 2: text). Positions and sizes are fractions of the output; reading clamps them to their
// ranges. Colours are 32-bit ARGB, stored as hexadecimal text. A plain value.

#include "vfx/engine/io/VarReader.h"

#include <juce_core/juce_core.h>

namespace vfx
{
struct ShowOverlay
{
    static constexpr float minBoxSize = 0.01f;
    static constexpr float minAnimationSpeed = 0.1f, maxAnimationSpeed = 8.0f;
    static constexpr float maxFadeInSeconds = 10.0f;

    int kind = 0;
    juce::String mediaPath;
    juce::String text;
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
    float opacity = 1.0f;
    int fitMode = 1; // 0 fit, 1 fill, 2 stretch
    float fontSize = 0.085f;
    juce::uint32 textColour = 0xffffffff;
    juce::uint32 backgroundColour = 0x00000000;
    int alignment = 1; // 0 left, 1 centred, 2 right
    bool bold = true;
    bool shadow = true;
    int effect = 0; // 0 static, 1 pulse, 2 slide in, 3 zoom, 4 reveal, 5 strobe
    float animationSpeed = 1.0f;
    float fadeInSeconds = 0.0f;

    juce::var toVar() const;
    static ShowOverlay fromVar (const juce::var& value);
    static ShowOverlay fromVar (const juce::var& value, VarReader& reader);

    // Lower-case hexadecimal without leading zeros ("ffff0000", "0").
    static juce::String colourText (juce::uint32 argb);
    // Every hexadecimal digit counts, anything else is skipped; of more than eight digits the
    // last eight count.
    static juce::uint32 parseColour (const juce::String& text);
};
} // namespace vfx
