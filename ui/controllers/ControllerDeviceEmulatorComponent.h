#pragma once

// The device emulator page: certifies an installed MIDI or HID profile without the device and
// exports the report. The page lives on the message thread; a check of every profile runs on a
// worker of its own, which only the emulator and copies of the profiles reach.

#include "controllers/hid/ControllerEmulator.h"
#include "core/realtime/BackgroundWorker.h"
#include "ui/controllers/ReportTextView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <map>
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
    // The report of the profile the box shows, when it was tested as it is installed now.
    std::optional<kelvo::hardware::CertificationReport> getLastReport() const;
    bool isCheckingAll() const noexcept { return checkingAll; }
    // Checks of every profile finished since the page was built.
    int getChecksFinished() const noexcept { return checksFinished; }
    const std::vector<ProfileEntry>& getEntries() const noexcept { return entries; }
    juce::FileChooser* getExportChooser() const noexcept { return exportChooser.get(); }
    // Where the save chooser opens: the folder last saved to, else the documents folder, else
    // the home folder, whichever exists and takes a file; the shown profile's report's name.
    juce::File defaultExportFile() const;
    // The chooser's completion, also called by the tests with the file a user would pick: writes
    // the shown profile's report, or says why it could not.
    void exportChosen (const juce::File& chosen);
    // Writes the report; the reason it failed, translated, or the empty text.
    static juce::String writeReport (const kelvo::hardware::CertificationReport& report,
                                     const juce::File& file);
    static juce::File withJsonExtension (const juce::File& file);

    // Takes a new copy of the installed profiles when the MIDI or HID library changed since the
    // last one; the selection stays on the same profile while it is installed. A report of a
    // profile that changed or went away is no longer offered for export.
    void refreshIfChanged();

private:
    using Key = std::pair<std::int32_t, juce::String>; // kind and profile id
    struct TestedProfile
    {
        kelvo::hardware::CertificationReport report;
        juce::String profileText; // the profile as it was when tested
    };
    struct CheckJob
    {
        Key key;
        std::optional<MidiControllerProfile> midi;
        std::optional<kelvo::hid::ControllerProfile> hid;
        juce::String label;
    };

    void refreshProfiles();
    void updateExportButton();
    struct CheckResult
    {
        std::vector<std::pair<Key, TestedProfile>> tested;
        std::vector<std::pair<Key, int>> sections; // the line each profile's report starts at
        int passed = 0, failed = 0, skipped = 0;
        juce::String text;
    };
    void checkAllFinished (CheckResult result, juce::String learning);
    std::optional<std::pair<std::int32_t, juce::String>> selectedKey() const;
    juce::String installedText (std::int32_t kind, const juce::String& id) const;
    void updateSelectionInfo();
    // The report view shows the selected profile's report: the part of a check of every profile
    // that is its own, or its last report, or nothing.
    void showSelectedReport();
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
    // The last report of each profile tested, single or in a check of all.
    std::map<Key, TestedProfile> tested;
    // What the report view holds: the reports of a check of every profile by the line each
    // starts at, or the one report of the profile named.
    std::map<Key, int> shownSections;
    std::optional<Key> shownReport;
    std::uint64_t midiRevision = 0, hidRevision = 0;
    bool checkingAll = false;
    std::pair<std::uint64_t, std::uint64_t> checkedRevisions; // of the lists a check started from
    int checksFinished = 0;
    std::atomic<bool> cancelCheck{ false };

    juce::Label title, description, profileLabel;
    juce::ComboBox profileBox;
    juce::ToggleButton dryRunToggle;
    juce::TextButton startButton, allButton, exportButton;
    juce::Label statusLabel;
    ReportTextView reportView;
    std::unique_ptr<juce::FileChooser> exportChooser;
    // Last member: stopped (the check under way ending after its current profile) before the
    // emulator and the rest go.
    kelvo::BackgroundWorker checkWorker{ "Controller check", kelvo::BackgroundWorker::AtStop::dropWaiting };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ControllerDeviceEmulatorComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerDeviceEmulatorComponent)
};
