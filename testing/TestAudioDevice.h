#pragma once

// A sound-card-free audio device for tests: the test decides when a device buffer is rendered
// (process()), with how many outputs, which of them are missing, and how long the buffer is.

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <memory>

namespace kelvotest
{
struct TestDeviceConfig
{
    int numOutputs = 4;
    int bufferSize = 256;
    double sampleRate = 44100.0;
    int missingOutput = -1; // this output's pointer is null in every callback
};

class TestAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr int maxBufferSize = 8192;

    explicit TestAudioDevice (TestDeviceConfig);
    ~TestAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { config.sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { config.bufferSize }; }
    int getDefaultBufferSize() override { return config.bufferSize; }
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate,
                       int bufferSize) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return config.bufferSize; }
    double getCurrentSampleRate() override { return config.sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Renders one device buffer of numSamples (the configured size when 0) on the calling thread.
    void process (int numSamples = 0);
    const float* getOutput (int channel) const { return outputs.getReadPointer (channel); }
    int getNumActiveOutputs() const { return activeOutputs.countNumberOfSetBits(); }

private:
    TestDeviceConfig config;
    bool opened = false;
    juce::BigInteger activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioBuffer<float> outputs;
    std::array<float*, 16> pointers{};
};

class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Kelvo Test";
    static constexpr const char* deviceName = "Kelvo Test Device";

    explicit TestAudioDeviceType (TestDeviceConfig c) : juce::AudioIODeviceType (typeName), config (c) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override;

    TestAudioDevice* lastDevice = nullptr;

private:
    TestDeviceConfig config;
};

// Adds the test device type to the manager and opens its device with every output active.
TestAudioDevice* openTestDevice (juce::AudioDeviceManager& manager, TestDeviceConfig config);

} // namespace kelvotest
