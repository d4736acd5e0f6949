// Any bytes into the still-picture decoders: each must return within its caps, without touching
// memory it does not own.

#include "imaging/SafeImageDecoders.h"

#include <cstddef>
#include <cstdint>

namespace
{
void check (const juce::Image& image)
{
    if (image.isValid() && (long long)image.getWidth() * image.getHeight() > SafeImageDecoders::maxPixels)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    check (SafeImageDecoders::decodeBmp (data, size));
    check (SafeImageDecoders::decodeWebp (data, size));
    check (SafeImageDecoders::decodeByContent (data, size));
    return 0;
}
