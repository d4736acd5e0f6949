#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads every compressed format (MP3, FLAC, Ogg Vorbis, M4A/AAC, ALAC, Opus, WMA) through
// FFmpeg's libraries, whose decoders are fuzzed upstream; JUCE keeps WAV and AIFF. Read only:
// it makes no writers. The reader decodes sequentially and yields 32-bit float samples at the
// file's own rate; a read elsewhere decodes up to it from the start, so it stays exact, while
// audiofile::JumpingReader::jumpTo seeks the container for callers that check what they get. A read fails
// when the decoder gives up or the stream ends well before the length its container declared, so a damaged
// file is never played with a silent gap.
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
