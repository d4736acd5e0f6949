/*
 * Writes test signals to 16-bit WAV files and keeps one process-wide format manager. The vector
 * overload builds a buffer and passes it to the buffer overload, which does the writing.
 */
#include "testing/TestAudioFiles.h"

#include <algorithm>

namespace kelvotest
{
juce::AudioFormatManager& basicFormats()
{
    static auto* manager = []
    {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();
    return *manager;
}

juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        new juce::FileOutputStream (file), sampleRate, (unsigned)buffer.getNumChannels(), 16, {}, 0));
    jassert (writer != nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

juce::File writeWav (const juce::File& file, const std::vector<float>& left, double sampleRate, int channels,
                     const std::vector<float>* right)
{
    juce::AudioBuffer<float> buffer (channels, (int)left.size());
    for (int c = 0; c < channels; ++c)
    {
        // Only channel 1 can take the right samples. The length comes from left, so right must
        // hold at least as many.
        const auto& src = (c == 1 && right != nullptr) ? *right : left;
        for (int i = 0; i < (int)left.size(); ++i)
            buffer.setSample (c, i, std::clamp (src[(size_t)i], -1.0f, 1.0f));
    }
    return writeWav (file, buffer, sampleRate);
}
} // namespace kelvotest
