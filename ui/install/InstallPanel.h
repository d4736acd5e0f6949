#pragma once

// The installation page of the settings window, in its least form: the install page replaces it.

#include <juce_gui_basics/juce_gui_basics.h>

class InstallPanel : public juce::Component
{
public:
    InstallPanel() = default;

    // Reads the installation state again; the window calls it whenever the page is laid out.
    void refreshStatus() { ++refreshCount; }
    int getRefreshCount() const noexcept { return refreshCount; }

private:
    int refreshCount = 0;
};
