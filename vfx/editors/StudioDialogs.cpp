/*
 * Shows the studio's dialogs as JUCE windows without blocking: each method opens one and returns,
 * and the answer comes later through a callback. Each callback holds a copy of a shared flag and
 * checks it before calling done, because it can run after this object is destroyed. Alert windows
 * delete themselves when dismissed, so they are followed through safe pointers, while the file
 * chooser is owned here.
 */
#include "vfx/editors/StudioDialogs.h"

#include "settings/Localisation.h"

namespace vfx
{
namespace
{
constexpr const char* nameFieldId = "name";

class WindowDialogs : public StudioDialogs
{
public:
    ~WindowDialogs() override
    {
        // An open window's answer must not reach a studio that is gone.
        *alive = false;
        // Windows still open are deleted here; those already dismissed have deleted themselves and
        // read as null, so none is deleted twice.
        for (auto& w : windows)
            if (w != nullptr)
                delete w.getComponent();
    }

    void askName (const juce::String& title, const juce::String& initialText,
                  std::function<void (juce::String)> done) override
    {
        auto* window = new juce::AlertWindow (title, tr ("Name:"), juce::MessageBoxIconType::NoIcon);
        window->addTextEditor (nameFieldId, initialText, {});
        window->addButton (tr ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
        track (window);
        // The last argument makes the window delete itself when dismissed, but only after the
        // callback has run, so the callback can still read the text field.
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [window, live = alive, done = std::move (done)] (int result)
                                     {
                                         // This comes before any use of window: once the
                                         // destructor has deleted the window, the callback may
                                         // still arrive with a pointer to nothing.
                                         if (!*live)
                                             return;
                                         const auto name = window->getTextEditorContents (nameFieldId).trim();
                                         // Escape and the cancel button both give 0, so they end
                                         // here without a call, like a name of blanks only.
                                         if (result == 1 && name.isNotEmpty() && done)
                                             done (name);
                                     }),
                                 true);
    }

    void askQuestion (const juce::String& title, const juce::String& message, const juce::String& confirm,
                      const juce::String& cancel, std::function<void (int)> done) override
    {
        auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::QuestionIcon);
        window->addButton (confirm, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton (cancel, 0, juce::KeyPress (juce::KeyPress::escapeKey));
        track (window);
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [live = alive, done = std::move (done)] (int result)
                                     {
                                         if (*live && done)
                                             done (result);
                                     }),
                                 true);
    }

    void chooseFile (const FileRequest& request, std::function<void (juce::File)> done) override
    {
        // A new chooser replaces (and closes) the previous one.
        fileChooser =
            std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.patterns);
        // Saving asks before an existing file is replaced; opening needs no such question.
        const int flags = juce::FileBrowserComponent::canSelectFiles |
                          (request.save ? juce::FileBrowserComponent::saveMode |
                                              juce::FileBrowserComponent::warnAboutOverwriting
                                        : juce::FileBrowserComponent::openMode);
        // The call returns at once and the chooser must live until the answer, hence a member and
        // not a local.
        fileChooser->launchAsync (flags,
                                  [live = alive, done = std::move (done)] (const juce::FileChooser& chooser)
                                  {
                                      if (*live && done)
                                          done (chooser.getResult());
                                  });
    }

    void showMenu (const juce::PopupMenu& menu, juce::Component* anchor,
                   std::function<void (int)> done) override
    {
        auto options = juce::PopupMenu::Options();
        options = anchor != nullptr ? options.withTargetComponent (anchor) : options.withMousePosition();
        // The caller's menu is const and showMenuAsync is not, so a copy is shown; it may go when
        // this call returns, while the menu is still open.
        juce::PopupMenu shown (menu);
        shown.showMenuAsync (options,
                             [live = alive, done = std::move (done)] (int id)
                             {
                                 if (*live && done)
                                     done (id);
                             });
    }

private:
    void track (juce::AlertWindow* window)
    {
        // Drops the windows dismissed since the last call, so that the list does not grow with
        // each dialog.
        windows.removeIf ([] (auto& w) { return w == nullptr; });
        windows.add (window);
    }

    // Held jointly with the callbacks, so the flag can still be read after this object is gone. A
    // plain bool is enough, as the answers arrive on the message thread.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::unique_ptr<juce::FileChooser> fileChooser;
    // Pointers that turn null when their window is deleted; the destructor depends on this.
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> windows;
};
} // namespace

std::unique_ptr<StudioDialogs> StudioDialogs::makeWindowDialogs()
{
    return std::make_unique<WindowDialogs>();
}
} // namespace vfx
