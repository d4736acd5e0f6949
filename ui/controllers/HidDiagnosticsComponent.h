#pragma once

// The controller studio's HID diagnostics page: the HID manager's status, its matched devices and
// the most recent reports, refreshed every 250 ms; rescan, report injection, capture and replay.
// Message thread only; the manager's lists are read as copies.

#include "controllers/hid/ControllerManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class HidDiagnosticsComponent : public juce::Component, private juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 250;

    explicit HidDiagnosticsComponent (kelvo::hid::ControllerManager& manager);
    ~HidDiagnosticsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The log text for a device list and a record list: one line per device, an empty line, one
    // line per record in local time.
    static juce::String
    buildLogText (const std::vector<kelvo::hid::ControllerManager::DeviceInfo>& devices,
                  const std::vector<kelvo::hid::ControllerManager::ReportRecord>& records);
    static juce::String profileSignatureOf (const std::vector<kelvo::hid::ControllerProfile>& profiles);

    // The choosers' completions, also called by the tests with the file a user would pick.
    void captureChosen (const juce::File& file);
    void replayChosen (const juce::File& file);
    // One timer tick.
    void tick() { timerCallback(); }

    // For the tests.
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::ComboBox& getProfileBox() noexcept { return profileBox; }
    juce::TextEditor& getHexInput() noexcept { return hexInput; }
    juce::TextEditor& getLogView() noexcept { return logView; }
    juce::TextButton& getSimulateButton() noexcept { return simulateButton; }
    juce::TextButton& getRescanButton() noexcept { return rescanButton; }
    juce::TextButton& getCaptureButton() noexcept { return captureButton; }
    juce::TextButton& getReplayButton() noexcept { return replayButton; }
    juce::FileChooser* getCaptureChooser() const noexcept { return captureChooser.get(); }
    juce::FileChooser* getReplayChooser() const noexcept { return replayChooser.get(); }
    const juce::String& getProfileSignature() const noexcept { return profileSignature; }

private:
    void timerCallback() override;
    void refreshProfiles();
    void refreshDisplay();
    // Shows an action's result until the next action; an empty text gives the line back to the
    // manager's status.
    void showActionResult (const juce::String& text);
    void injectReport();
    void toggleCapture();
    void chooseReplay();

    kelvo::hid::ControllerManager& manager;
    juce::Label statusLabel;
    juce::ComboBox profileBox;
    juce::String profileSignature;
    juce::TextEditor hexInput;
    juce::TextEditor logView;
    juce::String shownLog;
    juce::String actionResult;
    juce::TextButton simulateButton, rescanButton, captureButton, replayButton;
    std::unique_ptr<juce::FileChooser> captureChooser;
    std::unique_ptr<juce::FileChooser> replayChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HidDiagnosticsComponent)
};
