#pragma once

// HID controllers: the manager owns the "Kelvo HID controller" thread, which will find and open
// the devices that have a profile and turn their reports into controller actions. So far the
// thread only waits to be asked to exit; devices, profiles and reports arrive with HID support.
//
// Threads: constructed and destroyed on the message thread; run() is the HID thread.

#include "controllers/midi/MidiActionRegistry.h"

#include <juce_data_structures/juce_data_structures.h>

namespace kelvo::hid
{
class ControllerManager : private juce::Thread
{
public:
    static constexpr int stopTimeoutMs = 4000;
    static constexpr int idleWaitMs = 500;

    ControllerManager (MidiActionRegistry& registry, juce::PropertiesFile* properties);
    ~ControllerManager() override;

    bool isRunning() const noexcept { return isThreadRunning(); }

private:
    void run() override;

    MidiActionRegistry& registry;
    juce::PropertiesFile* properties = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ControllerManager)
};
} // namespace kelvo::hid
