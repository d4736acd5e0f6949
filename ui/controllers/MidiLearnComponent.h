#pragma once

// The MIDI page of the settings window: every controller action with its learned assignment,
// learn and delete, the profile import (MIDI, Mixxx and HID files or folders) and the way into the
// controller studio. Learn state lives in the mapper; the page starts, cancels and shows it.
// Message thread only; a learn finished on the MIDI thread arrives through MidiMapper::onChange.

#include "controllers/hid/ProfileLibrary.h"
#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "core/realtime/BackgroundWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class MidiMapper;
class MidiSimulatorWindow;

namespace kelvo::hid
{
class ControllerManager;
}

class MidiLearnComponent : public juce::Component, public juce::TableListBoxModel, private juce::Timer
{
public:
    static constexpr int actionColumn = 1;
    static constexpr int assignmentColumn = 2;
    static constexpr int buttonColumn = 3;
    static constexpr int timerIntervalMs = 300;
    static constexpr int statusEveryTicks = 4;

    MidiLearnComponent (MidiMapper& mapper, kelvo::hid::ControllerManager* controllers);
    ~MidiLearnComponent() override;

    // 2 gives the two-deck layout, any other value the four-deck layout.
    void setDeckCount (int decks);
    int getDeckCount() const noexcept { return deckCount; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected,
                                              juce::Component* existing) override;
    void cellClicked (int row, int column, const juce::MouseEvent& event) override;

    void toggleLearn (const juce::String& actionId);
    void chooseMixxxMappings();
    // The import chooser's result, also called by the tests with what a user would pick. The
    // files are read on a worker; the status line shows how far it got, and the report's box
    // comes when it is done.
    void handleImportResult (const juce::File& chosen);
    bool isImporting() const noexcept { return importing; }
    // The status line's text while an import runs.
    juce::String importProgressText() const;
    void openControllerStudio();
    void refreshStatus();
    // The delete menu's answer for a row (1 deletes), also called by the tests.
    void deleteMenuChosen (int row, int result);
    bool canDeleteRow (int row) const;

    // Row background colour and the assignment cell's text, as painted.
    juce::Colour rowColour (int row) const;
    juce::String assignmentText (int row) const;

    // For the tests.
    juce::TableListBox& getTable() noexcept { return table; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::ComboBox& getProfileBox() noexcept { return profileBox; }
    juce::TextButton& getImportButton() noexcept { return importButton; }
    juce::TextButton& getStudioButton() noexcept { return studioButton; }
    juce::Label& getHintLabel() noexcept { return hintLabel; }
    MidiSimulatorWindow* getStudioWindow() const noexcept { return studioWindow.get(); }
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }
    // The text of the last import's message box.
    const juce::String& getImportMessage() const noexcept { return importMessage; }
    // The learn button of a row when the table shows it.
    juce::TextButton* getLearnButton (int row) const;
    void tick() { timerCallback(); }

private:
    void timerCallback() override;
    void refreshTable();

    enum class ImportKind
    {
        midiAndHid, // a folder, with a HID manager
        hidOnly,    // a HID profile file
        midiOnly
    };
    struct ImportResult
    {
        ImportKind kind = ImportKind::midiOnly;
        std::optional<MidiControllerProfileLibrary::ImportReport> midi;
        std::optional<kelvo::hid::ProfileLibrary::ImportReport> hid;
    };
    void importFinished (const ImportResult& result);
    const juce::String* actionIdAt (int row) const;

    MidiMapper& mapper;
    kelvo::hid::ControllerManager* controllers;
    juce::TableListBox table;
    juce::Label statusLabel;
    juce::ComboBox profileBox;
    juce::Label hintLabel;
    juce::TextButton importButton;
    juce::TextButton studioButton;
    int lastProfileCount = -1;
    bool blink = false;
    int tickCount = 0;
    int deckCount = 4;
    juce::String importMessage;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<MidiSimulatorWindow> studioWindow;

    // The import under way: its progress as the worker reports it.
    bool importing = false;
    mutable std::mutex progressLock;
    int progressDone = 0, progressTotal = 0;
    juce::String progressFile;
    std::atomic<bool> progressShown{ true }; // false while a progress update waits to be shown
    // Last member: stopped (the import under way finishing) before the rest goes.
    kelvo::BackgroundWorker importWorker{ "Controller import", kelvo::BackgroundWorker::AtStop::dropWaiting };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearnComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnComponent)
};
