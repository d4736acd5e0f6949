#pragma once

// The visuals the program carries as sources (written into FactoryScripts at every start) and
// the source a new visual of each script type starts from. Sources use LF line ends; the
// repository writes them with CR LF.

#include <juce_core/juce_core.h>

#include <vector>

namespace vfx
{
struct BuiltInVisual
{
    juce::String name;
    juce::String category; // parts separated by "/"
    juce::String source;
};

// The four built-in visuals: "Bass Pulse", "Audio Spectrum", "Plasma Beat", "Feedback Trails".
const std::vector<BuiltInVisual>& builtInVisualSources();

// The template for a script type, compared in lower case: "effect", "transition", "raw" /
// "rawglsl" / "glsl" (plain GLSL), "shadertoy"; anything else gives the generator template.
juce::String scriptTemplate (const juce::String& scriptType);
} // namespace vfx
