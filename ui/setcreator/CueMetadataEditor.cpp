/*
 * Fills a small form from a cue, lays it out and routes its two buttons. The constructor copies
 * the cue's text and colour into the controls, and edits stay there until Apply is pressed.
 * apply() then reads both controls back, calls onApply and goes on to dismiss(), which is all that
 * Cancel runs.
 */
#include "ui/setcreator/CueMetadataEditor.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace
{
constexpr int margin = 12;
constexpr int titleHeight = 24, titleGap = 5;
constexpr int textRowHeight = 28, captionWidth = 52, textRowGap = 8;
constexpr int buttonRowHeight = 30, cancelWidth = 104, applyWidth = 116, buttonGap = 6;
constexpr int selectorGap = 8;
} // namespace

CueMetadataEditor::CueMetadataEditor (const juce::String& text, juce::Colour colour,
                                      std::function<void (const juce::String&, juce::Colour)> apply)
    : onApply (std::move (apply))
{
    titleLabel.setText (tr ("Cuepunkt bearbeiten"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    captionLabel.setText (tr ("Text"), juce::dontSendNotification);
    captionLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    textEditor.setText (text, false);
    textEditor.setTextToShowWhenEmpty (tr ("z. B. Drop, Intro, Vocal"), theme::colour (theme::textSecondary));
    colourSelector.setCurrentColour (colour, juce::dontSendNotification);
    colourSelector.setColour (juce::ColourSelector::backgroundColourId,
                              theme::colour (theme::backgroundPanel));
    applyButton.setButtonText (tr ("Übernehmen"));
    cancelButton.setButtonText (tr ("Abbrechen"));
    applyButton.onClick = [this] { this->apply(); };
    cancelButton.onClick = [this] { dismiss(); };
    for (auto* c : std::initializer_list<juce::Component*>{ &titleLabel, &captionLabel, &textEditor,
                                                            &colourSelector, &applyButton, &cancelButton })
        addAndMakeVisible (c);
    // Comes last because setSize() triggers resized(), which places the children set up above.
    setSize (defaultWidth, defaultHeight);
}

void CueMetadataEditor::apply()
{
    // An empty std::function would throw when called, so without a callback Apply only closes the
    // box. The callback must leave this editor alive, since dismiss() still uses it afterwards.
    if (onApply)
        onApply (textEditor.getText().trim(), colourSelector.getCurrentColour().withAlpha ((juce::uint8)255));
    dismiss();
}

void CueMetadataEditor::dismiss()
{
    // The box is looked up through the parents at call time; an editor shown without a call-out
    // box finds none, and nothing happens.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void CueMetadataEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
}

void CueMetadataEditor::resized()
{
    auto area = getLocalBounds().reduced (margin);
    titleLabel.setBounds (area.removeFromTop (titleHeight));
    area.removeFromTop (titleGap);
    auto textRow = area.removeFromTop (textRowHeight);
    captionLabel.setBounds (textRow.removeFromLeft (captionWidth));
    textEditor.setBounds (textRow);
    area.removeFromTop (textRowGap);
    // Buttons come off the bottom first and the selector takes what is left: at the default height
    // of 330 that is 306 inside the margins, less 65 above and 38 below, so 203 pixels.
    auto buttons = area.removeFromBottom (buttonRowHeight);
    cancelButton.setBounds (buttons.removeFromRight (cancelWidth));
    buttons.removeFromRight (buttonGap);
    applyButton.setBounds (buttons.removeFromRight (applyWidth));
    area.removeFromBottom (selectorGap);
    colourSelector.setBounds (area);
}
