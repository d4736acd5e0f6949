/*
 * Puts the workspace's questions to the user through JUCE's alert windows and pop-up menus without
 * blocking the caller. Each call returns at once, and the answer runs later from JUCE's modal
 * callback, which holds the moved-in function until then. A single object without state of its
 * own, made on the first call of standard(), serves all callers.
 */
#include "vfx/workspace/VfxWorkspaceDialogs.h"

namespace vfx
{
namespace
{
class StandardDialogs : public VfxWorkspaceDialogs
{
public:
    void askText (const TextRequest& request, TextAnswer answer) override
    {
        // Not deleted here: enterModalState gets true as its last argument, which hands the window
        // to the modal manager for deletion after dismissal.
        auto* alert =
            new juce::AlertWindow (request.title, request.message, juce::MessageBoxIconType::NoIcon);
        alert->addTextEditor (request.fieldName, request.text);
        alert->addButton (request.okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
        alert->addButton (request.cancelText, 0, juce::KeyPress (juce::KeyPress::escapeKey));
        const juce::Component::SafePointer<juce::AlertWindow> safeAlert (alert);
        const auto field = request.fieldName;
        // The window is deleted after this answer has run, so its field is still there.
        alert->enterModalState (true,
                                juce::ModalCallbackFunction::create (
                                    [safeAlert, field, answer = std::move (answer)] (int result)
                                    {
                                        // Stays empty if the window is already gone when the
                                        // callback runs.
                                        juce::String text;
                                        if (auto* a = safeAlert.getComponent())
                                            text = a->getTextEditorContents (field);
                                        if (answer != nullptr)
                                            answer (result, text);
                                    }),
                                true);
    }

    void showMenu (const juce::PopupMenu& menu, MenuAnswer answer) override
    {
        // showMenuAsync is not const, so the caller's menu is copied first.
        auto shown = menu;
        shown.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                             [answer = std::move (answer)] (int result)
                             {
                                 if (answer != nullptr)
                                     answer (result);
                             });
    }
};
} // namespace

VfxWorkspaceDialogs& VfxWorkspaceDialogs::standard()
{
    static StandardDialogs dialogs;
    return dialogs;
}
} // namespace vfx
