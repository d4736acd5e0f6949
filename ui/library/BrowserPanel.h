#pragma once

// The folder browser tab: audio files of one folder on disk. For now it holds the deck
// count and paints the plain panel surface; the file tree comes later in this class.

#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class LibraryService;

class BrowserPanel : public juce::Component
{
public:
    BrowserPanel (AudioEngine& engine, LibraryService& library, juce::PropertiesFile* settings);
    ~BrowserPanel() override;

    // The decks a track can be loaded into, 2..4.
    void setDeckCount (int count);
    int getDeckCount() const noexcept { return deckCount; }

    void paint (juce::Graphics& g) override;

private:
    AudioEngine& engine;
    LibraryService& library;
    juce::PropertiesFile* settings;
    int deckCount = 4;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserPanel)
};
