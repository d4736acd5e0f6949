#include "ui/streaming/MaskedUrlEditor.h"

#include "streaming/EncoderCommand.h"

namespace streaming
{
void MaskedUrlEditor::setUrl (const juce::String& newUrl)
{
    url = newUrl;
    masked = false;
    setText (url, false);
    if (!hasKeyboardFocus (false))
        showMaskedIfSecret();
}

juce::String MaskedUrlEditor::getUrl() const
{
    // Text set from outside replaces the masked form; it is then what the editor holds.
    return masked && getText() == maskedText ? url : getText();
}

void MaskedUrlEditor::focusGained (FocusChangeType cause)
{
    if (masked)
    {
        masked = false;
        setText (url, false);
    }
    juce::TextEditor::focusGained (cause);
}

void MaskedUrlEditor::focusLost (FocusChangeType cause)
{
    url = getUrl();
    showMaskedIfSecret();
    juce::TextEditor::focusLost (cause);
}

void MaskedUrlEditor::showMaskedIfSecret()
{
    // No key here: the key has its own masked editor.
    maskedText = maskSecrets (url, {});
    masked = maskedText != url;
    if (masked)
        setText (maskedText, false);
}
} // namespace streaming
