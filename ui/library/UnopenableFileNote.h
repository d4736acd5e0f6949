#pragma once

// Beside the framework's file browser in the import dialogs: says why a picked entry cannot be
// opened. A name on disk that is not UTF-8 is listed with U+FFFD in it and leads to no file. The
// browser leaves such an entry out of its choice and keeps the file chosen before, so while the
// note shows a reason it holds back the dialog's button (also reached by a double click and the
// return key), which would open that other file.

#include <juce_gui_basics/juce_gui_basics.h>

class UnopenableFileNote : public juce::FilePreviewComponent
{
public:
    UnopenableFileNote();

    // Why a listed file cannot be opened, translated and ending in ": "; empty when it can.
    static juce::String reasonFor (const juce::File& file);

    // Shows the reason for that file, or nothing when it opens.
    void show (const juce::File& file);
    juce::String getText() const { return text.getText(); }
    bool showsReason() const { return text.getText().isNotEmpty(); }

    void selectedFileChanged (const juce::File& file) override;
    void resized() override;

    static constexpr int initialWidth = 200, initialHeight = 120;

private:
    void holdBackActionButton();

    juce::Label text;
    juce::Component::SafePointer<juce::Button> heldButton;
};
