#include "ui/look/FocusCaret.h"

namespace ui
{
FocusCaret::FocusCaret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

bool FocusCaret::ownerHasFocus() const
{
    return owner == nullptr || owner->hasKeyboardFocus (false);
}

bool FocusCaret::shouldShow() const
{
    return ownerHasFocus() && (owner == nullptr || !owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // Restarted on every move, as the framework's caret is, so a moving caret stays lit.
    if (ownerHasFocus())
        blink.startTimer (blinkMs);
    else
        blink.stopTimer();
    setVisible (shouldShow());
    setBounds (characterArea.withWidth (caretWidth));
}

void FocusCaret::toggle()
{
    if (!ownerHasFocus())
    {
        // The focus went without the editor placing its caret again.
        blink.stopTimer();
        setVisible (false);
        return;
    }
    setVisible (shouldShow() && !isVisible());
}
} // namespace ui
