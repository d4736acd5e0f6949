#include "ui/waveform/FooterBar.h"

#include "ui/look/UiStyle.h"

FooterBar::FooterBar (AudioEngine& e) : engine (e)
{
    setOpaque (true);
    setComponentID ("footerBar");
}

FooterBar::~FooterBar() = default;

void FooterBar::paint (juce::Graphics& g)
{
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());
}
