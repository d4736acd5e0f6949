#pragma once

// A cue's label and colour, edited in a call-out box of the Set Creator page. Apply hands the
// trimmed text and the chosen colour, made opaque, to onApply and closes the box; cancel only
// closes it.

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

class CueMetadataEditor : public juce::Component
{
public:
    static constexpr int defaultWidth = 380, defaultHeight = 330;

    CueMetadataEditor (const juce::String& text, juce::Colour colour,
                       std::function<void (const juce::String&, juce::Colour)> onApply);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label titleLabel, captionLabel;
    juce::TextEditor textEditor;
    juce::ColourSelector colourSelector{ juce::ColourSelector::showColourAtTop |
                                         juce::ColourSelector::showSliders |
                                         juce::ColourSelector::showColourspace };
    juce::TextButton applyButton, cancelButton;
    std::function<void (const juce::String&, juce::Colour)> onApply;

private:
    void apply();
    void dismiss();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueMetadataEditor)
};
