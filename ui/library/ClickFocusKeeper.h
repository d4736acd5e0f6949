#pragma once

// Keeps the keyboard focus on a text field the user clicked into. When the window system hands
// the window its focus back a moment after such a click (after a popup menu's window had it),
// the framework gives the focus to whatever held it before the window lost it, and the click
// and what is typed next would go elsewhere. For a short while after the click, until another
// click or a key that moves the focus, a move of the focus to another component of the same
// window is undone. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class ClickFocusKeeper : private juce::MouseListener,
                         private juce::KeyListener,
                         private juce::FocusChangeListener
{
public:
    // Long enough for the window system's focus event to arrive even on a machine under heavy
    // load (it came more than a second late there); what the user does next ends the hold anyway,
    // since a click or a focus key releases it.
    static constexpr juce::uint32 holdMs = 5000;

    explicit ClickFocusKeeper (juce::TextEditor& field);
    ~ClickFocusKeeper() override;

    bool isHolding() const noexcept { return holding; }

    // The framework's focus listeners hear of a move only a message later, long enough on a busy
    // machine for a key typed right after the click to land elsewhere; a component that took the
    // focus reports it here at once.
    void focusTaken (juce::Component* focused);

private:
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    void globalFocusChanged (juce::Component* focused) override;

    juce::TextEditor& field;
    bool holding = false;
    int clickCount = 0;
    juce::uint32 holdUntil = 0;

    JUCE_DECLARE_NON_COPYABLE (ClickFocusKeeper)
};

// The track table reports the focus it takes to a keeper at once.
class FocusReportingTableListBox : public juce::TableListBox
{
public:
    using juce::TableListBox::TableListBox;

    std::function<void()> onFocusGained;

private:
    void focusGained (FocusChangeType) override
    {
        if (onFocusGained)
            onFocusGained();
    }
};
