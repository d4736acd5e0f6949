/*
 * Decodes a whole FLAC file into floats held in memory. The two callbacks run inside decodeFlac()
 * and reach its result through the context pointer, so everything is complete when it returns.
 * Look at ok first: after a failure the samples may be missing or stop early.
 */
#pragma once

// Reads a FLAC file back with libFLAC itself. JUCE's own FLAC reader shifts negative samples
// left, which UndefinedBehaviorSanitizer stops at; the tests only need to look at the file.

#include <FLAC/stream_decoder.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace kelvotest
{
struct DecodedAudio
{
    bool ok = false;
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    double sampleRate = 0.0;
    std::vector<std::vector<float>> samples; // one vector per channel
};

inline DecodedAudio decodeFlac (const juce::File& file)
{
    DecodedAudio result;
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return result;

    auto onWrite = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                       const FLAC__int32* const buffer[], void* context) -> FLAC__StreamDecoderWriteStatus
    {
        auto& r = *static_cast<DecodedAudio*> (context);
        r.channels = frame->header.channels;
        r.bitsPerSample = frame->header.bits_per_sample;
        r.sampleRate = frame->header.sample_rate;
        r.samples.resize (r.channels);
        // Scales by the file's own bit depth: at 16 bits the factor is 1 / 32768, so -32768
        // becomes -1.0 and 32767 ends just below 1.0.
        const float scale = 1.0f / (float)(1 << (r.bitsPerSample - 1));
        for (unsigned ch = 0; ch < r.channels; ++ch)
            for (unsigned i = 0; i < frame->header.blocksize; ++i)
                r.samples[ch].push_back ((float)buffer[ch][i] * scale);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
    { static_cast<DecodedAudio*> (context)->ok = false; };

    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onWrite, nullptr,
                                        onError, &result) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        // Must be set before decoding starts, because onError clears it during the run. Set
        // afterwards, it would hide a damaged frame that the decoder reported and then skipped.
        result.ok = true;
        if (!FLAC__stream_decoder_process_until_end_of_stream (decoder))
            result.ok = false;
    }
    FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);
    return result;
}
} // namespace kelvotest
