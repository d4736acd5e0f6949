// Any text as a scene file: read within the limits, the scene stays within its caps, and what
// is written back reads as the same scene.

#include "core/Utf8.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/render/VisualScene.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (size > (size_t)vfx::files::sceneFileLimits.maxBytes || !kelvo::isWellFormedUtf8 (text, size))
        return 0;
    const auto parsed = vfx::files::parseJson (juce::String::fromUTF8 (text, (int)size),
                                               vfx::files::sceneFileLimits.maxValues);
    vfx::VarReader reader;
    const auto scene = vfx::VisualScene::fromVar (parsed, reader);
    if (scene.layers.size() > vfx::VisualScene::maxLayers)
        __builtin_trap();
    for (const auto& layer : scene.layers)
        if (layer.instance.mappings.size() > vfx::VisualInstance::maxMappings)
            __builtin_trap();
    if (!reader.isOk())
        return 0;
    const auto written = juce::JSON::toString (scene.toVar(), false, 15);
    const auto again = vfx::VisualScene::fromVar (juce::JSON::parse (written));
    if (juce::JSON::toString (again.toVar(), false, 15) != written)
        __builtin_trap();
    return 0;
}
