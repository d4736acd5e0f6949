// The "VFX Studio" window: at most one, opened from the status bar, refused in low-resource mode,
// deleted from a posted message (never inside its own close handling), before the visuals engine.

#include "app/MainComponent.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/workspace/VfxStudioWindow.h"

void MainComponent::showVfxStudio()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (vfxEngine == nullptr)
        return;
    if (settings::daZoLowResMode.load())
    {
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::InfoIcon, tr ("DaZO | LowRes - Mode"),
            tr ("Das VFX-Studio ist im DaZO | LowRes - Mode deaktiviert. Mixing, Audio-FX und Waveforms "
                "bleiben vollständig aktiv."));
        return;
    }
    if (vfxStudioWindow != nullptr)
    {
        vfxStudioWindow->toFront (true);
        return;
    }
    // The analyser runs from the first opening of the studio on, for its views and outputs.
    vfxEngine->startAudioAnalysis();
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    vfxStudioWindow =
        std::make_unique<vfx::VfxStudioWindow> (*vfxEngine,
                                                [safeThis]
                                                {
                                                    juce::MessageManager::callAsync (
                                                        [safeThis]
                                                        {
                                                            if (auto* main = safeThis.getComponent())
                                                                main->closeVfxStudio();
                                                        });
                                                });
}

void MainComponent::closeVfxStudio()
{
    if (vfxStudioWindow != nullptr)
        vfxStudioWindow->setVisible (false);
    vfxStudioWindow.reset();
}

void MainComponent::reopenVfxStudioLater()
{
    if (vfxStudioWindow == nullptr)
        return;
    // Built again in the new language.
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (auto* main = safeThis.getComponent())
            {
                main->closeVfxStudio();
                main->showVfxStudio();
            }
        });
}
