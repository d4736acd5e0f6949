#pragma once

// The thin bar between the deck area and the library. It only reports gestures: drags as pixel
// steps, the end of a drag, and clicks on its collapse button; the main window owns the
// library's height and collapsed state, and may place the collapse button elsewhere (it then
// stays owned and wired here).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LibrarySplitter : public juce::Component
{
public:
    LibrarySplitter();
    ~LibrarySplitter() override;

    std::function<void (int)> onDrag; // pixels since the previous step, positive downwards
    std::function<void()> onDragEnd;
    std::function<void()> onToggle;

    void setCollapsed (bool collapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::TextButton collapseButton;
    bool collapsed = false;
    bool hover = false;
    int lastScreenY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibrarySplitter)
};
