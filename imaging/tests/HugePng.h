#pragma once

// A real picture of 8192 x 8192 pixels in a few hundred kilobytes, written row by row with
// libpng (a framework image of that size alone would take 256 MB): what a user may bring.

#include <juce_core/juce_core.h>
#include <png.h>

#include <cstdio>
#include <vector>

namespace imagingtest
{
inline constexpr int hugeSide = 8192;

// Grey bands with a red square in the middle: compresses well, as real posters and logos do.
inline bool writeHugePng (const juce::File& file)
{
    FILE* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;
    bool ok = info != nullptr && setjmp (png_jmpbuf (png)) == 0;
    if (ok)
    {
        png_init_io (png, out);
        png_set_compression_level (png, 9);
        png_set_IHDR (png, info, hugeSide, hugeSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                      PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info (png, info);
        std::vector<png_byte> row ((size_t)hugeSide * 3);
        for (int y = 0; y < hugeSide; ++y)
        {
            const bool middle = y > hugeSide / 4 && y < hugeSide * 3 / 4;
            for (int x = 0; x < hugeSide; ++x)
            {
                const bool red = middle && x > hugeSide / 4 && x < hugeSide * 3 / 4;
                const auto grey = (png_byte)((y / 512) * 16);
                row[(size_t)x * 3] = red ? 255 : grey;
                row[(size_t)x * 3 + 1] = red ? 0 : grey;
                row[(size_t)x * 3 + 2] = red ? 0 : grey;
            }
            png_write_row (png, row.data());
        }
        png_write_end (png, nullptr);
    }
    png_destroy_write_struct (&png, &info);
    return std::fclose (out) == 0 && ok;
}

} // namespace imagingtest
