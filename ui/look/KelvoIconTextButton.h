#pragma once

// A text button with an icon before its text, or the icon alone when the text does not fit.

#include <juce_gui_basics/juce_gui_basics.h>

class KelvoIconTextButton : public juce::TextButton
{
public:
    KelvoIconTextButton (const juce::String& text, int iconId, const juce::String& tooltip);

    int getIconId() const noexcept { return iconId; }
    void setIconId (int newIconId);

    // Return and Space click an enabled button; both are consumed either way.
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    // The least width at this height that still shows the text beside the icon.
    int widthShowingText (int height);

private:
    int iconId;
};

// The library panel's toolbar buttons.
class LibraryIconTextButton : public KelvoIconTextButton
{
public:
    using KelvoIconTextButton::KelvoIconTextButton;
};
