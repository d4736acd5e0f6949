#pragma once

// Lists library tracks with a search field and tick boxes, so that the DJ picks the tracks a
// set must hold or must never hold. Works on a copy of the chosen ids until "Übernehmen".
// Message thread.

#include "library/db/TrackRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

class TrackPickerDialog : public juce::Component, public juce::ListBoxModel
{
public:
    static constexpr int defaultWidth = 480;
    static constexpr int defaultHeight = 580;
    static constexpr int rowHeight = 24;

    TrackPickerDialog (const juce::String& description, std::vector<TrackRow> tracks,
                       const std::set<juce::int64>& chosen,
                       std::function<void (std::set<juce::int64>)> onApply, std::function<void()> onClose);
    ~TrackPickerDialog() override;

    void refilter();
    void updateCountLabel();

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

    const std::set<juce::int64>& getChosenIds() const noexcept { return chosenIds; }
    const std::vector<int>& getVisibleRows() const noexcept { return visibleRows; }
    // The track shown in a row; null outside the rows.
    const TrackRow* trackAt (int row) const;
    // Ticks or unticks the track shown in a row, as a click does.
    void toggleRow (int row);

    juce::Label descriptionLabel, countLabel;
    juce::TextEditor searchEditor;
    juce::ListBox trackList;
    juce::TextButton clearButton, applyButton, cancelButton;

private:
    std::vector<TrackRow> tracks;
    std::vector<int> visibleRows;
    std::set<juce::int64> chosenIds;
    std::function<void (std::set<juce::int64>)> onApply;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE (TrackPickerDialog)
};
