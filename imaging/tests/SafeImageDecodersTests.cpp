// Bitmaps assembled here byte by byte and WebP pictures encoded here with libwebp, decoded back:
// every supported layout gives its exact pixels, and every damaged or unsupported header gives
// a null picture instead of a read past the bytes.

#include "imaging/SafeImageDecoders.h"
#include "testing/AllocatedBytes.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of v, low byte first, as BMP fields are stored: 2835 (0x0B13) becomes
// 0x13, 0x0B. The casts drop whatever lies above bit 15.
void put16 (Bytes& b, std::uint32_t v)
{
    b.push_back ((std::uint8_t)v);
    b.push_back ((std::uint8_t) (v >> 8));
}

// Goes through put16 twice, low half first, so 0x00ff0000 is stored as 00 00 ff 00. Signed fields
// arrive cast to unsigned, which keeps their two's complement bits: a height of -2 is written as
// fe ff ff ff.
void put32 (Bytes& b, std::uint32_t v)
{
    put16 (b, v & 0xffff);
    put16 (b, v >> 16);
}

// The cases fill this by position, so the order of the fields is part of its interface: a new
// field belongs at the end, or the braces of the existing cases shift. Nothing here is checked for
// consistency, which lets a test describe a header that contradicts its own data.
struct BmpSpec
{
    std::int32_t width = 0, height = 0; // negative height: top-down
    int bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::vector<std::uint32_t> palette; // 0x00RRGGBB
    std::vector<std::uint32_t> masks;   // red, green, blue[, alpha]
    Bytes pixels;                       // rows as stored, padding included
    int planes = 1;
    std::uint32_t coloursUsed = 0xffffffff; // default: the palette's size
};

// Serialises a spec as it stands, contradictions included. The two size fields and the pixel
// offset are computed from the parts really written, so a case that damages one thing leaves these
// consistent and is refused for its own reason.
Bytes makeBmp (const BmpSpec& s)
{
    Bytes info;
    put32 (info, s.headerSize);
    put32 (info, (std::uint32_t)s.width);
    put32 (info, (std::uint32_t)s.height);
    put16 (info, (std::uint32_t)s.planes);
    put16 (info, (std::uint32_t)s.bitsPerPixel);
    put32 (info, s.compression);
    put32 (info, (std::uint32_t)s.pixels.size());
    put32 (info, 2835);
    put32 (info, 2835);
    // A case can claim more colours than it writes: coloursUsed 200 with an empty palette puts 200
    // in the header and no palette bytes in the file.
    put32 (info, s.coloursUsed == 0xffffffff ? (std::uint32_t)s.palette.size() : s.coloursUsed);
    put32 (info, 0);
    Bytes masks;
    // In a header longer than 40 bytes the masks are part of the header, directly after its first
    // 40 bytes; after a plain 40-byte header they are a separate block before the palette.
    for (auto m : s.masks)
        put32 (s.headerSize > 40 ? info : masks, m);
    // Fills up longer headers: 40 bytes and four masks make 56, and zeros bring a V4 header to
    // 108. A headerSize of 12 shortens nothing, as 40 bytes are already there; only the size field
    // then says 12.
    while (info.size() < s.headerSize)
        info.push_back (0);
    Bytes palette;
    for (auto c : s.palette)
        put32 (palette, c);

    // The file header takes 14 bytes: two letters and three 32-bit fields. A plain 24-bit file has
    // its pixels at 14 + 40 = 54, and the V4 case at 14 + 108 = 122.
    const auto offset = (std::uint32_t) (14 + info.size() + masks.size() + palette.size());
    Bytes out{ 'B', 'M' };
    put32 (out, offset + (std::uint32_t)s.pixels.size());
    put32 (out, 0);
    put32 (out, offset);
    // The order must match the sum behind the offset, with the pixels last, or the offset would
    // point into another part.
    for (const Bytes* part : std::initializer_list<const Bytes*>{ &info, &masks, &palette, &s.pixels })
        out.insert (out.end(), part->begin(), part->end());
    return out;
}

// Calls the BMP decoder directly, so the choice of a decoder by the first bytes plays no part in
// the BMP tests.
juce::Image decode (const Bytes& b)
{
    return SafeImageDecoders::decodeBmp (b.data(), b.size());
}

// A pixel to check, with y counted from the top of the decoded picture. In a bottom-up file the
// first stored row is therefore found at y = height - 1.
struct Expected
{
    int x, y;
    juce::uint32 argb;
};

// The width and height here are those of the decoded picture, so the height is positive even where
// the spec has a negative one: -2 in the top-down case comes back as 2.
struct GoodBmp
{
    const char* name;
    BmpSpec spec;
    int width, height;
    std::vector<Expected> pixels;
};

// Each case covers one layout the decoder must accept. The pixel bytes are written by hand, in the
// order blue, green, red for direct colours, and rows are padded to a multiple of four bytes.
std::vector<GoodBmp> goodBitmaps()
{
    std::vector<GoodBmp> cases;
    // Bottom-up: the first stored row is the bottom one; each 9-byte row is padded to 12.
    cases.push_back ({ "24 bits, bottom-up, padded rows",
                       { 3, 2, 24, 0, 40, {}, {}, { 0,   0,   255, 0, 255, 0, 255, 0,  0,  0, 0, 0,
                                                    255, 255, 255, 0, 0,   0, 128, 64, 32, 0, 0, 0 } },
                       3,
                       2,
                       { { 0, 1, 0xffff0000 },
                         { 1, 1, 0xff00ff00 },
                         { 2, 1, 0xff0000ff },
                         { 0, 0, 0xffffffff },
                         { 1, 0, 0xff000000 },
                         { 2, 0, 0xff204080 } } });
    // Top-down; the reserved fourth byte is not alpha.
    cases.push_back ({ "32 bits, top-down",
                       { 1, -2, 32, 0, 40, {}, {}, { 10, 20, 30, 0, 40, 50, 60, 7 } },
                       1,
                       2,
                       { { 0, 0, 0xff1e140a }, { 0, 1, 0xff3c3228 } } });
    // The file holds three palette entries, not 256, and the header says so. The stored row 2, 2
    // comes first and is the bottom one, so both pixels at y = 1 are red; the row 0, 1 gives black
    // and white at y = 0.
    cases.push_back (
        { "8-bit palette of three colours",
          { 2, 2, 8, 0, 40, { 0x000000, 0xffffff, 0xff0000 }, {}, { 2, 2, 0, 0, 0, 1, 0, 0 } },
          2,
          2,
          { { 0, 1, 0xffff0000 }, { 1, 1, 0xffff0000 }, { 0, 0, 0xff000000 }, { 1, 0, 0xffffffff } } });
    // Nine 1-bit pixels cross a byte; the most significant bit is the leftmost pixel.
    cases.push_back (
        { "1-bit palette",
          { 9, 1, 1, 0, 40, { 0x000000, 0x00ff00 }, {}, { 0b10100000, 0b10000000, 0, 0 } },
          9,
          1,
          { { 0, 0, 0xff00ff00 }, { 1, 0, 0xff000000 }, { 2, 0, 0xff00ff00 }, { 8, 0, 0xff00ff00 } } });
    // The high half of a byte is the left pixel: 0x21 gives entry 2 (yellow), then entry 1 (blue).
    // The third pixel takes the high half of the next byte, entry 0.
    cases.push_back ({ "4-bit palette",
                       { 3, 1, 4, 0, 40, { 0x000000, 0x0000ff, 0xffff00 }, {}, { 0x21, 0x00, 0, 0 } },
                       3,
                       1,
                       { { 0, 0, 0xffffff00 }, { 1, 0, 0xff0000ff }, { 2, 0, 0xff000000 } } });
    // The stored bytes read as 0xffff0000, low byte first: the alpha mask picks ff and the red
    // mask ff, which leaves opaque red.
    cases.push_back ({ "32-bit masks with alpha in a V4 header",
                       { 1,
                         1,
                         32,
                         3,
                         108,
                         {},
                         { 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000 },
                         { 0x00, 0x00, 0xff, 0xff } },
                       1,
                       1,
                       { { 0, 0, 0xffff0000 } } });
    // 5-6-5 style masks in 32 bits: a 5-bit full value scales to 255.
    cases.push_back ({ "32-bit masks after a plain header",
                       { 1, 1, 32, 3, 40, {}, { 0xf800, 0x07e0, 0x001f }, { 0x1f, 0xf8, 0, 0 } },
                       1,
                       1,
                       { { 0, 0, 0xffff00ff } } });
    return cases;
}

TEST (BmpDecoder, SupportedLayoutsGiveTheirExactPixels)
{
    for (const auto& c : goodBitmaps())
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (makeBmp (c.spec));
        // Stops the test at the first layout that does not decode, since size and pixel checks on
        // a null picture would only add noise.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        for (const auto& p : c.pixels)
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), p.argb) << p.x << "," << p.y;
    }
}

// Each case changes one valid spec and expects a null picture. Where a change alters the bits per
// pixel, the pixel data is resized to fit the new depth, so that a wrong length cannot be the
// reason for the refusal.
TEST (BmpDecoder, DamagedOrUnsupportedHeadersGiveNothing)
{
    // Two rows of 6 bytes, each padded to 8, make exactly 16 bytes.
    const BmpSpec good{ 2, 2, 24, 0, 40, {}, {}, Bytes (16, 0x55) };
    // Proves the starting point decodes; without this, every refusal below could come from a fault
    // in the shared spec.
    ASSERT_TRUE (decode (makeBmp (good)).isValid());

    struct Case
    {
        const char* name;
        std::function<void (BmpSpec&)> change;
    };
    const std::vector<Case> cases = {
        { "pixel rows one byte short", [] (BmpSpec& s) { s.pixels.pop_back(); } },
        { "width 0", [] (BmpSpec& s) { s.width = 0; } },
        { "negative width", [] (BmpSpec& s) { s.width = -2; } },
        { "height 0", [] (BmpSpec& s) { s.height = 0; } },
        { "two planes", [] (BmpSpec& s) { s.planes = 2; } },
        { "16 bits per pixel", [] (BmpSpec& s) { s.bitsPerPixel = 16; } },
        { "run-length compression", [] (BmpSpec& s) { s.compression = 1; } },
        { "embedded JPEG", [] (BmpSpec& s) { s.compression = 4; } },
        { "core header of 12 bytes", [] (BmpSpec& s) { s.headerSize = 12; } },
        { "a header past the cap's pixel count",
          [] (BmpSpec& s)
          {
              // 2^20 x 2^20 is 2^40 pixels, a product that would wrap to 0 in 32-bit unsigned
              // arithmetic and so look small.
              s.width = 1 << 20;
              s.height = 1 << 20;
          } },
        { "top-down with the lowest int", [] (BmpSpec& s) { s.height = INT32_MIN; } },
        { "bit fields on 24 bits",
          [] (BmpSpec& s)
          {
              s.compression = 3;
              s.masks = { 0xff0000, 0xff00, 0xff };
          } },
        { "overlapping masks",
          [] (BmpSpec& s)
          {
              // Red and green share the bits 0xff0000. At 32 bits the 2 x 2 picture needs 2 x 8 =
              // 16 bytes, which it has.
              s.bitsPerPixel = 32;
              s.compression = 3;
              s.masks = { 0xff0000, 0xffff00, 0xff };
              s.pixels.resize (16);
          } },
        { "a mask with a gap",
          [] (BmpSpec& s)
          {
              // 0xf0f000 has four clear bits between its two runs. The masks do not overlap each
              // other, so the gap is the only thing wrong with them.
              s.bitsPerPixel = 32;
              s.compression = 3;
              s.masks = { 0xf0f000, 0xff, 0xff000000 };
              s.pixels.resize (16);
          } },
        { "more palette colours than the bit depth holds",
          [] (BmpSpec& s)
          {
              // One bit can name two colours and the palette has three. The rows take 4 bytes each
              // after padding, 8 in all.
              s.bitsPerPixel = 1;
              s.palette = { 0, 1, 2 };
              s.pixels.resize (8);
          } },
        { "a pixel naming a colour the palette lacks",
          [] (BmpSpec& s)
          {
              // Each pixel is index 7 while the palette ends at index 1, so this shows only once
              // pixel data is compared with the palette size.
              s.bitsPerPixel = 8;
              s.palette = { 0, 0xffffff };
              s.pixels = Bytes (8, 7);
          } },
        { "a palette longer than the file",
          [] (BmpSpec& s)
          {
              // 200 colours would take 800 bytes, but the file has 54 bytes of headers and 8 of
              // pixels.
              s.bitsPerPixel = 8;
              s.coloursUsed = 200;
              s.pixels.resize (8);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh copy for each case keeps one change from leaking into the next.
        auto spec = good;
        c.change (spec);
        EXPECT_FALSE (decode (makeBmp (spec)).isValid());
    }

    // Offsets in the file header that point before the palette or past the end.
    auto bytes = makeBmp (good);
    // The valid file is 70 bytes long. Offset 20 falls inside the info header, which covers bytes
    // 14 to 53, and 71 lies one past the end.
    for (const std::uint32_t offset : { 0u, 20u, (std::uint32_t)bytes.size() + 1, 0xffffffffu })
    {
        SCOPED_TRACE (offset);
        auto changed = bytes;
        // Bytes 10 to 13 hold the pixel offset, after the two letters, the file size and the
        // reserved field; they are written low byte first, as makeBmp does.
        changed[10] = (std::uint8_t)offset;
        changed[11] = (std::uint8_t) (offset >> 8);
        changed[12] = (std::uint8_t) (offset >> 16);
        changed[13] = (std::uint8_t) (offset >> 24);
        EXPECT_FALSE (decode (changed).isValid());
    }
    // Every cut of a valid file.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE (SafeImageDecoders::decodeBmp (bytes.data(), n).isValid()) << n;
}

// The rows are tightly packed, so the stride is width * 4 bytes. libwebp allocates the output and
// reports a size of 0 on failure, which gives an empty result here.
Bytes encodeWebp (const std::vector<std::uint8_t>& rgba, int width, int height, bool lossless)
{
    std::uint8_t* out = nullptr;
    const auto size = lossless ? WebPEncodeLosslessRGBA (rgba.data(), width, height, width * 4, &out)
                               : WebPEncodeRGBA (rgba.data(), width, height, width * 4, 90.0f, &out);
    // The copy has to come before WebPFree, which releases the encoder's buffer.
    Bytes bytes (out, out + size);
    WebPFree (out);
    return bytes;
}

// The picture has four quarters: red on the left and blue on the right, opaque in the top half and
// fully transparent in the bottom half. The lossless file goes through decodeByContent and the
// lossy one through decodeWebp, so both entries are used.
TEST (WebpDecoder, LosslessPicturesComeBackExactWithAlphaAndLossyOnesClose)
{
    constexpr int width = 16, height = 8;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const bool left = x < width / 2;
            rgba.insert (rgba.end(), { (std::uint8_t) (left ? 255 : 0), 0, (std::uint8_t) (left ? 0 : 255),
                                       (std::uint8_t) (y < height / 2 ? 255 : 0) });
        }

    const auto lossless = encodeWebp (rgba, width, height, true);
    const auto image = SafeImageDecoders::decodeByContent (lossless.data(), lossless.size());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), width);
    EXPECT_EQ (image.getHeight(), height);
    EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (width - 1, 0).getARGB(), 0xff0000ffu);
    // Only the alpha is compared here, because the colour under a fully transparent pixel need not
    // survive encoding.
    EXPECT_EQ (image.getPixelAt (1, height - 1).getAlpha(), 0);

    const auto lossy = encodeWebp (rgba, width, height, false);
    const auto close = SafeImageDecoders::decodeWebp (lossy.data(), lossy.size());
    ASSERT_TRUE (close.isValid());
    // Lossy coding shifts colours, so this takes a pixel inside the opaque red quarter, away from
    // its edges, and allows a range.
    const auto red = close.getPixelAt (2, 2);
    EXPECT_GT (red.getRed(), 200);
    EXPECT_LT (red.getBlue(), 60);

    // 12 bytes are just the RIFF header with its WEBP tag. Cutting a single byte must be refused
    // as well, not decoded in part.
    for (size_t n : { (size_t)0, (size_t)12, lossless.size() / 2, lossless.size() - 1 })
        EXPECT_FALSE (SafeImageDecoders::decodeWebp (lossless.data(), n).isValid()) << n;
}

TEST (StillDecoders, TheFirstBytesChooseTheDecoder)
{
    const auto bmp = makeBmp ({ 1, 1, 24, 0, 40, {}, {}, { 0, 0, 255, 0 } });
    EXPECT_EQ (SafeImageDecoders::decodeByContent (bmp.data(), bmp.size()).getPixelAt (0, 0).getARGB(),
               0xffff0000u);
    const Bytes text{ 'h', 'e', 'l', 'l', 'o' };
    EXPECT_FALSE (SafeImageDecoders::decodeByContent (text.data(), text.size()).isValid());
    // A RIFF file that is no WebP (a WAV header) is not handed to the WebP decoder as one.
    const Bytes wave{ 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E' };
    EXPECT_FALSE (SafeImageDecoders::decodeByContent (wave.data(), wave.size()).isValid());
    EXPECT_FALSE (SafeImageDecoders::decodeByContent (nullptr, 0).isValid());
}
} // namespace

namespace
{
using kelvotest::bytesAllocatedBy;
using kelvotest::countsAllocations;

struct Hostile
{
    const char* name;
    Bytes bytes;
};

// Headers of 8192 x 8192 pictures (64 megapixels, within the overall cap) in files of a few
// dozen bytes; the same files are in the fuzz target's seeds.
const std::vector<Hostile>& picturesLargerThanTheirFiles()
{
    // Built once, on the first call. The test's loop asks for the list before it measures
    // anything, so the memory of these vectors is not counted against a decoder.
    static const std::vector<Hostile> all{
        { "WebP lossless, one colour, 52 bytes",
          {
              0x52, 0x49, 0x46, 0x46, 0x2c, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56,
              0x50, 0x38, 0x4c, 0x20, 0x00, 0x00, 0x00, 0x2f, 0xff, 0xdf, 0xff, 0x17, 0x88,
              0x88, 0xfe, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          } },
        { "WebP lossy key frame header",
          {
              0x52, 0x49, 0x46, 0x46, 0x2e, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50,
              0x38, 0x20, 0x22, 0x00, 0x00, 0x00, 0x90, 0x02, 0x00, 0x9d, 0x01, 0x2a, 0x00, 0x20,
              0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          } },
        { "PNG of one bit a pixel with a short stream",
          {
              0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
              0x44, 0x52, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00,
              0x00, 0x5a, 0xd1, 0xf7, 0xf4, 0x00, 0x00, 0x00, 0x17, 0x49, 0x44, 0x41, 0x54, 0x78,
              0xda, 0x63, 0x60, 0x18, 0x05, 0xa3, 0x60, 0x14, 0x8c, 0x82, 0x51, 0x30, 0x0a, 0x46,
              0xc1, 0x50, 0x07, 0x00, 0x07, 0xd0, 0x00, 0x01, 0x23, 0xc6, 0xb0, 0x28,
          } },
        { "JPEG without scan data",
          {
              0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
              0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
              0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
              0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
              0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x20, 0x00, 0x20, 0x00,
              0x01, 0x01, 0x11, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0xff, 0xd9,
          } },
        { "GIF screen around a 1 x 1 frame",
          {
              0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x00, 0x20, 0x00, 0x20, 0x80, 0x00,
              0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x2c, 0x00, 0x00, 0x00, 0x00,
              0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b,
          } },
    };
    return all;
}
} // namespace

// A null picture alone would not show when the refusal came, since a decoder could allocate
// everything and then fail. The bytes allocated during the call tell the two apart.
TEST (StillDecoders, APictureLargerThanItsFileCanHoldIsRefusedBeforeItIsDecoded)
{
    const bool counted = countsAllocations();
    // One row of such a picture; decoding any of it would allocate the whole picture (256 MiB).
    constexpr size_t fewBytes = 8192 * 4;
    for (const auto& c : picturesLargerThanTheirFiles())
    {
        SCOPED_TRACE (c.name);
        juce::Image image;
        // Only the decoding runs inside the measured call. The image is declared outside so that
        // it can be examined afterwards.
        const auto allocated = bytesAllocatedBy (
            [&] { image = SafeImageDecoders::decodeByContent (c.bytes.data(), c.bytes.size()); });
        EXPECT_FALSE (image.isValid()) << image.getWidth() << " x " << image.getHeight();
        if (counted)
            EXPECT_LT (allocated, fewBytes);
    }
    // Without counting, the test still checks that each picture is refused; this line tells
    // whoever reads the log that the memory check was left out.
    if (!counted)
        std::cout << "[          ] allocations not counted: the build has no address sanitizer" << std::endl;
}

// What the encoders make of a picture in one colour stays within the bound and decodes whole.
TEST (StillDecoders, HighlyCompressedPicturesFromRealEncodersStillDecode)
{
    // The counterpart of the refusals above: 2048 x 2048 in one colour is about the most pixels
    // per byte an encoder yields, so a bound set too tight would fail here.
    constexpr int side = 2048;
    std::vector<std::uint8_t> rgba ((size_t)side * side * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = 200, rgba[i + 3] = 255;
    for (const bool lossless : { true, false })
    {
        SCOPED_TRACE (lossless ? "WebP lossless" : "WebP lossy");
        const auto file = encodeWebp (rgba, side, side, lossless);
        // The file must be larger than 4194304 pixels divided by webpPixelsPerByte. The products
        // are taken in long long so that they cannot overflow an int.
        EXPECT_LT ((long long)side * side, (long long)file.size() * SafeImageDecoders::webpPixelsPerByte)
            << file.size() << " bytes";
        const auto image = SafeImageDecoders::decodeByContent (file.data(), file.size());
        ASSERT_TRUE (image.isValid()) << file.size() << " bytes";
        EXPECT_EQ (image.getWidth(), side);
        // The tolerance of 4 is there for the lossy pass, which may move the red value slightly.
        EXPECT_NEAR (image.getPixelAt (side / 2, side / 2).getRed(), 200, 4);
    }

    // RGB without alpha suits both formats, as JPEG stores no transparency. The image is created
    // without clearing its memory, so the fill on the next line is what defines its pixels.
    juce::Image solid (juce::Image::RGB, side, side, false);
    solid.clear (solid.getBounds(), juce::Colour (0xff204060));
    for (auto* format : std::initializer_list<juce::ImageFileFormat*>{ new juce::PNGImageFormat(),
                                                                       new juce::JPEGImageFormat() })
    {
        const std::unique_ptr<juce::ImageFileFormat> owned (format);
        SCOPED_TRACE (format->getFormatName().toStdString());
        juce::MemoryOutputStream out;
        ASSERT_TRUE (format->writeImageToStream (solid, out));
        const auto image = SafeImageDecoders::decodeByContent (out.getData(), out.getDataSize());
        ASSERT_TRUE (image.isValid()) << out.getDataSize() << " bytes";
        EXPECT_EQ (image.getHeight(), side);
    }
}
