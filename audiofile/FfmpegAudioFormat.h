#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads every compressed format (MP3, FLAC, Ogg Vorbis, M4A/AAC, ALAC, Opus, WMA) through
// FFmpeg's libraries, whose decoders are fuzzed upstream; JUCE keeps WAV and AIFF, and this
// reader takes the WAV and AIFF files JUCE cannot read (A-law, 64-bit floats, ADPCM, chunk
// layouts JUCE refuses). Read only:
// it makes no writers. The reader decodes sequentially and yields 32-bit float samples at the
// file's own rate; a read elsewhere decodes up to it from the start, so it stays exact, while
// audiofile::JumpingReader::jumpTo seeks the container for callers that check what they get. A read fails
// when the decoder gives up or the stream ends well before the length its container declared, so a damaged
// file is never played with a silent gap.
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();
    // For files of the given extensions, taken only in one of the given containers (FFmpeg's
    // short names, "wav", "aiff"): the WAV and AIFF files JUCE cannot read.
    FfmpegAudioFormat (const juce::StringArray& extensions, juce::StringArray containers);
    ~FfmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    // Why FFmpeg cannot play a stream, for a file the readers refused: found from its container,
    // its streams, its codec and its first frames.
    struct Diagnosis
    {
        enum class Kind
        {
            playable,
            notRecognised, // no container FFmpeg knows
            noAudioStream, // a container without sound
            noDecoder,     // sound in a codec without a decoder here (codec names it)
            damaged,       // the container or the first frames cannot be read (from byteOffset on)
            empty          // a sound stream without any sample
        };
        Kind kind = Kind::notRecognised;
        juce::String codec;
        std::int64_t byteOffset = 0;
    };
    static Diagnosis diagnose (juce::InputStream& stream);

private:
    juce::StringArray containerNames;

public:
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
