/*
 * Builds small ID3, FLAC and MP4 files in memory around generated PNGs and checks what the cover
 * reader makes of them: the picture's size where a cover can be read, a null image otherwise. The
 * builders nest from the inside out, since an outer length field needs the finished size of what
 * it encloses; readBytes then hands the result to the reader as a stream. Other tests skip the
 * containers and feed picture bytes straight to probing, decoding and thumbnail making. Where a
 * null image alone would not tell why a picture was refused, the log lines are counted as well.
 */
#include "library/covers/CoverArtReader.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "library/tests/MediaFixtures.h"

#include <gif_lib.h>

using namespace mediafixtures;

namespace
{
// An ID3v2 frame (v3: plain size, v4: syncsafe size) with the given format flags.
juce::MemoryBlock id3Frame (int version, const char* id, const juce::MemoryBlock& body, int formatFlags = 0)
{
    juce::MemoryBlock frame;
    appendText (frame, id, false);
    if (version == 4)
        appendSyncsafe (frame, (std::uint32_t)body.getSize());
    else
        appendBigEndian (frame, body.getSize(), 4);
    // The first flag byte stays zero; only the second, which holds the format flags, varies. The
    // same bit means different things in the two versions, so a flag has to be chosen together
    // with the version.
    frame.append (bytes ({ 0, formatFlags }).getData(), 2);
    frame.append (body.getData(), body.getSize());
    return frame;
}

// The fields come in the order ID3 lays down: text encoding (0, so one byte per character), MIME
// type, picture type, description, picture. The two texts end with a zero byte, which is how a
// parser finds where the picture starts.
juce::MemoryBlock apicBody (const char* mime, int type, const juce::MemoryBlock& picture)
{
    juce::MemoryBlock body = bytes ({ 0 });
    appendText (body, mime, true);
    body.append (bytes ({ type }).getData(), 1);
    appendText (body, "desc", true);
    body.append (picture.getData(), picture.getSize());
    return body;
}

// The size in the header counts frames and padding but not the ten header bytes. A TIT2 frame with
// a two-byte body takes 12 bytes, so with the default padding the header says 28. The padding is
// zeroed, as a zero where a frame id should be ends the list of frames.
juce::MemoryBlock id3Tag (int version, std::initializer_list<juce::MemoryBlock> frames, int padding = 16)
{
    juce::MemoryBlock content;
    for (const auto& f : frames)
        content.append (f.getData(), f.getSize());
    content.ensureSize (content.getSize() + (size_t)padding, true);
    juce::MemoryBlock tag;
    appendText (tag, "ID3", false);
    tag.append (bytes ({ version, 0, 0 }).getData(), 3);
    appendSyncsafe (tag, (std::uint32_t)content.getSize());
    tag.append (content.getData(), content.getSize());
    return tag;
}

// The top bit of the first byte marks the last metadata block and the other seven hold the type,
// so type 6 as the last block gives 0x86. The length after it has only three bytes and leaves out
// this four-byte header.
juce::MemoryBlock flacBlock (int type, const juce::MemoryBlock& body, bool last)
{
    juce::MemoryBlock block = bytes ({ type | (last ? 0x80 : 0) });
    appendBigEndian (block, body.getSize(), 3);
    block.append (body.getData(), body.getSize());
    return block;
}

// dataLength is written as given and not taken from the picture, so that a test can claim more
// bytes than there are. The 9 is the length of "image/png", the zero after it an empty
// description, and the 16 zeroed bytes stand where width, height, depth and colour count belong;
// the tests expect the real size, which comes from the picture itself.
juce::MemoryBlock flacPicture (int type, const juce::MemoryBlock& picture, std::uint32_t dataLength)
{
    juce::MemoryBlock body;
    appendBigEndian (body, (std::uint64_t)type, 4);
    appendBigEndian (body, 9, 4);
    appendText (body, "image/png", false);
    appendBigEndian (body, 0, 4);
    body.ensureSize (body.getSize() + 16, true);
    appendBigEndian (body, dataLength, 4);
    body.append (picture.getData(), picture.getSize());
    return body;
}

// An atom's size includes its own eight bytes of size and type: eight bytes of content give an
// atom of 16.
juce::MemoryBlock atom (const char* type, const juce::MemoryBlock& content, int extra = 0)
{
    juce::MemoryBlock a;
    appendBigEndian (a, content.getSize() + 8 + (size_t)extra, 4);
    appendText (a, type, false);
    a.ensureSize (a.getSize() + (size_t)extra, true);
    a.append (content.getData(), content.getSize());
    return a;
}

juce::MemoryBlock mp4WithCover (const juce::MemoryBlock& picture)
{
    juce::MemoryBlock data;
    data.ensureSize (8, true); // type indicator and locale
    data.append (picture.getData(), picture.getSize());
    juce::MemoryBlock meta;
    meta.ensureSize (4, true); // version and flags
    // The cover lies at moov/udta/meta/ilst/covr/data. The calls run from the innermost atom
    // outwards because each size field covers everything inside it.
    auto ilst = atom ("ilst", atom ("covr", atom ("data", data)));
    meta.append (ilst.getData(), ilst.getSize());
    auto file = atom ("ftyp", bytes ({ 'M', '4', 'A', ' ', 0, 0, 0, 0 }));
    auto moov = atom ("moov", atom ("udta", atom ("meta", meta)));
    file.append (moov.getData(), moov.getSize());
    return file;
}

// The stream is told not to copy, so it reads the caller's block directly; the block outlives it
// because the reader is done before this returns.
juce::Image readBytes (const juce::MemoryBlock& block)
{
    juce::MemoryInputStream in (block, false);
    return CoverArtReader::readEmbeddedCover (in);
}

juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}
} // namespace

TEST (CoverArtReader, CoversEmbeddedByFfmpegAreFoundInEveryContainer)
{
    const auto folder = kelvotest::freshFolder ("covers");
    const auto cover = folder.getChildFile ("cover.png");
    // The picture is twice as wide as high, so swapped sides would show, and the full 1000 x 500
    // expected below means that reading does not scale it.
    ASSERT_TRUE (cover.replaceWithData (pngBytes (1000, 500).getData(), pngBytes (1000, 500).getSize()));

    for (const char* name : { "a.mp3", "a.flac", "a.m4a" })
    {
        SCOPED_TRACE (name);
        const auto image = CoverArtReader::readEmbeddedCover (makeAudio (folder.getChildFile (name), cover));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1000);
        EXPECT_EQ (image.getHeight(), 500);
    }
    // Audio without a cover gives a null image, the same answer as for the missing file after the
    // loop.
    for (const char* name : { "plain.mp3", "plain.wav", "plain.ogg" })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (CoverArtReader::readEmbeddedCover (makeAudio (folder.getChildFile (name))).isNull());
    }
    EXPECT_TRUE (CoverArtReader::readEmbeddedCover (folder.getChildFile ("missing.mp3")).isNull());
}

TEST (CoverArtReader, Id3FramesPickTheFrontCoverAndHonourFrameFlags)
{
    // The two pictures differ only in width, so the width that comes back tells which frame was
    // taken.
    const auto small = pngBytes (10, 10), wide = pngBytes (20, 10);

    // v2.3: a back cover first, then the front cover.
    auto image = readBytes (id3Tag (3, { id3Frame (3, "TIT2", bytes ({ 0, 'x' })),
                                         id3Frame (3, "APIC", apicBody ("image/png", 4, small)),
                                         id3Frame (3, "APIC", apicBody ("image/png", 3, wide)) }));
    EXPECT_EQ (image.getWidth(), 20);

    // Only a back cover: it is taken.
    EXPECT_EQ (readBytes (id3Tag (3, { id3Frame (3, "APIC", apicBody ("image/png", 4, small)) })).getWidth(),
               10);

    // v2.4 with the data length indicator: four leading bytes dropped.
    auto body = bytes ({ 0, 0, 1, 0 });
    // The four bytes put before this body are fixed and not worked out from its length; the test
    // needs them only to be dropped. If they were left in, the encoding byte, MIME type and
    // picture would all be looked for four bytes too early.
    auto apic = apicBody ("image/png", 3, wide);
    body.append (apic.getData(), apic.getSize());
    EXPECT_EQ (readBytes (id3Tag (4, { id3Frame (4, "APIC", body, 0x01) })).getWidth(), 20);

    // A link instead of a picture, compressed and encrypted frames: nothing.
    EXPECT_TRUE (readBytes (id3Tag (3, { id3Frame (3, "APIC", apicBody ("-->", 3, wide)) })).isNull());
    // In version 2.3 the bit 0x80 marks a compressed frame. The body is in fact a plain, readable
    // picture, so a null image can only come from the flag being obeyed.
    EXPECT_TRUE (
        readBytes (id3Tag (3, { id3Frame (3, "APIC", apicBody ("image/png", 3, wide), 0x80) })).isNull());
    // In version 2.4 the bit 0x04 marks an encrypted frame; here too the body itself would decode.
    EXPECT_TRUE (
        readBytes (id3Tag (4, { id3Frame (4, "APIC", apicBody ("image/png", 3, wide), 0x04) })).isNull());
}

TEST (CoverArtReader, FlacAndMp4Containers)
{
    const auto picture = pngBytes (30, 15);
    // A FLAC stream starts with a STREAMINFO block, type 0, whose body is 34 bytes long. Its
    // contents do not matter to these tests, but a picture block has to come after it, so it is
    // not marked as the last one.
    const auto streamInfo = flacBlock (0, juce::MemoryBlock (34, true), false);
    auto flac = [&] (std::uint32_t dataLength, const juce::MemoryBlock& prefix = {})
    {
        juce::MemoryBlock f = prefix;
        appendText (f, "fLaC", false);
        return concat ({ f, streamInfo, flacBlock (6, flacPicture (3, picture, dataLength), true) });
    };

    EXPECT_EQ (readBytes (flac ((std::uint32_t)picture.getSize())).getWidth(), 30);
    // A leading ID3 tag without pictures does not hide the FLAC picture.
    EXPECT_EQ (readBytes (flac ((std::uint32_t)picture.getSize(),
                                id3Tag (3, { id3Frame (3, "TIT2", bytes ({ 0, 'x' })) })))
                   .getWidth(),
               30);

    EXPECT_EQ (readBytes (mp4WithCover (picture)).getWidth(), 30);
    // The first 16 bytes are exactly the ftyp atom, eight of header and eight of content, so the
    // file ends cleanly before moov and simply has no cover.
    EXPECT_TRUE (readBytes (juce::MemoryBlock (mp4WithCover (picture).getData(), 16)).isNull());
}

TEST (CoverArtReader, BrokenLengthFieldsNeverReadPastTheData)
{
    const auto picture = pngBytes (30, 15);
    const auto streamInfo = flacBlock (0, juce::MemoryBlock (34, true), false);
    juce::MemoryBlock flacMagic;
    appendText (flacMagic, "fLaC", false);

    juce::MemoryBlock hugeAtom;
    // A size of 1 says that the real size follows the type as a 64-bit number. With all its bits
    // set, adding it to any position but zero wraps round, so an end worked out that way would lie
    // before the start.
    appendBigEndian (hugeAtom, 1, 4);
    appendText (hugeAtom, "moov", false);
    appendBigEndian (hugeAtom, 0xffffffffffffffffULL, 8);

    juce::MemoryBlock hugeFrame = id3Tag (3, { id3Frame (3, "APIC", apicBody ("image/png", 3, picture)) });
    // Ten bytes of tag header and four of frame id lead to the top byte of the frame's size. With
    // 0x7f there the frame claims at least 2130706432 bytes.
    static_cast<std::uint8_t*> (hugeFrame.getData())[10 + 4] = 0x7f; // frame size far beyond the tag

    // Each case breaks one kind of length. The first two hold an intact picture, so only the
    // claimed size is wrong, once hugely and once by a single byte, which catches an off-by-one
    // check. The second moov claims four bytes, less than its own eight-byte header, so a walk
    // that trusted it would step into the middle of that header. The tag over the limit claims
    // 268435455 bytes, four syncsafe bytes of 0x7f.
    const juce::MemoryBlock cases[] = {
        concat ({ flacMagic, streamInfo, flacBlock (6, flacPicture (3, picture, 0xffffffffu), true) }),
        concat ({ flacMagic, streamInfo,
                  flacBlock (6, flacPicture (3, picture, (std::uint32_t)picture.getSize() + 1), true) }),
        concat ({ flacMagic, streamInfo,
                  bytes ({ 0x86, 0xff, 0xff, 0xff, 0, 0, 0, 3 }) }), // block longer than the file
        concat ({ flacMagic,
                  bytes ({ 0x06, 0, 0, 40, 0, 0, 0, 3, 0xff, 0xff, 0xff, 0xff }) }), // MIME length overflows
        concat ({ atom ("ftyp", bytes ({ 'M', '4', 'A', ' ' })), hugeAtom }),
        concat ({ atom ("ftyp", bytes ({ 'M', '4', 'A', ' ' })),
                  bytes ({ 0, 0, 0, 4, 'm', 'o', 'o', 'v', 0, 0 }) }),
        hugeFrame,
        bytes ({ 'I', 'D', '3', 3, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f, 'A', 'P', 'I', 'C' }), // tag over the limit
        bytes (
            { 'I', 'D', '3', 3, 0, 0x40, 0, 0, 0, 20, 0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0 }), // ext.
                                                                                                   // header
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (readBytes (cases[i]).isNull());
    }
}

TEST (CoverArtReader, DecodingChecksThePictureSizeFirst)
{
    librarytest::LogLines log;
    juce::int64 w = 0, h = 0;

    // Only the PNG header: the size is probed, the decode of the truncated bytes fails.
    auto pngHeader = [] (std::uint32_t width, std::uint32_t height)
    {
        // Signature, a chunk length of 13, the name IHDR, then width and height: 24 bytes, enough
        // to learn the size but with no pixel data behind it.
        auto b = bytes ({ 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R' });
        appendBigEndian (b, width, 4);
        appendBigEndian (b, height, 4);
        return b;
    };
    const auto huge = pngHeader (8000, 6000);
    // The probe has to succeed here, or the null image from the decode could just mean that the
    // size was not found.
    EXPECT_TRUE (CoverArtReader::probeImageSize (huge.getData(), huge.getSize(), w, h));
    EXPECT_TRUE (CoverArtReader::decodeCoverBytes (huge.getData(), huge.getSize()).isNull());
    EXPECT_EQ (
        log.count (juce::String::fromUTF8 ("CoverArtReader: Cover übersprungen (zu gross: 8000x6000 px)")),
        1);
    const auto large = pngHeader (8000, 5000);
    // The result is left unchecked, as the header alone cannot decode anyway. What counts is the
    // log: 40 million pixels add no "zu gross" line while 48 million did, so the limit lies
    // between them.
    CoverArtReader::decodeCoverBytes (large.getData(), large.getSize());
    EXPECT_EQ (log.count ("zu gross"), 1);
    // Cut to 32 bits, the product of these two sides is 1 and would pass as a tiny picture. It
    // does not fit a signed 64-bit number either, so the limit has to be checked without relying
    // on a plain product.
    const auto extreme = pngHeader (0xffffffffu, 0xffffffffu); // the product overflows 32 bits
    EXPECT_TRUE (CoverArtReader::decodeCoverBytes (extreme.getData(), extreme.getSize()).isNull());
    EXPECT_EQ (log.count ("zu gross"), 2);

    // JPEG and GIF headers.
    juce::Image image (juce::Image::RGB, 37, 21, true);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (image, jpeg);
    ASSERT_TRUE (CoverArtReader::probeImageSize (jpeg.getData(), jpeg.getDataSize(), w, h));
    EXPECT_EQ (w, 37);
    EXPECT_EQ (h, 21);
    EXPECT_TRUE (CoverArtReader::decodeCoverBytes (jpeg.getData(), jpeg.getDataSize()).isValid());
    // GIF stores the screen size with the low byte first: 0x2c, 0x01 is 0x012c, or 300, and 0x10,
    // 0x00 is 16. These ten bytes are all the probe gets.
    const auto gif = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 0x2c, 0x01, 0x10, 0x00 });
    ASSERT_TRUE (CoverArtReader::probeImageSize (gif.getData(), gif.getSize(), w, h));
    EXPECT_EQ (w, 300);
    EXPECT_EQ (h, 16);

    // Damaged pictures with a readable size: a null image, never a crash in the codec.
    auto damagedPng = pngBytes (40, 20);
    // Eight bytes of signature, eight of chunk length and name and 13 of data put the checksum at
    // offset 29. Width and height stay as they were, so the damage is left for the decoder to
    // find.
    static_cast<std::uint8_t*> (damagedPng.getData())[29] ^= 0xff; // IHDR checksum
    auto truncatedPng = pngBytes (40, 20);
    truncatedPng.setSize (truncatedPng.getSize() / 2);
    juce::MemoryBlock truncatedJpeg (jpeg.getData(), jpeg.getDataSize() / 2);
    juce::MemoryBlock garbledJpeg (jpeg.getData(), jpeg.getDataSize());
    // 0xff introduces a marker in JPEG data, so this scatters false markers through everything
    // after the first 40 bytes.
    for (size_t i = 40; i < garbledJpeg.getSize(); i += 7)
        static_cast<std::uint8_t*> (garbledJpeg.getData())[i] = 0xff;
    for (const auto* b : { &damagedPng, &truncatedPng, &truncatedJpeg, &garbledJpeg })
        EXPECT_FALSE (CoverArtReader::decodeCoverBytes (b->getData(), b->getSize()).isValid());
    // The counterpart to the damaged files: an intact PNG of the same size decodes with its
    // colour, so the refusals above are due to the damage.
    const auto goodPng = pngBytes (40, 20, juce::Colours::red);
    const auto decoded = CoverArtReader::decodeCoverBytes (goodPng.getData(), goodPng.getSize());
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getPixelAt (5, 5), juce::Colours::red);

    // No probe-able size: refused rather than handed to a decoder.
    const auto unknownBefore = log.count (juce::String::fromUTF8 ("(Größe unbekannt)"));
    const auto unknown = bytes ({ 'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    EXPECT_FALSE (CoverArtReader::probeImageSize (unknown.getData(), unknown.getSize(), w, h));
    EXPECT_TRUE (CoverArtReader::decodeCoverBytes (unknown.getData(), unknown.getSize()).isNull());
    // The damaged pictures above may have logged the same reason, so the line is counted against
    // the number noted beforehand and not against zero.
    EXPECT_EQ (log.count (juce::String::fromUTF8 ("CoverArtReader: Cover übersprungen (Größe unbekannt)")),
               unknownBefore + 1);
}

TEST (CoverArtReader, ThumbnailsAreSmallRgbJpegs)
{
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    // The longer side is brought down to 256 and the other follows: 500 * 256 / 1000 = 128. A
    // picture already within 256 is not enlarged. For 3000 x 2 the height works out at about 0.17
    // and is held at 1, since an image cannot have a height of zero.
    for (const auto& c : { Case{ 1000, 500, 256, 128 }, Case{ 200, 100, 200, 100 }, Case{ 3000, 2, 256, 1 } })
    {
        SCOPED_TRACE (c.width);
        // The source has an alpha channel, which JPEG cannot store, so the conversion to RGB is
        // exercised too.
        juce::Image argb (juce::Image::ARGB, c.width, c.height, true);
        const auto jpeg = CoverArtReader::makeThumbnailJpeg (argb);
        ASSERT_FALSE (jpeg.isEmpty());
        const auto back = juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getSize());
        EXPECT_EQ (back.getWidth(), c.expectedWidth);
        EXPECT_EQ (back.getHeight(), c.expectedHeight);
    }
    EXPECT_TRUE (CoverArtReader::makeThumbnailJpeg ({}).isEmpty());
}

// A GIF written by giflib: a 4-colour palette (red, green, blue, white), one frame whose row y
// has colour index y * 3 / frameHeight, optionally interlaced and with index 3 transparent.
juce::MemoryBlock gifBytes (int width, int height, bool interlaced, bool whiteTransparent, int frameLeft = 0,
                            int frameTop = 0, int frameWidth = 0, int frameHeight = 0)
{
    // Zero means a frame as large as the screen. Given values are not clipped, which lets a test
    // build a frame that does not fit: left 5 and width 4 end at column 9 of a screen 8 wide.
    frameWidth = frameWidth > 0 ? frameWidth : width;
    frameHeight = frameHeight > 0 ? frameHeight : height;
    juce::MemoryOutputStream out;
    // giflib expects the number of bytes written and takes any other count as a failure, hence 0
    // when the stream refuses.
    auto write = [] (GifFileType* g, const GifByteType* data, int n)
    { return static_cast<juce::MemoryOutputStream*> (g->UserData)->write (data, (size_t)n) ? n : 0; };
    int error = 0;
    auto* gif = EGifOpen (&out, write, &error);
    EXPECT_NE (gif, nullptr);
    const GifColorType colours[] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } };
    auto* map = GifMakeMapObject (4, colours);
    // Extension blocks, and with them transparency, belong to GIF89a, so that version is asked for
    // before the header is written.
    EGifSetGifVersion (gif, true);
    EXPECT_EQ (EGifPutScreenDesc (gif, width, height, 2, 0, map), GIF_OK);
    if (whiteTransparent)
    {
        // A graphics control block applies to the image that follows it, so it has to be written
        // before the image descriptor.
        GraphicsControlBlock control{};
        control.TransparentColor = 3;
        GifByteType extension[4];
        const auto length = EGifGCBToExtension (&control, extension);
        EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension);
    }
    EXPECT_EQ (EGifPutImageDesc (gif, frameLeft, frameTop, frameWidth, frameHeight, interlaced, nullptr),
               GIF_OK);
    std::vector<GifPixelType> row ((size_t)frameWidth);
    auto putRow = [&] (int y)
    {
        // The division gives only 0, 1 or 2, so index 3 is left for the first column. With seven
        // rows, 0 to 2 are red, 3 and 4 green, 5 and 6 blue.
        std::fill (row.begin(), row.end(), (GifPixelType)(y * 3 / frameHeight));
        row[0] = 3; // white, or transparent
        EGifPutLine (gif, row.data(), frameWidth);
    };
    if (interlaced)
    {
        // giflib stores lines in the order it gets them, so the caller has to do the interlacing:
        // every eighth row from 0, every eighth from 4, every fourth from 2, then the odd rows.
        // For 21 rows that starts 0, 8, 16, 4, 12, 20, 2.
        constexpr int offsets[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4; ++pass)
            for (int y = offsets[pass]; y < frameHeight; y += steps[pass])
                putRow (y);
    }
    else
        for (int y = 0; y < frameHeight; ++y)
            putRow (y);
    // Closing writes the end of the file, so it has to come before the bytes are taken from the
    // stream. The colour map was only copied by giflib and is still ours to free.
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return out.getMemoryBlock();
}

// The framework's GIF loader read before its buffer on every GIF (caught by the sanitizers);
// GIF covers now go through giflib.
TEST (CoverArtReader, GifCoversDecodeAndDamagedOnesAreRefused)
{
    struct Case
    {
        int width, height;
        bool interlaced, transparent;
    };
    for (const auto& c : { Case{ 12, 7, false, false }, Case{ 9, 21, true, true } })
    {
        SCOPED_TRACE (c.interlaced);
        const auto gif = gifBytes (c.width, c.height, c.interlaced, c.transparent);
        const auto image = CoverArtReader::decodeCoverBytes (gif.getData(), gif.getSize());
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), c.width);
        ASSERT_EQ (image.getHeight(), c.height);
        // Green is spelled out because the framework's colour of that name is the darker (0, 128,
        // 0).
        const juce::Colour palette[] = { juce::Colours::red, juce::Colour (0, 255, 0), juce::Colours::blue };
        // The last column is read since the first holds index 3. For the interlaced case this also
        // shows that the rows are put back in their places.
        for (int y = 0; y < c.height; ++y)
            EXPECT_EQ (image.getPixelAt (c.width - 1, y), palette[y * 3 / c.height]) << "row " << y;
        EXPECT_EQ (image.getPixelAt (0, 0),
                   c.transparent ? juce::Colours::transparentBlack : juce::Colours::white);

        juce::MemoryBlock truncated (gif.getData(), gif.getSize() / 2);
        EXPECT_TRUE (CoverArtReader::decodeCoverBytes (truncated.getData(), truncated.getSize()).isNull());
    }

    // A frame that reaches outside the screen, and one placed so that it does.
    for (const auto& gif :
         { gifBytes (4, 4, false, false, 0, 0, 16, 16), gifBytes (8, 8, false, false, 5, 0, 4, 4) })
        EXPECT_TRUE (CoverArtReader::decodeCoverBytes (gif.getData(), gif.getSize()).isNull());
}
