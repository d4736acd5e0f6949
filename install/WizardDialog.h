#pragma once

// The dialog window that hosts the first-run wizard; owned by the main window. Its close
// button cancels the first run, its completion marks the first run as done.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class WizardDialog : public juce::DialogWindow
{
public:
    static constexpr const char* firstRunCompleteKey = "firstRunComplete";

    WizardDialog (juce::PropertySet* userSettings, std::function<void()> onClose,
                  std::function<void()> onComplete);
    ~WizardDialog() override;

    void closeButtonPressed() override;

    // Finishes the wizard as its last page does: records the first run and reports completion.
    void complete();

private:
    juce::PropertySet* userSettings;
    std::function<void()> onClose;
    std::function<void()> onComplete;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WizardDialog)
};
