#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Ogg Vorbis through libvorbisfile, for the files FFmpeg's Ogg demuxer refuses although they
// play elsewhere (a buggy encoder repeating its header packets, for one). Registered after the
// FFmpeg reader, so it only sees what FFmpeg gave up on. Damage stays refused: the page chain
// must be whole up to an end-of-stream page, and a hole or a short stream fails the read.
class VorbisFileAudioFormat : public juce::AudioFormat
{
public:
    VorbisFileAudioFormat();
    ~VorbisFileAudioFormat() override;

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
