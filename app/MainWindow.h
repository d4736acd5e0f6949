#pragma once

#include "app/KelvoApplication.h"

#include <functional>

namespace appinstall
{
struct Options;
}

class DimOverlay;
class MainComponent;
class WizardDialog;

// Limits how small and large the user can drag the main window and reports when a drag of the
// window border starts and ends.
class KelvoApplication::SmoothResizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    static constexpr int minimumWidth = 1280;
    static constexpr int minimumHeight = 800;
    static constexpr int maximumWidth = 10000;
    static constexpr int maximumHeight = 10000;

    void resizeStart() override;
    void resizeEnd() override;

    std::function<void (bool)> onResizeActive;
};

// The program's only top-level window in normal use; carries the MainComponent.
class KelvoApplication::MainWindow : public juce::DocumentWindow
{
public:
    static constexpr int titleBarHeight = 30;

    MainWindow (const juce::String& name, juce::ApplicationProperties& properties, bool restoreWindowState);
    ~MainWindow() override;

    // Bounds that show the whole window on a screen's free area: as wanted where it fits, else
    // shrunk to the area (never below the minimum size) and centred in it.
    static juce::Rectangle<int> boundsWithin (juce::Rectangle<int> wanted, juce::Rectangle<int> area);

    void closeButtonPressed() override;

    void showDimOverlay();
    void showFirstRunWizard();

    MainComponent* getMainComponent() const;
    DimOverlay* getDimOverlay() const noexcept { return dimOverlay.get(); }
    WizardDialog* getWizardDialog() const noexcept { return wizardDialog.get(); }
    SmoothResizeConstrainer& getConstrainer() noexcept { return constrainer; }

private:
    void finishFirstRun (const juce::String& languageCode, bool install, const appinstall::Options& options);

    juce::ApplicationProperties& properties;
    SmoothResizeConstrainer constrainer;
    bool restoreWindowState;
    std::unique_ptr<DimOverlay> dimOverlay;
    std::unique_ptr<WizardDialog> wizardDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
