#pragma once

// What a visual written for other ISF hosts uses that this renderer does not give it: its own
// vertex shader, the DATE uniform, imported images, vv_FragNormCoord and image rectangles. Found
// from the header and the code (comments left out) without compiling, so the user reads why a
// visual stays black or is refused instead of only the compiler's line. Pure, any thread.

#include "vfx/engine/shader/IsfMetadata.h"

#include <vector>

namespace vfx::isf
{
struct UnsupportedFeature
{
    juce::String text; // translated sentence, "uses DATE, which is not supported"
    int line = 1;      // 1-based line of the source where it is first used
};

// Folder entries looked at for a vertex shader; a folder with more is not searched further.
inline constexpr int maxFolderEntriesSearched = 256;

std::vector<UnsupportedFeature> findUnsupportedFeatures (const juce::String& source, bool ownVertexShader);

// True when the visual's folder holds a vertex shader file (".vs") beside its fragment shader.
bool hasOwnVertexShader (const juce::File& visualFolder);

// The sentences alone, one per line, for a card's tooltip.
juce::String describeUnsupported (const std::vector<UnsupportedFeature>& features);
} // namespace vfx::isf
