#pragma once

// What the encoder said when it ended, for the panels: the lines that name the cause (I/O
// errors, HTTP answers, refused connections) first, information lines left out.

#include <juce_core/juce_core.h>

namespace streaming
{
// The result holds at most maxChars characters: the cause lines from their start, the other
// lines from their end.
juce::String summariseEncoderOutput (const juce::String& output, int maxChars);
} // namespace streaming
