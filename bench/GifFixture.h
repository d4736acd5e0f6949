/*
 * Encodes an animated GIF in memory with giflib and returns its bytes. makeGif opens an encoder
 * whose output callback, writeGifBytes, appends each chunk to makeGif's local vector, then writes
 * the screen, frames and trailer in file order.
 */
#pragma once

// Animated GIFs for the deck benchmarks: a moving pattern over the whole screen in every frame,
// as the search service's small renditions are.

#include <gif_lib.h>

#include <vector>

namespace benchfixture
{
inline int writeGifBytes (GifFileType* gif, const GifByteType* data, int n)
{
    auto& out = *static_cast<std::vector<unsigned char>*> (gif->UserData);
    out.insert (out.end(), data, data + n);
    return n;
}

inline std::vector<unsigned char> makeGif (int width, int height, int frames)
{
    std::vector<unsigned char> out;
    int error = 0;
    GifFileType* gif = EGifOpen (&out, writeGifBytes, &error);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = { (GifByteType)i, (GifByteType)(255 - i), (GifByteType)(i * 7) };
    ColorMapObject* map = GifMakeMapObject (256, colours);
    EGifSetGifVersion (gif, true);
    EGifPutScreenDesc (gif, width, height, 8, 0, map);
    std::vector<GifPixelType> row ((size_t)width);
    for (int f = 0; f < frames; ++f)
    {
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 4;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int)EGifGCBToExtension (&gcb, ext), ext);
        EGifPutImageDesc (gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y)
        {
            // The diagonal pattern moves by three palette entries a frame: pixel (10, 20) is 30 in
            // frame 0 and 33 in frame 1.
            for (int x = 0; x < width; ++x)
                row[(size_t)x] = (GifPixelType)((x + y + f * 3) & 0xff);
            EGifPutLine (gif, row.data(), width);
        }
    }
    // Closing writes the trailer, so the vector is complete only after this call.
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return out;
}
} // namespace benchfixture
