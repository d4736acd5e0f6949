#pragma once

// The bubble content of a Set Creator help dot: the help text wrapped in a box of fixed width.
// Owned by the call-out box that shows it. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class HelpPopup : public juce::Component
{
public:
    static constexpr int popupWidth = 300;
    static constexpr int layoutWidth = 276;

    explicit HelpPopup (const juce::String& helpText);
    void paint (juce::Graphics& g) override;

    const juce::TextLayout& getLayout() const noexcept { return layout; }

private:
    juce::AttributedString text;
    juce::TextLayout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpPopup)
};
