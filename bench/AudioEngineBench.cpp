// Cost of one 256-sample device callback, as a share of the buffer time: four playing decks
// alone, and with every mixer stage busy (strips, five effect units, 64 pad voices, recorder).
// And what opening the device costs the message thread: the engine's audioDeviceAboutToStart
// as the device manager calls it ("deviceOpen"; target under 16 ms): the first open of the
// process ("first_ms"), and later opens that alternate between two buffer sizes, so that each
// needs other stretchers ("later_max_ms", "later_mean_ms"). The decks' stretchers are built on the
// engine's own thread after the call returns; "first_ready_ms" and "later_ready_max_ms" are the
// waits from an open until all four are there (key lock and key shift wait for them, the sound
// does not).
// "stretchersOnThisThread" builds four the way the call used to build them itself.

#include "audio/AudioEngine.h"
#include "audio/TimeStretcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int bufferSize = 256;
constexpr double sampleRate = 44100.0;
constexpr int numOutputs = 4;

// Stands in for a sound card: the benchmark calls the engine itself.
struct BenchDevice : juce::AudioIODevice
{
    explicit BenchDevice (int blockSize = bufferSize)
        : juce::AudioIODevice ("bench", "bench"), size (blockSize)
    {
    }
    const int size;
    juce::StringArray getOutputChannelNames() override { return { "1", "2", "3", "4" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { size }; }
    int getDefaultBufferSize() override { return size; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return size; }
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

void fullMixerCallback (benchmark::State& state)
{
    constexpr int padVoicesPerDeck = 16;
    constexpr double padSeconds = 30.0;

    const juce::ScopedJuceInitialiser_GUI juce;
    AudioEngine engine (nullptr);
    engine.getDeviceManager().removeAudioCallback (&engine);
    BenchDevice device;
    engine.audioDeviceAboutToStart (&device);

    // One shared pad sample keeps memory small; each voice reads it on its own.
    auto padSample = std::make_shared<juce::AudioBuffer<float>> (2, (int)(padSeconds * sampleRate));
    for (int i = 0; i < padSample->getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            padSample->setSample (ch, i, 0.05f * (float)std::sin (0.01 * i * (ch + 1)));

    const FxUnit::Type fxTypes[] = { FxUnit::reverb, FxUnit::echo, FxUnit::flanger, FxUnit::reverb,
                                     FxUnit::echo };

    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (makeTone (110.0 * (d + 1)));
        deck.setTempoRatio (1.0 + 0.013 * d);
        deck.togglePlay();
        engine.setCueEnabled (d, true);

        auto& pads = engine.getPadPlayer (d);
        for (int p = 0; p < padVoicesPerDeck; ++p)
        {
            pads.setSample (0, p, padSample, sampleRate);
            pads.pressPad (p);
        }
    }

    for (int u = 0; u < 5; ++u)
    {
        auto& fx = engine.getFxUnit (u);
        fx.type.store (fxTypes[u]);
        fx.mix.store (0.5f);
        fx.on.store (1);
    }

    const auto recording = juce::File::createTempFile (".wav");
    const auto error = engine.getRecorder().start (recording, sampleRate);
    if (error.isNotEmpty())
        state.SkipWithError (error.toRawUTF8());

    juce::AudioBuffer<float> out (numOutputs, bufferSize);
    for (auto _ : state)
    {
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), numOutputs,
                                                 bufferSize, {});
        benchmark::DoNotOptimize (out.getReadPointer (0)[bufferSize - 1]);
    }

    int sounding = 0;
    for (int d = 0; d < AudioEngine::numDecks; ++d)
        for (int p = 0; p < padVoicesPerDeck; ++p)
            sounding += engine.getPadPlayer (d).isPadActive (p) ? 1 : 0;
    state.counters["padVoices"] = sounding;

    const double bufferSeconds = bufferSize / sampleRate;
    state.counters["bufferShare"] =
        benchmark::Counter ((double)state.iterations() * bufferSeconds,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine.getRecorder().stop();
    engine.audioDeviceStopped();
    recording.deleteFile();
}

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void deviceOpen (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    engine.getDeviceManager().closeAudioDevice(); // the benchmark is the device
    BenchDevice devices[] = { BenchDevice (bufferSize), BenchDevice (2 * bufferSize) };
    double first = 0.0, longestLater = 0.0, sumLater = 0.0, firstReady = 0.0, longestReady = 0.0;
    int opens = 0;
    for (auto _ : state)
    {
        // Later opens alternate between two buffer sizes, so that each needs other stretchers.
        auto& device = devices[opens % 2];
        const auto start = std::chrono::steady_clock::now();
        engine.audioDeviceAboutToStart (&device);
        const double ms = msSince (start);
        state.PauseTiming();
        if (!engine.waitForStretchers (60000))
            state.SkipWithError ("the stretchers were not built");
        const double readyMs = msSince (start);
        if (opens == 0)
        {
            first = ms;
            firstReady = readyMs;
            // The other size's latency measurement, once per process, is not a later open's.
            TimeStretcher warm;
            warm.prepare (sampleRate, devices[1].size);
        }
        else
        {
            longestLater = std::max (longestLater, ms);
            sumLater += ms;
            longestReady = std::max (longestReady, readyMs);
        }
        ++opens;
        engine.audioDeviceStopped();
        state.ResumeTiming();
    }
    state.counters["first_ms"] = first;
    state.counters["later_max_ms"] = longestLater;
    state.counters["later_mean_ms"] = opens > 1 ? sumLater / (opens - 1) : 0.0;
    state.counters["first_ready_ms"] = firstReady;
    state.counters["later_ready_max_ms"] = longestReady;
}

void stretchersOnThisThread (benchmark::State& state)
{
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int deck = 0; deck < AudioEngine::numDecks; ++deck)
        {
            TimeStretcher stretcher;
            stretcher.prepare (sampleRate, bufferSize);
            benchmark::DoNotOptimize (stretcher.isPrepared());
        }
        longest = std::max (longest, msSince (start));
    }
    state.counters["max_ms"] = longest;
}
} // namespace

BENCHMARK (fourDeckCallback)->Unit (benchmark::kMicrosecond);
// 4000 callbacks are 23 s of audio: every pad voice still sounds at the end.
BENCHMARK (fullMixerCallback)->Unit (benchmark::kMicrosecond)->Iterations (4000);
BENCHMARK (deviceOpen)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (stretchersOnThisThread)->Unit (benchmark::kMillisecond)->Iterations (10);
