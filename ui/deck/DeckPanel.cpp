#include "ui/deck/DeckPanel.h"

#include "audio/AudioEngine.h"
#include "ui/look/UiStyle.h"

namespace
{
constexpr int maxDeckMode = 2;
}

DeckPanel::DeckPanel (AudioEngine& e, LibraryService& l, int index, juce::AudioThumbnailCache& cache)
    : engine (e), library (l), deckIndex (juce::jlimit (0, AudioEngine::numDecks - 1, index)),
      thumbnailCache (cache), deck (e.getDeck (deckIndex))
{
    setOpaque (true);
    setComponentID ("deckPanel" + juce::String (deckIndex + 1));
}

DeckPanel::~DeckPanel() = default;

void DeckPanel::setDeckView (int view)
{
    const int v = view == 2 ? 2 : 4;
    if (v == deckView)
        return;
    deckView = v;
    resized();
    repaint();
}

void DeckPanel::setGridEditMode (bool on)
{
    if (on == gridEdit)
        return;
    gridEdit = on;
    if (onGridEditChanged != nullptr)
        onGridEditChanged (on);
    repaint();
}

void DeckPanel::setDeckMode (int mode, bool save)
{
    deckMode = juce::jlimit (0, maxDeckMode, mode);
    juce::ignoreUnused (save);
    repaint();
}

void DeckPanel::loadState (juce::PropertiesFile* file)
{
    // The panel's stored state arrives with its controls.
    juce::ignoreUnused (file);
}

void DeckPanel::paint (juce::Graphics& g)
{
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());
}
