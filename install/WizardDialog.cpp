/*
 * Leads both ways of closing the window into one handler that runs onClose at most once and leaves
 * hiding or deleting the window to that callback.
 */
#include "install/WizardDialog.h"

#include "install/FirstRunWizard.h"
#include "settings/ThemeManager.h"

WizardDialog::WizardDialog()
    : juce::DialogWindow ("Kelvo Pro", theme::colour (theme::backgroundPrimary), false, true, 1.0f)
{
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
}

WizardDialog::~WizardDialog()
{
    onClose = nullptr;
}

void WizardDialog::userTriedToCloseWindow()
{
    handleClose();
}

void WizardDialog::closeButtonPressed()
{
    handleClose();
}

FirstRunWizard* WizardDialog::getWizard() const
{
    return dynamic_cast<FirstRunWizard*> (getContentComponent());
}

void WizardDialog::handleClose()
{
    if (closing)
        return;
    // Set before the call, so a close request raised inside the callback returns at the check
    // above.
    closing = true;
    if (onClose)
        onClose();
}
