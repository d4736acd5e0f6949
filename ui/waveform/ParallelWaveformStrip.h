#pragma once

// The strip of one waveform row per deck under the status bar. For now it holds the rows'
// visibility and the grid-edit hand-over with the deck panels, and paints the plain panel
// surface; the rows' drawing comes later in this class.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class AudioEngine;
class LibraryService;

class ParallelWaveformStrip : public juce::Component
{
public:
    static constexpr int numRows = 4;

    ParallelWaveformStrip (AudioEngine& engine, LibraryService& library);
    ~ParallelWaveformStrip() override;

    // 2 or 4 rows shown.
    void setVisibleDeckCount (int count);
    int getVisibleDeckCount() const noexcept { return visibleRowCount; }

    // Grid edit of one row, mirrored from and to the deck panels.
    void setRowGridEdit (int row, bool on);
    bool isRowGridEdit (int row) const;
    std::function<void (int, bool)> onGridEditChanged;

    void paint (juce::Graphics& g) override;

private:
    AudioEngine& engine;
    LibraryService& library;
    int visibleRowCount = 2;
    std::array<bool, numRows> rowGridEdit{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParallelWaveformStrip)
};
