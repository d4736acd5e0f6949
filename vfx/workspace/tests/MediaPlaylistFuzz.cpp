// Any bytes as a media playlist, decoded as the import decodes a file: the reader must return
// image nodes only, each with a positive finite duration and an absolute path.

#include "vfx/workspace/ShowExchange.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto text = vfx::showexchange::playlistText (juce::MemoryBlock (data, size));
    const auto show = vfx::showexchange::parseMediaPlaylist (text, juce::File ("/lists/x.m3u8"));
    if (show.items.size() > vfx::VfxPlaylist::maxItems)
        __builtin_trap();
    for (const auto& item : show.items)
        if (item.overlay.kind != 1 || !(item.duration > 0.0) || !std::isfinite (item.duration) ||
            !item.overlay.mediaPath.startsWith ("/"))
            __builtin_trap();
    return 0;
}
