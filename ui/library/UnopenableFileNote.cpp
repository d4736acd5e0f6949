/*
 * Turns each selection change in an import dialog's file browser into a line of text and a
 * decision about the dialog's button. selectedFileChanged first wraps the button's click handler,
 * then shows the first picked entry that has a reason, or clears the label. The label's text
 * doubles as the state: the wrapped handler asks showsReason at each press, so clearing the text
 * lets presses through again.
 */
#include "ui/library/UnopenableFileNote.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

UnopenableFileNote::UnopenableFileNote()
{
    text.setJustificationType (juce::Justification::topLeft);
    text.setColour (juce::Label::textColourId, theme::colour (theme::accentWarning));
    text.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (text);
    setSize (initialWidth, initialHeight);
}

juce::String UnopenableFileNote::reasonFor (const juce::File& file)
{
    // An empty path counts as openable, so show ({}) is the way to clear the note.
    if (file.getFullPathName().isEmpty() || file.exists())
        return {};
    // The file it stands for is never guessed at.
    if (file.getFileName().containsChar ((juce::juce_wchar)0xfffd))
        return tr (juce::String::fromUTF8 ("Dateiname nicht lesbar (kein UTF-8), bitte umbenennen: "));
    return tr ("Datei nicht mehr vorhanden: ");
}

void UnopenableFileNote::show (const juce::File& file)
{
    const auto reason = reasonFor (file);
    text.setText (reason.isEmpty() ? juce::String() : reason + file.getFileName(),
                  juce::dontSendNotification);
}

void UnopenableFileNote::selectedFileChanged (const juce::File& file)
{
    // The browser leaves files that do not exist out of its choice without a word and passes on
    // what was chosen before: the note looks at the entries the user picked.
    auto* browser = dynamic_cast<juce::FileBrowserComponent*> (getParentComponent());
    auto* display = browser != nullptr ? browser->getDisplayComponent() : nullptr;
    if (display == nullptr)
    {
        show (file);
        return;
    }
    holdBackActionButton();
    for (int i = 0; i < display->getNumSelectedFiles(); ++i)
        if (reasonFor (display->getSelectedFile (i)).isNotEmpty())
        {
            show (display->getSelectedFile (i));
            return;
        }
    show ({});
}

void UnopenableFileNote::holdBackActionButton()
{
    // Done on a selection change because the note finds the dialog through its parents, which it
    // lacks while it is being constructed. heldButton makes later calls return early; wrapping
    // twice would nest the handlers.
    auto* browser = dynamic_cast<juce::FileBrowserComponent*> (getParentComponent());
    auto* dialog = findParentComponentOfClass<juce::FileChooserDialogBox>();
    if (heldButton != nullptr || browser == nullptr || dialog == nullptr)
        return;
    // Depth-first search; the button is known only by its caption, which must equal the browser's
    // action verb.
    std::function<juce::Button*(juce::Component&)> find = [&] (juce::Component& c) -> juce::Button*
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child);
                b != nullptr && b->getButtonText() == browser->getActionVerb())
                return b;
            if (auto* found = find (*child))
                return found;
        }
        return nullptr;
    };
    heldButton = find (*dialog);
    if (heldButton == nullptr)
        return;
    // The handler stays on the button, so it holds the note weakly and falls back to the former
    // handler once the note is gone.
    heldButton->onClick =
        [note = juce::Component::SafePointer<UnopenableFileNote> (this), pressed = heldButton->onClick]
    {
        if (note != nullptr && note->showsReason())
        {
            juce::Logger::writeToLog ("Import: " + note->getText());
            return;
        }
        if (pressed != nullptr)
            pressed();
    };
}

void UnopenableFileNote::resized()
{
    text.setBounds (getLocalBounds().reduced (4));
}
