// A strict reader of uncompressed Windows bitmaps: the file header, an info header of 40, 108 or
// 124 bytes, 1/4/8-bit palettes, 24-bit and 32-bit pixels (plain or with bit-field masks). Every
// offset and row is checked against the bytes actually present; RLE and embedded PNG/JPEG
// bitmaps count as unsupported.

#include "imaging/SafeImageDecoders.h"

#include <cstdint>

namespace SafeImageDecoders
{
namespace
{
constexpr std::size_t fileHeaderBytes = 14;
// The size field at the start of the info header also tells which of the three layouts follows.
constexpr std::uint32_t infoHeaderBytes = 40, v4HeaderBytes = 108, v5HeaderBytes = 124;
constexpr std::uint32_t compressionNone = 0, compressionBitFields = 3;
constexpr int maxPaletteEntries = 256;

// Puts the value together byte by byte, low byte first, so neither the alignment of p nor the byte
// order of the machine matters: 28 00 gives 40. The caller must have checked that the bytes exist.
std::uint32_t u16 (const std::uint8_t* p)
{
    return (std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8);
}
std::uint32_t u32 (const std::uint8_t* p)
{
    return u16 (p) | (u16 (p + 2) << 16);
}

// One channel through its mask, scaled to 0..255; a zero mask gives the fallback.
struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maximum = 0;

    // Returns false for a mask whose bits are not contiguous. 0x00FF0000 gives shift 16 and
    // maximum 255, and 255 & 256 is 0, so it passes; 0x00F50000 gives maximum 0xF5, and 0xF5 &
    // 0xF6 is not 0, so it fails.
    static bool make (std::uint32_t mask, Channel& out)
    {
        out = {};
        if (mask == 0)
            return true;
        out.mask = mask;
        // Ends because the mask has at least one bit set; a zero mask has returned above.
        while (((mask >> out.shift) & 1u) == 0)
            ++out.shift;
        out.maximum = mask >> out.shift;
        // Gaps inside a mask are not a colour channel.
        return (out.maximum & (out.maximum + 1)) == 0;
    }

    std::uint8_t read (std::uint32_t pixel, std::uint8_t fallback) const
    {
        if (mask == 0)
            return fallback;
        const auto value = (pixel & mask) >> shift;
        // Adding half the maximum rounds to the nearest value: 16 in a 5-bit channel gives (4080 +
        // 15) / 31 = 132. The maximum is at least 1 whenever the mask is not zero.
        return (std::uint8_t) ((value * 255u + maximum / 2) / maximum);
    }
};
} // namespace

// Returns a null image for everything it refuses. afterHeader moves past the header, then the
// masks, then the palette, so that the pixel offset can finally be checked against the end of all
// of them.
juce::Image decodeBmp (const void* data, size_t size)
{
    // These 54 bytes cover every fixed field read below, up to the colour count at info + 32.
    if (data == nullptr || size < fileHeaderBytes + infoHeaderBytes)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (bytes[0] != 'B' || bytes[1] != 'M')
        return {};

    // Taken from the file as it stands; it is compared with the real layout only once afterHeader
    // is final.
    const std::uint32_t pixelOffset = u32 (bytes + 10);
    const auto* info = bytes + fileHeaderBytes;
    const std::uint32_t headerSize = u32 (info);
    if (headerSize != infoHeaderBytes && headerSize != v4HeaderBytes && headerSize != v5HeaderBytes)
        return {};
    // The first size check covers the 40-byte header alone; the larger ones need their own.
    if (size < fileHeaderBytes + headerSize)
        return {};

    const auto width = (std::int32_t)u32 (info + 4);
    const auto rawHeight = (std::int32_t)u32 (info + 8);
    const auto planes = u16 (info + 12);
    const auto bitsPerPixel = (int)u16 (info + 14);
    const auto compression = u32 (info + 16);
    const auto coloursUsed = u32 (info + 32);

    // INT32_MIN is refused because its positive counterpart does not fit the int height that the
    // image takes.
    if (planes != 1 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return {};
    const bool topDown = rawHeight < 0;
    const long long height = topDown ? -(long long)rawHeight : (long long)rawHeight;
    // Multiplied in 64 bits, where two 31-bit factors cannot overflow.
    if ((long long)width * height > maxPixels)
        return {};

    const bool paletted = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8;
    if (!paletted && bitsPerPixel != 24 && bitsPerPixel != 32)
        return {};
    if (compression != compressionNone && !(compression == compressionBitFields && bitsPerPixel == 32))
        return {};

    // Masks: after the 40-byte header for bit fields, inside the V4/V5 header there.
    Channel red, green, blue, alpha;
    bool hasAlpha = false;
    std::size_t afterHeader = fileHeaderBytes + headerSize;
    if (compression == compressionBitFields)
    {
        // The colour masks start 40 bytes into the info header in every layout: right behind the
        // short header, or inside the longer ones.
        const std::uint8_t* masks = info + infoHeaderBytes;
        // With the short header the three masks are extra data, so they need a size check and push
        // the palette and pixel area back by 12 bytes.
        if (headerSize == infoHeaderBytes)
        {
            if (size < afterHeader + 12)
                return {};
            afterHeader += 12;
        }
        // The short header brings no fourth mask, so its pixels come out opaque.
        const auto alphaMask = headerSize > infoHeaderBytes ? u32 (masks + 12) : 0u;
        const auto r = u32 (masks), g = u32 (masks + 4), b = u32 (masks + 8);
        // Each colour needs a mask of its own, and no bit may belong to two channels, alpha
        // included.
        if (r == 0 || g == 0 || b == 0 || (r & g) != 0 || (r & b) != 0 || (g & b) != 0 ||
            ((r | g | b) & alphaMask) != 0)
            return {};
        if (!Channel::make (r, red) || !Channel::make (g, green) || !Channel::make (b, blue) ||
            !Channel::make (alphaMask, alpha))
            return {};
        hasAlpha = alphaMask != 0;
    }

    juce::Colour palette[maxPaletteEntries];
    int paletteSize = 0;
    if (paletted)
    {
        // 2, 16 or 256 entries, so the count never exceeds the palette array.
        const int most = 1 << bitsPerPixel;
        if (coloursUsed > (std::uint32_t)most)
            return {};
        // A count of zero stands for the full palette of this depth.
        paletteSize = coloursUsed == 0 ? most : (int)coloursUsed;
        if (size < afterHeader + (std::size_t)paletteSize * 4)
            return {};
        for (int i = 0; i < paletteSize; ++i)
        {
            const auto* entry = bytes + afterHeader + (std::size_t)i * 4;
            // Entries are stored as blue, green, red and one byte that is not used here.
            palette[i] = juce::Colour (entry[2], entry[1], entry[0]);
        }
        afterHeader += (std::size_t)paletteSize * 4;
    }

    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // = 3 words, so 12 bytes for 9 bytes of pixels.
    const auto rowBytes = (((std::size_t)width * (std::size_t)bitsPerPixel + 31) / 32) * 4;
    // The order matters: the offset is known not to exceed the size before the unsigned
    // subtraction, which would wrap otherwise. Dividing the remaining bytes by the row size avoids
    // a product that could overflow, and rowBytes is at least 4 since the width is positive.
    if (pixelOffset < afterHeader || pixelOffset > size ||
        (size - pixelOffset) / rowBytes < (std::size_t)height)
        return {};

    // The pixels are not cleared first, because the loop below sets every one of them before the
    // image is returned.
    juce::Image image (juce::Image::ARGB, width, (int)height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (long long row = 0; row < height; ++row)
    {
        const auto* line = bytes + pixelOffset + (std::size_t)row * rowBytes;
        // A positive height means the last row comes first in the file, so row 0 lands at height -
        // 1.
        const int y = (int)(topDown ? row : height - 1 - row);
        for (int x = 0; x < width; ++x)
        {
            juce::Colour pixel;
            if (paletted)
            {
                const auto bitIndex = (std::size_t)x * (std::size_t)bitsPerPixel;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12,
                // so it is in byte 1 with shift 8 - 4 - 4 = 0, the low half.
                const int shift = 8 - bitsPerPixel - (int)(bitIndex % 8);
                const int index = (line[bitIndex / 8] >> shift) & ((1 << bitsPerPixel) - 1);
                // A palette may hold fewer entries than the depth can address; an index past its
                // end refuses the whole image.
                if (index >= paletteSize)
                    return {};
                pixel = palette[index];
            }
            else if (bitsPerPixel == 24)
            {
                const auto* p = line + (std::size_t)x * 3;
                pixel = juce::Colour (p[2], p[1], p[0]);
            }
            else if (compression == compressionBitFields)
            {
                const auto value = u32 (line + (std::size_t)x * 4);
                pixel = juce::Colour (red.read (value, 0), green.read (value, 0), blue.read (value, 0),
                                      hasAlpha ? alpha.read (value, 255) : (std::uint8_t)255);
            }
            else
            {
                // The fourth byte of plain 32-bit pixels is reserved, not alpha.
                const auto* p = line + (std::size_t)x * 4;
                pixel = juce::Colour (p[2], p[1], p[0]);
            }
            out.setPixelColour (x, y, pixel);
        }
    }
    return image;
}
} // namespace SafeImageDecoders
