#include "controllers/midi/MidiMapper.h"

MidiMapper::MidiMapper (MidiActionRegistry& r, juce::PropertiesFile* props) : registry (r), properties (props)
{
}

MidiMapper::~MidiMapper()
{
    stopTimer();
}

void MidiMapper::refreshMidiInputs()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (deviceManager == nullptr)
        return;

    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        if (deviceManager->isMidiInputDeviceEnabled (device.identifier))
            continue;
        deviceManager->setMidiInputDeviceEnabled (device.identifier, true);
        juce::Logger::writeToLog ("MidiMapper: MIDI-Eingang aktiviert: " + device.name);
    }
}

void MidiMapper::refreshMidiOutputs()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // No stored mapping enables an output yet.
}

void MidiMapper::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) {}

void MidiMapper::timerCallback() {}
