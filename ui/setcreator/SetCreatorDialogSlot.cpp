// The page's one open picker window.

#include "ui/setcreator/SetCreatorPanel.h"

void SetCreatorPanel::closeActiveDialog()
{
    auto* window = activeDialog.getComponent();
    activeDialog = nullptr;
    if (window == nullptr)
        return;
    // Never deleted inside its own callback: after the current event.
    juce::Component::SafePointer<juce::DialogWindow> doomed (window);
    juce::MessageManager::callAsync ([doomed] { delete doomed.getComponent(); });
}
