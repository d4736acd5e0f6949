// Any text as a preset file: read within the limits, params is always an object, and the
// written one-line form reads back the same.

#include "core/Utf8.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/repository/PresetInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (size > (size_t)vfx::files::presetFileLimits.maxBytes || !kelvo::isWellFormedUtf8 (text, size))
        return 0;
    const auto parsed = vfx::files::parseJson (juce::String::fromUTF8 (text, (int)size),
                                               vfx::files::presetFileLimits.maxValues);
    const auto preset = vfx::PresetInfo::fromVar (parsed);
    if (preset.params.getDynamicObject() == nullptr)
        __builtin_trap();
    const auto written = preset.toJsonText();
    if (vfx::PresetInfo::fromVar (juce::JSON::parse (written)).toJsonText() != written)
        __builtin_trap();
    return 0;
}
