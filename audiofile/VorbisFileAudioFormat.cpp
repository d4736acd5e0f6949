/*
 * Decodes Ogg Vorbis streams with libvorbisfile into 32-bit float samples. createReaderFor wraps
 * the stream in a reader whose open() first walks the page headers, then opens the library on the
 * same stream through the C callbacks, fills in the format fields and decodes one block as proof.
 * After that, readSamples copies out of the current block, fetches the next one when it runs dry,
 * and seeks only when a read does not start where the last one ended. These methods share the
 * position, the block and the end and failure flags, so open() must succeed before a read.
 */
#include "audiofile/VorbisFileAudioFormat.h"
#include "core/Utf8.h"

#include <vorbis/vorbisfile.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
const char* const vorbisFileFormatName = "Ogg Vorbis (libvorbisfile)";
// The last of these 27 bytes, at index 26, counts the segment table entries that follow.
constexpr int oggPageHeaderBytes = 27;
constexpr int oggBeginOfStreamFlag = 0x02;
constexpr int oggEndOfStreamFlag = 0x04;
// More channels than this is no music file.
constexpr int maxChannels = 8;
// A stream that ends this much earlier than its pages said was cut off.
constexpr double truncationToleranceSeconds = 0.5;

// True when the stream is a chain of whole Ogg pages from its first byte to its last, the
// last one ending the stream; after an end only the start of a chained stream may follow. Only
// the page headers are read; libvorbisfile checks the CRCs.
bool hasWholePageChain (juce::InputStream& input)
{
    // An empty stream, or one of unknown length (-1), skips the loop and is refused because
    // endOfStream stays false.
    const auto total = input.getTotalLength();
    std::int64_t position = 0;
    bool endOfStream = false;
    std::array<std::uint8_t, oggPageHeaderBytes + 255> header{};
    while (position < total)
    {
        if (!input.setPosition (position) ||
            input.read (header.data(), oggPageHeaderBytes) != oggPageHeaderBytes ||
            std::memcmp (header.data(), "OggS", 4) != 0 || header[4] != 0 ||
            (endOfStream && (header[5] & oggBeginOfStreamFlag) == 0))
            return false;
        const int segments = header[26];
        if (input.read (header.data() + oggPageHeaderBytes, segments) != segments)
            return false;
        std::int64_t bodyBytes = 0;
        // Each table byte is one segment's length, so their sum is the page body. Entries 255, 255
        // and 10 give 520 bytes, and the next header lies 27 + 3 + 520 = 550 bytes further on.
        for (int i = 0; i < segments; ++i)
            bodyBytes += header[(size_t)(oggPageHeaderBytes + i)];
        endOfStream = (header[5] & oggEndOfStreamFlag) != 0;
        position += oggPageHeaderBytes + segments + bodyBytes;
    }
    // A last page whose body is cut off pushes position past total, which ends the loop but fails
    // this comparison.
    return endOfStream && position == total;
}

size_t readCallback (void* destination, size_t size, size_t count, void* source)
{
    auto* input = static_cast<juce::InputStream*> (source);
    const auto wanted = (int)juce::jmin<size_t> (size * count, (size_t)std::numeric_limits<int>::max());
    return size == 0 ? 0 : (size_t)input->read (destination, wanted) / size;
}

// Turns the C seek modes into one absolute position: SEEK_END with offset -100 in a 1000-byte
// stream gives 900. A negative result returns -1 without moving the stream.
int seekCallback (void* source, ogg_int64_t offset, int whence)
{
    auto* input = static_cast<juce::InputStream*> (source);
    if (whence == SEEK_CUR)
        offset += input->getPosition();
    else if (whence == SEEK_END)
        offset += input->getTotalLength();
    return offset >= 0 && input->setPosition (offset) ? 0 : -1;
}

long tellCallback (void* source)
{
    return (long)static_cast<juce::InputStream*> (source)->getPosition();
}

class VorbisFileReader : public juce::AudioFormatReader
{
public:
    // The base class owns source from here on and deletes it, unless releaseInput() comes first.
    explicit VorbisFileReader (juce::InputStream* source)
        : juce::AudioFormatReader (source, vorbisFileFormatName)
    {
    }

    ~VorbisFileReader() override
    {
        if (opened)
            ov_clear (&file);
    }

    bool open()
    {
        // The page walk leaves the stream far from its start, so it must go back to 0 before the
        // library reads it.
        if (!hasWholePageChain (*input) || !input->setPosition (0))
            return false;
        // There is no close callback because the stream belongs to the reader; ov_clear only frees
        // the library's own state.
        const ov_callbacks callbacks{ readCallback, seekCallback, nullptr, tellCallback };
        if (ov_open_callbacks (input, &file, nullptr, 0, callbacks) != 0)
            return false;
        opened = true;

        // Every link of a chained file must keep the first one's channels and rate.
        const auto* info = ov_info (&file, 0);
        if (info == nullptr || info->channels < 1 || info->channels > maxChannels || info->rate <= 0)
            return false;
        for (int link = 1; link < ov_streams (&file); ++link)
        {
            const auto* other = ov_info (&file, link);
            if (other == nullptr || other->channels != info->channels || other->rate != info->rate)
                return false;
        }
        // Link -1 asks for the sum over all links; a negative result is an error.
        const auto total = ov_pcm_total (&file, -1);
        if (total <= 0)
            return false;

        sampleRate = (double)info->rate;
        numChannels = (unsigned int)info->channels;
        bitsPerSample = 32;
        // The base class passes sample buffers as int pointers; this flag tells callers that they
        // hold floats.
        usesFloatingPointData = true;
        lengthInSamples = total;

        if (const auto* comments = ov_comment (&file, 0))
            for (int i = 0; i < comments->comments; ++i)
            {
                // "ARTIST=Name" is stored as "artist" with the value "Name". An entry without "="
                // becomes a key with an empty value, and a repeated key keeps its last value.
                const auto entry = kelvo::stringFromUtf8 (
                    comments->user_comments[i], (std::size_t)juce::jmax (0, comments->comment_lengths[i]));
                metadataValues.set (entry.upToFirstOccurrenceOf ("=", false, false).toLowerCase(),
                                    entry.fromFirstOccurrenceOf ("=", false, false));
            }

        // Readable only once a first block of audio came out of it.
        return decodeMore() && available > 0;
    }

    void releaseInput() noexcept { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // A failed seek skips the loop, so the whole request is filled with silence and reported
        // as failed. The flag is not cleared again, so later reads fail too.
        if (startSampleInFile != nextSample && !seekTo (startSampleInFile))
            failed = true;

        int written = 0;
        while (written < numSamples && !failed)
        {
            if (available == 0)
            {
                if (!decodeMore())
                    break;
                continue;
            }
            // With 1000 samples left in the block and 1500 wanted, the first pass copies 1000 and
            // a later one the other 500.
            const int n = juce::jmin (available, numSamples - written);
            // Destinations beyond the file's channels repeat its last one, so a mono file fills
            // both sides of a stereo buffer.
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr)
                    std::copy_n (decoded[juce::jmin (ch, (int)numChannels - 1)] + consumed, n,
                                 reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer +
                                     written);
            consumed += n;
            available -= n;
            written += n;
            nextSample += n;
        }

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr && written < numSamples)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[ch]) +
                                                        startOffsetInDestBuffer + written,
                                                    numSamples - written);

        const auto tolerance = (juce::int64) (truncationToleranceSeconds * sampleRate);
        // At 44100 Hz the tolerance is 22050 samples. If 1,000,000 were declared and one read to
        // the end runs dry at 990,000, the gap passes as silence; running dry at 970,000 fails it,
        // since 992,050 is below 1,000,000.
        const bool cutOff =
            finished && nextSample + tolerance < juce::jmin (lengthInSamples, startSampleInFile + numSamples);
        return !failed && !cutOff;
    }

private:
    // Decodes the next block; false at the end or on damage (a hole, a bad link).
    bool decodeMore()
    {
        if (finished || failed)
            return false;
        float** channels = nullptr;
        int link = 0;
        // Returns samples per channel, 0 at the end and a negative code for damage. The link
        // number can be ignored because open() required equal channels and rates.
        const long got = ov_read_float (&file, &channels, blockSamples, &link);
        if (got > 0)
        {
            decoded = channels;
            consumed = 0;
            available = (int)got;
            return true;
        }
        if (got == 0)
            finished = true;
        else
            failed = true;
        return false;
    }

    bool seekTo (juce::int64 target)
    {
        available = consumed = 0;
        finished = false;
        // Nothing is left to decode here. With nextSample at or past the length, the read yields
        // silence and does not count as cut off.
        if (target >= lengthInSamples)
        {
            nextSample = target;
            finished = true;
            return true;
        }
        if (ov_pcm_seek (&file, target) != 0)
            return false;
        nextSample = target;
        return true;
    }

    static constexpr int blockSamples = 4096;

    OggVorbis_File file{};
    bool opened = false;
    float** decoded = nullptr; // libvorbisfile's buffers, valid until the next decode
    // Read offset into the current block, and the samples per channel still unread after it.
    int consumed = 0, available = 0;
    // File position of the next sample to hand out; it must advance together with consumed.
    juce::int64 nextSample = 0;
    bool finished = false, failed = false;
};
} // namespace

VorbisFileAudioFormat::VorbisFileAudioFormat()
    : juce::AudioFormat (vorbisFileFormatName, juce::StringArray (".ogg", ".oga"))
{
}

VorbisFileAudioFormat::~VorbisFileAudioFormat() = default;

juce::AudioFormatReader* VorbisFileAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                 bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    auto reader = std::make_unique<VorbisFileReader> (sourceStream);
    if (reader->open())
        return reader.release();
    // Must happen before the unique_ptr destroys the reader, which would otherwise delete the
    // caller's stream.
    if (!deleteStreamIfOpeningFails)
        reader->releaseInput();
    return nullptr;
}
