// Any text as a visual's studio.json: read within the limits, the revision is at least 1, the
// lists stay within their cap, and the written one-line form reads back the same.

#include "core/Utf8.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/repository/ScriptInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (size > (size_t)vfx::files::studioJsonLimits.maxBytes || !kelvo::isWellFormedUtf8 (text, size))
        return 0;
    const auto parsed = vfx::files::parseJson (juce::String::fromUTF8 (text, (int)size),
                                               vfx::files::studioJsonLimits.maxValues);
    vfx::VarReader reader;
    const auto info = vfx::ScriptInfo::fromVar (parsed, reader);
    if (info.revision < 1 || (size_t)info.categoryPath.size() > vfx::ScriptInfo::maxListEntries ||
        (size_t)info.tags.size() > vfx::ScriptInfo::maxListEntries || info.thumbnail.isEmpty())
        __builtin_trap();
    if (!reader.isOk())
        return 0;
    const auto written = info.toJsonText();
    if (written.containsAnyOf ("\r\n"))
        __builtin_trap();
    if (vfx::ScriptInfo::fromVar (juce::JSON::parse (written)).toJsonText() != written)
        __builtin_trap();
    return 0;
}
