#pragma once

// The controller studio's MIDI profile editor: picks a profile of the mapper's library, edits a
// copy of it (identity fields and mapping rows) and writes it back only through the mapper's save;
// also new, duplicate and delete. Message thread only.

#include "controllers/midi/MidiMapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

class MidiProfileEditorComponent : public juce::Component, public juce::TableListBoxModel
{
public:
    static constexpr int actionColumn = 1;
    static constexpr int midiColumn = 2;
    static constexpr int modeColumn = 3;

    // Runs after every successful save and delete.
    std::function<void()> onProfilesChanged;

    explicit MidiProfileEditorComponent (MidiMapper& mapper);
    ~MidiProfileEditorComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void reloadProfiles();
    // The library changed elsewhere: the list follows it; the profile on the page is loaded again
    // when the installed one it came from changed or went away, and kept with its edits otherwise.
    void libraryChanged();
    void loadProfile (int index);
    void newProfile();
    void duplicateProfile();
    void saveEditedProfile();
    void confirmDeleteProfile();
    void addMapping();
    void removeSelectedMapping();

    // The texts of the three table cells of a row, as painted.
    juce::String cellText (int row, int column) const;
    // "A, B; A" and line breaks into names; a separator inside double quotes does not split.
    static juce::StringArray splitDeviceNames (const juce::String& text);

    // For the tests: state and controls.
    const MidiControllerProfile& getEditedProfile() const noexcept { return editedProfile; }
    int getSelectedProfile() const noexcept { return selectedProfile; }
    int getSelectedMapping() const noexcept { return selectedMapping; }
    const std::vector<MidiControllerProfile>& getProfiles() const noexcept { return profiles; }
    const juce::StringArray& getActionIds() const noexcept { return actionIds; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::ComboBox& getProfileBox() noexcept { return profileBox; }
    juce::TextButton& getNewButton() noexcept { return newButton; }
    juce::TextButton& getDuplicateButton() noexcept { return duplicateButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }
    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::TextEditor& getManufacturerField() noexcept { return manufacturerField; }
    juce::TextEditor& getDevicesField() noexcept { return devicesField; }
    juce::ComboBox& getStatusBox() noexcept { return statusBox; }
    juce::TextEditor& getLicenceField() noexcept { return licenceField; }
    juce::TableListBox& getTable() noexcept { return table; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }
    juce::TextEditor& getActionFilter() noexcept { return actionFilter; }
    juce::ComboBox& getActionBox() noexcept { return actionBox; }
    juce::ComboBox& getTypeBox() noexcept { return typeBox; }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }
    juce::Slider& getNumberSlider() noexcept { return numberSlider; }
    // The fine controller of a 14-bit pair: item 1 for none, else the number + 2.
    juce::ComboBox& getFineBox() noexcept { return fineBox; }
    juce::ComboBox& getModeBox() noexcept { return modeBox; }
    juce::Label& getMessageLine() noexcept { return messageLine; }

private:
    void refreshProfileList();
    void showProfileFields();
    void gatherProfileFields();
    void showMapping (int row);
    void refreshActionList (juce::String wantedId);
    // Each control writes only its own field, so a value its box cannot show stays until the
    // user picks an item there.
    void applyAction();
    void applyType();
    void applyChannel();
    void applyNumber();
    void applyFine();
    void applyMode();
    MidiControllerProfile::Mapping* selectedRow();
    juce::String freshProfileId (const juce::String& name) const;
    void setMessage (const juce::String& text);

    MidiMapper& mapper;
    std::vector<MidiControllerProfile> profiles;
    std::vector<int> visibleProfiles;
    MidiControllerProfile editedProfile;
    int selectedProfile = -1;
    int selectedMapping = -1;
    // The fine number of each row switched from CC to another type, by row, for as long as the
    // rows stay where they are: switched back, the row has it again.
    std::map<int, int> fineOfSwitchedRows;
    bool updating = false;
    juce::StringArray actionIds;

    juce::Label caption;
    juce::TextEditor searchField;
    juce::ComboBox profileBox;
    juce::TextButton newButton, duplicateButton, saveButton, deleteButton;
    juce::Label nameLabel, manufacturerLabel, devicesLabel, statusLabel, licenceLabel;
    juce::TextEditor nameField, manufacturerField, devicesField, licenceField;
    juce::ComboBox statusBox;
    juce::TableListBox table;
    juce::TextButton addButton, removeButton;
    juce::Label actionFilterLabel, actionLabel, typeLabel, channelLabel, numberLabel, fineLabel, modeLabel;
    juce::TextEditor actionFilter;
    juce::ComboBox actionBox, typeBox, channelBox, fineBox, modeBox;
    juce::Slider numberSlider;
    juce::Label messageLine;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiProfileEditorComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiProfileEditorComponent)
};
