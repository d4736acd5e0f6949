// Any bytes into the frame decoder: it must return, within its caps, without touching memory it
// does not own.

#include "imaging/GifLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto frames = decodeGifFrames (data, size);
    if (frames.size() > (size_t)gifloader::maxFrames)
        __builtin_trap();
    return 0;
}
