/*
 * Paints a translucent black layer that takes mouse clicks itself and refits to its parent's
 * resized area.
 */
#include "app/DimOverlay.h"

DimOverlay::DimOverlay()
{
    setInterceptsMouseClicks (true, false);
}

void DimOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (dimAlpha));
}

void DimOverlay::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}
