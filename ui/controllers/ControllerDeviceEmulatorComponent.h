#pragma once

// The device emulator page: certifies an installed MIDI or HID profile without the device and
// exports the report. Everything runs on the message thread.

#include "controllers/hid/ControllerEmulator.h"
#include "ui/controllers/ReportTextView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ControllerDeviceEmulatorComponent : public juce::Component
{
public:
    struct ProfileEntry
    {
        std::int32_t kind = 0; // 0 MIDI, 1 HID
        std::int32_t index = 0;
    };

    static constexpr std::int32_t kindMidi = 0;
    static constexpr std::int32_t kindHid = 1;

    ControllerDeviceEmulatorComponent (MidiMapper& mapper, kelvo::hid::ControllerManager* hid);
    ~ControllerDeviceEmulatorComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // For the tests: the page's controls and state.
    juce::ComboBox& getProfileBox() noexcept { return profileBox; }
    juce::Label& getProfileLabel() noexcept { return profileLabel; }
    juce::ToggleButton& getDryRunToggle() noexcept { return dryRunToggle; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::TextButton& getAllButton() noexcept { return allButton; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    ReportTextView& getReportView() noexcept { return reportView; }
    const std::optional<kelvo::hardware::CertificationReport>& getLastReport() const noexcept
    {
        return lastReport;
    }
    const std::vector<ProfileEntry>& getEntries() const noexcept { return entries; }
    juce::FileChooser* getExportChooser() const noexcept { return exportChooser.get(); }
    juce::File defaultExportFile() const;
    // The chooser's completion, also called by the tests with the file a user would pick.
    void exportChosen (const juce::File& chosen);
    static juce::File withJsonExtension (const juce::File& file);

    // Takes a new copy of the installed profiles when the MIDI or HID library changed since the
    // last one; the selection stays on the same profile while it is installed. A report of a
    // profile that changed or went away is no longer offered for export.
    void refreshIfChanged();

private:
    void refreshProfiles();
    std::optional<std::pair<std::int32_t, juce::String>> selectedKey() const;
    juce::String installedText (std::int32_t kind, const juce::String& id) const;
    void updateSelectionInfo();
    void runSelectedProfile();
    kelvo::hardware::CertificationReport runProfileTest (const ProfileEntry& entry);
    void runAllProfiles();
    void chooseExport();

    MidiMapper& mapper;
    kelvo::hid::ControllerManager* hidManager;
    kelvo::hardware::ControllerEmulator emulator;
    std::vector<MidiControllerProfile> midiProfiles;
    std::vector<kelvo::hid::ControllerProfile> hidProfiles;
    std::vector<ProfileEntry> entries;
    std::optional<kelvo::hardware::CertificationReport> lastReport;
    juce::String lastReportProfileText; // the tested profile as it was when tested
    std::uint64_t midiRevision = 0, hidRevision = 0;

    juce::Label title, description, profileLabel;
    juce::ComboBox profileBox;
    juce::ToggleButton dryRunToggle;
    juce::TextButton startButton, allButton, exportButton;
    juce::Label statusLabel;
    ReportTextView reportView;
    std::unique_ptr<juce::FileChooser> exportChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerDeviceEmulatorComponent)
};
