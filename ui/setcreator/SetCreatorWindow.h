#pragma once

// The Set Creator's own window: modal, sized to the free area of a display and closed through
// its title bar's button or Escape, which ask before a set with unsaved changes goes.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SetCreatorPanel;

class SetCreatorWindow : public juce::DialogWindow
{
public:
    static constexpr int maxWidth = 1920;
    static constexpr int maxHeight = 1080;
    static constexpr int maxSize = 10000;

    // Shows the page in a new modal window that deletes itself when closed; the whole window,
    // title bar included, lies within the area (the display's user area), at most full HD.
    static SetCreatorWindow* open (std::unique_ptr<SetCreatorPanel> page, juce::Rectangle<int> area);

    void closeButtonPressed() override;

    // The page's shortcuts also while the window itself has the keyboard focus.
    bool keyPressed (const juce::KeyPress& key) override;

protected:
    bool escapeKeyPressed() override;

private:
    explicit SetCreatorWindow (const juce::String& title);
    bool asking = false;
};
