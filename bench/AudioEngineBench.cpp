// Cost of one 256-sample device callback with four playing decks, as a share of the buffer time.

#include "audio/AudioEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int bufferSize = 256;
constexpr double sampleRate = 44100.0;
constexpr int numOutputs = 4;

// Stands in for a sound card: the benchmark calls the engine itself.
struct BenchDevice : juce::AudioIODevice
{
    BenchDevice() : juce::AudioIODevice ("bench", "bench") {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2", "3", "4" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
    int getDefaultBufferSize() override { return bufferSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 15; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

std::shared_ptr<LoadedTrack> makeTone (double frequency)
{
    constexpr double seconds = 60.0;
    auto track = std::make_shared<LoadedTrack>();
    const int length = (int)(seconds * sampleRate);
    track->audio.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto v =
            (float)(0.3 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
        track->audio.setSample (0, i, v);
        track->audio.setSample (1, i, v);
    }
    track->sampleRate = sampleRate;
    track->numSamples = length;
    track->durationSeconds = seconds;
    return track;
}

void fourDeckCallback (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    AudioEngine engine (nullptr);
    engine.getDeviceManager().removeAudioCallback (&engine); // the benchmark is the device
    BenchDevice device;
    engine.audioDeviceAboutToStart (&device);

    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (makeTone (110.0 * (d + 1)));
        deck.setTempoRatio (1.0 + 0.013 * d); // fractional read positions, as with a moved pitch fader
        deck.togglePlay();
        engine.setCueEnabled (d, d % 2 == 0);
    }

    juce::AudioBuffer<float> out (numOutputs, bufferSize);
    for (auto _ : state)
    {
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), numOutputs,
                                                 bufferSize, {});
        benchmark::DoNotOptimize (out.getReadPointer (0)[bufferSize - 1]);
    }

    const double bufferSeconds = bufferSize / sampleRate;
    // Elapsed time over the buffer time of all iterations: 1.0 would be a whole buffer.
    state.counters["bufferShare"] =
        benchmark::Counter ((double)state.iterations() * bufferSeconds,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine.audioDeviceStopped();
}
} // namespace

BENCHMARK (fourDeckCallback)->Unit (benchmark::kMicrosecond);
