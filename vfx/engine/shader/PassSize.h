#pragma once

// The size of an ISF pass's target. WIDTH and HEIGHT are expressions such as "$WIDTH/2" or
// "floor($HEIGHT/3.0)" over the render size and the visual's numeric values; a pass without
// them, or with one that cannot be evaluated, renders at the render size.

#include "vfx/engine/shader/IsfMetadata.h"

#include <vector>

namespace vfx::isf
{
// Longer expressions are not evaluated (the parser recurses per bracket).
constexpr int maxPassSizeExpressionLength = 256;

// expression: the WIDTH or HEIGHT text; fallback: the render size along that axis. The result
// is at least 1; callers clamp it to what a framebuffer may be.
int evaluatePassSize (const juce::String& expression, int renderWidth, int renderHeight,
                      const std::vector<StaticUniform>& values, int fallback);
} // namespace vfx::isf
