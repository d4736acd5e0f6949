#pragma once

// One deck's panel in the main window. For now it holds what the main window's wiring needs
// (its deck, its place in the 2- or 4-deck view, the grid-edit hand-over with the waveform
// strip and its stored state) and paints the plain panel surface; the deck's controls come
// later in this class.

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;
class Deck;
class LibraryService;

class DeckPanel : public juce::Component
{
public:
    DeckPanel (AudioEngine& engine, LibraryService& library, int deckIndex, juce::AudioThumbnailCache& cache);
    ~DeckPanel() override;

    int getDeckIndex() const noexcept { return deckIndex; }
    Deck& getDeck() const noexcept { return deck; }

    // 2 or 4; a changed value lays the panel out again.
    void setDeckView (int view);
    int getDeckView() const noexcept { return deckView; }

    void setGridEditMode (bool on);
    bool isGridEditMode() const noexcept { return gridEdit; }
    std::function<void (bool)> onGridEditChanged;

    // 0 normal, 1 LCD, 2 stem view.
    void setDeckMode (int mode, bool save);
    int getDeckMode() const noexcept { return deckMode; }
    void setStemViewDrivenByAutoMix (bool driven) { stemViewAutoMix = driven; }
    bool isStemViewDrivenByAutoMix() const noexcept { return stemViewAutoMix; }

    void loadState (juce::PropertiesFile* file);

    void paint (juce::Graphics& g) override;

private:
    AudioEngine& engine;
    LibraryService& library;
    const int deckIndex;
    juce::AudioThumbnailCache& thumbnailCache;
    Deck& deck;
    int deckView = 4;
    int deckMode = 0;
    bool gridEdit = false;
    bool stemViewAutoMix = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)
};
