#pragma once

// ISF visuals: a JSON header in the first block comment describes inputs and passes; the code
// after it is the shader body. Parsing, the uniform values the renderer uploads, and writing
// parameter values back into the header as defaults.

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace vfx
{
// One uniform value as the renderer uploads it.
struct StaticUniform
{
    juce::String name;
    int components = 1; // 1, 2 or 4
    bool isInt = false;
    std::array<float, 4> values{};
};

namespace isf
{
enum class InputType
{
    Event = 0,
    Bool = 1,
    Long = 2,
    Float = 3,
    Point2D = 4,
    Color = 5,
    Image = 6,
    Audio = 7,
    AudioFFT = 8,
    Other = 9
};

struct Input
{
    juce::String name;
    juce::String label;
    InputType type = InputType::Float;
    double defaultValue = 0.0;
    double minValue = 0.0;
    double maxValue = 1.0;
    bool defaultBool = false;
    int defaultInt = 0;
    std::array<double, 2> defaultPoint{ 0.5, 0.5 };
    std::array<double, 4> defaultColour{ 1.0, 1.0, 1.0, 1.0 };
    juce::StringArray labels;
};

struct Pass
{
    juce::String target; // empty: the visible output
    bool persistent = false;
    bool isFloat = false;
    juce::String width, height;
};

struct Metadata
{
    bool ok = false;
    juce::String error;
    juce::String description;
    juce::String credit;
    juce::StringArray categories;
    bool isTransition = false;
    // The header names images to import (a non-empty IMPORTED), which this renderer does not load.
    bool importsImages = false;
    std::vector<Input> inputs;
    std::vector<Pass> passes;
    juce::String body;
    int bodyFirstLine = 1;
};

// Headers come from files and packages; larger ones are refused rather than parsed.
inline constexpr int maxHeaderBytes = 256 * 1024;
inline constexpr int maxHeaderNesting = 32;
inline constexpr int maxInputs = 256;
inline constexpr int maxPasses = 32;
inline constexpr int maxLabels = 1024;

inline const char* const invalidHeaderPrefix = "ISF-Header ist kein gültiges JSON: ";

Metadata parseMetadata (const juce::String& source);
int countLines (const juce::String& text);
std::vector<StaticUniform> buildStaticUniforms (const Metadata& metadata, const juce::var& params);
juce::String bakeDefaults (const juce::String& source, const juce::var& params);
} // namespace isf
} // namespace vfx
