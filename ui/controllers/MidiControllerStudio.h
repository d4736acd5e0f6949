#pragma once

// The controller studio: a window of tabs in which installed controller profiles are tried and
// edited without a controller attached. The learn page owns the window; closing only hides it.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class MidiMapper;
class MidiControllerSimulatorComponent;
class MidiProfileEditorComponent;

namespace kelvo::hid
{
class ControllerManager;
}

class ControllerDeviceEmulatorComponent;
class HidProfileEditorComponent;

class MidiControllerStudioComponent : public juce::Component, private juce::Timer
{
public:
    static constexpr int profileCheckMs = 250;

    MidiControllerStudioComponent (MidiMapper& mapper, kelvo::hid::ControllerManager* hidManager);
    ~MidiControllerStudioComponent() override;

    // Every page takes the profiles in force when the MIDI or HID library changed since it last
    // looked, whoever changed it (the learn page's import, a page's save or delete, the HID
    // manager's reload). Runs on the timer and when the window opens.
    void followProfileChanges();
    // The studio follows the libraries while its window is open; closed, it does nothing until
    // it opens again, and then takes what changed meanwhile at once.
    void setFollowing (bool follow);
    bool isFollowing() const noexcept { return isTimerRunning(); }
    // Library changes the pages have taken since the studio was built.
    int getChangesTaken() const noexcept { return changesTaken; }

    void resized() override;

    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    MidiControllerSimulatorComponent* getSimulator() const noexcept { return simulator; }
    MidiProfileEditorComponent* getProfileEditor() const noexcept { return editor; }
    ControllerDeviceEmulatorComponent* getEmulator() const noexcept { return emulator; }
    HidProfileEditorComponent* getHidEditor() const noexcept { return hidEditor; }

private:
    void timerCallback() override { followProfileChanges(); }

    MidiMapper& mapper;
    kelvo::hid::ControllerManager* hidManager;
    juce::TabbedComponent tabs{ juce::TabbedButtonBar::TabsAtTop };
    // Owned by the tabs.
    MidiControllerSimulatorComponent* simulator = nullptr;
    MidiProfileEditorComponent* editor = nullptr;
    ControllerDeviceEmulatorComponent* emulator = nullptr;
    HidProfileEditorComponent* hidEditor = nullptr;
    std::uint64_t midiRevision = 0, hidRevision = 0;
    int changesTaken = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControllerStudioComponent)
};

class MidiSimulatorWindow : public juce::DocumentWindow
{
public:
    static constexpr int titleBarHeight = 32;
    static constexpr int minWidth = 800;
    static constexpr int minHeight = 600;
    static constexpr int maxWidth = 1500;
    static constexpr int maxHeight = 1000;
    static constexpr int initialWidth = 1040;
    static constexpr int initialHeight = 760;

    MidiSimulatorWindow (MidiMapper& mapper, kelvo::hid::ControllerManager* hidManager);

    void closeButtonPressed() override;
    // Hidden, the studio stops following the libraries.
    void visibilityChanged() override;

    MidiControllerStudioComponent& getStudio() noexcept { return *studio; }

private:
    MidiControllerStudioComponent* studio = nullptr; // owned as the window's content

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSimulatorWindow)
};
