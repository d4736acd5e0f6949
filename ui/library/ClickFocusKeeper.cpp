/*
 * Watches one text field's clicks and keys and the application's focus changes. A click starts a
 * timed hold, and focusTaken, called by the focus listener or directly by a component, either
 * returns the focus to the field or ends the hold.
 */
#include "ui/library/ClickFocusKeeper.h"

ClickFocusKeeper::ClickFocusKeeper (juce::TextEditor& f) : field (f)
{
    field.addMouseListener (this, false);
    field.addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

ClickFocusKeeper::~ClickFocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    field.removeKeyListener (this);
    field.removeMouseListener (this);
}

void ClickFocusKeeper::mouseDown (const juce::MouseEvent& e)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (e.mods.isPopupMenu() || !field.isEnabled())
        return;
    holding = true;
    // Another click changes this counter, which focusTaken reads as the end of the hold.
    clickCount = juce::Desktop::getInstance().getMouseButtonClickCounter();
    holdUntil = juce::Time::getMillisecondCounter() + holdMs;
    if (!field.hasKeyboardFocus (false))
        field.grabKeyboardFocus();
}

bool ClickFocusKeeper::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Typing keeps the hold; a shortcut or Tab may move the focus on purpose.
    const auto c = key.getTextCharacter();
    // Tab is character 9, below the space at 32, so it releases the hold; "a" keeps it.
    const bool typing = c >= ' ' && !key.getModifiers().isCommandDown() && !key.getModifiers().isAltDown();
    if (!typing)
        holding = false;
    return false;
}

void ClickFocusKeeper::globalFocusChanged (juce::Component* focused)
{
    focusTaken (focused);
}

// The field's own focus gain returns at the first check, so grabbing it back does not loop.
void ClickFocusKeeper::focusTaken (juce::Component* focused)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!holding || focused == &field)
        return;
    const bool stillTheClick = juce::Desktop::getInstance().getMouseButtonClickCounter() == clickCount &&
                               juce::Time::getMillisecondCounter() <= holdUntil;
    // Focus on nothing counts as the same window.
    const bool sameWindow =
        focused == nullptr || focused->getTopLevelComponent() == field.getTopLevelComponent();
    if (!stillTheClick || !sameWindow || !field.isShowing() ||
        field.isCurrentlyBlockedByAnotherModalComponent())
    {
        holding = false;
        return;
    }
    field.grabKeyboardFocus();
}
