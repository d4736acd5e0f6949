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
