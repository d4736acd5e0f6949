#pragma once

// Maps MIDI input to controller actions. So far it enables the MIDI inputs on the audio
// engine's device manager and receives their messages; learning, profiles, dispatch and feedback
// arrive with MIDI mapping.
//
// Threads: construction, the device refreshes and the timer run on the message thread;
// handleIncomingMidiMessage runs on the MIDI input thread.

#include "controllers/midi/MidiActionRegistry.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

class MidiMapper : public juce::MidiInputCallback, public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;

    MidiMapper (MidiActionRegistry& registry, juce::PropertiesFile* properties);
    ~MidiMapper() override;

    // Set by the main component before the refreshes; not owned.
    juce::AudioDeviceManager* deviceManager = nullptr;

    // Enables every available MIDI input that is not enabled yet.
    void refreshMidiInputs();
    // Opens the outputs that stored mappings enable for feedback.
    void refreshMidiOutputs();

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void timerCallback() override;

private:
    MidiActionRegistry& registry;
    juce::PropertiesFile* properties = nullptr;

    JUCE_DECLARE_NON_COPYABLE (MidiMapper)
};
