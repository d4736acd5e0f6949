/*
 * Checks and loads cached stem files, choosing the FLAC or the WAV path by file extension alone.
 * On the FLAC path a Decoder ties libFLAC's callbacks to one FlacState: the stream header fills it
 * first, then each frame is compared with it and either stored or merely counted. Damage and
 * missing data show up in that state, not only in libFLAC's return values, so both entry points
 * inspect it after decoding. The WAV path uses a JUCE reader and compares the file size with the
 * declared samples.
 */
#include "stems/StemCacheReader.h"

#include "audiofile/AudioFileAccess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <limits>

namespace
{
// Enough to show that the end of the file is there, without decoding a whole track for each
// validation.
constexpr juce::int64 tailProbeSamples = 4096;

// The callbacks get a raw pointer to this, so it must outlive its Decoder. Both users declare it
// first, which destroys it last.
struct FlacState
{
    unsigned channels = 0, bits = 0, maxBlockSize = 0;
    double rate = 0.0;
    juce::int64 total = 0;
    juce::int64 decodedEnd = 0; // one past the last sample decoded so far
    bool failed = false;
    // Null while probing: frames are then checked and counted, but not stored.
    juce::AudioBuffer<float>* out = nullptr;
    int outChannels = 0;
    std::unique_ptr<juce::InputStream> stream;
};

// Called by libFLAC once per decoded frame, with one integer array per channel. Aborting makes the
// running process call fail.
FLAC__StreamDecoderWriteStatus onWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* context)
{
    auto& s = *static_cast<FlacState*> (context);
    // The decoder gives each frame the channels its own header names, whatever the stream
    // header says: a frame that disagrees with it is damage, not something to index into.
    const auto& fh = frame->header;
    if (fh.channels != s.channels || fh.bits_per_sample != s.bits || fh.blocksize == 0 ||
        fh.blocksize > s.maxBlockSize || fh.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
    {
        s.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Valid only because the number type was checked above: the header keeps frame number and
    // sample number in one union.
    const auto first = (juce::int64)fh.number.sample_number;
    const auto count = (juce::int64)fh.blocksize;
    if (s.out != nullptr)
    {
        // Applies only when storing. A probe seeks first, so its first frame starts far beyond a
        // decodedEnd of 0.
        if (first != s.decodedEnd)
        {
            s.failed = true; // a gap: frames were lost
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Clips the frame that crosses the end of a capped buffer: with 10000 samples and a frame
        // of 4096 at 8192, only 1808 are copied.
        const auto n =
            (int)std::max ((juce::int64)0, std::min (count, (juce::int64)s.out->getNumSamples() - first));
        // Maps full scale to 1.0. At 24 bits the factor is 1 / 8388608, so a sample of 4194304
        // becomes 0.5.
        const auto scale = 1.0f / (float)(1u << (s.bits - 1));
        for (int c = 0; c < s.outChannels; ++c)
        {
            auto* dest = s.out->getWritePointer (c, (int)first);
            for (int i = 0; i < n; ++i)
                dest[i] = (float)buffer[c][i] * scale;
        }
    }
    // Counts the whole frame even where it was clipped, so the callers can compare this with the
    // declared length.
    s.decodedEnd = std::max (s.decodedEnd, first + count);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
{
    auto& s = *static_cast<FlacState*> (context);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const auto& info = metadata->data.stream_info;
    s.channels = info.channels;
    s.bits = info.bits_per_sample;
    s.maxBlockSize = info.max_blocksize;
    s.rate = info.sample_rate;
    s.total = (juce::int64)info.total_samples;
}

// libFLAC reports lost sync or a bad checksum here and then carries on, so its process call can
// still succeed. Without this flag such damage would go unnoticed.
void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
{
    static_cast<FlacState*> (context)->failed = true;
}

// Callbacks over a stream that openRegularFile gave: libFLAC's own file opening would block on a
// FIFO and read a device for ever.
FLAC__StreamDecoderReadStatus onRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                      void* context)
{
    auto& stream = *static_cast<FlacState*> (context)->stream;
    // libFLAC asks with a size_t and a JUCE stream reads an int, so a huge request is served in
    // part.
    const auto wanted = (int)std::min (*bytes, (size_t)std::numeric_limits<int>::max());
    const auto got = stream.read (buffer, wanted);
    *bytes = (size_t)std::max (0, got);
    if (got > 0)
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    // A read error ends the stream like a real end. The callers notice it because decodedEnd then
    // falls short.
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// libFLAC can seek only when seek, tell, length and end-of-file callbacks are all given, and probe
// needs that for its jump to the tail.
FLAC__StreamDecoderSeekStatus onSeek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* context)
{
    auto& stream = *static_cast<FlacState*> (context)->stream;
    return stream.setPosition ((juce::int64)offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                    : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus onTell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* context)
{
    *offset = (FLAC__uint64) static_cast<FlacState*> (context)->stream->getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus onLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* context)
{
    *length = (FLAC__uint64) static_cast<FlacState*> (context)->stream->getTotalLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool onEof (const FLAC__StreamDecoder*, void* context)
{
    return static_cast<FlacState*> (context)->stream->isExhausted();
}

struct Decoder
{
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    ~Decoder()
    {
        if (d != nullptr)
        {
            FLAC__stream_decoder_finish (d);
            FLAC__stream_decoder_delete (d);
        }
    }
    // On success the header has been read and no frame has been delivered yet, so decode can still
    // attach its output buffer. A total of 0 means an unknown length in FLAC. It is refused,
    // because a cut could not be recognised without a length to compare with.
    bool open (const juce::File& file, FlacState& state)
    {
        state.stream = audiofile::openRegularFile (file);
        return d != nullptr && state.stream != nullptr &&
               FLAC__stream_decoder_init_stream (d, onRead, onSeek, onTell, onLength, onEof, onWrite,
                                                 onMetadata, onError,
                                                 &state) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
               FLAC__stream_decoder_process_until_end_of_metadata (d) && state.total > 0 &&
               state.channels > 0;
    }
};

bool isFlac (const juce::File& file)
{
    return file.hasFileExtension ("flac");
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto stream = audiofile::openRegularFile (file);
    if (stream == nullptr)
        return nullptr;
    // The reader takes over the stream, and the true argument makes JUCE delete it if no reader
    // can be made, hence the release.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    return reader;
}

// A PCM WAV file holds every sample it declares: a shorter file was cut.
bool wavIsComplete (const juce::File& file, const juce::AudioFormatReader& reader)
{
    // 1000 frames of eight 24-bit channels need 1000 * 8 * 3 = 24000 bytes. The file also holds
    // its header, so a larger size is normal.
    const auto bytes =
        reader.lengthInSamples * (juce::int64)reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    return file.getSize() >= bytes;
}
} // namespace

namespace stemcache
{
// A file that cannot be opened gives a Header with opened false. One that opens but is cut keeps
// its header values, so the caller can report a wrong rate or duration first.
Header probe (const juce::File& file)
{
    Header h;
    if (isFlac (file))
    {
        FlacState state;
        Decoder decoder;
        if (!decoder.open (file, state))
            return h;
        h.opened = true;
        h.numChannels = state.channels;
        h.sampleRate = state.rate;
        h.length = state.total;
        // A total of 100000 seeks to 95904. A stream shorter than the probe is decoded from 0.
        const auto target = std::max ((juce::int64)0, state.total - tailProbeSamples);
        h.complete = FLAC__stream_decoder_seek_absolute (decoder.d, (FLAC__uint64)target) &&
                     FLAC__stream_decoder_process_until_end_of_stream (decoder.d) && !state.failed &&
                     state.decodedEnd >= state.total;
        return h;
    }
    if (auto reader = openWav (file))
    {
        h.opened = true;
        h.numChannels = reader->numChannels;
        h.sampleRate = reader->sampleRate;
        h.length = reader->lengthInSamples;
        h.complete = wavIsComplete (file, *reader);
    }
    return h;
}

// Returns either the complete buffer or nullptr, so a partly filled one does not reach the caller.
std::unique_ptr<juce::AudioBuffer<float>> decode (const juce::File& file, int channels, juce::int64 maxLength,
                                                  juce::int64 expectedLength, juce::int64 lengthSlack)
{
    // An expectedLength of 0 or less switches the comparison off, but an empty file is refused
    // either way.
    auto lengthFits = [&] (juce::int64 n)
    { return n > 0 && (expectedLength <= 0 || std::abs (expectedLength - n) <= lengthSlack); };
    if (isFlac (file))
    {
        FlacState state;
        Decoder decoder;
        if (!decoder.open (file, state) || state.channels < (unsigned)channels)
            return nullptr;
        // maxLength must fit an int, because n is cast to one for the buffer.
        const auto n = std::min (state.total, maxLength);
        if (!lengthFits (n))
            return nullptr; // before the large allocation
        // Not cleared first: a decode that succeeds has written every sample (a gap fails it),
        // and clearing eight channels of a long track touches hundreds of megabytes.
        auto out = std::make_unique<juce::AudioBuffer<float>> (channels, (int)n);
        state.out = out.get();
        state.outChannels = channels;
        // All three tests are needed: an aborted decode, damage that libFLAC skipped, and a stream
        // that ended early. The last compares with n, as the total may exceed the cap.
        if (!FLAC__stream_decoder_process_until_end_of_stream (decoder.d) || state.failed ||
            state.decodedEnd < n)
            return nullptr;
        return out;
    }
    auto reader = openWav (file);
    if (reader == nullptr || reader->numChannels < (unsigned)channels || !wavIsComplete (file, *reader))
        return nullptr;
    const auto n = std::min (reader->lengthInSamples, maxLength);
    if (!lengthFits (n))
        return nullptr;
    auto out = std::make_unique<juce::AudioBuffer<float>> (channels, (int)n);
    if (!reader->read (out->getArrayOfWritePointers(), channels, 0, (int)n))
        return nullptr;
    return out;
}
} // namespace stemcache
