#pragma once

// PNG, JPEG, GIF, WebP and BMP decoding for pictures from outside. The framework's loaders return from the
// libraries' fatal-error callbacks when they are built against the system libpng and libjpeg,
// which crashes on a damaged file; these decoders let each library unwind its own errors. The
// framework's GIF loader reads before its own buffer on every file, so GIFs go through giflib.

#include <juce_graphics/juce_graphics.h>

namespace SafeImageDecoders
{
// Larger pictures count as damaged: a header alone must not ask for gigabytes.
inline constexpr long long maxPixels = 64ll * 1024 * 1024;

// The most pixels one byte of a file can stand for in each format. A picture whose size asks for
// more than its file can hold counts as damaged before any of it is decoded: a few bytes must not
// make the decoder fill a whole 64-megapixel picture. Deflate makes at most 1032 bytes of one, at
// one bit a pixel; an LZW code of 12 bits stands for at most 4096 pixels; a JPEG needs at least
// one bit for each block of 8 x 8 pixels; WebP has no such limit, so it gets more than its
// encoders make of a picture in one colour.
inline constexpr long long pngPixelsPerByte = 1032ll * 8;
inline constexpr long long gifPixelsPerByte = 4096ll * 8 / 12 + 1;
inline constexpr long long jpegPixelsPerByte = 64ll * 8;
inline constexpr long long webpPixelsPerByte = 32768;

// Whether a picture of width x height is within the overall cap and within what bytes of a
// format of pixelsPerByte can describe.
bool fitsInBytes (long long width, long long height, size_t bytes, long long pixelsPerByte);

// A null image for anything that is not a whole, valid picture of that format.
juce::Image decodePng (const void* data, size_t size);
juce::Image decodeJpeg (const void* data, size_t size);
// The first frame on the logical screen; a frame reaching outside the screen counts as damaged.
juce::Image decodeGif (const void* data, size_t size);
// Still WebP (lossy or lossless, with alpha); of an animation the first frame.
juce::Image decodeWebp (const void* data, size_t size);
// Uncompressed bitmaps only: 1, 4, 8, 24 and 32 bits per pixel, bottom-up or top-down.
juce::Image decodeBmp (const void* data, size_t size);

// The decoder chosen by the first bytes; null for an unknown format.
juce::Image decodeByContent (const void* data, size_t size);
} // namespace SafeImageDecoders
