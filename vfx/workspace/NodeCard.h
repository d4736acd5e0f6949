#pragma once

// The show editor's strip: one card per show node (picture, title, duration and unit,
// transition and its time, target monitor, delete and move buttons), and the area that holds
// the cards, draws arrows between them and takes visuals dropped on its free space as new
// nodes. A card addresses its node by the index it was built with; the editor rebuilds all
// cards after every change of the node list. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace vfx
{
class ShowEditorContent;

// h = h·31 + c over the text's code points (unsigned 32-bit): the card colours of equal names
// match.
juce::uint32 nameHash (const juce::String& text);
juce::Colour nameColour (const juce::String& text, float brightness);
// The mark of a node whose shader does not compile: a red badge with "!" in the top right
// corner of the node's picture.
void paintFailingNodeMark (juce::Graphics& g, juce::Rectangle<float> picture);

class NodeCard : public juce::Component, public juce::DragAndDropTarget
{
public:
    static constexpr double minDuration = 0.5, maxDuration = 120.0, durationStep = 0.5;
    static constexpr double maxTransitionSeconds = 5.0, transitionStep = 0.1;
    static constexpr int allDisplaysId = 1, firstDisplayId = 2;

    NodeCard (ShowEditorContent& editor, int index);

    int getIndex() const noexcept { return index; }
    bool live = false, dropHover = false, selected = false;

    juce::TextButton removeButton{ juce::String::fromUTF8 ("×") }, leftButton{ juce::String::fromUTF8 ("◀") },
        rightButton{ juce::String::fromUTF8 ("▶") };
    juce::Label durationCaption, transitionCaption, fadeCaption, monitorCaption;
    juce::Slider duration, transitionSeconds;
    juce::ComboBox unit, transition, monitor;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;

private:
    // Writes a field of the node, then the show through; false when the index is gone.
    template <typename Change>
    void edit (Change change);

    ShowEditorContent& editor;
    const int index;
};

class NodeArea : public juce::Component, public juce::DragAndDropTarget
{
public:
    explicit NodeArea (ShowEditorContent& editor);

    bool dropHover = false;

    void paint (juce::Graphics& g) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;

private:
    ShowEditorContent& editor;
};
} // namespace vfx
