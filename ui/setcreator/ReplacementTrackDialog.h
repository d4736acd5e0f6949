#pragma once

// The picker behind the Set Creator's "Track ersetzen": a searchable list of one source's tracks
// (the library, a playlist or another saved set). It knows nothing of the set; the choice leaves
// through onChosen, and onCancel follows every choice and the cancel button, so the owner closes
// its window there. Message thread.

#include "library/db/TrackRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ReplacementTrackDialog : public juce::Component, public juce::ListBoxModel
{
public:
    static constexpr int defaultWidth = 640;
    static constexpr int defaultHeight = 610;
    static constexpr int rowHeight = 38;

    ReplacementTrackDialog (const juce::String& sourceName, std::vector<TrackRow> tracks,
                            std::function<void (const TrackRow&)> onChosen, std::function<void()> onCancel);
    ~ReplacementTrackDialog() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The replace button's action: chooses the selected row, if any.
    void choose();

    const std::vector<int>& getVisible() const noexcept { return visible; }
    const std::vector<TrackRow>& getTracks() const noexcept { return tracks; }
    int getSelected() const noexcept { return selected; }

    juce::Label titleLabel, infoLabel;
    juce::TextEditor searchBox;
    juce::ListBox list;
    juce::TextButton replaceButton, cancelButton;

private:
    void applyFilter();

    std::vector<TrackRow> tracks;
    std::vector<int> visible;
    int selected = -1;
    std::function<void (const TrackRow&)> onChosen;
    std::function<void()> onCancel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReplacementTrackDialog)
};
