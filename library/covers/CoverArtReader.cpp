/*
 * Finds the cover picture embedded in ID3, FLAC and MP4 data, decodes it to an image and makes
 * JPEG thumbnails. readEmbeddedCover picks a container reader by the first bytes, the reader
 * returns the raw picture bytes, and decodeCoverBytes checks the pixel size before it calls a
 * decoder. The readers depend on the stream position they are given: the ID3 reader starts at the
 * tag header, the FLAC reader just after the marker. Lengths found in the data are compared with
 * the bytes that remain before they are used, and a mismatch ends the search with an empty picture
 * or the best one so far.
 */
#include "library/covers/CoverArtReader.h"

#include "audiofile/AudioFileAccess.h"
#include "imaging/SafeImageDecoders.h"

#include <cstring>
#include <vector>

namespace CoverArtReader
{
namespace
{
constexpr int id3HeaderBytes = 10;
constexpr int id3FooterBytes = 10;
constexpr int id3v2FrameHeaderBytes = 6;
constexpr int id3FrameHeaderBytes = 10;
constexpr int flacBlockHeaderBytes = 4;
constexpr int flacPictureBlockType = 6;
// Four 32-bit fields and a 16-byte dimension block: 4 * 4 + 16 = 32 bytes with empty texts and no
// picture data.
constexpr juce::int64 minFlacPictureBlockBytes = 32;
constexpr int mp4DataPrefixBytes = 8; // type indicator and locale
// These bytes lie between the header of "meta" and its first child.
constexpr int mp4MetaVersionBytes = 4;
constexpr int syncsafeBits = 7;

std::uint32_t bigEndian32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
}

std::uint32_t bigEndian24 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t (p[0]) << 16) | (std::uint32_t (p[1]) << 8) | p[2];
}

// Each byte carries seven bits and its top bit is ignored: 00 00 02 01 gives 2 * 128 + 1 = 257.
std::uint32_t syncsafe32 (const std::uint8_t* p) noexcept
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << syncsafeBits) | (p[i] & 0x7f);
    return value;
}

// Every 0xFF 0x00 pair becomes 0xFF.
std::vector<std::uint8_t> undoUnsynchronisation (const std::uint8_t* data, size_t size)
{
    std::vector<std::uint8_t> out;
    out.reserve (size);
    for (size_t i = 0; i < size; ++i)
    {
        out.push_back (data[i]);
        // Exactly one zero is dropped per 0xFF: FF 00 00 becomes FF 00. A 0xFF at the very end
        // stays as it is.
        if (data[i] == 0xff && i + 1 < size && data[i + 1] == 0x00)
            ++i;
    }
    return out;
}

// Any other character makes the ID3 reader stop, because the bytes are then no frame header.
bool isFrameIdChar (std::uint8_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The first picture, replaced by a later front cover when the chosen one is not a front cover.
void choose (Picture& chosen, Picture&& candidate)
{
    // The parsers report failure with an empty picture, so their result can be passed in
    // unchecked.
    if (!candidate.isValid())
        return;
    // Candidates in the order other, other, front, front leave the third one chosen.
    if (!chosen.isValid() || (candidate.type == frontCoverType && chosen.type != frontCoverType))
        chosen = std::move (candidate);
}

bool isFrontCover (const Picture& p) noexcept
{
    return p.isValid() && p.type == frontCoverType;
}

juce::Image decode (const Picture& p)
{
    return p.isValid() ? decodeCoverBytes (p.data.getData(), p.data.getSize()) : juce::Image();
}
} // namespace

//==============================================================================
Picture parsePictureFrame (const std::uint8_t* data, size_t size, bool isV2PicFrame)
{
    // The minimum sizes count the fixed parts with empty texts. PIC needs encoding, three format
    // bytes, type and terminator (6); APIC needs encoding, MIME terminator, type and terminator
    // (4).
    constexpr size_t minPicBytes = 6, minApicBytes = 4, picFormatBytes = 3;
    if (data == nullptr || size < (isV2PicFrame ? minPicBytes : minApicBytes))
        return {};

    const int encoding = data[0];
    size_t pos = 1;

    if (isV2PicFrame)
    {
        // This marker means that the frame holds a link to a picture instead of its bytes.
        if (std::memcmp (data + pos, "-->", picFormatBytes) == 0)
            return {};
        pos += picFormatBytes;
    }
    else
    {
        const auto* end = static_cast<const std::uint8_t*> (std::memchr (data + pos, 0, size - pos));
        if (end == nullptr)
            return {};
        const auto mimeLength = (size_t)(end - (data + pos));
        if (mimeLength == 3 && std::memcmp (data + pos, "-->", 3) == 0)
            return {};
        pos += mimeLength + 1;
    }

    // The type byte and at least one byte of the description must follow.
    if (size - pos < 2)
        return {};
    Picture picture;
    picture.type = data[pos++];

    // Encodings 1 and 2 are UTF-16, where the description ends with two zero bytes instead of one.
    const bool wide = encoding == 1 || encoding == 2;
    if (wide)
    {
        size_t p = pos;
        // If no terminator turns up, pos stays at the end and the size check below sees 0 bytes.
        pos = size;
        // Step in whole pairs from the start of the text. In 41 00 00 00, the letter A and the
        // terminator, a bytewise search would match one byte early and leave a stray zero before
        // the picture.
        for (; p + 1 < size; p += 2)
            if (data[p] == 0 && data[p + 1] == 0)
            {
                pos = p + 2;
                break;
            }
    }
    else
    {
        const auto* end = static_cast<const std::uint8_t*> (std::memchr (data + pos, 0, size - pos));
        pos = end == nullptr ? size : (size_t)(end - data) + 1;
    }

    if (size - pos < (size_t)minPictureBytes)
        return {};
    picture.data.append (data + pos, size - pos);
    return picture;
}

// tagEnd is counted from the tag's first byte and is set as soon as the header is recognised, even
// if the tag is then rejected. readEmbeddedCover relies on this to look behind a tag without a
// picture. It stays 0 when there is no tag.
Picture readId3Cover (juce::InputStream& stream, juce::int64& tagEnd)
{
    tagEnd = 0;
    std::uint8_t header[id3HeaderBytes];
    if (stream.read (header, id3HeaderBytes) != id3HeaderBytes || std::memcmp (header, "ID3", 3) != 0)
        return {};

    const int version = header[3];
    const int flags = header[5];
    const bool unsynchronised = (flags & 0x80) != 0;
    // The bit counts only in versions 3 and 4; version 2 gives it another meaning.
    const bool extendedHeader = (flags & 0x40) != 0 && (version == 3 || version == 4);
    const bool footer = (flags & 0x10) != 0 && version == 4;
    const juce::int64 tagSize = syncsafe32 (header + 6);

    // The stored size leaves out header and footer: 1000 ends at 1010, or at 1020 with a footer.
    tagEnd = tagSize + id3HeaderBytes + (footer ? id3FooterBytes : 0);

    // Check the limit before the read below, which would otherwise allocate whatever size the
    // header states.
    if (version < 2 || version > 4 || tagSize < id3HeaderBytes || tagSize > maxTagBytes)
        return {};

    juce::MemoryBlock raw;
    // A truncated file can deliver fewer bytes than tagSize, so the code below measures against
    // the bytes received.
    const auto got = stream.readIntoMemoryBlock (raw, tagSize);
    if (got <= 0)
        return {};

    std::vector<std::uint8_t> tag (static_cast<const std::uint8_t*> (raw.getData()),
                                   static_cast<const std::uint8_t*> (raw.getData()) + got);
    // Up to version 3 the tag is restored as a whole, and all later positions refer to the
    // restored bytes. Version 4 frame sizes count the stored bytes, so there each frame is
    // restored on its own further down.
    if (unsynchronised && version <= 3)
        tag = undoUnsynchronisation (tag.data(), tag.size());

    const auto length = (juce::int64)tag.size();
    juce::int64 pos = 0;

    if (extendedHeader)
    {
        if (length < 4)
            return {};
        // Version 4 counts the size field itself, version 3 does not: a stored 6 leads to position
        // 6 in version 4 and to 10 in version 3. The minimum of 4 steps over the size field at
        // least. A position past the end simply keeps the loop from starting.
        if (version == 4)
            pos = juce::jmax<juce::int64> (4, syncsafe32 (tag.data()));
        else
            pos = 4 + (juce::int64)bigEndian32 (tag.data());
    }

    const int frameHeader = version == 2 ? id3v2FrameHeaderBytes : id3FrameHeaderBytes;
    const int idLength = version == 2 ? 3 : 4;
    Picture chosen;

    // A zero where an id should begin marks the padding after the last frame.
    while (pos >= 0 && pos + frameHeader <= length && tag[(size_t)pos] != 0)
    {
        const auto* h = tag.data() + pos;
        for (int i = 0; i < idLength; ++i)
            if (!isFrameIdChar (h[i]))
                return chosen;

        juce::int64 size = 0;
        int formatFlags = 0;
        if (version == 2)
            size = bigEndian24 (h + 3);
        else
        {
            // The two encodings differ from 128 upwards: 00 00 02 01 means 513 in version 3 but
            // 257 in version 4.
            size = version == 3 ? (juce::int64)bigEndian32 (h + 4) : (juce::int64)syncsafe32 (h + 4);
            formatFlags = h[9];
        }

        // The next frame is found only through this size, so a wrong one ends the search and keeps
        // what was chosen.
        if (size == 0 || size > length - pos - frameHeader)
            break;

        const auto* body = h + frameHeader;
        const juce::int64 next = pos + frameHeader + size;
        const bool isPicture =
            version == 2 ? std::memcmp (h, "PIC", 3) == 0 : std::memcmp (h, "APIC", 4) == 0;

        // Compressed or encrypted frames are stepped over, as their bytes are not a plain picture.
        // Version 3 and version 4 use different bits for this.
        bool skip = false;
        if (version == 3)
            skip = (formatFlags & 0xc0) != 0;
        else if (version == 4)
            skip = (formatFlags & 0x0c) != 0;

        if (isPicture && !skip)
        {
            std::vector<std::uint8_t> frame (body, body + size);
            // Four bytes of length information precede the content here and must go before the
            // frame is parsed, or they would be read as encoding and MIME type.
            if (version == 4 && (formatFlags & 0x01) != 0)
                frame.erase (frame.begin(),
                             frame.begin() + juce::jmin<std::ptrdiff_t> (4, (std::ptrdiff_t)frame.size()));
            if (version == 4 && ((formatFlags & 0x02) != 0 || unsynchronised))
                frame = undoUnsynchronisation (frame.data(), frame.size());

            choose (chosen, parsePictureFrame (frame.data(), frame.size(), version == 2));
            // A front cover cannot be replaced any more, so reading on would be wasted.
            if (isFrontCover (chosen))
                break;
        }
        pos = next;
    }
    return chosen;
}

// Expects the stream just after the "fLaC" marker and walks the metadata blocks up to the one
// flagged as last.
Picture readFlacCover (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();
    Picture chosen;

    for (;;)
    {
        std::uint8_t header[flacBlockHeaderBytes];
        if (stream.read (header, flacBlockHeaderBytes) != flacBlockHeaderBytes)
            break;
        // The top bit marks the last block and the other seven hold the type: 0x86 is a picture
        // block that ends the list.
        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const juce::int64 length = bigEndian24 (header + 1);

        if (type != flacPictureBlockType || length < minFlacPictureBlockBytes)
        {
            // Seek over the content instead of loading it. A negative total means that the length
            // is unknown, and then only setPosition can refuse.
            const auto next = stream.getPosition() + length;
            if (last || isFrontCover (chosen) || (total >= 0 && next > total) || !stream.setPosition (next))
                break;
            continue;
        }

        juce::MemoryBlock block;
        if (stream.readIntoMemoryBlock (block, length) != (size_t)length)
            break;

        const auto* b = static_cast<const std::uint8_t*> (block.getData());
        juce::int64 pos = 0;
        // Reads one 32-bit count and checks that its bytes are there; false ends the block.
        auto field = [&] (juce::int64& value)
        {
            if (length - pos < 4)
                return false;
            value = bigEndian32 (b + pos);
            pos += 4;
            return true;
        };
        auto skipBytes = [&] (juce::int64 n)
        {
            // Comparing with the remainder keeps pos within the block, however large the stored
            // length is.
            if (n < 0 || n > length - pos)
                return false;
            pos += n;
            return true;
        };

        constexpr juce::int64 dimensionBytes = 16; // width, height, depth, colours
        juce::int64 pictureType = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0;
        // The order of the conditions is the layout of the block, and the first failure drops only
        // this block. With a 10-byte MIME type and no description, the picture starts at 4 + 4 +
        // 10 + 4 + 16 + 4 = 42.
        if (field (pictureType) && field (mimeLength) && skipBytes (mimeLength) &&
            field (descriptionLength) && skipBytes (descriptionLength) && skipBytes (dimensionBytes) &&
            field (dataLength) && dataLength >= minPictureBytes && dataLength <= length - pos)
        {
            Picture candidate;
            candidate.type = (int)pictureType;
            candidate.data.append (b + pos, (size_t)dataLength);
            choose (chosen, std::move (candidate));
        }

        if (last || isFrontCover (chosen))
            break;
    }
    return chosen;
}

// Descends one atom name at a time, narrowing parentStart and parentEnd to the content of the
// match. The first match on each level is final: if its inside lacks the next name, the result is
// empty and no sibling is tried.
Picture readMp4Cover (juce::InputStream& stream)
{
    constexpr int headerBytes = 8, largeHeaderBytes = 16, minFileBytes = 17;
    const char* const path[] = { "moov", "udta", "meta", "ilst", "covr", "data" };

    const auto total = stream.getTotalLength();
    if (total < minFileBytes)
        return {};

    juce::int64 parentStart = 0, parentEnd = total;

    for (const char* wanted : path)
    {
        juce::int64 pos = parentStart;
        bool found = false;

        for (int count = 0; pos < parentEnd; ++count)
        {
            // The limit on atoms matters for long runs of tiny ones: 8 MB of 8-byte atoms would
            // need a million seeks.
            if (count >= maxAtomsPerLevel || parentEnd - pos < headerBytes || !stream.setPosition (pos))
                return {};

            std::uint8_t header[largeHeaderBytes];
            if (stream.read (header, headerBytes) != headerBytes)
                return {};

            std::uint64_t size = bigEndian32 (header);
            juce::int64 headerLength = headerBytes;
            // A size of 1 announces a 64-bit size after the type, and 0 means that the atom
            // reaches to the end of its parent.
            if (size == 1)
            {
                if (parentEnd - pos < largeHeaderBytes || stream.read (header + headerBytes, 8) != 8)
                    return {};
                size = (std::uint64_t (bigEndian32 (header + 8)) << 32) | bigEndian32 (header + 12);
                headerLength = largeHeaderBytes;
            }
            else if (size == 0)
            {
                size = (std::uint64_t) (parentEnd - pos);
            }

            // A size below the header length could leave pos in place or inside the header.
            // Comparing unsigned also rejects 64-bit values that would turn negative in the casts
            // below.
            if (size < (std::uint64_t)headerLength || size > (std::uint64_t) (parentEnd - pos))
                return {};

            if (std::memcmp (header + 4, wanted, 4) == 0)
            {
                // For a "meta" atom at 100 with a short header the children start at 100 + 8 + 4 =
                // 112.
                parentStart =
                    pos + headerLength + (std::strcmp (wanted, "meta") == 0 ? mp4MetaVersionBytes : 0);
                parentEnd = pos + (juce::int64)size;
                // Possible for a "meta" atom of 8 bytes, whose version field would already lie
                // outside it.
                if (parentStart > parentEnd)
                    return {};
                found = true;
                break;
            }
            pos += (juce::int64)size;
        }
        if (!found)
            return {};
    }

    // A "data" atom of 5016 bytes with a short header leaves 5008 bytes of content, of which 5000
    // are the picture.
    const auto pictureLength = parentEnd - parentStart - mp4DataPrefixBytes;
    if (pictureLength < minPictureBytes || pictureLength > maxTagBytes ||
        !stream.setPosition (parentStart + mp4DataPrefixBytes))
        return {};

    Picture picture;
    if (stream.readIntoMemoryBlock (picture.data, pictureLength) != (size_t)pictureLength)
        return {};
    return picture;
}

//==============================================================================
juce::Image readEmbeddedCover (juce::InputStream& stream)
{
    constexpr int probeBytes = 8;
    const auto start = stream.getPosition();
    std::uint8_t head[probeBytes];
    if (stream.read (head, probeBytes) != probeBytes)
        return {};

    if (std::memcmp (head, "ID3", 3) == 0)
    {
        // readId3Cover reads the header itself, so go back over the probed bytes.
        stream.setPosition (start);
        juce::int64 tagEnd = 0;
        auto picture = readId3Cover (stream, tagEnd);
        if (picture.isValid())
            return decode (picture);

        std::uint8_t magic[4];
        // FLAC data can follow an ID3 tag. Reading the marker here leaves the stream exactly where
        // readFlacCover expects it. This is tried only if the tag had no picture, not if its
        // picture fails to decode.
        if (tagEnd > 0 && stream.setPosition (start + tagEnd) && stream.read (magic, 4) == 4 &&
            std::memcmp (magic, "fLaC", 4) == 0)
            return decode (readFlacCover (stream));
        return {};
    }
    if (std::memcmp (head, "fLaC", 4) == 0)
    {
        stream.setPosition (start + 4);
        return decode (readFlacCover (stream));
    }
    // The first atom begins with its 4-byte size, so its name is at offset 4.
    if (std::memcmp (head + 4, "ftyp", 4) == 0)
    {
        stream.setPosition (start);
        return decode (readMp4Cover (stream));
    }
    return {};
}

juce::Image readEmbeddedCover (const juce::File& file)
{
    // A FIFO or device with an audio name would block the library thread for good.
    auto stream = audiofile::openRegularFile (file);
    if (stream == nullptr)
        return {};
    return readEmbeddedCover (*stream);
}

//==============================================================================
bool probeImageSize (const void* data, size_t size, juce::int64& width, juce::int64& height)
{
    // Looks only at header bytes and decodes nothing. Width and height are written only when the
    // result is true, and they can still be 0, which decodeCoverBytes rejects.
    const auto* d = static_cast<const std::uint8_t*> (data);
    if (d == nullptr)
        return false;

    static constexpr std::uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    constexpr size_t minPngBytes = 24, minGifBytes = 10, sofBytes = 9;

    // The 8-byte signature is followed by a chunk length and the name at 12, then width at 16 and
    // height at 20, which makes 24 bytes.
    if (size >= minPngBytes && std::memcmp (d, pngSignature, sizeof (pngSignature)) == 0 &&
        std::memcmp (d + 12, "IHDR", 4) == 0)
    {
        width = bigEndian32 (d + 16);
        height = bigEndian32 (d + 20);
        return true;
    }

    if (size >= minGifBytes && std::memcmp (d, "GIF", 3) == 0)
    {
        // GIF stores the low byte first: 2C 01 is 44 + 256 = 300.
        width = d[6] | (d[7] << 8);
        height = d[8] | (d[9] << 8);
        return true;
    }

    if (size >= 2 && d[0] == 0xff && d[1] == 0xd8)
    {
        size_t pos = 2;
        // pos never passes size, which keeps the unsigned subtraction from wrapping. The checks
        // below preserve this for each advance.
        while (size - pos >= 4)
        {
            if (d[pos] != 0xff)
            {
                ++pos;
                continue;
            }
            const int marker = d[pos + 1];
            // These markers stand alone without a length field, so the two bytes after them must
            // not be read as one.
            if (marker >= 0xd0 && marker <= 0xd9)
            {
                pos += 2;
                continue;
            }
            // The length counts its own two bytes, so less than 2 is impossible. A value of 16
            // moves pos on by 18, including the marker.
            const size_t segment = (size_t (d[pos + 2]) << 8) | d[pos + 3];
            if (segment < 2)
                return false;
            // C4, C8 and CC lie in the same range but do not start a frame and carry no picture
            // size.
            const bool startOfFrame =
                marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame)
            {
                if (size - pos < sofBytes)
                    return false;
                // Marker, length and one precision byte come first, then the height before the
                // width.
                height = (d[pos + 5] << 8) | d[pos + 6];
                width = (d[pos + 7] << 8) | d[pos + 8];
                return true;
            }
            if (segment > size - pos - 2)
                return false;
            pos += 2 + segment;
        }
    }
    return false;
}

juce::Image decodeCoverBytes (const void* data, size_t size)
{
    if (data == nullptr || size < (size_t)minPictureBytes)
        return {};

    juce::int64 width = 0, height = 0;
    if (!probeImageSize (data, size, width, height))
    {
        // The decoders would allocate whatever a damaged header claims; without a size, no decode.
        juce::Logger::writeToLog (
            juce::String::fromUTF8 ("CoverArtReader: Cover übersprungen (Größe unbekannt)"));
        return {};
    }
    if (width <= 0 || height <= 0)
        return {};
    // Both sides fit in 32 bits, so the 64-bit product cannot overflow.
    if ((std::uint64_t)width * (std::uint64_t)height > maxPixels)
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("CoverArtReader: Cover übersprungen (zu gross: ") +
                                  juce::String (width) + "x" + juce::String (height) + " px)");
        return {};
    }
    // The probe has already accepted one of three signatures, so the first byte is enough to tell
    // them apart.
    const auto* d = static_cast<const std::uint8_t*> (data);
    if (d[0] == 0x89)
        return SafeImageDecoders::decodePng (data, size);
    if (d[0] == 0xff)
        return SafeImageDecoders::decodeJpeg (data, size);
    return SafeImageDecoders::decodeGif (data, size);
}

// Shrinks so that the longer side meets the limit and never enlarges. An invalid source or a
// failed write gives an empty block.
juce::MemoryBlock makeThumbnailJpeg (const juce::Image& source)
{
    if (!source.isValid())
        return {};

    auto image = source;
    const int longer = juce::jmax (image.getWidth(), image.getHeight());
    if (longer > thumbnailMaxSide)
    {
        const double scale = (double)thumbnailMaxSide / longer;
        // With a limit of 300, 1200 x 600 would become 300 x 150. The minimum of 1 matters for
        // extreme shapes: 3000 x 2 would otherwise round to a height of 0.
        image = image.rescaled (juce::jmax (1, juce::roundToInt (image.getWidth() * scale)),
                                juce::jmax (1, juce::roundToInt (image.getHeight() * scale)),
                                juce::Graphics::highResamplingQuality);
    }
    // JPEG has no alpha channel, so other formats are converted to RGB first.
    if (image.getFormat() != juce::Image::RGB)
        image = image.convertedToFormat (juce::Image::RGB);

    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (thumbnailQuality);
    if (!jpeg.writeImageToStream (image, out))
        return {};
    return out.getMemoryBlock();
}
} // namespace CoverArtReader
