#include "ui/mixer/FxRackPanel.h"

#include "ui/look/UiStyle.h"

FxRackPanel::FxRackPanel (AudioEngine& e, PluginHost& h, int i)
    : engine (e), host (h), index (juce::jlimit (0, masterIndex, i))
{
    setOpaque (true);
    setComponentID ("fxRack" + juce::String (index + 1));
}

FxRackPanel::~FxRackPanel() = default;

void FxRackPanel::setActive (bool shouldBeActive)
{
    active = shouldBeActive;
    setEnabled (active);
    setInterceptsMouseClicks (active, active);
    repaint();
}

void FxRackPanel::loadState (juce::PropertiesFile* file)
{
    // The rack's plug-in slot restores itself here once it exists.
    juce::ignoreUnused (file);
}

void FxRackPanel::paint (juce::Graphics& g)
{
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());
    if (!active)
        g.fillAll (juce::Colours::black.withAlpha (0.35f));
}
