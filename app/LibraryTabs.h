#pragma once

// The library's tab component. A corner control (the library splitter's collapse button) sits
// at the right end of its tab bar, where there is room for a button of full tab height; the
// splitter itself is too thin to hold one that a hand can hit.

#include <juce_gui_basics/juce_gui_basics.h>

class LibraryTabs : public juce::TabbedComponent
{
public:
    static constexpr int cornerWidth = 28;

    LibraryTabs() : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop) {}

    // Takes the control in as a child; it stays owned by whoever made it.
    void setCornerControl (juce::Component* control)
    {
        corner = control;
        if (corner != nullptr)
            addAndMakeVisible (corner);
        resized();
    }

    void resized() override
    {
        juce::TabbedComponent::resized();
        if (corner == nullptr || corner->getParentComponent() != this)
            return;
        auto bar = getTabbedButtonBar().getBounds();
        corner->setBounds (bar.removeFromRight (juce::jmin (cornerWidth, bar.getWidth())).reduced (2));
        getTabbedButtonBar().setBounds (bar);
    }

private:
    juce::Component::SafePointer<juce::Component> corner;
};
