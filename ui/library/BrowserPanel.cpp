#include "ui/library/BrowserPanel.h"

#include "ui/look/UiStyle.h"

namespace
{
constexpr int minDeckCount = 2;
constexpr int maxDeckCount = 4;
} // namespace

BrowserPanel::BrowserPanel (AudioEngine& e, LibraryService& l, juce::PropertiesFile* s)
    : engine (e), library (l), settings (s)
{
    setOpaque (true);
}

BrowserPanel::~BrowserPanel() = default;

void BrowserPanel::setDeckCount (int count)
{
    deckCount = juce::jlimit (minDeckCount, maxDeckCount, count);
}

void BrowserPanel::paint (juce::Graphics& g)
{
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());
}
