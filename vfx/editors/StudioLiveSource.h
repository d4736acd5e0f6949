#pragma once

// The studio's live source: the edited visual with its tuned code constants written in and the
// audio-driven ones replaced by "_ka<index>" uniforms declared after the ISF header, plus the map
// from the live text's lines back to the editor's (the declarations shift every later line).
// Also the mapping that an inspector's audio request becomes. Pure functions, any thread.

#include "vfx/editors/ShaderDiagnostics.h"
#include "vfx/editors/VfxParameterInspector.h"
#include "vfx/engine/render/Mapping.h"
#include "vfx/engine/shader/CodeConstants.h"

#include <vector>

namespace vfx::studio
{
inline constexpr const char* liveUniformPrefix = "_ka";
inline constexpr float requestAttackMs = 5.0f, requestReleaseMs = 120.0f;
inline constexpr int requestMode = 1; // added to the parameter's value

struct LiveSource
{
    juce::String text;
    // Lines of the original text up to and including this one are unmoved (0: the block went in
    // front); every later line moved down by shift.
    int anchorLine = 0;
    int shift = 0;

    // The editor's line for a line of the live text; a declaration line gives the anchor line
    // (at least 1).
    int editorLine (int liveLine) const noexcept;
    std::vector<ShaderDiagnostic> toEditorLines (const std::vector<ShaderDiagnostic>& diagnostics) const;
};

juce::String liveUniformName (int constantIndex);

// audioDriven: constant indexes that become uniforms; values: per constant, missing entries keep
// the constant's own value.
LiveSource buildLiveSource (const juce::String& scannedSource,
                            const std::vector<constscan::CodeConstant>& constants,
                            const std::vector<double>& values, const std::vector<int>& audioDriven);

Mapping mappingFromRequest (const VfxParameterInspector::AudioRequest& request);
} // namespace vfx::studio
