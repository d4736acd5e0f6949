/*
 * Turns PNG and JPEG bytes in memory into JUCE images, with a null image when the library reports
 * an error. Both decoders fill a tightly packed buffer first and then copy it pixel by pixel. PNG
 * errors come back as return values, while JPEG errors leave the library through a long jump back
 * into decodeJpeg.
 */
#include "library/covers/SafeImageDecoders.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace SafeImageDecoders
{
juce::Image decodePng (const void* data, size_t size)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};

    png.format = PNG_FORMAT_BGRA; // the byte order of juce::PixelARGB on little-endian machines
    const auto width = (int)png.width, height = (int)png.height;
    std::vector<png_byte> pixels (PNG_IMAGE_SIZE (png));
    if (png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free (&png);
        return {};
    }

    juce::Image image (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto* p = pixels.data() + ((size_t)y * (size_t)width + (size_t)x) * 4;
            // The bytes are B, G, R, A with straight alpha; setPixelColour premultiplies them, so
            // a raw copy would give wrong translucent pixels.
            out.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0], p[3]));
        }
    return image;
}

namespace
{
struct JpegError
{
    // Must stay the first member: jumpOut casts the library's manager pointer back to the whole
    // JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpOut (j_common_ptr info)
{
    // An error_exit handler must not return; the library's default one would end the program.
    std::longjmp (reinterpret_cast<JpegError*> (info->err)->jump, 1);
}

void stayQuiet (j_common_ptr) {}
} // namespace

juce::Image decodeJpeg (const void* data, size_t size)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error (&error.manager);
    error.manager.error_exit = jumpOut;
    error.manager.output_message = stayQuiet;

    // Nothing with a destructor lives between setjmp and the jumps: the pixels sit in a plain
    // heap block that is freed on both paths.
    auto* pixels = new std::vector<unsigned char>();
    int width = 0, height = 0;
    bool ok = false;

    // Zero on the first pass. After a jump it is non-zero and ok is still false, since ok is set
    // after the last call in the block that can jump.
    if (setjmp (error.jump) == 0)
    {
        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long)size);
        jpeg_read_header (&info, TRUE);
        // Must be set between reading the header and starting, so that greyscale pictures also
        // arrive as three bytes a pixel.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);

        width = (int)info.output_width;
        height = (int)info.output_height;
        pixels->resize ((size_t)width * (size_t)height * 3);
        while (info.output_scanline < info.output_height)
        {
            auto* row = pixels->data() + (size_t)info.output_scanline * (size_t)width * 3;
            jpeg_read_scanlines (&info, &row, 1);
        }
        jpeg_finish_decompress (&info);
        ok = width > 0 && height > 0;
    }
    // Reached on both paths; info starts zeroed, so this also works if creating the decompressor
    // failed.
    jpeg_destroy_decompress (&info);

    juce::Image image;
    if (ok)
    {
        image = juce::Image (juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto* p = pixels->data() + ((size_t)y * (size_t)width + (size_t)x) * 3;
                out.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
            }
    }
    delete pixels;
    return image;
}
} // namespace SafeImageDecoders
