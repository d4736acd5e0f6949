#include "ui/library/LibraryPanel.h"

#include "settings/Localisation.h"
#include "ui/look/UiStyle.h"

namespace
{
constexpr int minDeckCount = 2;
constexpr int maxDeckCount = 4;
} // namespace

LibraryPanel::LibraryPanel (AudioEngine& e, LibraryService& l, juce::PropertiesFile* s)
    : engine (e), library (l), settings (s)
{
    setOpaque (true);
}

LibraryPanel::~LibraryPanel() = default;

void LibraryPanel::setDeckCount (int count)
{
    deckCount = juce::jlimit (minDeckCount, maxDeckCount, count);
}

void LibraryPanel::paint (juce::Graphics& g)
{
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());
}

void LibraryPanel::refresh (bool sidebar, bool table)
{
    juce::ignoreUnused (sidebar, table);
    ++refreshCount;
    repaint();
}

juce::String LibraryPanel::getContainerName() const
{
    return tr ("Alle Tracks");
}
