#include "audio/RecordingFile.h"

#include "core/DescriptorIo.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Takes the take's lock on fd; true only when another open file holds it.
bool heldByAnother (int fd)
{
    return ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Names the total sample count in the STREAMINFO of the FLAC file on fd and leaves the audio's
// signature unknown; both fields lie in bytes the file already has.
bool nameFlacLength (int fd, std::uint64_t frames)
{
    // The byte shared with the bits per sample is read back.
    std::uint8_t byte = 0;
    if (::pread (fd, &byte, 1, totalSamplesAt) != 1)
        return false;
    const std::uint8_t patch[5] = { (std::uint8_t) ((byte & 0xf0) | ((frames >> 32) & 0x0f)),
                                    (std::uint8_t) ((frames >> 24) & 0xff),
                                    (std::uint8_t) ((frames >> 16) & 0xff),
                                    (std::uint8_t) ((frames >> 8) & 0xff), (std::uint8_t) (frames & 0xff) };
    const std::uint8_t unknown[md5Bytes] = {};
    std::int64_t at = totalSamplesAt;
    std::int64_t md5 = md5At;
    return kelvo::writeAllAt (fd, patch, sizeof (patch), at) == 0 &&
           kelvo::writeAllAt (fd, unknown, sizeof (unknown), md5) == 0;
}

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
        syncAndClose();
        return frames;
    }

    std::int64_t wholeFrames() const override { return framesOnDisk(); }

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
            // The header counts the samples of the whole frames on disk; the signature of the
            // audio is left unknown, as the encoder saw samples that are not in the file.
            nameFlacLength (fd, (std::uint64_t)framesOnDisk);
        }
        syncAndClose();
        return framesOnDisk;
    }

    std::int64_t wholeFrames() const override { return framesOnDisk; }

private:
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
        // The encoder hands the stream's header, each metadata block and each frame over in one
        // piece: whatever has landed so far is whole.
        f.wholeFramesEnd = f.end;
        f.framesOnDisk += frameSamples;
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
                                                      Problem& problem, int& error)
{
    problem = Problem::none;
    error = 0;
    // A new file or none: whatever is under the name (another run's take, the user's own file, a
    // link) stays as it is.
    const auto path = file.getFullPathName().toStdString();
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = errno;
        problem = error == EEXIST ? Problem::nameTaken : Problem::fileFailed;
        return {};
    }
    // The lock lasts until the take is closed (or its program dies), so that a take still being
    // written is never mistaken for one a killed run left behind; a file system without locks
    // records all the same.
    ::flock (fd, LOCK_EX | LOCK_NB);
    struct stat info = {};
    ::fstat (fd, &info);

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
    made->path = path;
    made->device = (std::uint64_t)info.st_dev;
    made->inode = (std::uint64_t)info.st_ino;

    if (headerWritten)
        return made;

    // On a full disk the take would fail at its first block and leave a file without a header.
    if (problem == Problem::none)
        problem = Problem::fileFailed;
    error = made->lastError;
    made->failed = true;
    made->closeFile();
    made->removeFile();
    return {};
}

bool RecordingFile::removeFile() const
{
    struct stat info = {};
    if (path.empty() || ::lstat (path.c_str(), &info) != 0 || (std::uint64_t)info.st_dev != device ||
        (std::uint64_t)info.st_ino != inode)
        return false;
    return ::unlink (path.c_str()) == 0;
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
    if (const int error = kelvo::writeAllAt (fd, data, bytes, end); error != 0)
    {
        lastError = error;
        return false;
    }
    return true;
}

bool RecordingFile::overwrite (std::int64_t position, const void* data, size_t bytes)
{
    jassert (position + (std::int64_t)bytes <= end);
    if (const int error = kelvo::writeAllAt (fd, data, bytes, position); error != 0)
    {
        lastError = error;
        return false;
    }
    return true;
}

void RecordingFile::cutTo (std::int64_t length)
{
    if (length < end && ::ftruncate (fd, length) == 0)
        end = length;
}

void RecordingFile::syncAndClose()
{
    // The take is complete on disk before anything says it was finished.
    if (fd >= 0)
        ::fsync (fd);
    closeFile();
}

void RecordingFile::closeFile()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

//==============================================================================
namespace
{
std::uint32_t readLe (const std::uint8_t* b, int bytes) noexcept
{
    std::uint32_t v = 0;
    for (int i = bytes; i-- > 0;)
        v = (v << 8) | b[i];
    return v;
}

bool hasTag (const std::uint8_t* b, const char* four) noexcept
{
    return std::memcmp (b, four, 4) == 0;
}

// The sample rate of a WAV header of the form wavHeader() writes; 0 for any other header.
double ourWavHeaderRate (const std::uint8_t* h) noexcept
{
    constexpr int fmtAt = 12 + 8 + junkBytes;
    constexpr int dataAt = fmtAt + 8 + fmtBytes;
    const bool ours =
        (hasTag (h, "RIFF") || hasTag (h, "RF64")) && hasTag (h + 8, "WAVE") &&
        (hasTag (h + 12, "JUNK") || hasTag (h + 12, "ds64")) && readLe (h + 16, 4) == junkBytes &&
        hasTag (h + fmtAt, "fmt ") && readLe (h + fmtAt + 4, 4) == fmtBytes &&
        readLe (h + fmtAt + 8, 2) == pcmFormat && readLe (h + fmtAt + 10, 2) == RecordingFile::numChannels &&
        readLe (h + fmtAt + 20, 2) == RecordingFile::wavFrameBytes &&
        readLe (h + fmtAt + 22, 2) == RecordingFile::bitsPerSample && hasTag (h + dataAt, "data");
    return ours ? (double)readLe (h + fmtAt + 12, 4) : 0.0;
}

using LeftOpen = RecordingFile::LeftOpen;

LeftOpen finishLeftOpenWav (int fd, std::int64_t size)
{
    LeftOpen result;
    std::uint8_t header[RecordingFile::wavHeaderBytes];
    if (size < RecordingFile::wavHeaderBytes)
    {
        result.outcome = LeftOpen::Outcome::notTheTake;
        return result;
    }
    if (::pread (fd, header, sizeof (header), 0) != (ssize_t)sizeof (header))
        return result;
    result.sampleRate = ourWavHeaderRate (header);
    if (result.sampleRate <= 0.0)
    {
        result.outcome = LeftOpen::Outcome::notTheTake;
        return result;
    }
    result.frames = (size - RecordingFile::wavHeaderBytes) / RecordingFile::wavFrameBytes;
    const auto length = RecordingFile::wavHeaderBytes + result.frames * RecordingFile::wavFrameBytes;
    const auto rewritten = RecordingFile::wavHeader (result.frames, result.sampleRate);
    std::int64_t at = 0;
    if ((length < size && ::ftruncate (fd, length) != 0) ||
        kelvo::writeAllAt (fd, rewritten.getData(), rewritten.getSize(), at) != 0 || ::fsync (fd) != 0)
        return result;
    result.outcome = LeftOpen::Outcome::finished;
    return result;
}

// libFLAC's decoder walks the frames, reading the take through its descriptor; the whole ones
// end where the first error or the end of the file comes.
struct FlacScan
{
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;
    bool ourStream = false;
    bool error = false;
    double sampleRate = 0.0;
    std::int64_t frames = 0;

    static FlacScan& of (void* context) { return *static_cast<FlacScan*> (context); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                               void* context)
    {
        auto& scan = of (context);
        const auto got = ::pread (scan.fd, buffer, *bytes, (off_t)scan.position);
        if (got < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = (size_t)got;
        scan.position += got;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                        : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* context)
    {
        of (context).position = (std::int64_t)offset;
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                               void* context)
    {
        *offset = (FLAC__uint64)of (context).position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes,
                                                   void* context)
    {
        *bytes = (FLAC__uint64)of (context).size;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* context)
    {
        return of (context).position >= of (context).size;
    }
    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const[], void* context)
    {
        auto& scan = of (context);
        if (!scan.error)
            scan.frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* context)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& scan = of (context);
        const auto& info = block->data.stream_info;
        scan.ourStream = info.channels == (unsigned)RecordingFile::numChannels &&
                         info.bits_per_sample == (unsigned)RecordingFile::bitsPerSample;
        scan.sampleRate = (double)info.sample_rate;
    }
    static void failed (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
    {
        of (context).error = true;
    }
};

LeftOpen finishLeftOpenFlac (int fd, std::int64_t size, const std::atomic<bool>* cancel, bool onlyEmpty)
{
    LeftOpen result;
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return result;
    FlacScan scan;
    scan.fd = fd;
    scan.size = size;
    FLAC__uint64 wholeEnd = 0;
    bool scanned = false;
    if (FLAC__stream_decoder_init_stream (decoder, FlacScan::read, FlacScan::seek, FlacScan::tell,
                                          FlacScan::length, FlacScan::atEnd, FlacScan::write,
                                          FlacScan::metadata, FlacScan::failed,
                                          &scan) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
        FLAC__stream_decoder_process_until_end_of_metadata (decoder) && !scan.error && scan.ourStream &&
        FLAC__stream_decoder_get_decode_position (decoder, &wholeEnd))
    {
        scanned = true;
        while (!scan.error)
        {
            if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            {
                scanned = false;
                break;
            }
            const auto before = scan.frames;
            const bool ok = FLAC__stream_decoder_process_single (decoder);
            if (scan.error)
                break;
            if (scan.frames > before && !FLAC__stream_decoder_get_decode_position (decoder, &wholeEnd))
            {
                scanned = false;
                break;
            }
            if (!ok || scan.frames == before ||
                FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                break;
        }
    }
    else
    {
        result.outcome = LeftOpen::Outcome::notTheTake;
    }
    FLAC__stream_decoder_delete (decoder);
    if (!scanned)
        return result;

    // The frame that raised an error does not count, nor anything after it.
    result.frames = scan.frames;
    result.sampleRate = scan.sampleRate;
    if (onlyEmpty && result.frames > 0)
    {
        result.outcome = LeftOpen::Outcome::notTheTake;
        return result;
    }
    if (((std::int64_t)wholeEnd < size && ::ftruncate (fd, (off_t)wholeEnd) != 0) ||
        !nameFlacLength (fd, (std::uint64_t)result.frames) || ::fsync (fd) != 0)
        return result;
    result.outcome = LeftOpen::Outcome::finished;
    return result;
}
} // namespace

namespace
{
// Nothing under the name: the take is known to be gone only when the drive it was made on is
// there, that is when the nearest folder of the name that exists lies on that drive. A drive that
// is not mounted leaves its mount point empty (on the drive above it), or no folder at all.
LeftOpen::Outcome whereMissing (const juce::File& file, std::uint64_t device)
{
    for (auto folder = file.getParentDirectory();; folder = folder.getParentDirectory())
    {
        struct stat info = {};
        if (::stat (folder.getFullPathName().toRawUTF8(), &info) == 0)
            return (std::uint64_t)info.st_dev == device ? LeftOpen::Outcome::missing
                                                        : LeftOpen::Outcome::absent;
        if (errno != ENOENT || folder.isRoot())
            return LeftOpen::Outcome::absent;
    }
}
} // namespace

RecordingFile::LeftOpen RecordingFile::finishLeftOpen (const juce::File& file, std::uint64_t device,
                                                       std::uint64_t inode, const std::atomic<bool>* cancel)
{
    LeftOpen result;
    const auto path = file.getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        result.outcome =
            errno == ENOENT || errno == ENOTDIR ? whereMissing (file, device) : LeftOpen::Outcome::notTheTake;
        return result;
    }
    // Listed before its file was made: only a file without audio is taken for it.
    const bool listedUnmade = inode == 0;
    struct stat info = {};
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode) || (std::uint64_t)info.st_dev != device ||
        (!listedUnmade && (std::uint64_t)info.st_ino != inode) ||
        (listedUnmade && !file.getFileExtension().equalsIgnoreCase (".flac") &&
         info.st_size != wavHeaderBytes))
    {
        ::close (fd);
        result.outcome = LeftOpen::Outcome::notTheTake;
        return result;
    }
    if (heldByAnother (fd))
    {
        ::close (fd);
        result.outcome = LeftOpen::Outcome::stillOpen;
        return result;
    }

    const auto size = (std::int64_t)info.st_size;
    result = file.getFileExtension().equalsIgnoreCase (".flac")
                 ? finishLeftOpenFlac (fd, size, cancel, listedUnmade)
                 : finishLeftOpenWav (fd, size);
    if (result.outcome == LeftOpen::Outcome::finished && result.frames == 0)
        result.outcome =
            ::unlink (path.toRawUTF8()) == 0 ? LeftOpen::Outcome::removedEmpty : LeftOpen::Outcome::failed;
    ::close (fd);
    return result;
}
