#include "app/MainWindow.h"

#include "app/DimOverlay.h"
#include "app/MainComponent.h"
#include "install/WizardDialog.h"
#include "settings/ThemeManager.h"

namespace
{
constexpr const char* windowStateKey = "windowState";
constexpr const char* firstRunCompleteKey = "firstRunComplete";

bool isSnapshotRun (const juce::String& commandLine)
{
    return commandLine.contains ("--snapshot=") || commandLine.contains ("--snapshot-set=") ||
           commandLine.contains ("--snapshot-settings=");
}
} // namespace

void KelvoApplication::SmoothResizeConstrainer::resizeStart()
{
    if (onResizeActive)
        onResizeActive (true);
}

void KelvoApplication::SmoothResizeConstrainer::resizeEnd()
{
    if (onResizeActive)
        onResizeActive (false);
}

KelvoApplication::MainWindow::MainWindow (const juce::String& name, juce::ApplicationProperties& props,
                                          bool restoreState)
    : juce::DocumentWindow (name, theme::colour (theme::backgroundPrimary), juce::DocumentWindow::allButtons,
                            true),
      properties (props), restoreWindowState (restoreState)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleBarHeight);

    setContentOwned (new MainComponent (properties), true);

    setResizable (true, true);
    setConstrainer (&constrainer);
    constrainer.onResizeActive = [this] (bool active)
    {
        if (auto* main = getMainComponent())
            main->setLiveResize (active);
    };
    constrainer.setSizeLimits (SmoothResizeConstrainer::minimumWidth, SmoothResizeConstrainer::minimumHeight,
                               SmoothResizeConstrainer::maximumWidth, SmoothResizeConstrainer::maximumHeight);
    constrainer.checkComponentBounds (this);

    auto* user = properties.getUserSettings();
    auto savedState = user != nullptr ? user->getValue (windowStateKey) : juce::String();

    if (!(restoreWindowState && savedState.isNotEmpty() && restoreWindowStateFromString (savedState)))
        centreWithSize (getWidth(), getHeight());

    setVisible (true);
    toFront (true);

    const auto commandLine = juce::JUCEApplicationBase::getCommandLineParameters();

    if (!isSnapshotRun (commandLine) && user != nullptr && !user->getBoolValue (firstRunCompleteKey, false))
    {
        juce::Component::SafePointer<MainWindow> safeThis (this);
        juce::MessageManager::callAsync (
            [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->showFirstRunWizard();
            });
    }
}

KelvoApplication::MainWindow::~MainWindow()
{
    if (restoreWindowState)
        if (auto* user = properties.getUserSettings())
            user->setValue (windowStateKey, getWindowStateAsString());

    setConstrainer (nullptr);
    wizardDialog.reset();
    dimOverlay.reset();
    constrainer.onResizeActive = nullptr;
}

MainComponent* KelvoApplication::MainWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}

void KelvoApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = KelvoApplication::getRunningInstance())
        app->systemRequestedQuit();
}

void KelvoApplication::MainWindow::showDimOverlay()
{
    if (dimOverlay != nullptr)
        return;

    auto* content = getContentComponent();
    if (content == nullptr)
        return;

    dimOverlay = std::make_unique<DimOverlay>();
    content->addAndMakeVisible (*dimOverlay);
    dimOverlay->setBounds (content->getLocalBounds());
    dimOverlay->toFront (false);
}

void KelvoApplication::MainWindow::showFirstRunWizard()
{
    showDimOverlay();

    juce::Component::SafePointer<MainWindow> safeThis (this);

    auto onClose = [safeThis]
    {
        juce::MessageManager::callAsync (
            [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->wizardCancelled();
            });
    };

    auto onComplete = [safeThis]
    {
        juce::MessageManager::callAsync (
            [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->wizardCompleted();
            });
    };

    wizardDialog = std::make_unique<WizardDialog> (properties.getUserSettings(), std::move (onClose),
                                                   std::move (onComplete));
    wizardDialog->centreAroundComponent (this, wizardDialog->getWidth(), wizardDialog->getHeight());
    wizardDialog->setVisible (true);
    wizardDialog->toFront (true);
}

void KelvoApplication::MainWindow::wizardCancelled()
{
    wizardDialog.reset();
    dimOverlay.reset();

    if (auto* app = KelvoApplication::getRunningInstance())
        app->systemRequestedQuit();
}

void KelvoApplication::MainWindow::wizardCompleted()
{
    wizardDialog.reset();

    juce::Component::SafePointer<MainWindow> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->dimOverlay.reset();
        });
}
