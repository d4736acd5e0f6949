#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What a one-field text dialog shows (the library panel's and the Set Creator's names).
struct TextPrompt
{
    juce::String title;
    juce::String message;
    juce::String field = "name"; // the text editor's name in the window
    juce::String initial;
    juce::String placeholder;
    juce::String confirmText;
};

// Shows the dialog without icon or owner: confirm on Return, cancel on Escape, the cursor in the
// field. It runs modally and asynchronously and deletes itself when it closes; onText gets the
// trimmed text on confirmation and is not called for a cancel or an empty text.
void askForText (const TextPrompt& prompt, std::function<void (const juce::String&)> onText);
