#pragma once

// HID controllers: the manager owns the "Kelvo HID controller" thread, which will find and open
// the devices that have a profile and turn their reports into controller actions. So far the
// thread only waits to be asked to exit; devices and output reports arrive with HID support.
//
// The input decoder is here: a report becomes control values, state variables (layers, shift)
// and press, release, value and delta actions through the registry. It keeps nothing between
// calls; the caller hands in the control states and variables of one device (or of injected
// input) and the profile that device uses.
//
// Threads: constructed and destroyed on the message thread; run() is the HID thread. The
// decoder runs on the calling thread (the HID thread for devices, the message thread for
// injection) with state no other thread touches, and takes no lock of its own; the actions it
// executes run on the same thread.

#include "controllers/hid/ControllerProfile.h"
#include "controllers/midi/MidiActionRegistry.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <vector>

namespace kelvo::hid
{
class ControllerManager : private juce::Thread
{
public:
    static constexpr int stopTimeoutMs = 4000;
    static constexpr int idleWaitMs = 500;
    // The largest report the decoder copies to put a missing report id in front.
    static constexpr int maxReportBytes = 4096;

    // The decoding state of one input mapping; one per mapping, in the profile's order.
    struct ControlState
    {
        juce::int64 lastValue = 0;
        bool hasValue = false; // a value was decoded since the state was made
        bool pressed = false;  // a press ran and its release is still due
    };

    // State-variable name to value, written by inputs with setState, read by conditions.
    using Variables = std::map<juce::String, juce::String>;

    ControllerManager (MidiActionRegistry& registry, juce::PropertiesFile* properties);
    ~ControllerManager() override;

    bool isRunning() const noexcept { return isThreadRunning(); }

    // Repairs a report that came without its report-id byte, then decodes it.
    void decodeReport (const ControllerProfile& profile, std::vector<ControlState>& states,
                       Variables& variables, const juce::uint8* data, int numBytes) const;
    // State variables of the whole report first, then the actions whose conditions hold.
    void decodeInputs (const ControllerProfile& profile, std::vector<ControlState>& states,
                       Variables& variables, const juce::uint8* data, int numBytes) const;
    // ";"-separated terms of name or name=value, each optionally negated with "!"; "action:" and
    // an id reads the action's on/off state. Empty holds.
    bool evaluateCondition (const Variables& variables, const juce::String& when) const;

private:
    void run() override;

    MidiActionRegistry& registry;
    juce::PropertiesFile* properties = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ControllerManager)
};
} // namespace kelvo::hid
