/*
 * Writes tuned values into a visual's text and keeps the line arithmetic that leads back to the
 * editor. buildLiveSource replaces the constants, then inserts the uniform block and records where
 * it went in anchorLine and shift. editorLine undoes that shift, and toEditorLines applies it to
 * compiler messages.
 */
#include "vfx/editors/StudioLiveSource.h"

#include <algorithm>
#include <string>

namespace vfx::studio
{
namespace
{
constexpr const char* headerEnd = "*/";

int countLineFeeds (const std::string& text, size_t end)
{
    return (int)std::count (text.begin(), text.begin() + (std::ptrdiff_t)std::min (end, text.size()), '\n');
}
} // namespace

int LiveSource::editorLine (int liveLine) const noexcept
{
    if (shift <= 0 || liveLine <= anchorLine)
        return liveLine;
    if (liveLine <= anchorLine + shift)
        return std::max (anchorLine, 1);
    return liveLine - shift;
}

std::vector<ShaderDiagnostic>
LiveSource::toEditorLines (const std::vector<ShaderDiagnostic>& diagnostics) const
{
    auto out = diagnostics;
    for (auto& d : out)
        d.line = editorLine (d.line);
    return out;
}

juce::String liveUniformName (int constantIndex)
{
    return juce::String (liveUniformPrefix) + juce::String (constantIndex);
}

LiveSource buildLiveSource (const juce::String& scannedSource,
                            const std::vector<constscan::CodeConstant>& constants,
                            const std::vector<double>& values, const std::vector<int>& audioDriven)
{
    LiveSource live;
    if (constants.empty())
    {
        live.text = scannedSource;
        return live;
    }

    // Offsets count UTF-8 bytes, so the edits work on bytes rather than characters.
    std::string bytes = scannedSource.toStdString();
    juce::StringArray declarations; // highest index first
    // Going from the last constant to the first keeps earlier offsets valid while lengths change;
    // this needs the constants in ascending order.
    for (int j = (int)constants.size() - 1; j >= 0; --j)
    {
        const auto& c = constants[(size_t)j];
        if (c.offset < 0 || c.length < 0 || (size_t)c.offset + (size_t)c.length > bytes.size())
            continue;
        juce::String replacement;
        if (std::find (audioDriven.begin(), audioDriven.end(), j) != audioDriven.end())
        {
            replacement = liveUniformName (j);
            declarations.add ("uniform float " + liveUniformName (j) + ";");
        }
        else
        {
            const auto value = (size_t)j < values.size() ? values[(size_t)j] : c.value;
            replacement = constscan::formatValue (value, c.isInteger);
        }
        bytes.replace ((size_t)c.offset, (size_t)c.length, replacement.toStdString());
    }

    if (!declarations.isEmpty())
    {
        const std::string block = ("\n" + declarations.joinIntoString ("\n") + "\n").toStdString();
        const auto end = bytes.find (headerEnd);
        const size_t at = end == std::string::npos ? 0 : end + 2;
        // Taken before the insertion: the line holding the header's end.
        live.anchorLine = end == std::string::npos ? 0 : countLineFeeds (bytes, end) + 1;
        // The block opens with a line feed and each declaration ends with one, hence the extra
        // line.
        live.shift = declarations.size() + 1;
        bytes.insert (at, block);
    }
    live.text = juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
    return live;
}

Mapping mappingFromRequest (const VfxParameterInspector::AudioRequest& request)
{
    Mapping m;
    m.source = request.source;
    m.target = request.isConstant ? liveUniformName (request.constantIndex) : request.name;
    m.inMin = 0.0f;
    m.inMax = 1.0f;
    m.outMin = 0.0f;
    // Range 2 at strength 0.5 gives an output span of 0 to 1.
    m.outMax = (float)request.range * request.strength;
    m.curve = 0;
    m.invert = false;
    m.attackMs = requestAttackMs;
    m.releaseMs = requestReleaseMs;
    m.threshold = 0.0f;
    m.gate = false;
    m.quantizeSteps = 0.0f;
    m.mode = requestMode;
    m.active = true;
    m.lfoRateHz = 1.0f;
    m.lfoSync = 0;
    return m;
}
} // namespace vfx::studio
