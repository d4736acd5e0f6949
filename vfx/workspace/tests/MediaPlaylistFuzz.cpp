// Any bytes as a media playlist, decoded as the import decodes a file: the reader must return
// image nodes only, each with a positive finite duration and an absolute path, count at least
// the pictures it took, report rising progress below the whole, and stop when told to.

#include "vfx/workspace/ShowExchange.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto text = vfx::showexchange::playlistText (juce::MemoryBlock (data, size));
    std::size_t named = 0;
    double last = -1.0;
    const auto show = vfx::showexchange::parseMediaPlaylist (text, juce::File ("/lists/x.m3u8"), &named,
                                                             [&last] (double fraction)
                                                             {
                                                                 if (!(fraction >= last) || !(fraction < 1.0))
                                                                     __builtin_trap();
                                                                 last = fraction;
                                                                 return true;
                                                             });
    if (show.items.size() > vfx::VfxPlaylist::maxItems || named < show.items.size())
        __builtin_trap();
    if ((named > vfx::VfxPlaylist::maxItems) != (named > show.items.size()))
        __builtin_trap();
    const auto stopped = vfx::showexchange::parseMediaPlaylist (text, juce::File ("/lists/x.m3u8"), nullptr,
                                                                [] (double) { return false; });
    if (!stopped.items.empty())
        __builtin_trap();
    for (const auto& item : show.items)
        if (item.overlay.kind != 1 || !(item.duration > 0.0) || !std::isfinite (item.duration) ||
            !item.overlay.mediaPath.startsWith ("/"))
            __builtin_trap();
    return 0;
}
