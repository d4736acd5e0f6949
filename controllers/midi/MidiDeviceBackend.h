#pragma once

// What the MIDI mapper needs of the machine's MIDI devices: listing and enabling inputs, one
// callback for every enabled input, listing and opening outputs, and sending at once. The program
// uses the framework's MIDI back end through the audio engine's device manager; tests use a fake.
//
// Threads: every call comes from the message thread; the input callback runs on the back end's
// input thread. removeInputCallback returns only once no delivery to the callback is running.

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

class MidiDeviceBackend
{
public:
    // A framework input callback that can also be reached with a device name alone, for sources
    // that have no juce::MidiInput object (the fake in tests).
    class InputCallback : public juce::MidiInputCallback
    {
    public:
        virtual void handleMidiFromDevice (const juce::String& deviceName,
                                           const juce::MidiMessage& message) = 0;
    };

    class Output
    {
    public:
        virtual ~Output() = default;
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    };

    virtual ~MidiDeviceBackend() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputDevices() = 0;
    virtual bool isInputEnabled (const juce::String& identifier) = 0;
    virtual void enableInput (const juce::String& identifier) = 0;
    // Messages of every enabled input.
    virtual void addInputCallback (InputCallback& callback) = 0;
    virtual void removeInputCallback (InputCallback& callback) = 0;

    virtual juce::Array<juce::MidiDeviceInfo> getOutputDevices() = 0;
    // Null when the output does not open.
    virtual std::unique_ptr<Output> openOutput (const juce::MidiDeviceInfo& device) = 0;
};

// The framework's MIDI devices, inputs enabled and called back through a device manager.
class JuceMidiDeviceBackend final : public MidiDeviceBackend
{
public:
    explicit JuceMidiDeviceBackend (juce::AudioDeviceManager& manager) : deviceManager (manager) {}

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    bool isInputEnabled (const juce::String& identifier) override;
    void enableInput (const juce::String& identifier) override;
    void addInputCallback (InputCallback& callback) override;
    void removeInputCallback (InputCallback& callback) override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    std::unique_ptr<Output> openOutput (const juce::MidiDeviceInfo& device) override;

private:
    juce::AudioDeviceManager& deviceManager;
};
