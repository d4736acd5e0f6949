/*
 * Stands in for a sound card whose buffers are rendered only when a test calls process().
 * openTestDevice() hands a device type to the manager; applying the setup then makes the manager
 * create, open and start the device, which gives it the callback that process() runs on the
 * calling thread. The callback pointer is shared by start(), stop() and process() without a lock,
 * so these calls must not overlap.
 */
#include "testing/TestAudioDevice.h"

#include <utility>

namespace kelvotest
{
TestAudioDevice::TestAudioDevice (TestDeviceConfig c)
    : juce::AudioIODevice (TestAudioDeviceType::deviceName, TestAudioDeviceType::typeName), config (c)
{
}

TestAudioDevice::~TestAudioDevice()
{
    close();
}

juce::StringArray TestAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < config.numOutputs; ++i)
        names.add ("Out " + juce::String (i + 1));
    return names;
}

juce::String TestAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& requested, double, int)
{
    activeOutputs = requested;
    // Drops requested channels the device does not have: with 4 outputs and bits 0 to 7 requested,
    // 8 bits from bit 4 on are cleared and 0 to 3 stay.
    activeOutputs.setRange (config.numOutputs, activeOutputs.getHighestBit() + 1, false);
    outputs.setSize (std::max (1, config.numOutputs), maxBufferSize);
    outputs.clear();
    opened = true;
    return {};
}

void TestAudioDevice::close()
{
    stop();
    opened = false;
}

void TestAudioDevice::start (juce::AudioIODeviceCallback* cb)
{
    // A second callback is ignored until stop(). The callback is stored only after it has prepared
    // itself, so process() cannot reach it earlier.
    if (cb != nullptr && callback == nullptr)
    {
        cb->audioDeviceAboutToStart (this);
        callback = cb;
    }
}

void TestAudioDevice::stop()
{
    // Cleared before the call, so isPlaying() is already false inside audioDeviceStopped() and a
    // repeated stop() does nothing.
    if (auto* cb = std::exchange (callback, nullptr))
        cb->audioDeviceStopped();
}

void TestAudioDevice::process (int numSamples)
{
    const int n = numSamples > 0 ? numSamples : config.bufferSize;
    jassert (n <= maxBufferSize);
    // Pointers are packed: with outputs 0 and 2 active, the callback gets buffers 0 and 1.
    // missingOutput and getOutput() count in that packed order too.
    const int active = getNumActiveOutputs();
    for (int i = 0; i < active; ++i)
        pointers[(size_t)i] = i == config.missingOutput ? nullptr : outputs.getWritePointer (i);
    if (callback != nullptr)
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), active, n, {});
}

juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String&, const juce::String&)
{
    lastDevice = new TestAudioDevice (config);
    return lastDevice;
}

TestAudioDevice* openTestDevice (juce::AudioDeviceManager& manager, TestDeviceConfig config)
{
    auto type = std::make_unique<TestAudioDeviceType> (config);
    // The manager takes ownership of the type below; this pointer is kept to reach lastDevice
    // afterwards.
    auto* typePtr = type.get();
    manager.addAudioDeviceType (std::move (type));
    manager.setCurrentAudioDeviceType (TestAudioDeviceType::typeName, true);

    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = TestAudioDeviceType::deviceName;
    setup.inputDeviceName = {};
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, config.numOutputs, true);
    setup.bufferSize = config.bufferSize;
    setup.sampleRate = config.sampleRate;
    const auto error = manager.setAudioDeviceSetup (setup, true);
    jassert (error.isEmpty());
    juce::ignoreUnused (error);
    return typePtr->lastDevice;
}

} // namespace kelvotest
