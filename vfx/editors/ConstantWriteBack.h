#pragma once

// Writing tuned values back into a visual's code: each scanned literal's bytes are replaced by
// the text of its new value. Pure function, any thread.

#include "vfx/engine/shader/CodeConstants.h"

namespace vfx::constscan
{
// constants: found in this very source; values: one per constant, missing entries keep the
// constant's own value. Constants whose byte range lies outside the text are left alone.
juce::String applyValues (const juce::String& source, const std::vector<CodeConstant>& constants,
                          const std::vector<double>& values);
} // namespace vfx::constscan
