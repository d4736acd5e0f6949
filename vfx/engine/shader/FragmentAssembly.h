#pragma once

// Turns a parsed visual into the fragment shader that is compiled: a fixed preamble with the ISF
// and audio uniforms, one uniform per input, one sampler per render target, then the body.

#include "vfx/engine/shader/IsfMetadata.h"

namespace vfx::isf
{
// Lines before the inputs: the preamble plus the "INPUTS" marker; the "BUFFERS" and "BODY"
// markers add two more.
inline constexpr int preambleLines = 43;

juce::String buildFragmentSource (const Metadata& metadata);
juce::String renameNoiseFunctions (const juce::String& text);
juce::String initialiseMainImageOutput (const juce::String& text);

// Assembled line of the body's first line.
int bodyStartLine (const Metadata& metadata);
// Source line of an assembled line, or 0 for a line of the generated text.
int sourceLineOf (const Metadata& metadata, int assembledLine);
} // namespace vfx::isf
