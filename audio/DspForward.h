#pragma once

// The framework's DSP classes that the engine's headers name, declared only. The objects live
// in a small part struct defined beside the code that processes with them, so that the DSP
// module's header (and its SIMD overloads of the framework's maths helpers) reaches only the
// files that use it, not every file that includes the engine.

namespace juce::dsp
{
template <typename SampleType>
class LinkwitzRileyFilter;
template <typename SampleType>
class StateVariableTPTFilter;
template <typename SampleType>
class Chorus;
template <typename SampleType>
class Limiter;
class Reverb;
class FFT;
namespace DelayLineInterpolationTypes
{
struct Linear;
}
template <typename SampleType, typename InterpolationType>
class DelayLine;
} // namespace juce::dsp
