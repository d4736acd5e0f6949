#include "ui/mixer/MixerPanel.h"

#include "ui/look/UiStyle.h"

namespace
{
constexpr int maxLayoutStyle = 1;
}

MixerPanel::MixerPanel (AudioEngine& e) : engine (e)
{
    setOpaque (true);
    setComponentID ("mixerPanel");
}

MixerPanel::~MixerPanel()
{
    setVfxMiniLivePanel (nullptr);
    setOnAirPage (nullptr);
}

void MixerPanel::setDeckCount (int count)
{
    const int c = count == 4 ? 4 : 2;
    if (c == deckCount)
        return;
    deckCount = c;
    resized();
    repaint();
}

void MixerPanel::setLayoutStyle (int style)
{
    layoutStyle = juce::jlimit (0, maxLayoutStyle, style);
    resized();
    repaint();
}

void MixerPanel::setVfxMiniLivePanel (juce::Component* panel)
{
    if (vfxMiniLive != nullptr)
        removeChildComponent (vfxMiniLive);
    vfxMiniLive = panel;
    // Its page is not built yet; the child stays hidden until it is.
    if (vfxMiniLive != nullptr)
        addChildComponent (vfxMiniLive);
}

void MixerPanel::setOnAirPage (juce::Component* page)
{
    if (onAirPage != nullptr)
        removeChildComponent (onAirPage);
    onAirPage = page;
    if (onAirPage != nullptr)
        addChildComponent (onAirPage);
    updateTabVisibility();
}

void MixerPanel::updateTabVisibility()
{
    resized();
}

void MixerPanel::paint (juce::Graphics& g)
{
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());
}

void MixerPanel::resized() {}
