#include "ui/look/TextPrompt.h"

#include "settings/Localisation.h"

namespace
{
constexpr int confirmResult = 1;
constexpr int cancelResult = 0;
} // namespace

void askForText (const TextPrompt& prompt, std::function<void (const juce::String&)> onText)
{
    auto* window =
        new juce::AlertWindow (prompt.title, prompt.message, juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor (prompt.field, prompt.initial, prompt.placeholder);
    // The buttons come first in the window's focus order; the field goes before them, so the
    // focus the dialog takes lands in it and the text can be typed at once.
    window->getTextEditor (prompt.field)->setExplicitFocusOrder (1);
    window->addButton (prompt.confirmText, confirmResult, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Abbrechen"), cancelResult, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, field = prompt.field, onText = std::move (onText)] (int result)
                                 {
                                     // The window is deleted only after this callback.
                                     if (result != confirmResult || safe == nullptr)
                                         return;
                                     const auto text = safe->getTextEditorContents (field).trim();
                                     if (text.isNotEmpty())
                                         onText (text);
                                 }),
                             true);
}
