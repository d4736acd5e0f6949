// Any bytes into the frame decoder: it must return, within its caps and within what the bytes can
// describe, without touching memory it does not own.

#include "imaging/GifLoader.h"
#include "imaging/SafeImageDecoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto frames = decodeGifFrames (data, size);
    if (frames.size() > (size_t)gifloader::maxFrames)
        __builtin_trap();
    // No canvas larger than the file's bytes can describe.
    for (const auto& frame : frames)
        if (!SafeImageDecoders::fitsInBytes (frame.image.getWidth(), frame.image.getHeight(), size,
                                             SafeImageDecoders::gifPixelsPerByte))
            __builtin_trap();
    return 0;
}
