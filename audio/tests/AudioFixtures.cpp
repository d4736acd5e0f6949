/*
 * Produces test audio and measures it: a sine is synthesised and written through JUCE, ffmpeg
 * turns one file into another, and an FFT finds the strongest tone in a run of samples. Both file
 * producers delete their target first and report failure by returning false, so a caller has to
 * check the result before it uses the file. The functions share no state.
 */
#include "audio/tests/AudioFixtures.h"
#include "testing/ChildProgram.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace kelvotest
{
bool writeTone (const juce::File& file, double seconds, double frequency, double sampleRate, int channels,
                float amplitude)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        return false;

    // createOutputStream opens an existing file at its end, so without this a second run would
    // append to the old data.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    const int bits = format->getPossibleBitDepths().contains (24) ? 24 : 16;
    const int quality = file.hasFileExtension ("ogg") ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int)channels, bits, {}, quality));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream and deletes it. Releasing only here means the stream is still
    // freed when no writer comes back.
    stream.release();

    const int length = (int)std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int i = 0; i < length; ++i)
    {
        const float v =
            amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        // Channel 0 has the full level and the others half: amplitude 0.5 peaks at 0.5 left and
        // 0.25 right.
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, ch == 0 ? v : 0.5f * v);
    }
    return writer->writeFromAudioSampleBuffer (buffer, 0, length);
}

bool ffmpegEncode (const juce::File& input, const juce::File& output, const juce::StringArray& extraArguments)
{
    // A file left from an earlier run must not satisfy the existence check at the end.
    output.deleteFile();
    juce::StringArray args{ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", input.getFullPathName() };
    args.addArray (extraArguments);
    args.add (output.getFullPathName());
    kelvotest::ChildProgram process;
    constexpr int timeoutMs = 60000;
    if (!process.start (args, kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr))
        return false;
    const auto messages = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (timeoutMs) || process.getExitCode() != 0)
    {
        DBG (messages);
        return false;
    }
    return output.existsAsFile();
}

double dominantFrequency (const float* samples, int numSamples, double sampleRate)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    // The transform works in place and needs twice the FFT size; with fewer than 16384 samples the
    // rest stays zero.
    std::vector<float> data (2 * size, 0.0f);
    const int n = std::min (numSamples, size);
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1));
        data[(size_t)i] = (float)(samples[i] * w);
    }
    fft.performFrequencyOnlyForwardTransform (data.data());

    int peak = 1;
    // The search stays within bins 1 to 8190, so both neighbours read below are valid magnitudes.
    for (int k = 2; k < size / 2 - 1; ++k)
        if (data[(size_t)k] > data[(size_t)peak])
            peak = k;
    // Parabolic interpolation on log magnitudes.
    const double a = std::log (data[(size_t)peak - 1] + 1e-12), b = std::log (data[(size_t)peak] + 1e-12),
                 c = std::log (data[(size_t)peak + 1] + 1e-12);
    // 440 Hz at a rate of 44100 lies at 440 × 16384 / 44100 = 163.47: bin 163 wins and the offset
    // adds about 0.47.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + offset) * sampleRate / size;
}
} // namespace kelvotest
