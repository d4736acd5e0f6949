#pragma once

// The library tab: track table, sidebar and search. For now it holds the deck count and
// the figures the footer asks for, and paints the plain panel surface; table, sidebar and search
// come later in this class.

#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class LibraryService;

class LibraryPanel : public juce::Component
{
public:
    LibraryPanel (AudioEngine& engine, LibraryService& library, juce::PropertiesFile* settings);
    ~LibraryPanel() override;

    // The decks a track can be loaded into, 2..4.
    void setDeckCount (int count);
    int getDeckCount() const noexcept { return deckCount; }

    // Re-reads the sidebar and the table.
    void refresh (bool sidebar, bool table);
    int getRefreshCount() const noexcept { return refreshCount; }

    // What the footer shows: listed rows, their summed duration, the shown container's name.
    int getListedRowCount() const noexcept { return 0; }
    double getListedTotalSeconds() const noexcept { return 0.0; }
    juce::String getContainerName() const;

    void paint (juce::Graphics& g) override;

private:
    AudioEngine& engine;
    LibraryService& library;
    juce::PropertiesFile* settings;
    int deckCount = 4;
    int refreshCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)
};
