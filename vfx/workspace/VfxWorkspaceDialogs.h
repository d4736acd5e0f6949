#pragma once

// How the live workspace asks the user: one-line text dialogs and pop-up menus, answered later on
// the message thread. The program uses the framework's alert windows and menus; tests put in their
// own answers. Whoever calls must hold its component through a safe pointer in the answer, since
// the answer may arrive after the component is gone.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
class VfxWorkspaceDialogs
{
public:
    struct TextRequest
    {
        juce::String title, message, fieldName, text, okText, cancelText;
    };
    // result 1: confirmed, 0: cancelled; text: the field's text at that moment.
    using TextAnswer = std::function<void (int result, const juce::String& text)>;
    // The chosen item id, 0 when dismissed.
    using MenuAnswer = std::function<void (int itemId)>;

    virtual ~VfxWorkspaceDialogs() = default;
    virtual void askText (const TextRequest& request, TextAnswer answer) = 0;
    virtual void showMenu (const juce::PopupMenu& menu, MenuAnswer answer) = 0;

    // Alert windows (modal, asynchronous, deleted after the answer) and menus at the mouse.
    static VfxWorkspaceDialogs& standard();
};
} // namespace vfx
