// libFuzzer target: arbitrary bytes through the FFmpeg format's reader, as the loader reads,
// and through its diagnosis of files it cannot play.

#include "audiofile/FfmpegAudioFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Bounds the work per input; long streams are not more interesting than short ones.
    constexpr int maxSamples = 1 << 20;
    constexpr int chunk = 4096;

    // What the import says about a file no reader plays.
    {
        juce::MemoryInputStream probe (data, size, false);
        FfmpegAudioFormat::diagnose (probe);
    }

    FfmpegAudioFormat format;
    auto* stream = new juce::MemoryInputStream (data, size, false);
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
    if (reader == nullptr)
        return 0;

    juce::AudioBuffer<float> buffer (2, chunk);
    const auto length = juce::jmin<juce::int64> (reader->lengthInSamples, maxSamples);
    const int channels = juce::jmin ((int)reader->numChannels, 2);
    for (juce::int64 start = 0; start < length; start += chunk)
        if (!reader->read (buffer.getArrayOfWritePointers(), channels, start, chunk))
            break;
    // A backwards read takes the restart path.
    reader->read (buffer.getArrayOfWritePointers(), channels, 0, chunk);
    return 0;
}
