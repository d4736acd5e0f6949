#pragma once

// PNG and JPEG decoding for pictures from outside. The framework's loaders return from the
// libraries' fatal-error callbacks when they are built against the system libpng and libjpeg,
// which crashes on a damaged file; these decoders let each library unwind its own errors.

#include <juce_graphics/juce_graphics.h>

namespace SafeImageDecoders
{
// A null image for anything that is not a whole, valid picture of that format.
juce::Image decodePng (const void* data, size_t size);
juce::Image decodeJpeg (const void* data, size_t size);
} // namespace SafeImageDecoders
