/*
 * Draws and operates the cards of a show, one card per show item, and the area with the arrows
 * between them. A card stores only its index: painting and editing look the item up in the
 * session's current show, and changes are written there and committed. Removing an item or
 * dropping a visual on a card rebuilds the cards, so a handler must not touch its card after such
 * a call. Text dragged onto a card replaces that item's visual, while text dropped on the area
 * adds a new node.
 */
#include "vfx/workspace/NodeCard.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/engine/show/ShowNames.h"
#include "vfx/workspace/ShowEditorContent.h"

namespace vfx
{
namespace
{
constexpr float corner = 6.0f, thumbnailCorner = 4.0f;
// Heights used by resized(), counted from the top of the card. The thumbnail rectangle in paint()
// is written out in its own numbers, so a change here has to be matched there.
constexpr int headerHeight = 22, inset = 7, buttonSide = 18, thumbnailSpace = 54, moveRowHeight = 22;
constexpr int moveGap = 8, rowGap = 7, propertyRowHeight = 22, captionWidth = 46, unitWidth = 62, unitGap = 4;
constexpr int titleRightSpace = 40;
constexpr float titleFontHeight = 11.0f, captionFontHeight = 10.5f, arrowFontHeight = 22.0f,
                hintFontHeight = 13.0f;
constexpr int sliderBoxWidth = 40, sliderBoxHeight = 15;
constexpr int arrowWidth = 30, arrowHeight = 28;
// hueSteps has to equal the modulus in nameColour(), which keeps the hue from 0 up to just below
// 1.
constexpr float hueSteps = 1000.0f, saturation = 0.5f, headerBrightness = 0.45f;

juce::Colour col (const theme::ColourToken& token)
{
    return theme::colour (token);
}

void setUpSlider (juce::Slider& slider, double low, double high, double step)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, sliderBoxWidth, sliderBoxHeight);
    slider.setRange (low, high, step);
    slider.getProperties().set ("slimSlider", true);
    slider.setColour (juce::Slider::trackColourId, col (theme::accentPrimary));
    slider.setColour (juce::Slider::backgroundColourId, col (theme::borderSubtle));
    slider.setColour (juce::Slider::textBoxTextColourId, col (theme::textPrimary));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

// A drag without a description gives an empty string here, which the targets below take as not for
// them.
juce::String dragText (const juce::DragAndDropTarget::SourceDetails& details)
{
    return details.description.toString();
}
} // namespace

// Multiplies by 31 and adds the next character, going by Unicode characters and not by bytes.
// Overflow wraps around in 32 bits, which is well defined for unsigned values. For example "ab"
// gives 97 * 31 + 98 = 3105, and an empty text gives 0.
juce::uint32 nameHash (const juce::String& text)
{
    juce::uint32 h = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        h = h * 31u + (juce::uint32)p.getAndAdvance();
    return h;
}

// The same text gets the same hue wherever it is drawn. For "ab" the hash 3105 leaves 105, so the
// hue is 0.105.
juce::Colour nameColour (const juce::String& text, float brightness)
{
    return juce::Colour::fromHSV ((float)(nameHash (text) % 1000u) / hueSteps, saturation, brightness, 1.0f);
}

// Fills the controls from the item first and attaches the handlers afterwards; values are also set
// without notification, so building a card commits nothing. The index must be valid here, because
// the item is read without a check.
NodeCard::NodeCard (ShowEditorContent& owner, int nodeIndex) : editor (owner), index (nodeIndex)
{
    const auto& item = editor.session().currentShow.items[(size_t)index];

    for (auto* button : { &removeButton, &leftButton, &rightButton })
    {
        button->setColour (juce::TextButton::buttonColourId, col (theme::backgroundPanel));
        button->setColour (juce::TextButton::textColourOffId, col (theme::textSecondary));
        addAndMakeVisible (button);
    }
    const std::pair<juce::Label*, juce::String> captions[] = { { &durationCaption, tr ("Dauer") },
                                                               { &transitionCaption, tr ("Übergang") },
                                                               { &fadeCaption, tr ("Blende") },
                                                               { &monitorCaption, tr ("Monitor") } };
    for (const auto& [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (juce::Font (captionFontHeight));
        label->setColour (juce::Label::textColourId, col (theme::textSecondary));
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    }

    // The range has to be set before the value: a slider limits its value to the range it has at
    // that moment.
    setUpSlider (duration, minDuration, maxDuration, durationStep);
    duration.setValue (item.duration, juce::dontSendNotification);
    setUpSlider (transitionSeconds, 0.0, maxTransitionSeconds, transitionStep);
    transitionSeconds.setTextValueSuffix (" s");
    transitionSeconds.setValue (item.transitionSeconds, juce::dontSendNotification);

    unit.addItemList (durationUnitNames(), 1);
    // A combo box uses id 0 for "nothing selected", so the ids run from 1 and the stored numbers
    // from 0: stored value 2 is id 3. The handlers below take the 1 off again.
    unit.setSelectedId (item.unit + 1, juce::dontSendNotification);
    transition.addItemList (transitionNames(), 1);
    transition.setSelectedId (item.transition + 1, juce::dontSendNotification);
    monitor.addItem (tr ("Alle"), allDisplaysId);
    const auto displays = editor.getHost().displays();
    // Displays without a label are left out, but the id still comes from the position in the list.
    // With labels "A", "" and "C", the entry "C" has id firstDisplayId + 2 and so still means
    // display 2.
    for (int i = 0; i < (int)displays.size(); ++i)
        if (displays[(size_t)i].label.isNotEmpty())
            monitor.addItem (displays[(size_t)i].label, firstDisplayId + i);
    // A negative target stands for all displays. A target with no entry in the list leaves the box
    // blank, and the item keeps its stored value.
    monitor.setSelectedId (item.targetDisplay < 0 ? allDisplaysId : item.targetDisplay + firstDisplayId,
                           juce::dontSendNotification);
    for (auto* box : { &unit, &transition, &monitor })
    {
        box->setColour (juce::ComboBox::backgroundColourId, col (theme::insetBox));
        addAndMakeVisible (box);
    }
    addAndMakeVisible (duration);
    addAndMakeVisible (transitionSeconds);

    duration.onValueChange = [this]
    { edit ([this] (PlaylistItem& n) { n.duration = duration.getValue(); }); };
    transitionSeconds.onValueChange = [this]
    { edit ([this] (PlaylistItem& n) { n.transitionSeconds = transitionSeconds.getValue(); }); };
    unit.onChange = [this]
    {
        edit (
            [this] (PlaylistItem& n)
            {
                n.unit = unit.getSelectedId() - 1;
                // Kept in step with the unit: unit 0 is not quantized, the others are.
                n.quantize = n.unit != 0;
            });
    };
    transition.onChange = [this]
    { edit ([this] (PlaylistItem& n) { n.transition = transition.getSelectedId() - 1; }); };
    monitor.onChange = [this]
    {
        edit (
            [this] (PlaylistItem& n)
            {
                const auto id = monitor.getSelectedId();
                // Reverses the mapping used to fill the box: firstDisplayId + 2 becomes display 2,
                // and ids below firstDisplayId become -1, which means all displays.
                n.targetDisplay = id < firstDisplayId ? -1 : id - firstDisplayId;
            });
    };

    // The buttons rebuild the cards, which deletes this card and the running handler with it:
    // what the handler needs afterwards is copied onto the stack first.
    removeButton.onClick = [&owner, nodeIndex]
    {
        auto& editorLeft = owner;
        const auto removed = nodeIndex;
        // Turns null if the editor itself is deleted during the removal, so the rebuild is skipped
        // in that case.
        juce::Component::SafePointer<ShowEditorContent> safe (&editorLeft);
        editorLeft.session().removeShowItem (removed);
        if (safe != nullptr)
            safe->rebuildNodeCards();
    };
    // Captures the owner and the index, not this card, and does nothing after the move. The second
    // argument is the direction: -1 towards the start, 1 towards the end.
    leftButton.onClick = [&owner, nodeIndex] { owner.session().moveShowItem (nodeIndex, -1); };
    rightButton.onClick = [&owner, nodeIndex] { owner.session().moveShowItem (nodeIndex, 1); };
}

// Common path for the controls' changes: find the item, let the passed function alter it in place,
// then commit the show. The index is checked anew, since the show may have become shorter than
// when the card was built; the change is then dropped without a commit.
template <typename Change>
void NodeCard::edit (Change change)
{
    auto& session = editor.session();
    if (index < 0 || index >= (int)session.currentShow.items.size())
        return;
    change (session.currentShow.items[(size_t)index]);
    session.commitShow();
}

void paintFailingNodeMark (juce::Graphics& g, juce::Rectangle<float> picture)
{
    constexpr float badge = 18.0f, margin = 3.0f;
    const auto danger = theme::colour (theme::accentDanger);
    g.setColour (danger);
    g.drawRect (picture, 2.0f);
    // Sits in the upper right corner of the picture. On a card 200 wide the picture ends at 193,
    // so the badge starts at x = 193 - 18 - 3 = 172 and y = 27 + 3 = 30.
    const juce::Rectangle<float> dot (picture.getRight() - badge - margin, picture.getY() + margin, badge,
                                      badge);
    g.fillEllipse (dot);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText ("!", dot, juce::Justification::centred, false);
}

void NodeCard::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto& items = editor.session().currentShow.items;
    // The show can already be shorter than the cards on screen. The card is then painted without
    // label, picture or failure mark.
    const PlaylistItem* item = index < (int)items.size() ? &items[(size_t)index] : nullptr;
    const auto label = item != nullptr ? item->label : juce::String();

    g.setColour (col (theme::backgroundPanel));
    g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, corner);

    // Spans y from 27 to 73, inside the strip from 25 to 79 that resized() leaves free between the
    // remove button and the move buttons.
    const juce::Rectangle<float> box (7.0f, 27.0f, w - 14.0f, 46.0f);
    const auto picture = item != nullptr ? editor.getHost().nodeThumbnail (*item) : juce::Image();
    if (picture.isValid())
    {
        // Limits the rounded clip to this block; otherwise the header, title and border painted
        // later would be cut off at the thumbnail. fillDestination fills the box and crops what
        // does not fit the picture's proportions.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (box, thumbnailCorner);
        g.reduceClipRegion (clip);
        g.drawImage (picture, box,
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.fillRoundedRectangle (box, thumbnailCorner);
    }

    g.setColour (nameColour (label, headerBrightness));
    g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, (float)headerHeight, corner);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    // Ends short of the remove button: on a card 200 wide the text runs from 9 to 169 and the
    // button starts at 175. jmax keeps the width from going negative on a very narrow card.
    g.drawText (juce::String (index + 1) + ". " + label, 9, 2, juce::jmax (0, getWidth() - titleRightSpace),
                headerHeight, juce::Justification::centredLeft, true);

    if (item != nullptr && editor.session().nodeFails (*item))
        paintFailingNodeMark (g, box);

    // Drawn last so the border lies over the header. Being live, hovered or selected gives the
    // same look, so one flag going off must not be taken to clear the highlight.
    const bool marked = live || dropHover || selected;
    g.setColour (marked ? col (theme::accentPrimary) : col (theme::borderSubtle));
    g.drawRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, corner, marked ? 2.0f : 1.0f);
}

// Cuts strips off the top of one rectangle, so the order of the calls is the order on screen. The
// move buttons begin at 7 + 18 + 54 = 79, the first property row at 79 + 22 + 6 = 107, and the
// fourth row ends at 107 + 3 * 29 + 22 = 216.
void NodeCard::resized()
{
    auto area = getLocalBounds().reduced (inset);
    auto top = area.removeFromTop (buttonSide);
    removeButton.setBounds (top.removeFromRight (buttonSide));
    area.removeFromTop (thumbnailSpace);
    auto moves = area.removeFromTop (moveRowHeight);
    // Half the width less 4, followed by the gap of 8, gives both buttons the same size: 186
    // becomes 89, 8 and 89.
    leftButton.setBounds (moves.removeFromLeft (moves.getWidth() / 2 - 4));
    moves.removeFromLeft (moveGap);
    rightButton.setBounds (moves);
    area.removeFromTop (6);

    // Takes area by reference, so a call moves the next row down by 22 + 7. The third component is
    // cut from the right first and main gets the rest: of 186 the caption takes 46, the unit 62
    // and the gap 4, which leaves 74 for the duration.
    const auto row = [&area] (juce::Label& caption, juce::Component& main, juce::Component* third)
    {
        auto r = area.removeFromTop (propertyRowHeight);
        area.removeFromTop (rowGap);
        caption.setBounds (r.removeFromLeft (captionWidth));
        if (third != nullptr)
        {
            third->setBounds (r.removeFromRight (unitWidth));
            r.removeFromRight (unitGap);
        }
        main.setBounds (r);
    };
    row (durationCaption, duration, &unit);
    row (transitionCaption, transition, nullptr);
    row (fadeCaption, transitionSeconds, nullptr);
    row (monitorCaption, monitor, nullptr);
}

// Reached by clicks on the card's own surface; a click on a button, slider or box goes to that
// control and does not select the card.
void NodeCard::mouseDown (const juce::MouseEvent&)
{
    editor.selectNode (index);
}

bool NodeCard::isInterestedInDragSource (const SourceDetails& details)
{
    return dragText (details).isNotEmpty();
}

void NodeCard::itemDragEnter (const SourceDetails&)
{
    dropHover = true;
    repaint();
}

void NodeCard::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    repaint();
}

void NodeCard::itemDropped (const SourceDetails& details)
{
    // A drop is not followed by itemDragExit, so the highlight has to be cleared here, and before
    // the call below, since the card is gone afterwards.
    dropHover = false;
    // Replacing the visual rebuilds the cards and deletes this one.
    editor.session().setShowItemVisual (index, dragText (details));
}

NodeArea::NodeArea (ShowEditorContent& owner) : editor (owner) {}

void NodeArea::paint (juce::Graphics& g)
{
    if (dropHover)
    {
        g.setColour (col (theme::accentPrimary).withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 2);
    }
    // The hint takes the place of the arrows while the show has no cards; the hover frame above is
    // drawn in both cases.
    const auto& cards = editor.getNodeCards();
    if (cards.isEmpty())
    {
        g.setColour (col (theme::textSecondary));
        g.setFont (juce::Font (hintFontHeight));
        g.drawText (tr ("Shader aus der Palette hierher ziehen – oder „+ Shader“."), getLocalBounds(),
                    juce::Justification::centred, true);
        return;
    }
    g.setColour (col (theme::accentPrimary).withAlpha (0.8f));
    g.setFont (juce::Font (arrowFontHeight, juce::Font::bold));
    // Only the arrows in sight: a long show holds thousands of cards.
    const auto clip = g.getClipBounds();
    // Stops one short of the end, so n cards get n - 1 arrows and a single card gets none.
    for (int i = 0; i + 1 < cards.size(); ++i)
    {
        const auto b = cards[i]->getBounds();
        // An arrow covers the 30 pixels to the right of its card. With a clip from 500 to 900, a
        // card ending at 460 is skipped because its arrow ends at 490, one ending at 480 is drawn,
        // and one ending at 901 is skipped.
        if (b.getRight() + arrowWidth < clip.getX() || b.getRight() > clip.getRight())
            continue;
        g.drawText (juce::String::fromUTF8 ("→"), b.getRight(),
                    b.getY() + b.getHeight() / 2 - arrowHeight / 2, arrowWidth, arrowHeight,
                    juce::Justification::centred, false);
    }
}

bool NodeArea::isInterestedInDragSource (const SourceDetails& details)
{
    return dragText (details).isNotEmpty();
}

void NodeArea::itemDragEnter (const SourceDetails&)
{
    dropHover = true;
    repaint();
}

void NodeArea::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    repaint();
}

// The highlight is cleared and the repaint requested before the host is called, so nothing of this
// component is needed once the new node is being added.
void NodeArea::itemDropped (const SourceDetails& details)
{
    dropHover = false;
    repaint();
    editor.getHost().addShaderNode (dragText (details));
}
} // namespace vfx
