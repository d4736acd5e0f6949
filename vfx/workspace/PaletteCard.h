#pragma once

// One visual of the repository in the show editor's palette: clicked, it becomes the visual of
// "+ Shader"; dragged more than a few pixels, it carries its id to the node strip. Message
// thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace vfx
{
class ShowEditorContent;

class PaletteCard : public juce::Component
{
public:
    static constexpr int dragThreshold = 6;

    PaletteCard (ShowEditorContent& editor, juce::String id, juce::String name);

    const juce::String& getId() const noexcept { return id; }
    const juce::String& getName() const noexcept { return name; }

    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    ShowEditorContent& editor;
    juce::String id, name;
};
} // namespace vfx
