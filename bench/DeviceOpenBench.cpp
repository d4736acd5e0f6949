// What opening the audio device costs the message thread: the engine's audioDeviceAboutToStart
// with four decks, as the device manager calls it. The decks' stretchers are built on the
// engine's own thread after it returns ("BuildWaitedFor" adds the wait for them, which the
// message thread no longer does); "StretchersOnThisThread" builds one deck's stretcher the way
// every deck's was built inside the call before. Reports the mean and the longest call
// ("max_ms"). Target: under 16 ms.

#include "audio/AudioEngine.h"
#include "audio/TimeStretcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;

// A device that only answers what the engine asks when it starts.
class BenchDevice : public juce::AudioIODevice
{
public:
    BenchDevice() : juce::AudioIODevice ("bench", "bench") {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void DeviceOpen (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    BenchDevice device;
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        engine.audioDeviceAboutToStart (&device);
        longest = std::max (longest, msSince (start));
        state.PauseTiming();
        while (!engine.areStretchersReady())
            std::this_thread::yield();
        engine.audioDeviceStopped();
        state.ResumeTiming();
    }
    state.counters["max_ms"] = longest;
}

void BuildWaitedFor (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    BenchDevice device;
    for (auto _ : state)
    {
        engine.audioDeviceAboutToStart (&device);
        while (!engine.areStretchersReady())
            std::this_thread::yield();
        state.PauseTiming();
        engine.audioDeviceStopped();
        state.ResumeTiming();
    }
}

void StretchersOnThisThread (benchmark::State& state)
{
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int deck = 0; deck < AudioEngine::numDecks; ++deck)
        {
            TimeStretcher stretcher;
            stretcher.prepare (rate, block);
            benchmark::DoNotOptimize (stretcher.isPrepared());
        }
        longest = std::max (longest, msSince (start));
    }
    state.counters["max_ms"] = longest;
}
} // namespace

BENCHMARK (DeviceOpen)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BuildWaitedFor)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (StretchersOnThisThread)->Unit (benchmark::kMillisecond)->Iterations (10);
