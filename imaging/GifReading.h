#pragma once

// The giflib plumbing both GIF decoders share: reading from bytes in memory, closing the
// decoder, and the rows of one frame, interlaced or not.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace gifreading
{
struct Source
{
    const GifByteType* data;
    size_t size, pos = 0;
};

inline int readBytes (GifFileType* gif, GifByteType* target, int wanted)
{
    auto& source = *static_cast<Source*> (gif->UserData);
    const auto n = std::min ((size_t)std::max (0, wanted), source.size - source.pos);
    std::memcpy (target, source.data + source.pos, n);
    source.pos += n;
    return (int)n;
}

// The compressed bytes of the frame whose descriptor was just read: giflib reads its data
// sub-block by sub-block as it decodes, so the chain starts where the reading stands. Counted in
// the file, without reading the chain for the decoder; a chain cut short counts what is there.
inline size_t imageDataBytes (const Source& source)
{
    size_t total = 0;
    for (size_t at = source.pos; at < source.size;)
    {
        const size_t length = source.data[at++];
        if (length == 0)
            break;
        total += std::min (length, source.size - at);
        at += length;
    }
    return total;
}

struct Closer
{
    void operator() (GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile (gif, &error);
    }
};

// Reads the rows of the current frame into indices (width x height).
inline bool readRows (GifFileType* gif, int width, int height, std::vector<GifPixelType>& indices)
{
    indices.assign ((size_t)width * (size_t)height, 0);
    auto row = [&] (int y) { return indices.data() + (size_t)y * (size_t)width; };
    if (gif->Image.Interlace)
    {
        constexpr int offsets[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4; ++pass)
            for (int y = offsets[pass]; y < height; y += steps[pass])
                if (DGifGetLine (gif, row (y), width) != GIF_OK)
                    return false;
        return true;
    }
    for (int y = 0; y < height; ++y)
        if (DGifGetLine (gif, row (y), width) != GIF_OK)
            return false;
    return true;
}
} // namespace gifreading
