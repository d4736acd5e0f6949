// Outside input of the visuals' outputs: any text as a ".cube" table and, where the JSON guard
// lets it through, as an output's JSON. Parsing must return, a table must add up, and a read
// configuration must survive writing and reading unchanged; a whole outputs.json keeps its caps.

#include "core/JsonGuard.h"
#include "core/Utf8.h"
#include "vfx/engine/output/CubeLut.h"
#include "vfx/engine/output/OutputConfig.h"
#include "vfx/engine/output/OutputsFile.h"

#include <cstddef>
#include <cstdint>

namespace
{
constexpr int maxJsonNesting = 64;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (const auto lut = vfx::parseCubeLut (std::string_view (text, size)))
        if (lut->size < vfx::CubeLut::minSize || lut->size > vfx::CubeLut::maxSize ||
            lut->data.size() != (size_t)(3 * lut->size * lut->size * lut->size))
            __builtin_trap();

    if (!kelvo::isWellFormedUtf8 (text, size))
        return 0;
    const std::string terminated (text, size);
    if (terminated.find ('\0') != std::string::npos ||
        kelvo::unsafeForJsonParser (terminated.c_str(), maxJsonNesting))
        return 0;
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (terminated.c_str()));
    const auto config = vfx::OutputConfig::fromVar (parsed);
    if (config.calib.meshCols < vfx::OutputCalibration::minMeshCells ||
        config.calib.meshCols > vfx::OutputCalibration::maxMeshCells ||
        config.calib.meshPoints.size() > vfx::OutputCalibration::maxMeshFloats ||
        config.calib.polyPoints.size() > vfx::OutputCalibration::maxPolygonFloats)
        __builtin_trap();
    const auto written = juce::JSON::toString (config.toVar());
    if (juce::JSON::toString (vfx::OutputConfig::fromVar (juce::JSON::parse (written)).toVar()) != written)
        __builtin_trap();
    vfx::OutputCanvas::fromVar (parsed);
    const auto document = vfx::OutputsDocument::fromVar (parsed);
    if (document.outputs.size() > vfx::OutputsDocument::maxOutputs ||
        document.outputScenes.size() > vfx::OutputsDocument::maxOutputs)
        __builtin_trap();
    for (const auto& [outputId, scene] : document.outputScenes)
        if (outputId.isEmpty() || scene.layers.empty())
            __builtin_trap();
    return 0;
}
