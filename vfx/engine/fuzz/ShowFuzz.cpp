// Any text as a show file: read within the limits, overlays stay within their ranges, the id is
// a plain file name or empty, and what is written back reads as the same show.

#include "core/Utf8.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/show/VfxPlaylist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (size > (size_t)vfx::files::showFileLimits.maxBytes || !kelvo::isWellFormedUtf8 (text, size))
        return 0;
    const auto parsed = vfx::files::parseJson (juce::String::fromUTF8 (text, (int)size),
                                               vfx::files::showFileLimits.maxValues);
    vfx::VarReader reader;
    const auto show = vfx::VfxPlaylist::fromVar (parsed, reader);
    if (show.items.size() > vfx::VfxPlaylist::maxItems)
        __builtin_trap();
    if (show.id.isNotEmpty() && !vfx::files::isPlainFileName (show.id))
        __builtin_trap();
    for (const auto& item : show.items)
    {
        const auto& o = item.overlay;
        if (!(o.x >= 0.0f && o.x <= 1.0f && o.width >= 0.01f && o.width <= 1.0f && o.opacity >= 0.0f &&
              o.opacity <= 1.0f && o.animationSpeed >= 0.1f && o.animationSpeed <= 8.0f &&
              o.fadeInSeconds >= 0.0f && o.fadeInSeconds <= 10.0f))
            __builtin_trap();
    }
    if (!reader.isOk())
        return 0;
    const auto written = show.toFileText();
    const auto again = vfx::VfxPlaylist::fromVar (juce::JSON::parse (written));
    if (again.toFileText() != written)
        __builtin_trap();
    return 0;
}
