#include "audiofile/FfmpegAudioFormat.h"
#include "audiofile/JumpingReader.h"
#include "core/Utf8.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <vector>

namespace
{
const char* const ffmpegFormatName = "FFmpeg";
// AVIO's read buffer; FFmpeg may replace it with one of its own size.
constexpr int ioBufferSize = 64 * 1024;
// Decoding stops with an error after this many packets in a row that the decoder refuses.
constexpr int maxConsecutiveBadPackets = 64;
// A jump lands this far before its target, so that the frames that place it come before it.
constexpr juce::int64 jumpMarginSamples = 16384;
constexpr int maxFramesToPlace = 64;
// A stream that ends this much earlier than its container said was cut off.
constexpr double truncationToleranceSeconds = 0.5;
// Opening checks that the announced end is there: a packet reaching into the last two seconds,
// among the first packets after a seek there.
constexpr double endProbeSeconds = 2.0;
// The largest block FFmpeg may take at once. A damaged header can name a chunk of gigabytes in a
// file of a few bytes, and the demuxers allocate what it names; no audio file needs such a block.
constexpr size_t maxFfmpegAllocationBytes = 256u * 1024u * 1024u;
constexpr int endProbePackets = 256;
constexpr juce::int64 shortFileProbeParts = 4;

int readPacket (void* opaque, std::uint8_t* buffer, int size)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const int got = stream->read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

std::int64_t seekStream (void* opaque, std::int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto total = stream->getTotalLength();
    switch (whence & ~AVSEEK_FORCE)
    {
    case AVSEEK_SIZE:
        return total >= 0 ? total : AVERROR (ENOSYS);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += stream->getPosition();
        break;
    case SEEK_END:
        if (total < 0)
            return AVERROR (ENOSYS);
        offset += total;
        break;
    default:
        return AVERROR (EINVAL);
    }
    if (offset < 0 || !stream->setPosition (offset))
        return AVERROR (EIO);
    return stream->getPosition();
}

class FfmpegReader : public juce::AudioFormatReader, public audiofile::JumpingReader
{
public:
    explicit FfmpegReader (juce::InputStream* source) : juce::AudioFormatReader (source, ffmpegFormatName) {}

    ~FfmpegReader() override { close(); }

    // containers: when not empty, the only container formats (FFmpeg's short names) taken.
    bool open (const juce::StringArray& containers)
    {
        auto* ioBuffer = static_cast<std::uint8_t*> (av_malloc (ioBufferSize));
        if (ioBuffer == nullptr)
            return false;
        io = avio_alloc_context (ioBuffer, ioBufferSize, 0, input, readPacket, nullptr, seekStream);
        if (io == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }

        container = avformat_alloc_context();
        if (container == nullptr)
            return false;
        container->pb = io;
        container->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input (&container, nullptr, nullptr, nullptr) < 0)
            return false; // frees the context on failure
        if (!containers.isEmpty() && !containers.contains (juce::String (
                                         container->iformat != nullptr ? container->iformat->name : "")))
            return false;
        if (avformat_find_stream_info (container, nullptr) < 0)
            return false;

        const AVCodec* codec = nullptr;
        streamIndex = av_find_best_stream (container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex < 0 || codec == nullptr)
            return false;
        auto* stream = container->streams[streamIndex];

        decoder = avcodec_alloc_context3 (codec);
        if (decoder == nullptr || avcodec_parameters_to_context (decoder, stream->codecpar) < 0 ||
            avcodec_open2 (decoder, codec, nullptr) < 0)
            return false;

        const int channels = decoder->ch_layout.nb_channels;
        if (channels <= 0 || decoder->sample_rate <= 0)
            return false;

        if (!configureResampler (channels, decoder->sample_rate, decoder->ch_layout, decoder->sample_fmt,
                                 decoder->sample_rate))
            return false;

        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || frame == nullptr)
            return false;

        sampleRate = decoder->sample_rate;
        numChannels = (unsigned int)channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        pending.assign ((size_t)channels, {});
        outputs.assign ((size_t)channels, nullptr);

        if (container->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        {
            // A guess from the bit rate (MP3 without a length header): a VBR file can be off by
            // minutes, so count what is really there.
            if (!countLength (*stream))
                return false;
        }
        else
        {
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                lengthInSamples =
                    av_rescale_q (stream->duration, stream->time_base, { 1, decoder->sample_rate });
            else if (container->duration != AV_NOPTS_VALUE && container->duration > 0)
                lengthInSamples = av_rescale (container->duration, decoder->sample_rate, AV_TIME_BASE);
            // A file cut after it was written keeps the length its header announces: what it
            // still holds is counted, so it plays (and is analysed) as the shorter file it is.
            if (lengthInSamples > 0 && !reachesAnnouncedEnd (*stream) && !countLength (*stream))
                return false;
        }

        // Tags (title, artist, ...) as the container and the stream give them; whoever made the
        // file wrote them, so their bytes may be anything.
        for (const auto* dictionary : { container->metadata, stream->metadata })
            for (const AVDictionaryEntry* tag = nullptr;
                 (tag = av_dict_get (dictionary, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr;)
                metadataValues.set (kelvo::stringFromUtf8 (tag->key), kelvo::stringFromUtf8 (tag->value));

        // No length anywhere in the headers: what the stream holds is counted.
        if (lengthInSamples <= 0 && !countLength (*stream))
            return false;
        // A file counts as readable only once a first frame of audio came out of it (a frame
        // the decoder gives empty, such as the encoder's delay at the start, does not count).
        while (pendingSamples() == 0)
            if (!decodeMore())
                return false;
        return lengthInSamples > 0;
    }

    // Leaves the source stream to the caller (used when opening failed).
    void releaseInput() noexcept { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile != nextSample && !restartAt (startSampleInFile))
            failed = true;

        int written = 0;
        while (written < numSamples && !failed)
        {
            const int available = pendingSamples();
            if (available == 0)
            {
                if (!decodeMore())
                    break;
                continue;
            }
            const int n = juce::jmin (available, numSamples - written);
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destChannels[ch] == nullptr)
                    continue;
                auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + written;
                const auto& src = pending[(size_t)juce::jmin (ch, (int)numChannels - 1)];
                std::copy_n (src.data() + pendingRead, n, dest);
            }
            pendingRead += (size_t)n;
            written += n;
            nextSample += n;
        }

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr && written < numSamples)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[ch]) +
                                                        startOffsetInDestBuffer + written,
                                                    numSamples - written);

        const auto tolerance = (juce::int64) (truncationToleranceSeconds * sampleRate);
        const bool cutOff =
            finished && nextSample + tolerance < juce::jmin (lengthInSamples, startSampleInFile + numSamples);
        return !failed && !cutOff;
    }

    // Seeks the container a little before target and decodes forward from there. The frames'
    // stamps say where the samples belong; the first frames after a seek can carry a stamp that is
    // off (an Ogg page's first packets), so only a frame whose stamp follows on from the frame
    // before it places the samples.
    bool jumpTo (juce::int64 target) override
    {
        if (failed || target < 0 || target > lengthInSamples)
            return false;
        // Learns it from the start when nothing was read yet; the samples read meanwhile are skipped.
        while (!baseKnown && decodedFromStart)
        {
            nextSample += pendingSamples();
            pendingRead = pendingEnd;
            if (!decodeMore())
                break;
        }
        if (!baseKnown)
            return false;

        const auto timeBase = container->streams[streamIndex]->time_base;
        const AVRational sampleBase{ 1, (int)sampleRate };
        const auto landing = juce::jmax ((juce::int64)0, target - jumpMarginSamples);
        const auto stamp = av_rescale_q (landing + baseSample, sampleBase, timeBase);
        decodedFromStart = false;
        if (av_seek_frame (container, streamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0)
        {
            failed = true;
            return false;
        }
        avcodec_flush_buffers (decoder);
        pendingRead = pendingEnd = 0;
        finished = draining = false;

        std::int64_t expected = AV_NOPTS_VALUE; // where the frame before said the next one starts
        for (int frames = 0;; ++frames)
        {
            pendingRead = pendingEnd;
            lastStamp = AV_NOPTS_VALUE;
            if (frames > maxFramesToPlace || !decodeMore() || lastStamp == AV_NOPTS_VALUE)
            {
                failed = true;
                return false;
            }
            const auto start = av_rescale_q (lastStamp, timeBase, sampleBase) - baseSample;
            if (start == expected)
            {
                nextSample = start;
                break;
            }
            expected = start + pendingSamples();
        }
        while (nextSample < target)
        {
            if (pendingSamples() == 0 && !decodeMore())
                break;
            const auto skip = (int)juce::jmin ((juce::int64)pendingSamples(), target - nextSample);
            pendingRead += (size_t)skip;
            nextSample += skip;
        }
        if (nextSample != target)
        {
            failed = true; // landed past the target, or the stream ended before it
            return false;
        }
        return true;
    }

private:
    int pendingSamples() const noexcept { return (int)(pendingEnd - pendingRead); }

    // Whether a packet of the stream's last stretch is there: one seek and a few packets read,
    // then back to the start.
    bool reachesAnnouncedEnd (const AVStream& stream)
    {
        const auto start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
        // A short file is probed in its last quarter, so that one cut in half is counted as a long
        // one is (the stretch would otherwise reach back to its start).
        const auto lastStretch = juce::jmin ((juce::int64) (endProbeSeconds * decoder->sample_rate),
                                             lengthInSamples / shortFileProbeParts);
        const auto end = start + av_rescale_q (juce::jmax ((juce::int64)0, lengthInSamples - lastStretch),
                                               { 1, decoder->sample_rate }, stream.time_base);
        bool reached = false;
        if (av_seek_frame (container, streamIndex, end, AVSEEK_FLAG_BACKWARD) >= 0)
            for (int read = 0; read < endProbePackets && av_read_frame (container, packet) >= 0; ++read)
            {
                const bool mine = packet->stream_index == streamIndex;
                if (mine && packet->pts != AV_NOPTS_VALUE)
                    reached = packet->pts + packet->duration >= end;
                av_packet_unref (packet);
                if (reached)
                    break;
            }
        if (av_seek_frame (container, streamIndex, start, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers (decoder);
        return reached;
    }

    // Reads every packet once to add up the stream's real length, then goes back to the start.
    bool countLength (const AVStream& stream)
    {
        std::int64_t total = 0;
        while (av_read_frame (container, packet) >= 0)
        {
            if (packet->stream_index == streamIndex && packet->duration > 0)
                total += packet->duration;
            av_packet_unref (packet);
        }
        lengthInSamples = av_rescale_q (total, stream.time_base, { 1, decoder->sample_rate });
        const auto start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
        if (av_seek_frame (container, streamIndex, start, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers (decoder);
        return true;
    }

    // Decodes until at least one frame was added to the pending samples; false at the end.
    bool decodeMore()
    {
        if (finished || failed)
            return false;

        // Only called once the pending samples are used up, so nothing needs to move.
        jassert (pendingRead == pendingEnd);
        pendingRead = pendingEnd = 0;

        int badPackets = 0;
        for (;;)
        {
            const int received = avcodec_receive_frame (decoder, frame);
            if (received == 0)
            {
                const bool ok = appendFrame();
                av_frame_unref (frame);
                if (!ok)
                {
                    failed = true;
                    return false;
                }
                return true;
            }
            if (received == AVERROR_EOF)
            {
                finished = true;
                return false;
            }
            if (received != AVERROR (EAGAIN))
            {
                // A damaged frame: drop it and go on with the next packet.
                if (++badPackets > maxConsecutiveBadPackets)
                {
                    failed = true;
                    return false;
                }
            }

            if (draining)
                continue;

            const int readResult = av_read_frame (container, packet);
            if (readResult < 0)
            {
                draining = true;
                avcodec_send_packet (decoder, nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex)
            {
                if (avcodec_send_packet (decoder, packet) < 0 && ++badPackets > maxConsecutiveBadPackets)
                {
                    av_packet_unref (packet);
                    failed = true;
                    return false;
                }
            }
            av_packet_unref (packet);
        }
    }

    // Converts to planar float with the channel count and rate fixed at opening.
    bool configureResampler (int outChannels, int outRate, AVChannelLayout& inLayout, int inFormat,
                             int inRate)
    {
        swr_free (&resampler);
        av_channel_layout_uninit (&outputLayout);
        av_channel_layout_default (&outputLayout, outChannels);
        const bool ready =
            swr_alloc_set_opts2 (&resampler, &outputLayout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout,
                                 (AVSampleFormat)inFormat, inRate, 0, nullptr) >= 0 &&
            swr_init (resampler) >= 0;
        if (!ready)
            return false;
        resamplerFormat = inFormat;
        resamplerRate = inRate;
        av_channel_layout_uninit (&resamplerLayout);
        return av_channel_layout_copy (&resamplerLayout, &inLayout) >= 0;
    }

    // Room for count more samples per channel after the pending ones; grows rarely, since
    // frames keep their size.
    void reserveSamples (int count)
    {
        const size_t needed = pendingEnd + (size_t)count;
        if (pending[0].size() < needed)
            for (auto& channel : pending)
                channel.resize (needed);
    }

    // Notes where the frame belongs, then adds its samples.
    bool appendFrame()
    {
        lastStamp = frame->best_effort_timestamp;
        // The first frame's stamp does not count the samples the decoder drops at the start
        // (an MP3's encoder delay), so the second frame's says where sample 0 lies.
        if (decodedFromStart && !baseKnown && framesFromStart == 1 && lastStamp != AV_NOPTS_VALUE)
        {
            baseSample =
                av_rescale_q (lastStamp, container->streams[streamIndex]->time_base, { 1, (int)sampleRate }) -
                samplesFromStart;
            baseKnown = true;
        }
        const auto before = pendingEnd;
        if (!appendFrameSamples())
            return false;
        ++framesFromStart;
        samplesFromStart += (std::int64_t) (pendingEnd - before);
        return true;
    }

    bool appendFrameSamples()
    {
        const int count = frame->nb_samples;
        if (count <= 0)
            return true;
        if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0 || frame->extended_data == nullptr)
            return false;

        // Most decoders (MP3, Vorbis, AAC, Opus) give planar float already: copy it as it is.
        if (frame->format == AV_SAMPLE_FMT_FLTP && frame->sample_rate == (int)sampleRate &&
            av_channel_layout_compare (&frame->ch_layout, &outputLayout) == 0)
        {
            reserveSamples (count);
            for (size_t ch = 0; ch < pending.size(); ++ch)
                std::copy_n (reinterpret_cast<const float*> (frame->extended_data[ch]), count,
                             pending[ch].data() + pendingEnd);
            pendingEnd += (size_t)count;
            return true;
        }

        // Damaged or odd streams can change format, layout or rate between frames.
        if (frame->format != resamplerFormat || frame->sample_rate != resamplerRate ||
            av_channel_layout_compare (&frame->ch_layout, &resamplerLayout) != 0)
            if (!configureResampler ((int)numChannels, (int)sampleRate, frame->ch_layout, frame->format,
                                     frame->sample_rate))
                return false;
        const int capacity = swr_get_out_samples (resampler, count);
        if (capacity <= 0)
            return false;

        reserveSamples (capacity);
        for (size_t ch = 0; ch < pending.size(); ++ch)
            outputs[ch] = reinterpret_cast<std::uint8_t*> (pending[ch].data() + pendingEnd);
        const int converted = swr_convert (resampler, outputs.data(), capacity,
                                           const_cast<const std::uint8_t**> (frame->extended_data), count);
        if (converted < 0)
            return false;
        pendingEnd += (size_t)converted;
        return true;
    }

    // Random access: back to the start and decode forward. The loader reads sequentially, so
    // this only serves other readers and stays simple and exact.
    bool restartAt (juce::int64 target)
    {
        if (target < nextSample)
        {
            decodedFromStart = false;
            if (av_seek_frame (container, streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0)
                return false;
            avcodec_flush_buffers (decoder);
            pendingRead = pendingEnd = 0;
            nextSample = 0;
            finished = draining = false;
        }
        while (nextSample < target)
        {
            // Past the decoded end but within the declared length: the caller gets silence,
            // and the read reports a cut file when the gap is longer than the tolerance.
            if (pendingSamples() == 0 && !decodeMore())
                return !failed;
            const auto skip = (int)juce::jmin ((juce::int64)pendingSamples(), target - nextSample);
            pendingRead += (size_t)skip;
            nextSample += skip;
        }
        return true;
    }

    void close()
    {
        av_channel_layout_uninit (&resamplerLayout);
        av_channel_layout_uninit (&outputLayout);
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&resampler);
        avcodec_free_context (&decoder);
        if (container != nullptr)
            avformat_close_input (&container);
        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }

    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVChannelLayout resamplerLayout{}, outputLayout{};
    int resamplerFormat = -1, resamplerRate = 0;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;

    std::vector<std::vector<float>>
        pending;                        // decoded samples per channel; [pendingRead, pendingEnd) not yet read
    std::vector<std::uint8_t*> outputs; // the resampler's destinations, one per channel
    size_t pendingRead = 0, pendingEnd = 0;
    juce::int64 nextSample = 0;
    // For jumps: where sample 0 lies on the stream's clock, in samples, learnt from the frames
    // decoded from the start; and the last frame's stamp in the stream's time base.
    std::int64_t baseSample = 0, lastStamp = AV_NOPTS_VALUE;
    std::int64_t framesFromStart = 0, samplesFromStart = 0;
    bool baseKnown = false, decodedFromStart = true;
    bool draining = false, finished = false, failed = false;
};
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat (ffmpegFormatName, juce::StringArray (".mp3", ".flac", ".ogg", ".oga", ".m4a", ".mp4",
                                                              ".aac", ".alac", ".opus", ".wma"))
{
    av_log_set_level (AV_LOG_QUIET);
    av_max_alloc (maxFfmpegAllocationBytes);
}

FfmpegAudioFormat::FfmpegAudioFormat (const juce::StringArray& extensions, juce::StringArray containers)
    : juce::AudioFormat (juce::String (ffmpegFormatName) + " " + containers.joinIntoString ("/"), extensions),
      containerNames (std::move (containers))
{
    av_log_set_level (AV_LOG_QUIET);
    av_max_alloc (maxFfmpegAllocationBytes);
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

FfmpegAudioFormat::Diagnosis FfmpegAudioFormat::diagnose (juce::InputStream& source)
{
    using Kind = Diagnosis::Kind;
    Diagnosis result;
    auto* ioBuffer = static_cast<std::uint8_t*> (av_malloc (ioBufferSize));
    if (ioBuffer == nullptr)
        return result;
    AVIOContext* io =
        avio_alloc_context (ioBuffer, ioBufferSize, 0, &source, readPacket, nullptr, seekStream);
    if (io == nullptr)
    {
        av_free (ioBuffer);
        return result;
    }
    AVFormatContext* container = avformat_alloc_context();
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto run = [&]
    {
        if (container == nullptr || packet == nullptr || frame == nullptr)
            return;
        container->pb = io;
        container->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input (&container, nullptr, nullptr, nullptr) < 0)
            return; // frees the context
        if (avformat_find_stream_info (container, nullptr) < 0)
        {
            result = { Kind::damaged, {}, std::max<std::int64_t> (0, avio_tell (io)) };
            return;
        }
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream (container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (index == AVERROR_STREAM_NOT_FOUND)
        {
            result.kind = Kind::noAudioStream;
            return;
        }
        if (index < 0 || codec == nullptr)
        {
            result.kind = Kind::noDecoder;
            for (unsigned int i = 0; i < container->nb_streams; ++i)
                if (const auto* parameters = container->streams[i]->codecpar;
                    parameters->codec_type == AVMEDIA_TYPE_AUDIO)
                {
                    // A codec FFmpeg does not know at all is named by its tag in the container.
                    result.codec = parameters->codec_id != AV_CODEC_ID_NONE
                                       ? juce::String (avcodec_get_name (parameters->codec_id))
                                       : "0x" + juce::String::toHexString ((int)parameters->codec_tag)
                                                    .toUpperCase()
                                                    .paddedLeft ('0', 4);
                    break;
                }
            return;
        }
        decoder = avcodec_alloc_context3 (codec);
        if (decoder == nullptr ||
            avcodec_parameters_to_context (decoder, container->streams[index]->codecpar) < 0 ||
            avcodec_open2 (decoder, codec, nullptr) < 0)
        {
            result = { Kind::noDecoder, avcodec_get_name (container->streams[index]->codecpar->codec_id), 0 };
            return;
        }
        std::int64_t lastGood = 0;
        int badPackets = 0;
        while (av_read_frame (container, packet) >= 0)
        {
            if (packet->stream_index != index)
            {
                av_packet_unref (packet);
                continue;
            }
            const auto at = packet->pos;
            const bool sent = avcodec_send_packet (decoder, packet) >= 0;
            av_packet_unref (packet);
            while (sent && avcodec_receive_frame (decoder, frame) == 0)
            {
                const bool samples = frame->nb_samples > 0;
                av_frame_unref (frame);
                if (samples)
                {
                    result.kind = Kind::playable;
                    return;
                }
            }
            if (!sent && ++badPackets >= maxConsecutiveBadPackets)
            {
                result = { Kind::damaged, {}, std::max<std::int64_t> (0, at) };
                return;
            }
            if (sent)
                lastGood = std::max<std::int64_t> (lastGood, at);
        }
        result = badPackets > 0 ? Diagnosis{ Kind::damaged, {}, lastGood } : Diagnosis{ Kind::empty, {}, 0 };
    };
    run();
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&decoder);
    avformat_close_input (&container); // also for a context that was never opened
    if (io != nullptr)
        av_freep (&io->buffer);
    avio_context_free (&io);
    return result;
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    auto reader = std::make_unique<FfmpegReader> (sourceStream);
    if (reader->open (containerNames))
        return reader.release();
    if (!deleteStreamIfOpeningFails)
        reader->releaseInput();
    return nullptr;
}
