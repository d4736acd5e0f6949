#pragma once

// Covers the main component while the program shuts down: a headline, the current step and a
// progress bar. It takes every mouse click, so nothing behind it can be used. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class ShutdownOverlay : public juce::Component
{
public:
    static constexpr juce::uint32 backgroundArgb = 0xf2000000;
    static constexpr int maxContentWidth = 440;
    static constexpr int sideMargin = 60;
    static constexpr int contentHeight = 132;
    static constexpr float titleFontHeight = 21.0f;

    explicit ShutdownOverlay (const juce::String& title);

    // Shows text and stores progress clamped to 0..1.
    void setStatus (const juce::String& text, double progress);

    juce::String getStatusText() const { return statusLabel.getText(); }
    double getProgress() const noexcept { return progress; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Rectangle<int> contentArea() const;

    juce::String title;
    double progress = 0.0;
    juce::ProgressBar progressBar{ progress };
    juce::Label statusLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShutdownOverlay)
};
