// The page's one open picker window, and the pre-listen steps the row menu and the hover note use.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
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

void SetCreatorPanel::togglePreview()
{
    if (selectedRow < 0 || selectedRow >= (int)result.rows.size())
        return;
    const auto& c = candidates[(size_t)result.rows[(size_t)selectedRow].candidateIndex];
    auto& engine = library.getAudioEngine();
    if (c.id != previewTrackId)
    {
        const juce::File file (juce::File::isAbsolutePath (c.filePath) ? juce::File (c.filePath)
                                                                       : juce::File());
        if (!file.existsAsFile())
            return;
        engine.loadPreview (file, 0.0);
        previewTrackId = c.id;
    }
    engine.togglePreview();
}

double SetCreatorPanel::editingLength() const
{
    if (selectedRow < 0 || selectedRow >= (int)result.rows.size())
        return 0.0;
    const auto& c = candidates[(size_t)result.rows[(size_t)selectedRow].candidateIndex];
    if (c.id == previewTrackId)
    {
        const double length = library.getAudioEngine().getPreviewLength();
        if (length > 0.0)
            return length;
    }
    return c.durationSeconds;
}
