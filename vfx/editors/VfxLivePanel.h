#pragma once

// The performance panel of the scenes page: a grid of cue buttons, one per stored scene, and an
// editable show (playlist) with durations, units, mode and transport. It edits only its own
// playlist; cues, every edit and the transport go to the owner through callbacks, and the owner
// writes the running item and the play state back. Message thread only.

#include "vfx/engine/show/VfxPlaylist.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace vfx
{
class VfxLivePanel : public juce::Component, public juce::ListBoxModel
{
public:
    static constexpr double newItemDuration = 8.0;
    static constexpr int newItemUnit = 2; // bars
    static constexpr int newItemTransition = 1;
    static constexpr double maxDuration = 256.0;
    static constexpr double durationStep = 0.5;

    VfxLivePanel();
    ~VfxLivePanel() override;

    std::function<void (const juce::String&)> onCue;
    std::function<void (const VfxPlaylist&)> onPlaylistChanged;
    std::function<void()> onPlay, onStop, onNext;

    void setScenes (const std::vector<std::pair<juce::String, juce::String>>& list);
    void setCurrentIndex (int index);
    void setPlaying (bool isPlaying);
    bool isPlaying() const noexcept { return playing; }
    int getCurrentIndex() const noexcept { return currentIndex; }

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height,
                           bool rowIsSelected) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The text of a playlist row as painted.
    juce::String rowText (int row) const;

private:
    friend struct LivePanelTestAccess;

    void rebuildCueGrid();
    void publishPlaylist();
    void moveSelected (int delta);
    void removeSelected();
    void addSelectedScene();
    int selectedValidRow() const;

    std::vector<std::pair<juce::String, juce::String>> scenes;
    VfxPlaylist playlist;
    int currentIndex = -1;
    bool playing = false;

    juce::Label cueHeader, playlistHeader;
    juce::OwnedArray<juce::TextButton> cueButtons;
    juce::Viewport cueViewport;
    juce::Component cueGrid;
    juce::ComboBox sceneBox, modeBox;
    juce::TextButton addButton;
    juce::ListBox playlistBox;
    juce::TextButton upButton, downButton, removeButton;
    juce::Label durationLabel, unitLabel;
    juce::Slider durationSlider;
    juce::ComboBox unitBox;
    juce::TextButton playButton, stopButton, nextButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxLivePanel)
};
} // namespace vfx
