#pragma once

// A mapping makes one float uniform of a visual follow an audio feature, an LFO or a beat-drawn
// random value; the evaluator applies a list of them once per rendered frame.

#include "vfx/engine/audio/FeatureSnapshot.h"
#include "vfx/engine/io/VarReader.h"
#include "vfx/engine/shader/IsfMetadata.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vfx
{
inline constexpr int numMappingSources = 27;

struct Mapping
{
    int source = 4;
    juce::String target;
    float inMin = 0.0f, inMax = 1.0f;
    float outMin = 0.0f, outMax = 1.0f;
    int curve = 0;
    bool invert = false;
    float attackMs = 5.0f, releaseMs = 120.0f;
    float threshold = 0.0f;
    bool gate = false;
    float quantizeSteps = 0.0f;
    int mode = 0;
    bool active = true;
    float lfoRateHz = 1.0f;
    int lfoSync = 0;

    juce::var toVar() const;
    static Mapping fromVar (const juce::var& value);
    static Mapping fromVar (const juce::var& value, VarReader& reader);
};

juce::var mappingsToVar (const std::vector<Mapping>& mappings);
std::vector<Mapping> mappingsFromVar (const juce::var& value);

// Display name of a source; empty outside the table.
juce::String mappingSourceName (int source);
juce::StringArray mappingSourceNames();

class MappingEvaluator
{
public:
    MappingEvaluator();
    explicit MappingEvaluator (juce::int64 seed);

    void setMappings (std::vector<Mapping> newMappings);
    std::vector<StaticUniform> evaluate (const std::vector<StaticUniform>& base, const FeatureSnapshot& frame,
                                         double deltaSeconds);

    const std::vector<float>& getLastOutput() const noexcept { return lastOutput; }

private:
    float sourceValue (size_t i, const FeatureSnapshot& frame, double deltaSeconds, bool beatEdge);

    std::vector<Mapping> mappings;
    std::vector<float> envelope, randomCurrent, randomTarget, lastOutput;
    std::vector<double> lfoPhase;
    juce::Random random;
    bool beatHigh = false;
};
} // namespace vfx
