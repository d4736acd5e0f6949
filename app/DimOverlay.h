#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Darkens the main window's content behind a modal dialog and swallows its clicks.
class DimOverlay : public juce::Component
{
public:
    static constexpr juce::uint8 dimAlpha = 0x8C;

    DimOverlay();

    void paint (juce::Graphics& g) override;
    void parentSizeChanged() override;
};
