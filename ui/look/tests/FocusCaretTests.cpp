/*
 * Checks on a real desktop window that a text editor's caret blinks while that editor has the
 * keyboard focus and is hidden and still otherwise. The test moves the focus from a plain control
 * through each editor and back, running the message loop until each change has arrived before it
 * looks at the carets.
 */
#include "ui/look/FocusCaret.h"
#include "ui/look/KelLookAndFeel.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace
{
// Tests the condition before running any messages and has no time limit, so it returns only once
// done() is true.
void pumpUntil (const std::function<bool()>& done)
{
    while (!done())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// Searches depth first, the component itself included, and gives null when there is no caret below
// it.
juce::CaretComponent* caretOf (juce::Component& c)
{
    if (auto* caret = dynamic_cast<juce::CaretComponent*> (&c))
        return caret;
    for (auto* child : c.getChildren())
        if (auto* caret = caretOf (*child))
            return caret;
    return nullptr;
}

// Three editors and a focusable control that is not one, on a window of their own.
struct EditorWindow : juce::Component
{
    EditorWindow()
    {
        setLookAndFeel (&look);
        for (auto& e : editors)
        {
            e.setText ("120.00");
            addAndMakeVisible (e);
        }
        // Without this the plain component would not take the focus that the test sends to it.
        other.setWantsKeyboardFocus (true);
        addAndMakeVisible (other);
        setBounds (40, 40, 400, 200);
        for (int i = 0; i < (int)editors.size(); ++i)
            editors[(size_t)i].setBounds (10, 10 + 40 * i, 200, 30);
        other.setBounds (250, 10, 100, 30);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
        toFront (true);
    }
    ~EditorWindow() override
    {
        removeFromDesktop();
        // look is a member and is destroyed before the Component base, so the base must let go of
        // it here.
        setLookAndFeel (nullptr);
    }

    ui::FocusCaret* caret (int i) { return dynamic_cast<ui::FocusCaret*> (caretOf (editors[(size_t)i])); }

    KelLookAndFeel look;
    std::array<juce::TextEditor, 3> editors;
    juce::Component other;
};
} // namespace

TEST (FocusCaret, OnlyTheFocusedEditorsCaretBlinksAndNoneOnceTheFocusLeavesTheEditors)
{
    EditorWindow w;
    const int count = (int)w.editors.size();
    auto focusOther = [&]
    {
        w.other.grabKeyboardFocus();
        pumpUntil ([&] { return w.other.hasKeyboardFocus (false); });
        for (int i = 0; i < count; ++i)
        {
            // A blinking caret is also invisible half the time, so being hidden alone would not
            // show that it has stopped.
            EXPECT_FALSE (w.caret (i)->isBlinking()) << "editor " << i;
            EXPECT_FALSE (w.caret (i)->isVisible()) << "editor " << i;
        }
    };
    // focusOther and the loop below use these pointers unchecked, so a missing caret ends the test
    // here.
    for (int i = 0; i < count; ++i)
        ASSERT_NE (w.caret (i), nullptr) << "editor " << i;
    focusOther();

    for (int focused = 0; focused < count; ++focused)
    {
        w.editors[(size_t)focused].grabKeyboardFocus();
        pumpUntil ([&] { return w.editors[(size_t)focused].hasKeyboardFocus (false); });
        auto* caret = w.caret (focused);
        EXPECT_TRUE (caret->isBlinking()) << "editor " << focused;
        // It blinks: shown, hidden and shown again.
        pumpUntil ([&] { return caret->isVisible(); });
        pumpUntil ([&] { return !caret->isVisible(); });
        pumpUntil ([&] { return caret->isVisible(); });
        for (int i = 0; i < count; ++i)
            if (i != focused)
            {
                EXPECT_FALSE (w.caret (i)->isBlinking())
                    << "editor " << i << " while " << focused << " has the focus";
                EXPECT_FALSE (w.caret (i)->isVisible())
                    << "editor " << i << " while " << focused << " has the focus";
            }
    }

    // The last editor still has the focus here, so this covers leaving the editors altogether.
    focusOther();
}
