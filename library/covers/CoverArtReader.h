#pragma once

// Embedded cover pictures, read by the program itself from ID3v2 tags, FLAC metadata blocks and
// MP4 item lists, and the library's small JPEG thumbnails made from them. Every function is
// free of state and runs on the calling thread (the library thread). The input is outside data:
// every length field is checked against the bytes that remain, in 64-bit arithmetic, before it
// is used, and no picture is decoded whose pixel size is unknown or too large.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace CoverArtReader
{
constexpr juce::int64 maxTagBytes = 67'108'864; // ID3 tags and MP4 pictures
constexpr std::uint64_t maxPixels = 40'000'000; // never decoded above this
constexpr int minPictureBytes = 8;              // anything shorter is no picture
constexpr int frontCoverType = 3;               // ID3 and FLAC picture type
constexpr int maxAtomsPerLevel = 4096;
constexpr int thumbnailMaxSide = 256;
constexpr float thumbnailQuality = 0.85f;

// The picture bytes a container holds, before decoding.
struct Picture
{
    juce::MemoryBlock data;
    int type = -1;

    bool isValid() const noexcept { return data.getSize() >= (size_t)minPictureBytes; }
};

// Regular files only: a FIFO or device gives no picture and never blocks.
juce::Image readEmbeddedCover (const juce::File& file);
// The same for any stream positioned anywhere; used by readEmbeddedCover and the fuzz target.
juce::Image readEmbeddedCover (juce::InputStream& stream);

juce::MemoryBlock makeThumbnailJpeg (const juce::Image& image);
juce::Image decodeCoverBytes (const void* data, size_t size);
bool probeImageSize (const void* data, size_t size, juce::int64& width, juce::int64& height);

// Readers of one container each, from the stream's current position (the ID3 reader from the
// tag's first byte, the FLAC reader from just after "fLaC", the MP4 reader from the file start).
Picture readId3Cover (juce::InputStream& stream, juce::int64& tagEnd);
Picture parsePictureFrame (const std::uint8_t* data, size_t size, bool isV2PicFrame);
Picture readFlacCover (juce::InputStream& stream);
Picture readMp4Cover (juce::InputStream& stream);
} // namespace CoverArtReader
