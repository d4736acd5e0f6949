/*
 * Decodes untrusted picture bytes into juce images, one function per format, with decodeByContent
 * choosing by signature. The decoders here share one path: read the dimensions, check them with
 * fitsInBytes, then allocate and decode, and return a null image on failure. That order matters,
 * because the dimensions come from the file and size the buffers. Each call keeps its state in
 * locals.
 */
#include "imaging/SafeImageDecoders.h"

#include "imaging/GifReading.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace SafeImageDecoders
{
namespace
{
// The size is tested first, so a short input is never read past its end; offset reaches a
// signature that does not start at byte 0.
bool startsWith (const void* data, size_t size, const char* magic, size_t length, size_t offset = 0)
{
    return size >= offset + length &&
           std::memcmp (static_cast<const char*> (data) + offset, magic, length) == 0;
}
} // namespace

// The byte count is clamped to maxPixels before multiplying, which keeps the product far inside 64
// bits. For a GIF at 2731 pixels a byte, a 4096 x 4096 picture needs at least 6144 bytes.
bool fitsInBytes (long long width, long long height, size_t bytes, long long pixelsPerByte)
{
    return width > 0 && height > 0 && width * height <= maxPixels &&
           width * height <= (long long)std::min<size_t> (bytes, (size_t)maxPixels) * pixelsPerByte;
}

juce::Image decodePng (const void* data, size_t size)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // Reads the header alone; the pixels follow in png_image_finish_read, once the size has
    // passed.
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};

    png.format = PNG_FORMAT_BGRA; // the byte order of juce::PixelARGB on little-endian machines
    if (!fitsInBytes (png.width, png.height, size, pngPixelsPerByte))
    {
        png_image_free (&png);
        return {};
    }
    const auto width = (int)png.width, height = (int)png.height;
    // PNG_IMAGE_SIZE depends on the format, so that is set earlier. Rows are packed without
    // padding, which the stride of 0 passed below also means.
    std::vector<png_byte> pixels (PNG_IMAGE_SIZE (png));
    if (png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free (&png);
        return {};
    }

    // Not cleared, since the loops write every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Bytes lie as blue, green, red, alpha, while juce::Colour takes red first. The alpha
            // is not yet multiplied in; setPixelColour does that for an ARGB image.
            const auto* p = pixels.data() + ((size_t)y * (size_t)width + (size_t)x) * 4;
            out.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0], p[3]));
        }
    return image;
}

namespace
{
struct JpegError
{
    // Must stay the first member: libjpeg knows just this part, and jumpOut casts its address back
    // to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so a fatal error goes back to the setjmp in
// decodeJpeg.
void jumpOut (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegError*> (info->err)->jump, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
void stayQuiet (j_common_ptr) {}
} // namespace

juce::Image decodeJpeg (const void* data, size_t size)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    // Fills in the whole manager, so the two handlers are replaced after it.
    info.err = jpeg_std_error (&error.manager);
    error.manager.error_exit = jumpOut;
    error.manager.output_message = stayQuiet;

    // Nothing with a destructor lives between setjmp and the jumps: the pixels sit in a plain
    // heap block that is freed on both paths.
    auto* pixels = new std::vector<unsigned char>();
    // Changed after setjmp, so their values cannot be relied on after a jump. They are used just
    // when ok is true, and ok is set as the last step, when no jump can follow.
    int width = 0, height = 0;
    bool ok = false;

    // Gives 0 on the direct call and 1 when jumpOut returns here, which skips straight to the
    // clean-up.
    if (setjmp (error.jump) == 0)
    {
        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long)size);
        jpeg_read_header (&info, TRUE);
        if (!fitsInBytes (info.image_width, info.image_height, size, jpegPixelsPerByte))
            jpeg_abort_decompress (&info);
        else
        {
            // jpeg_read_header picks a default colour space, so this has to come after it and
            // before the start. It makes three bytes a pixel, as the buffer size assumes.
            info.out_color_space = JCS_RGB;
            jpeg_start_decompress (&info);

            width = (int)info.output_width;
            height = (int)info.output_height;
            pixels->resize ((size_t)width * (size_t)height * 3);
            while (info.output_scanline < info.output_height)
            {
                // libjpeg advances output_scanline itself, which moves the target row and ends the
                // loop.
                auto* row = pixels->data() + (size_t)info.output_scanline * (size_t)width * 3;
                jpeg_read_scanlines (&info, &row, 1);
            }
            jpeg_finish_decompress (&info);
            ok = width > 0 && height > 0;
        }
    }
    // Reached after success, refusal and error alike.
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

// Walks the records up to the first image and returns it on the full screen area; later images are
// not read.
juce::Image decodeGif (const void* data, size_t size)
{
    if (data == nullptr)
        return {};

    gifreading::Source source{ static_cast<const GifByteType*> (data), size };
    int error = 0;
    std::unique_ptr<GifFileType, gifreading::Closer> gif (DGifOpen (&source, gifreading::readBytes, &error));
    if (gif == nullptr || !fitsInBytes (gif->SWidth, gif->SHeight, size, gifPixelsPerByte))
        return {};

    int transparent = NO_TRANSPARENT_COLOR;
    for (;;)
    {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType (gif.get(), &record) != GIF_OK || record == TERMINATE_RECORD_TYPE)
            return {};

        if (record == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension (gif.get(), &code, &block) != GIF_OK)
                return {};
            GraphicsControlBlock control{};
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB (block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block != nullptr)
                if (DGifGetExtensionNext (gif.get(), &block) != GIF_OK)
                    return {};
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc (gif.get()) != GIF_OK)
            return {};
        const auto& frame = gif->Image;
        const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
        // Unlike decodeGifFrames, this refuses a frame that leaves the screen: on a screen 8 wide,
        // a frame 4 wide may start at 4 but not at 5. It also bounds the row buffer below by the
        // screen size already checked.
        if (colours == nullptr || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
            frame.Left > gif->SWidth - frame.Width || frame.Top > gif->SHeight - frame.Height)
            return {};

        std::vector<GifPixelType> indices;
        if (!gifreading::readRows (gif.get(), frame.Width, frame.Height, indices))
            return {};

        // Cleared to transparent, because the frame may cover part of the screen and skipped
        // pixels are not written.
        juce::Image image (juce::Image::ARGB, gif->SWidth, gif->SHeight, true);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < frame.Height; ++y)
            for (int x = 0; x < frame.Width; ++x)
            {
                const int index = indices[(size_t)y * (size_t)frame.Width + (size_t)x];
                if (index == transparent || index >= colours->ColorCount)
                    continue;
                const auto& c = colours->Colors[index];
                out.setPixelColour (frame.Left + x, frame.Top + y, juce::Colour (c.Red, c.Green, c.Blue));
            }
        return image;
    }
}

juce::Image decodeWebp (const void* data, size_t size)
{
    int width = 0, height = 0;
    // WebPGetInfo reads the dimensions from the header, so the size is settled before the buffer
    // exists.
    if (data == nullptr ||
        WebPGetInfo (static_cast<const std::uint8_t*> (data), size, &width, &height) == 0 ||
        !fitsInBytes (width, height, size, webpPixelsPerByte))
        return {};

    std::vector<std::uint8_t> pixels ((size_t)width * (size_t)height * 4);
    if (WebPDecodeRGBAInto (static_cast<const std::uint8_t*> (data), size, pixels.data(), pixels.size(),
                            width * 4) == nullptr)
        return {};

    juce::Image image (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Here the bytes already lie as red, green, blue, alpha, so no swap is needed as for
            // PNG.
            const auto* p = pixels.data() + ((size_t)y * (size_t)width + (size_t)x) * 4;
            out.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2], p[3]));
        }
    return image;
}

juce::Image decodeByContent (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    if (startsWith (data, size, "\x89PNG", 4))
        return decodePng (data, size);
    if (startsWith (data, size, "\xff\xd8", 2))
        return decodeJpeg (data, size);
    if (startsWith (data, size, "GIF8", 4))
        return decodeGif (data, size);
    // A RIFF container can hold other media, so the form name at byte 8, after the four-byte
    // length, has to match too.
    if (startsWith (data, size, "RIFF", 4) && startsWith (data, size, "WEBP", 4, 8))
        return decodeWebp (data, size);
    if (startsWith (data, size, "BM", 2))
        return decodeBmp (data, size);
    return {};
}
} // namespace SafeImageDecoders
