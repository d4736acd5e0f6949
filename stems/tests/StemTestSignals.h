#pragma once

// Generated signals for the stem tests: four known sources and their mix, and small helpers to
// measure energy and write WAV files.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

namespace stemtest
{
// vocals, drums, bass, melody; each a stereo buffer.
struct Sources
{
    std::array<juce::AudioBuffer<float>, 4> stems;
    juce::AudioBuffer<float> mix;
};

inline Sources makeSources (double rate, int n, juce::uint32 seed = 1)
{
    Sources s;
    for (auto& b : s.stems)
    {
        b.setSize (2, n);
        b.clear();
    }
    juce::Random random ((juce::int64)seed);
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr int numHarmonics = 20;
    constexpr double voiceF0 = 370.0;
    std::array<double, numHarmonics + 1> harmonicAmp{};
    for (int hNum = 1; hNum <= numHarmonics; ++hNum)
    {
        const auto f = hNum * voiceF0;
        auto formant = [f] (double centre, double width)
        { return std::exp (-0.5 * std::pow ((f - centre) / width, 2.0)); };
        harmonicAmp[(size_t)hNum] =
            0.08 * (formant (700, 150) + 0.6 * formant (1200, 200) + 0.3 * formant (2600, 300));
    }
    for (int i = 0; i < n; ++i)
    {
        const auto t = i / rate;
        // Bass: a steady low sine, centred.
        const auto bass = 0.3 * std::sin (twoPi * 55.0 * t) + 0.15 * std::sin (twoPi * 82.5 * t);
        // Voice: harmonics of 370 Hz under three formants, centred.
        double voice = 0.0;
        for (int hNum = 1; hNum <= numHarmonics; ++hNum)
            voice += harmonicAmp[(size_t)hNum] * std::sin (twoPi * hNum * voiceF0 * t);
        // Melody: a sustained major chord, panned hard to the left.
        const auto chord = 0.07 * (std::sin (twoPi * 523.25 * t) + std::sin (twoPi * 659.25 * t) +
                                   std::sin (twoPi * 783.99 * t));
        s.stems[0].setSample (0, i, (float)voice);
        s.stems[0].setSample (1, i, (float)voice);
        s.stems[2].setSample (0, i, (float)bass);
        s.stems[2].setSample (1, i, (float)bass);
        s.stems[3].setSample (0, i, (float)chord);
        s.stems[3].setSample (1, i, (float)(0.05 * chord));
    }
    // Drums: a short decaying noise burst every half second.
    const auto period = (int)(rate * 0.5), burst = (int)(rate * 0.04);
    for (int start = 0; start < n; start += period)
        for (int i = 0; i < burst && start + i < n; ++i)
        {
            const auto env = 0.8 * std::exp (-6.0 * i / burst);
            s.stems[1].setSample (0, start + i, (float)(env * (random.nextFloat() * 2 - 1)));
            s.stems[1].setSample (1, start + i, (float)(env * (random.nextFloat() * 2 - 1)));
        }
    s.mix.setSize (2, n);
    s.mix.clear();
    for (auto& b : s.stems)
        for (int c = 0; c < 2; ++c)
            s.mix.addFrom (c, 0, b, c, 0, n);
    return s;
}

// Sum over both channels of a[c] * b[c] in [from, to); a stem is channels 2s, 2s+1 of a.
inline double dot (const juce::AudioBuffer<float>& a, int aFirst, const juce::AudioBuffer<float>& b,
                   int bFirst, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        const auto* x = a.getReadPointer (aFirst + c);
        const auto* y = b.getReadPointer (bFirst + c);
        for (int i = from; i < to; ++i)
            sum += (double)x[i] * y[i];
    }
    return sum;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                      int bits = 24)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int)audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A real FLAC file of the audio at 24 bits (frames of 1152 samples or more), then its stream header
// patched: the channel count to `claimedChannels`, and both block sizes to `claimedBlockSize`
// when that is above 0. The frames keep what they hold.
inline bool writeFlacWithFalseHeader (const juce::File& file, const juce::AudioBuffer<float>& audio,
                                      double rate, int claimedChannels, int claimedBlockSize = 0)
{
    file.deleteFile();
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (!stream->openedOk())
            return false;
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (stream.get(), rate, (unsigned int)audio.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        if (!writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return false;
    }
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data) || data.getSize() < 42 || std::memcmp (data.getData(), "fLaC", 4) != 0)
        return false;
    // "fLaC", a 4-byte block header, then STREAMINFO: 16-bit minimum and maximum block sizes at
    // bytes 8 and 10; at byte 20 the sample rate's last 4 bits, channels - 1 (3 bits), a bit.
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    if (claimedBlockSize > 0)
        for (const int at : { 8, 10 })
        {
            bytes[at] = (juce::uint8) (claimedBlockSize >> 8);
            bytes[at + 1] = (juce::uint8) (claimedBlockSize & 0xff);
        }
    bytes[20] = (juce::uint8) ((bytes[20] & 0xf1) | ((claimedChannels - 1) << 1));
    return file.replaceWithData (data.getData(), data.getSize());
}
} // namespace stemtest
