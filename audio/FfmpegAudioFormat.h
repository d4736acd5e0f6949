#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads the formats that JUCE cannot read on Linux (M4A/AAC, ALAC, Opus, WMA) through
// FFmpeg's libraries, registered beside JUCE's own formats. Read only: it makes no writers.
// The reader decodes sequentially and yields 32-bit float samples at the file's own rate.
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
