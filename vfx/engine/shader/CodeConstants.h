#pragma once

// The numeric literals of a GLSL text, so that numbers written in a visual's code can be tuned
// (and, for floats, driven by audio) like declared inputs.

#include <juce_core/juce_core.h>

#include <vector>

namespace vfx::constscan
{
inline constexpr int maxConstants = 256;
inline constexpr int snippetCharacters = 60;

struct CodeConstant
{
    int offset = 0; // bytes into the UTF-8 text
    int length = 0; // bytes, suffix included
    juce::String text;
    double value = 0.0;
    bool isInteger = false;
    int line = 1;
    int column = 1; // bytes, 1-based
    juce::String lineText;
    bool audioEligible = false;
};

std::vector<CodeConstant> scan (const juce::String& code);
juce::String formatValue (double value, bool isInteger);
juce::String lineSnippet (const juce::String& text, int lineStartOffset);
} // namespace vfx::constscan
