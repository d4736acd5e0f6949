#include "ui/setcreator/SetCreatorWindow.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/WindowPlacement.h"
#include "ui/setcreator/SetCreatorPanel.h"

SetCreatorWindow::SetCreatorWindow (const juce::String& title)
    : juce::DialogWindow (title, theme::colour (theme::backgroundPanel), true, true)
{
    // Drawn by the window itself: its close button stays on the screen with the window, which a
    // window manager's frame around a display-sized window would push off.
    setUsingNativeTitleBar (false);
    setResizable (true, false);
    // The window passes the keyboard on to its page whenever it gets it. The window system's
    // focus often arrives after a closed picker has handed the keys back to the page; a window
    // that took them itself then would leave the page without them.
    setWantsKeyboardFocus (false);
}

SetCreatorWindow* SetCreatorWindow::open (std::unique_ptr<SetCreatorPanel> page, juce::Rectangle<int> area)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto bounds = area.withSizeKeepingCentre (juce::jmin (maxWidth, area.getWidth()),
                                                    juce::jmin (maxHeight, area.getHeight()));
    auto* window = new SetCreatorWindow (tr ("Set Creator"));
    window->setContentOwned (page.release(), false);
    window->setResizeLimits (bounds.getWidth(), bounds.getHeight(), maxSize, maxSize);
    window->setBounds (bounds);
    ui::keepOnScreen (*window);
    window->setVisible (true);
    window->enterModalState (true, nullptr, true);
    // Keys reach the page, and its shortcuts, before the user clicks into it.
    if (auto* content = window->getContentComponent())
        content->grabKeyboardFocus();
    return window;
}

void SetCreatorWindow::closeButtonPressed()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (asking)
        return;
    auto* page = dynamic_cast<SetCreatorPanel*> (getContentComponent());
    if (page == nullptr || !page->hasUnsavedChanges())
    {
        exitModalState (0);
        return;
    }
    asking = true;
    juce::Component::SafePointer<SetCreatorWindow> safe (this);
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::QuestionIcon)
            .withTitle (tr ("Ungespeichert"))
            .withMessage (tr ("Das Set ist nicht gespeichert. Änderungen verwerfen?"))
            .withButton (tr ("Verwerfen"))
            .withButton (tr ("Abbrechen"))
            .withAssociatedComponent (this),
        [safe] (int answer)
        {
            if (safe == nullptr)
                return;
            safe->asking = false;
            if (answer == 1)
                safe->exitModalState (0);
        });
}

bool SetCreatorWindow::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}

bool SetCreatorWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* content = getContentComponent(); content != nullptr && content->keyPressed (key))
        return true;
    return juce::DialogWindow::keyPressed (key);
}
