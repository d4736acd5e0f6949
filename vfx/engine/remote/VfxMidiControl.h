#pragma once

// Binds MIDI notes and controllers to the control table by learning: arm a control id, and the
// next note-on or controller binds its channel, kind and number to it. The MIDI thread only
// reads and changes the bindings under the lock and posts the action or the save to the message
// thread. Bindings are stored as JSON under "vfxMidi" in the settings file.

#include "vfx/engine/remote/ControlRegistry.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <tuple>

namespace vfx
{
class VfxMidiControl : public juce::MidiInputCallback
{
public:
    static constexpr const char* settingsKey = "vfxMidi";
    static constexpr int triggerControllerThreshold = 64;
    static constexpr float maxMidiValue = 127.0f;

    struct BindingKey
    {
        int channel = 0; // 1..16 for channel messages
        bool controller = false;
        int number = 0;

        bool operator<(const BindingKey& other) const
        {
            return std::tie (channel, controller, number) <
                   std::tie (other.channel, other.controller, other.number);
        }
        bool operator== (const BindingKey& other) const
        {
            return channel == other.channel && controller == other.controller && number == other.number;
        }
    };

    // The settings file may be null; neither is owned.
    VfxMidiControl (ControlRegistry& registry, juce::PropertiesFile* settings);
    ~VfxMidiControl() override;

    void armLearn (const juce::String& controlId);
    juce::String getLearnTarget() const;

    // MIDI thread.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Message thread.
    void dispatchAction (const juce::String& controlId, bool controller, int value);
    void saveBindings();
    void closeInputs();

    std::map<BindingKey, juce::String> getBindings() const;
    // The bindings as stored in the settings file.
    juce::String bindingsJson() const;

    std::function<void (const juce::String&)> onLearned;

private:
    ControlRegistry& registry;
    juce::PropertiesFile* settings;
    juce::CriticalSection lock;
    std::map<BindingKey, juce::String> bindings;
    juce::String learnTarget;
    std::vector<std::unique_ptr<juce::MidiInput>> inputs;
    // Copied into each posted action; made here so the MIDI thread only copies it.
    juce::WeakReference<VfxMidiControl> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VfxMidiControl)
    JUCE_DECLARE_NON_COPYABLE (VfxMidiControl)
};
} // namespace vfx
