#pragma once

// The minimise, maximise and close buttons of the program's own window title bar.

#include <juce_gui_basics/juce_gui_basics.h>

class KelTitleBarButton : public juce::Button
{
public:
    // The framework's title bar button values.
    static constexpr int minimiseType = 1, maximiseType = 2, closeType = 4;

    KelTitleBarButton (const juce::String& name, int type);

    const int buttonType;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
