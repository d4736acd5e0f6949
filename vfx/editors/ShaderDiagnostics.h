#pragma once

// Compiler logs of the visuals' fragment shaders: turns the driver's free-form log into records and
// moves their lines from the assembled shader back onto the user's source. Pure functions, any
// thread.

#include "vfx/engine/shader/UnsupportedFeatures.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vfx
{
struct ShaderDiagnostic
{
    int line = 0;   // 1-based; of the assembled shader, or of the user's source after offsetting
    int column = 0; // 0 when the log gives none
    juce::String message;
    bool isError = true;
};

// Log lines longer than this are only matched on their first this-many characters: the standard
// library's regex recurses per character and a driver log may hold a very long line.
inline constexpr int maxMatchedLogLineLength = 256;

std::vector<ShaderDiagnostic> parseCompileLog (const juce::String& log);

// lineOffset: line of the assembled shader on which the body begins; firstLine: line of the
// user's source on which it begins. Lines before the body land on firstLine.
std::vector<ShaderDiagnostic> offsetDiagnostics (const std::vector<ShaderDiagnostic>& diagnostics,
                                                 int lineOffset, int firstLine);
// The message with the driver's location (a line of the assembled shader) replaced by the
// record's own line and column, so that the text names the line the row shows. A message
// without a location is returned as it is.
juce::String messageAtUserLine (const ShaderDiagnostic& diagnostic);
// The compiler's records after one warning per feature the visual uses and does not get here,
// so that the reason is read before the compiler's line it causes.
std::vector<ShaderDiagnostic> withUnsupportedNotes (const std::vector<ShaderDiagnostic>& diagnostics,
                                                    const std::vector<isf::UnsupportedFeature>& features);
} // namespace vfx
