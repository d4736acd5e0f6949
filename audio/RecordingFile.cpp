#include "audio/RecordingFile.h"

#include "core/FileCopy.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr std::uint32_t maxRiffSize = 0xffffffffu;
constexpr int junkBytes = 28; // room for the ds64 chunk an RF64 header needs
constexpr int fmtBytes = 16;
constexpr std::uint16_t pcmFormat = 1;
constexpr double fullScale24 = 8388607.0;

// The STREAMINFO block follows "fLaC" and its 4-byte block header; the total sample count is
// its last 36 bits before the MD5 signature.
constexpr int streamInfoStart = 8;
constexpr int totalSamplesAt = streamInfoStart + 13; // low 4 bits of this byte, then 4 bytes
constexpr int md5At = streamInfoStart + 18;
constexpr int md5Bytes = 16;

std::int32_t toInt24 (float sample) noexcept
{
    return (std::int32_t)std::lrint (std::clamp ((double)sample, -1.0, 1.0) * fullScale24);
}

class Bytes
{
public:
    explicit Bytes (juce::MemoryBlock& b) : block (b) {}
    void tag (const char* four) { block.append (four, 4); }
    void u16 (std::uint32_t v) { le (v, 2); }
    void u32 (std::uint32_t v) { le (v, 4); }
    void u64 (std::uint64_t v) { le (v, 8); }
    void zeros (int n)
    {
        for (int i = 0; i < n; ++i)
            le (0, 1);
    }

private:
    void le (std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto byte = (char)((v >> (8 * i)) & 0xff);
            block.append (&byte, 1);
        }
    }
    juce::MemoryBlock& block;
};

class WavRecordingFile final : public RecordingFile
{
public:
    WavRecordingFile (int descriptor, double rate) : RecordingFile (descriptor), sampleRate (rate) {}

    bool writeFirstHeader()
    {
        const auto header = wavHeader (0, sampleRate);
        return append (header.getData(), header.getSize());
    }

    bool write (const float* const* channels, int numSamples) override
    {
        if (failed)
            return false;
        bytes.resize ((size_t)numSamples * wavFrameBytes);
        auto* out = bytes.data();
        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto v = (std::uint32_t)toInt24 (channels[ch][i]);
                *out++ = (std::uint8_t) (v & 0xff);
                *out++ = (std::uint8_t) ((v >> 8) & 0xff);
                *out++ = (std::uint8_t) ((v >> 16) & 0xff);
            }
        if (!append (bytes.data(), bytes.size()))
            failed = true;
        return !failed;
    }

    void refresh() override
    {
        if (!failed)
            writeHeader (framesOnDisk());
    }

    std::int64_t finish() override
    {
        const auto frames = framesOnDisk();
        // A write cut short leaves part of a frame behind.
        cutTo (wavHeaderBytes + frames * wavFrameBytes);
        writeHeader (frames);
        closeFile();
        return frames;
    }

private:
    std::int64_t framesOnDisk() const
    {
        return std::max<std::int64_t> (0, end - wavHeaderBytes) / wavFrameBytes;
    }

    void writeHeader (std::int64_t frames)
    {
        const auto header = wavHeader (frames, sampleRate);
        overwrite (0, header.getData(), header.getSize());
    }

    double sampleRate;
    std::vector<std::uint8_t> bytes;
};

class FlacRecordingFile final : public RecordingFile
{
public:
    explicit FlacRecordingFile (int descriptor) : RecordingFile (descriptor) {}

    ~FlacRecordingFile() override
    {
        if (encoder != nullptr)
            FLAC__stream_encoder_delete (encoder);
    }

    // Writes the stream's header; false when the encoder or the disk refused.
    bool begin (double rate)
    {
        encoder = FLAC__stream_encoder_new();
        if (encoder == nullptr)
            return false;
        FLAC__stream_encoder_set_channels (encoder, numChannels);
        FLAC__stream_encoder_set_bits_per_sample (encoder, bitsPerSample);
        FLAC__stream_encoder_set_sample_rate (encoder, (unsigned)rate);
        FLAC__stream_encoder_set_do_mid_side_stereo (encoder, true);
        FLAC__stream_encoder_set_loose_mid_side_stereo (encoder, true);
        return FLAC__stream_encoder_init_stream (encoder, &FlacRecordingFile::onWrite,
                                                 &FlacRecordingFile::onSeek, &FlacRecordingFile::onTell,
                                                 nullptr, this) == FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
               !failed;
    }

    bool encoderFailed() const { return encoder == nullptr; }

    bool write (const float* const* channels, int numSamples) override
    {
        if (failed)
            return false;
        const FLAC__int32* planes[numChannels];
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& plane = samples[(size_t)ch];
            plane.resize ((size_t)numSamples);
            std::transform (channels[ch], channels[ch] + numSamples, plane.begin(), toInt24);
            planes[ch] = plane.data();
        }
        if (!FLAC__stream_encoder_process (encoder, planes, (unsigned)numSamples))
            failed = true;
        return !failed;
    }

    // Each frame reaches the disk whole as it is encoded; the header leaves the length open
    // until the end, which readers take as "decode to the end".
    void refresh() override {}

    std::int64_t finish() override
    {
        if (!failed && !FLAC__stream_encoder_finish (encoder))
            failed = true;
        if (failed)
        {
            // The encoder's state goes with it; nothing more is written through it.
            FLAC__stream_encoder_delete (encoder);
            encoder = nullptr;
            cutTo (wholeFramesEnd);
            nameFramesOnDisk();
        }
        closeFile();
        return framesOnDisk;
    }

private:
    // The header counts the samples of the whole frames on disk; the signature of the audio
    // is left unknown, as the encoder saw samples that are not in the file.
    void nameFramesOnDisk()
    {
        // The byte shared with the bits per sample is read back (the file is open for both).
        std::uint8_t byte = 0;
        if (::pread (fd, &byte, 1, totalSamplesAt) != 1)
            return;
        const auto total = (std::uint64_t)framesOnDisk;
        std::uint8_t patch[5] = { (std::uint8_t) ((byte & 0xf0) | ((total >> 32) & 0x0f)),
                                  (std::uint8_t) ((total >> 24) & 0xff),
                                  (std::uint8_t) ((total >> 16) & 0xff), (std::uint8_t) ((total >> 8) & 0xff),
                                  (std::uint8_t) (total & 0xff) };
        overwrite (totalSamplesAt, patch, sizeof (patch));
        const std::uint8_t unknown[md5Bytes] = {};
        overwrite (md5At, unknown, sizeof (unknown));
    }

    static FLAC__StreamEncoderWriteStatus onWrite (const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                   size_t bytes, unsigned frameSamples, unsigned, void* self)
    {
        auto& f = *static_cast<FlacRecordingFile*> (self);
        if (f.failed)
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        // The header, rewritten at the end, goes over bytes written at the start.
        const bool written =
            f.position < f.end ? f.overwrite (f.position, buffer, bytes) : f.append (buffer, bytes);
        if (!written)
        {
            f.failed = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        f.position += (std::int64_t)bytes;
        // The encoder hands each frame over in one piece.
        if (frameSamples > 0)
        {
            f.wholeFramesEnd = f.end;
            f.framesOnDisk += frameSamples;
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    static FLAC__StreamEncoderSeekStatus onSeek (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self)
    {
        auto& f = *static_cast<FlacRecordingFile*> (self);
        if ((std::int64_t)offset > f.end)
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        f.position = (std::int64_t)offset;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamEncoderTellStatus onTell (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
    {
        *offset = (FLAC__uint64) static_cast<FlacRecordingFile*> (self)->position;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoder* encoder = nullptr;
    std::vector<FLAC__int32> samples[numChannels];
    std::int64_t position = 0;
    std::int64_t wholeFramesEnd = 0;
    std::int64_t framesOnDisk = 0;
};
} // namespace

//==============================================================================
std::unique_ptr<RecordingFile> RecordingFile::create (const juce::File& file, double sampleRate,
                                                      Problem& problem)
{
    problem = Problem::none;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        problem = Problem::fileFailed;
        return {};
    }

    std::unique_ptr<RecordingFile> made;
    bool headerWritten = false;
    if (file.getFileExtension().equalsIgnoreCase (".flac"))
    {
        auto flac = std::make_unique<FlacRecordingFile> (fd);
        headerWritten = flac->begin (sampleRate);
        if (!headerWritten && !flac->hasFailed())
            problem = Problem::writerFailed;
        made = std::move (flac);
    }
    else
    {
        auto wav = std::make_unique<WavRecordingFile> (fd, sampleRate);
        headerWritten = wav->writeFirstHeader();
        made = std::move (wav);
    }

    if (headerWritten)
        return made;

    // On a full disk the take would fail at its first block and leave a file without a header.
    if (problem == Problem::none)
        problem = Problem::fileFailed;
    made->failed = true;
    made.reset();
    file.deleteFile();
    return {};
}

RecordingFile::~RecordingFile()
{
    closeFile();
}

juce::MemoryBlock RecordingFile::wavHeader (std::int64_t frames, double sampleRate)
{
    const auto dataBytes = (std::uint64_t)frames * wavFrameBytes;
    const auto riffSize = (std::uint64_t) (wavHeaderBytes - 8) + dataBytes;
    const bool rf64 = riffSize > maxRiffSize;
    const auto rate = (std::uint32_t)std::lround (sampleRate);

    juce::MemoryBlock block;
    Bytes out (block);
    out.tag (rf64 ? "RF64" : "RIFF");
    out.u32 (rf64 ? maxRiffSize : (std::uint32_t)riffSize);
    out.tag ("WAVE");
    out.tag (rf64 ? "ds64" : "JUNK");
    out.u32 (junkBytes);
    if (rf64)
    {
        out.u64 (riffSize);
        out.u64 (dataBytes);
        out.u64 ((std::uint64_t)frames);
        out.u32 (0); // no table of other chunk sizes
    }
    else
    {
        out.zeros (junkBytes);
    }
    out.tag ("fmt ");
    out.u32 (fmtBytes);
    out.u16 (pcmFormat);
    out.u16 (numChannels);
    out.u32 (rate);
    out.u32 (rate * wavFrameBytes);
    out.u16 (wavFrameBytes);
    out.u16 (bitsPerSample);
    out.tag ("data");
    out.u32 (rf64 ? maxRiffSize : (std::uint32_t)dataBytes);
    jassert ((int)block.getSize() == wavHeaderBytes);
    return block;
}

bool RecordingFile::append (const void* data, size_t bytes)
{
    return kelvo::writeAllAt (fd, data, bytes, end) == 0;
}

bool RecordingFile::overwrite (std::int64_t position, const void* data, size_t bytes)
{
    jassert (position + (std::int64_t)bytes <= end);
    return kelvo::writeAllAt (fd, data, bytes, position) == 0;
}

void RecordingFile::cutTo (std::int64_t length)
{
    if (length < end && ::ftruncate (fd, length) == 0)
        end = length;
}

void RecordingFile::closeFile()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}
