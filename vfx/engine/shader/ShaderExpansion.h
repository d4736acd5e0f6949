#pragma once

// What a fragment shader may grow to in the driver's preprocessor, checked before it is compiled.
// A page of nested #define lines can expand to billions of tokens: the compiler then holds its
// thread (the preview's render thread) for minutes and takes gigabytes, and it cannot be stopped
// from outside. The check reads the macro definitions and bounds, from above, the number of
// tokens the source expands to, without expanding anything: each macro is an affine function of
// its arguments' sizes (a constant plus, per parameter, how often the body uses it), built from
// the bodies in one pass over the definitions. Conditionals are not evaluated, so both branches
// count. Pure; callable from any thread.

#include <juce_core/juce_core.h>

#include <optional>

namespace vfx::isf
{
// Limits of a source before it reaches the compiler. Real visuals are a few kilobytes, a few
// dozen macros and some thousand tokens after preprocessing.
inline constexpr int maxShaderSourceBytes = 1024 * 1024;
inline constexpr double maxExpandedTokens = 1000000.0;
inline constexpr int maxMacroDefinitions = 4096;
// Macros named inside macros, and parentheses inside a macro's arguments.
inline constexpr int maxMacroNesting = 64;

struct ExpansionProblem
{
    int line = 0;         // 1-based line of the source where the limit was passed
    juce::String message; // translated, for the compile log
};

// The problem when the source is too large or may expand beyond the limits, else nothing.
std::optional<ExpansionProblem> checkShaderExpansion (const juce::String& source);
} // namespace vfx::isf
