#pragma once

// The window that hosts the first-run wizard; owned by the main window. Its close button and the
// window system's close request run onClose once; Escape does not close it, since a hidden
// wizard would leave the dimmed main window unusable.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class FirstRunWizard;

class WizardDialog : public juce::DialogWindow
{
public:
    static constexpr const char* firstRunCompleteKey = "firstRunComplete";
    static constexpr const char* languageKey = "language";

    WizardDialog();
    ~WizardDialog() override;

    void userTriedToCloseWindow() override;
    void closeButtonPressed() override;

    FirstRunWizard* getWizard() const;

    std::function<void()> onClose;

private:
    void handleClose();

    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WizardDialog)
};
