#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// A text editor's caret that blinks only while its editor has the keyboard focus. The framework's
// caret keeps its blink timer running in every editor of the program, focused or not, so an idle
// window's dozens of editors woke the timer thread every few milliseconds between them for
// carets that are never shown. The editor places its caret on every focus change, which is where
// the blink starts and stops. Message thread only.
class FocusCaret : public juce::CaretComponent
{
public:
    static constexpr int blinkMs = 380; // the framework's own blink rate
    static constexpr int caretWidth = 2;

    explicit FocusCaret (juce::Component* keyFocusOwner);

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;
    bool isBlinking() const noexcept { return blink.isTimerRunning(); }

private:
    bool ownerHasFocus() const;
    bool shouldShow() const;
    void toggle();

    struct Blink : juce::Timer
    {
        explicit Blink (FocusCaret& c) : caret (c) {}
        void timerCallback() override { caret.toggle(); }
        FocusCaret& caret;
    };

    juce::Component* owner;
    Blink blink{ *this };

    JUCE_DECLARE_NON_COPYABLE (FocusCaret)
};
} // namespace ui
