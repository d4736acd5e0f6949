#pragma once

// The controller studio's HID profile editor: a profile as XML text in the writer's form, saved,
// duplicated, deleted and exported through the HID manager; a template for a new profile.
// Message thread only.

#include "controllers/hid/ControllerManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

class HidProfileEditorComponent : public juce::Component
{
public:
    static constexpr const char* exportSuffix = ".kelvohid.xml";

    explicit HidProfileEditorComponent (kelvo::hid::ControllerManager& manager);
    ~HidProfileEditorComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    static juce::String newProfileTemplate();
    // The text form of a profile wherever the page shows or writes one.
    static juce::String profileText (const kelvo::hid::ControllerProfile& profile);
    // The export target for a chosen file: its last extension becomes ".kelvohid.xml" unless the
    // name already ends so.
    static juce::File exportTarget (const juce::File& chosen);
    // Every lone line feed as CR LF.
    static juce::String withCrLf (const juce::String& text);

    // The export chooser's completion, also called by the tests with the file a user would pick.
    void exportChosen (const juce::File& chosen, const juce::String& text);
    // The delete question's answer (1 deletes), also called by the tests.
    void deleteAnswered (int result, const juce::String& id);
    juce::File defaultExportFile() const;
    // The HID library changed elsewhere: the list follows it; the editor takes the installed
    // profile again unless its text holds edits (or a new profile), which stay.
    void libraryChanged();

    // For the tests.
    juce::ComboBox& getProfileBox() noexcept { return profileBox; }
    juce::TextButton& getNewButton() noexcept { return newButton; }
    juce::TextButton& getDuplicateButton() noexcept { return duplicateButton; }
    juce::TextButton& getReloadButton() noexcept { return reloadButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }
    juce::TextEditor& getEditor()
    {
        showPendingText();
        return editor;
    }
    // The text is in the editor itself, not only waiting for the page to be shown.
    bool isTextLaidOut() const noexcept { return !pendingText.has_value(); }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    const std::vector<kelvo::hid::ControllerProfile>& getListedProfiles() const noexcept { return listed; }
    juce::FileChooser* getExportChooser() const noexcept { return exportChooser.get(); }

private:
    void refreshProfiles (juce::String idToSelect);
    // Lists the manager's profiles and selects the one with this id (the first when none has it,
    // or nothing with whenMissing -1).
    void relist (const juce::String& idToSelect, int whenMissing);
    bool showsText (const juce::String& text) const;
    void setEditorText (const juce::String& text);
    juce::String editorText() const;
    void showPendingText();
    void loadSelectedProfile();
    std::optional<kelvo::hid::ControllerProfile> parseEditorProfile() const;
    void newProfileFromTemplate();
    void duplicateEditorProfile();
    void saveEditorProfile();
    void confirmDelete();
    void exportEditorProfile();
    void showError (const juce::String& text);
    juce::String freshDuplicateId (const juce::String& name) const;

    kelvo::hid::ControllerManager& manager;
    std::vector<kelvo::hid::ControllerProfile> listed;
    juce::ComboBox profileBox;
    juce::TextButton newButton, duplicateButton, reloadButton, saveButton, deleteButton, exportButton;
    juce::TextEditor editor;
    std::optional<juce::String> pendingText;
    juce::Label statusLabel;
    std::unique_ptr<juce::FileChooser> exportChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HidProfileEditorComponent)
};
