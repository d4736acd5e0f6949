/*
 * Passes MIDI device requests on to JUCE. Inputs are enabled and called back through the device
 * manager, while outputs are opened directly and wrapped in an object that the caller owns.
 */
#include "controllers/midi/MidiDeviceBackend.h"

namespace
{
class JuceOutput final : public MidiDeviceBackend::Output
{
public:
    explicit JuceOutput (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceMidiDeviceBackend::getInputDevices()
{
    return juce::MidiInput::getAvailableDevices();
}

bool JuceMidiDeviceBackend::isInputEnabled (const juce::String& identifier)
{
    return deviceManager.isMidiInputDeviceEnabled (identifier);
}

void JuceMidiDeviceBackend::enableInput (const juce::String& identifier)
{
    deviceManager.setMidiInputDeviceEnabled (identifier, true);
}

void JuceMidiDeviceBackend::addInputCallback (InputCallback& callback)
{
    // The empty identifier subscribes the callback to every enabled input. Removal must pass the
    // same empty identifier and pointer, since the manager matches on both.
    deviceManager.addMidiInputDeviceCallback ({}, &callback);
}

void JuceMidiDeviceBackend::removeInputCallback (InputCallback& callback)
{
    // The manager takes its callback lock for the removal, so no delivery is running afterwards.
    deviceManager.removeMidiInputDeviceCallback ({}, &callback);
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDeviceBackend::getOutputDevices()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiDeviceBackend::Output>
JuceMidiDeviceBackend::openOutput (const juce::MidiDeviceInfo& device)
{
    auto output = juce::MidiOutput::openDevice (device.identifier);
    // JuceOutput uses its pointer without a check, so a failed open has to end here and never
    // reach the wrapper.
    if (output == nullptr)
        return nullptr;
    return std::make_unique<JuceOutput> (std::move (output));
}
