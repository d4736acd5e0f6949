#pragma once

// Two pages of the controller studio. The simulator lists a profile's mapping rows and gives
// each a pad or a slider that sends the exact message the row expects into the mapper, under the
// profile's device name, as if the controller had sent it. The format page shows a template of
// the profile file to copy. Message thread only.

#include "controllers/midi/MidiMapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MidiSimulatorControl : public juce::Component
{
public:
    MidiSimulatorControl();

    void resized() override;

    void setMapping (MidiMapper* mapper, const juce::String& deviceName,
                     const MidiControllerProfile::Mapping& row, bool continuous);
    void sendValue (int value);

    // The messages a row sends for a value 0..127, in the order a controller sends them: one,
    // or for a 14-bit controller its coarse half and then its fine half (together v * 129, the
    // same share of the range as v of 127).
    static std::vector<juce::MidiMessage> buildMessages (const MidiControllerProfile::Mapping& row,
                                                         int value);
    // The row's controller numbers as shown: "8", or "8+40" for a 14-bit pair.
    static juce::String numberText (const MidiControllerProfile::Mapping& row);

    juce::TextButton& getPad() noexcept { return pad; }
    juce::Slider& getSlider() noexcept { return slider; }
    const juce::String& getDeviceName() const noexcept { return deviceName; }
    const MidiControllerProfile::Mapping& getRow() const noexcept { return row; }

private:
    MidiMapper* mapper = nullptr;
    juce::String deviceName;
    MidiControllerProfile::Mapping row;
    bool continuous = false;
    bool pressed = false;
    juce::TextButton pad;
    juce::Slider slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSimulatorControl)
};

class MidiControllerSimulatorComponent : public juce::Component, public juce::TableListBoxModel
{
public:
    static constexpr int actionColumn = 1;
    static constexpr int midiColumn = 2;
    static constexpr int simulatorColumn = 3;

    explicit MidiControllerSimulatorComponent (MidiMapper& mapper);
    ~MidiControllerSimulatorComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void reloadProfiles();

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected,
                                              juce::Component* existing) override;

    juce::String cellText (int row, int column) const;

    // For the tests.
    juce::ComboBox& getProfileBox() noexcept { return profileBox; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::Label& getInfoLine() noexcept { return infoLine; }
    juce::TableListBox& getTable() noexcept { return table; }
    const MidiControllerProfile* getSelectedProfile() const;

private:
    void refreshProfileList();
    void profileChosen();
    void updateInfo();
    void refreshTable();

    MidiMapper& mapper;
    std::vector<MidiControllerProfile> profiles;
    std::vector<int> visibleProfiles;
    int selectedProfile = -1;
    bool updating = false;

    juce::Label caption;
    juce::ComboBox profileBox;
    juce::TextEditor searchField;
    juce::Label infoLine;
    juce::TableListBox table;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControllerSimulatorComponent)
};

class MidiProfileFormatComponent : public juce::Component
{
public:
    MidiProfileFormatComponent();

    void paint (juce::Graphics& g) override;
    void resized() override;

    static juce::String templateText();

    juce::TextEditor& getTextView() noexcept { return textView; }

private:
    juce::Label label;
    juce::TextEditor textView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiProfileFormatComponent)
};
