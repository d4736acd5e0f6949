#pragma once

// The show editor's panel for one overlay node (an image or a text over the outputs): position,
// size, opacity, animation, and for text the text itself, its font size, alignment, colours,
// bold and shadow. Every control change writes all values into the node, saves the show and,
// when the node is live, sends it out again; filling the controls (loadNode) writes nothing.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vfx
{
class ShowEditorHost;

class OverlayEditor : public juce::Component
{
public:
    static constexpr int captionWidth = 74;
    static constexpr int rowHeight = 22, rowGap = 5, switchRowHeight = 24;
    static constexpr int minColourDigits = 8;
    static constexpr int textLabelCharacters = 24;

    explicit OverlayEditor (ShowEditorHost& host);

    void loadNode (int index);
    void applyToNode();

    int getNodeIndex() const noexcept { return nodeIndex; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label title, mediaPath;
    juce::TextEditor text, textColour, backgroundColour;
    juce::Slider x, y, width, height, opacity, fontSize, speed;
    juce::ComboBox fit, alignment, effect;
    juce::ToggleButton bold, shadow;

private:
    bool isImage() const noexcept { return imageKind; }
    void placeRow (juce::Rectangle<int>& area, juce::Component& control, const juce::String& caption);

    ShowEditorHost& host;
    int nodeIndex = -1;
    bool loading = false;
    bool imageKind = false;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
};
} // namespace vfx
