#pragma once

// The server address editor: while it is not being edited it shows the address with its
// passwords, passphrases and query values masked, as the on-air panel does, since a captured
// desktop shows it to every viewer. Editing shows the address as it is.

#include <juce_gui_basics/juce_gui_basics.h>

namespace streaming
{
class MaskedUrlEditor : public juce::TextEditor
{
public:
    // The address as stored; shown masked unless the editor has the focus.
    void setUrl (const juce::String& url);
    // The address as typed or as last set; never the masked form.
    juce::String getUrl() const;
    bool showsMasked() const noexcept { return masked; }

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

private:
    void showMaskedIfSecret();

    juce::String url, maskedText;
    bool masked = false;
};
} // namespace streaming
