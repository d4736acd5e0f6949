#include "ui/waveform/StatusBar.h"

#include "ui/look/UiStyle.h"

StatusBar::StatusBar (AudioEngine& e) : engine (e)
{
    setOpaque (true);
    setComponentID ("statusBar");
}

StatusBar::~StatusBar() = default;

void StatusBar::setMasterBpm (double bpm, bool notify)
{
    masterBpm = juce::jlimit (minMasterBpm, maxMasterBpm, bpm);
    if (notify && onMasterBpmChanged != nullptr)
        onMasterBpmChanged (masterBpm);
}

void StatusBar::paint (juce::Graphics& g)
{
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());
}
