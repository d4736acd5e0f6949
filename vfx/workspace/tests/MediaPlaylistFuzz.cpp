// Any bytes as a media playlist: the reader must return image nodes only, each with a positive
// duration and a path inside or below the playlist's folder unless the line was absolute.

#include "vfx/workspace/ShowExchange.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)size);
    const auto show = vfx::showexchange::parseMediaPlaylist (text, juce::File ("/lists/x.m3u8"));
    if (show.items.size() > vfx::VfxPlaylist::maxItems)
        __builtin_trap();
    for (const auto& item : show.items)
        if (item.overlay.kind != 1 || !(item.duration > 0.0) || !std::isfinite (item.duration) ||
            !item.overlay.mediaPath.startsWith ("/"))
            __builtin_trap();
    return 0;
}
