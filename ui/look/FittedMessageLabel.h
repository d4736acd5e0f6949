#pragma once

// A label for messages of any length, such as an encoder's error with its output or an import's
// report: the text is
// wrapped to the box, made smaller down to a floor when it does not fit, and beyond that cut at
// the last whole line that fits, with "…"; the whole text is the tooltip. The framework's label
// centres a text with line breaks on the box whatever its height, so its first and last lines
// were cut off at the box's edges (and the first drawn under the controls above it).

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
class FittedMessageLabel : public juce::Label
{
public:
    static constexpr float minFontHeight = 9.0f;

    // Where the laid-out text lies in the label, for the current text, font and size.
    juce::Rectangle<float> getTextBounds() const;
    // The text as drawn: the label's text, or its start with "…" when it is cut.
    juce::String getShownText() const;

    void paint (juce::Graphics& g) override;

protected:
    // Sets the tooltip to the whole text; a subclass that overrides it calls this first.
    void textWasChanged() override;

private:
    struct Fitted
    {
        juce::GlyphArrangement glyphs;
        juce::String text;
        float height = 0.0f;
        juce::Rectangle<float> bounds;
    };
    Fitted fit() const;
};
} // namespace ui
