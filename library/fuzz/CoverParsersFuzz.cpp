// libFuzzer target for the cover readers: any bytes go through the whole reading path (container
// detection, ID3 / FLAC / MP4 readers, size probe, decoders) and through each reader on its own,
// so that mutations need not keep the magic bytes. Nothing may crash, read out of bounds or
// decode a picture above the pixel limit.

#include "library/covers/CoverArtReader.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

void checkImage (const juce::Image& image)
{
    if (image.isValid())
        check (image.getWidth() > 0 && image.getHeight() > 0 &&
               (std::uint64_t)image.getWidth() * (std::uint64_t)image.getHeight() <=
                   CoverArtReader::maxPixels);
}

// The readers log every skipped picture; at fuzzing speed that would be all the fuzzer does.
struct QuietLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

void checkPicture (const CoverArtReader::Picture& picture, size_t inputSize)
{
    if (picture.isValid())
        check (picture.data.getSize() <= inputSize);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    {
        juce::MemoryInputStream in (data, size, false);
        checkImage (CoverArtReader::readEmbeddedCover (in));
    }
    {
        juce::MemoryInputStream in (data, size, false);
        juce::int64 tagEnd = 0;
        checkPicture (CoverArtReader::readId3Cover (in, tagEnd), size);
    }
    {
        juce::MemoryInputStream in (data, size, false);
        checkPicture (CoverArtReader::readFlacCover (in), size);
    }
    {
        juce::MemoryInputStream in (data, size, false);
        checkPicture (CoverArtReader::readMp4Cover (in), size);
    }
    checkPicture (CoverArtReader::parsePictureFrame (data, size, true), size);
    checkPicture (CoverArtReader::parsePictureFrame (data, size, false), size);

    juce::int64 width = -1, height = -1;
    if (CoverArtReader::probeImageSize (data, size, width, height))
        check (width >= 0 && height >= 0);

    checkImage (CoverArtReader::decodeCoverBytes (data, size));
    return 0;
}
