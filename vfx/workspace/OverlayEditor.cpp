/*
 * Converts between one overlay node of the current show and a column of controls. The constructor
 * wires the editable controls to applyToNode, which reads them back into the node at nodeIndex.
 * loadNode goes the other way and has to run first, because nodeIndex starts at -1 and applyToNode
 * returns on that. The kind that loadNode finds decides which controls are visible and which rows
 * resized places. resized also collects the caption boxes that paint draws afterwards.
 */
#include "vfx/workspace/OverlayEditor.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/workspace/ShowEditorHost.h"
#include "vfx/workspace/ShowRecipes.h"

namespace vfx
{
namespace
{
constexpr int overlayImage = 1;
// The node keeps position, size, opacity, font size and tempo as fractions and the sliders show
// them times 100: a stored 0.25 appears as 25 %.
constexpr double percent = 100.0;
constexpr int sliderBoxWidth = 48, sliderBoxHeight = 18;
constexpr float mediaPathFontHeight = 10.0f, captionFontHeight = 10.5f;
constexpr float mediaPathMinScale = 0.6f;
constexpr int titleHeight = 24, mediaPathHeight = 40, textHeight = 70, topGap = 8, boldWidth = 70;

juce::Colour col (const theme::ColourToken& token)
{
    return theme::colour (token);
}

// The range also bounds what loadNode can show, since a JUCE slider limits a set value to it. A
// stored width of 0 appears as 1 %, and the next change of any control writes 0.01 into the node.
void setUpSlider (juce::Slider& slider, double low, double high, double step)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, sliderBoxWidth, sliderBoxHeight);
    slider.setRange (low, high, step);
    slider.setTextValueSuffix (" %");
    slider.getProperties().set ("slimSlider", true);
    slider.setColour (juce::Slider::trackColourId, col (theme::accentPrimary));
    slider.setColour (juce::Slider::backgroundColourId, col (theme::borderSubtle));
    slider.setColour (juce::Slider::textBoxTextColourId, col (theme::textPrimary));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

// Ids count from 1 because JUCE keeps 0 for "nothing selected". The order of the items is thus the
// stored number plus one: the third item has id 3 and is stored as 2, so reordering the texts
// changes the meaning of saved shows.
void setUpChooser (juce::ComboBox& box, std::initializer_list<juce::String> items)
{
    int id = 1;
    for (const auto& item : items)
        box.addItem (item, id++);
    box.setColour (juce::ComboBox::backgroundColourId, col (theme::insetBox));
}

// Takes the id offset off again: id 3 gives 2. An empty selection (id 0) and the first item (id 1)
// both give 0, so -1 is not stored.
int storedChoice (const juce::ComboBox& box)
{
    return box.getSelectedId() < 2 ? 0 : box.getSelectedId() - 1;
}
} // namespace

OverlayEditor::OverlayEditor (ShowEditorHost& editorHost) : host (editorHost)
{
    title.setColour (juce::Label::textColourId, col (theme::accentPrimary));
    mediaPath.setColour (juce::Label::textColourId, col (theme::textSecondary));
    mediaPath.setFont (juce::Font (mediaPathFontHeight));
    // A long path may be squeezed to 60 % of its width before it is shortened.
    mediaPath.setMinimumHorizontalScale (mediaPathMinScale);
    text.setMultiLine (true, true);
    // Without this the Return key would not put a line break into the text.
    text.setReturnKeyStartsNewLine (true);
    for (auto* field : { &text, &textColour, &backgroundColour })
        field->setColour (juce::TextEditor::backgroundColourId, col (theme::insetBox));

    setUpSlider (x, 0, 100, 1);
    setUpSlider (y, 0, 100, 1);
    setUpSlider (width, 1, 100, 1);
    setUpSlider (height, 1, 100, 1);
    setUpSlider (opacity, 0, 100, 1);
    setUpSlider (fontSize, 1, 30, 0.5);
    setUpSlider (speed, 10, 400, 5);
    setUpChooser (fit, { tr ("Einpassen"), tr ("Füllen"), tr ("Strecken") });
    setUpChooser (alignment, { tr ("Links"), tr ("Zentriert"), tr ("Rechts") });
    setUpChooser (effect, { tr ("Statisch"), tr ("Pulsieren"), tr ("Hereingleiten"), tr ("Zoom"),
                            tr ("Aufdecken"), tr ("Stroboskop") });
    bold.setButtonText (tr ("Fett"));
    shadow.setButtonText (tr ("Schatten"));

    // Text fields report while the user types, so applyToNode also sees half-typed colours and has
    // to cope with them.
    for (auto* field : { &text, &textColour, &backgroundColour })
        field->onTextChange = [this] { applyToNode(); };
    for (auto* slider : { &x, &y, &width, &height, &opacity, &fontSize, &speed })
        slider->onValueChange = [this] { applyToNode(); };
    for (auto* box : { &fit, &alignment, &effect })
        box->onChange = [this] { applyToNode(); };
    for (auto* toggle : { &bold, &shadow })
        toggle->onClick = [this] { applyToNode(); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &title, &mediaPath, &text, &textColour, &backgroundColour, &x, &y, &width, &height, &opacity,
             &fontSize, &speed, &fit, &alignment, &effect, &bold, &shadow })
        addAndMakeVisible (c);
}

void OverlayEditor::loadNode (int index)
{
    // Stored before the range check: after an index outside the list applyToNode returns as well,
    // instead of writing to the node shown before.
    nodeIndex = index;
    // Holds until the method is left, by the early return too. A control that reports a change
    // while it is being filled would otherwise make applyToNode write a half-filled panel into the
    // node.
    const juce::ScopedValueSetter<bool> filling (loading, true);
    auto& items = host.showSession().currentShow.items;
    if (index < 0 || index >= (int)items.size())
        return;

    const auto& overlay = items[(size_t)index].overlay;
    imageKind = overlay.kind == overlayImage;
    title.setText (imageKind ? tr ("Bild / Slideshow") : tr ("Text-Overlay"), juce::dontSendNotification);
    mediaPath.setText (imageKind ? overlay.mediaPath : juce::String(), juce::dontSendNotification);

    // The false matters here, as it does for the colours below: a text editor delivers its change
    // message later, when loading is already false again, and applyToNode would then run.
    text.setText (overlay.text, false);
    x.setValue (overlay.x * percent, juce::dontSendNotification);
    y.setValue (overlay.y * percent, juce::dontSendNotification);
    width.setValue (overlay.width * percent, juce::dontSendNotification);
    height.setValue (overlay.height * percent, juce::dontSendNotification);
    opacity.setValue (overlay.opacity * percent, juce::dontSendNotification);
    fontSize.setValue (overlay.fontSize * percent, juce::dontSendNotification);
    speed.setValue (overlay.animationSpeed * percent, juce::dontSendNotification);
    // The counterpart of storedChoice: a stored 2 selects id 3. A stored number without an item
    // leaves nothing selected, which storedChoice reads back as 0.
    fit.setSelectedId (overlay.fitMode + 1, juce::dontSendNotification);
    alignment.setSelectedId (overlay.alignment + 1, juce::dontSendNotification);
    effect.setSelectedId (overlay.effect + 1, juce::dontSendNotification);
    textColour.setText (ShowOverlay::colourText (overlay.textColour), false);
    backgroundColour.setText (ShowOverlay::colourText (overlay.backgroundColour), false);
    bold.setToggleState (overlay.bold, juce::dontSendNotification);
    shadow.setToggleState (overlay.shadow, juce::dontSendNotification);

    // Position, size, opacity, animation and tempo apply to both kinds and stay visible; only the
    // rows that differ are switched.
    mediaPath.setVisible (imageKind);
    fit.setVisible (imageKind);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &text, &fontSize, &alignment, &textColour, &backgroundColour, &bold, &shadow })
        c->setVisible (!imageKind);
    // The panel's size has not changed, so JUCE would not call this by itself. Without it the rows
    // and captions would still be those of the node shown before.
    resized();
    repaint();
}

void OverlayEditor::applyToNode()
{
    auto& session = host.showSession();
    auto& items = session.currentShow.items;
    // The index is checked against the list on each change, because the list may have become
    // shorter since loadNode.
    if (loading || nodeIndex < 0 || nodeIndex >= (int)items.size())
        return;

    auto& node = items[(size_t)nodeIndex];
    auto& overlay = node.overlay;
    overlay.x = (float)(x.getValue() / percent);
    overlay.y = (float)(y.getValue() / percent);
    overlay.width = (float)(width.getValue() / percent);
    overlay.height = (float)(height.getValue() / percent);
    overlay.opacity = (float)(opacity.getValue() / percent);
    overlay.effect = storedChoice (effect);
    overlay.animationSpeed = (float)(speed.getValue() / percent);
    // Only the fields of the node's own kind are written, so the hidden controls of the other kind
    // leave the node's values alone.
    if (overlay.kind == overlayImage)
        overlay.fitMode = storedChoice (fit);
    else
    {
        overlay.text = text.getText();
        // The label is derived from the text again, so the heading that the show editor builds
        // from it follows the edit at the next selection.
        node.label = showrecipes::textItemLabel (overlay.text);
        overlay.fontSize = (float)(fontSize.getValue() / percent);
        overlay.alignment = storedChoice (alignment);
        // Six digits would read as a transparent colour: only a full ARGB value counts.
        const auto readColour = [] (const juce::TextEditor& field, juce::uint32& colour)
        {
            const auto value = field.getText().trim();
            // A shorter entry keeps the former colour, so the output does not change while a value
            // is half typed: "FF00FF" has six characters and is ignored, "80FF00FF" has eight and
            // is parsed.
            if (value.length() >= minColourDigits)
                colour = ShowOverlay::parseColour (value);
        };
        readColour (textColour, overlay.textColour);
        readColour (backgroundColour, overlay.backgroundColour);
        overlay.bold = bold.getToggleState();
        overlay.shadow = shadow.getToggleState();
    }

    // Copied before the commit, so that the live check and the resend mean the item just written
    // even if the commit leads to another loadNode.
    const auto index = nodeIndex;
    session.commitShow();
    if (session.isPlaying() && session.getCurrentItemIndex() == index)
        session.playShowItem (index);
    repaint();
}

// Cuts one row of 22 pixels and a gap of 5 off the top of area, so the order of the calls is the
// order on screen. The caption is only noted for paint; the control gets what is right of its 74
// pixels, 226 in a panel 300 wide.
void OverlayEditor::placeRow (juce::Rectangle<int>& area, juce::Component& control,
                              const juce::String& caption)
{
    auto row = area.removeFromTop (rowHeight);
    area.removeFromTop (rowGap);
    captions.emplace_back (caption, row.withWidth (captionWidth));
    control.setBounds (row.withTrimmedLeft (captionWidth));
}

void OverlayEditor::resized()
{
    // loadNode calls this method too; without the clearing, each call would add another set of
    // captions over the old ones.
    captions.clear();
    auto area = getLocalBounds();
    title.setBounds (area.removeFromTop (titleHeight));
    if (isImage())
        mediaPath.setBounds (area.removeFromTop (mediaPathHeight));
    else
        text.setBounds (area.removeFromTop (textHeight));
    area.removeFromTop (topGap);

    placeRow (area, x, tr ("Position X"));
    placeRow (area, y, tr ("Position Y"));
    placeRow (area, width, tr ("Breite"));
    placeRow (area, height, tr ("Höhe"));
    placeRow (area, opacity, tr ("Deckkraft"));
    placeRow (area, effect, tr ("Animation"));
    placeRow (area, speed, tr ("Tempo"));
    if (isImage())
    {
        placeRow (area, fit, tr ("Skalierung"));
        // The text rows are hidden for an image and keep their old bounds until loadNode shows a
        // text node and lays the panel out again.
        return;
    }
    placeRow (area, fontSize, tr ("Schriftgröße"));
    placeRow (area, alignment, tr ("Ausrichtung"));
    placeRow (area, textColour, tr ("Textfarbe"));
    placeRow (area, backgroundColour, tr ("Hintergrund"));
    auto switches = area.removeFromTop (switchRowHeight);
    bold.setBounds (switches.removeFromLeft (boldWidth));
    shadow.setBounds (switches);
}

void OverlayEditor::paint (juce::Graphics& g)
{
    g.setColour (col (theme::textSecondary));
    g.setFont (juce::Font (captionFontHeight));
    // The boxes are those of the last layout, so a change of rows needs resized before the
    // repaint.
    for (const auto& [caption, box] : captions)
        g.drawText (caption, box, juce::Justification::centredLeft);
}
} // namespace vfx
