#pragma once

// The controller studio: a window of tabs in which installed controller profiles are tried and
// edited without a controller attached. The learn page owns the window; closing only hides it.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class MidiMapper;
class MidiControllerSimulatorComponent;
class MidiProfileEditorComponent;

namespace kelvo::hid
{
class ControllerManager;
}

class MidiControllerStudioComponent : public juce::Component
{
public:
    MidiControllerStudioComponent (MidiMapper& mapper, kelvo::hid::ControllerManager* hidManager);

    void resized() override;

    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    MidiControllerSimulatorComponent* getSimulator() const noexcept { return simulator; }
    MidiProfileEditorComponent* getProfileEditor() const noexcept { return editor; }

private:
    juce::TabbedComponent tabs{ juce::TabbedButtonBar::TabsAtTop };
    MidiControllerSimulatorComponent* simulator = nullptr; // owned by the tabs
    MidiProfileEditorComponent* editor = nullptr;          // owned by the tabs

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

    MidiControllerStudioComponent& getStudio() noexcept { return *studio; }

private:
    MidiControllerStudioComponent* studio = nullptr; // owned as the window's content

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSimulatorWindow)
};
