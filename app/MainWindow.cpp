/*
 * Builds the main window around a MainComponent, brings back its stored size and place, and on a
 * first run lays a setup wizard over the dimmed content. The constructor posts the wizard instead
 * of opening it directly. The wizard's answers come back through onFinished into finishFirstRun,
 * which stores them, switches the language and installs if asked; closing the dialog goes through
 * onClose and quits the program. Both routes remove the dialog and the overlay in a later message,
 * behind a SafePointer in case the window is gone by then. The destructor stores the window state
 * again.
 */
#include "app/MainWindow.h"

#include "app/CommandLine.h"
#include "app/DimOverlay.h"
#include "app/MainComponent.h"
#include "core/FailureNotice.h"
#include "install/AppInstall.h"
#include "install/FirstRunWizard.h"
#include "install/WizardDialog.h"
#include "settings/Localisation.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "ui/look/WindowPlacement.h"

namespace
{
constexpr const char* windowStateKey = "windowState";
// The constructor reads this key while finishFirstRun writes WizardDialog::firstRunCompleteKey;
// both must name the same entry, or the wizard would return at each start.
constexpr const char* firstRunCompleteKey = "firstRunComplete";

bool isSnapshotRun (const juce::String& commandLine)
{
    return cmdline::isSnapshotRun (cmdline::Arguments::fromText (commandLine));
}
} // namespace

// The framework calls this when a border drag begins and resizeEnd when it ends, so the callback
// gets true and false in pairs around one drag. It may be empty.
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

    // The window owns the content from here, and true makes the window take its size from it; the
    // centring below relies on that size.
    setContentOwned (new MainComponent (properties), true);

    setResizable (true, true);
    setConstrainer (&constrainer);
    // The lambda holds a plain this, which the destructor answers by clearing the callback before
    // the members go.
    constrainer.onResizeActive = [this] (bool active)
    {
        if (auto* main = getMainComponent())
            main->setLiveResize (active);
    };
    constrainer.setSizeLimits (SmoothResizeConstrainer::minimumWidth, SmoothResizeConstrainer::minimumHeight,
                               SmoothResizeConstrainer::maximumWidth, SmoothResizeConstrainer::maximumHeight);
    // Setting the limits does not touch the window's present size; this call applies them to it at
    // once.
    constrainer.checkComponentBounds (this);

    auto* user = properties.getUserSettings();
    auto savedState = user != nullptr ? user->getValue (windowStateKey) : juce::String();

    // The stored text is tried when restoring is wanted and there is some; text that cannot be
    // parsed ends like no text, with the content's size centred.
    if (!(restoreWindowState && savedState.isNotEmpty() && restoreWindowStateFromString (savedState)))
        centreWithSize (getWidth(), getHeight());

    // The first size, or one stored on a larger screen, may not fit this screen: at 1280 x 800 the
    // decks' outer controls and the library would lie off screen.
    ui::keepOnScreen (*this);

    setVisible (true);
    toFront (true);

    const auto commandLine = juce::JUCEApplicationBase::getCommandLineParameters();

    if (!isSnapshotRun (commandLine) && user != nullptr && !user->getBoolValue (firstRunCompleteKey, false))
    {
        // Posted so that the constructor has returned and the message loop runs before a dialog
        // appears. The window may be deleted before the message is handled, hence the SafePointer.
        juce::Component::SafePointer<MainWindow> safeThis (this);
        juce::MessageManager::callAsync (
            [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->showFirstRunWizard();
            });
    }
}

juce::Rectangle<int> KelvoApplication::MainWindow::boundsWithin (juce::Rectangle<int> wanted,
                                                                 juce::Rectangle<int> area)
{
    return ui::boundsOnScreen (wanted, area, SmoothResizeConstrainer::minimumWidth,
                               SmoothResizeConstrainer::minimumHeight);
}

// The state is read while the window is still whole, and left alone when restoring was off, so
// such a run does not overwrite the user's stored placement. The base class keeps a plain pointer
// to the constrainer, a member that dies before it, so the pointer is cleared first. The overlay
// is a child of the content, which the base class deletes later, so it goes before its parent.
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
    // Closing asks the application to quit and does not delete the window here, so the button
    // takes the same way out as a quit request from the system.
    if (auto* app = KelvoApplication::getRunningInstance())
        app->systemRequestedQuit();
}

void KelvoApplication::MainWindow::showDimOverlay()
{
    // One overlay at a time: a second call keeps the one already shown.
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

    // The dialog owns the wizard once setContentOwned has run; the plain pointer is used further
    // down just to set onFinished, while the dialog still lives.
    auto* wizard = new FirstRunWizard();
    wizardDialog = std::make_unique<WizardDialog>();
    wizardDialog->setUsingNativeTitleBar (false);
    wizardDialog->setContentOwned (wizard, true);
    wizardDialog->setResizable (false, false);
    wizardDialog->centreAroundComponent (this, wizardDialog->getWidth(), wizardDialog->getHeight());
    ui::keepOnScreen (*wizardDialog);
    wizardDialog->setVisible (true);
    wizardDialog->setAlwaysOnTop (true);
    wizardDialog->toFront (true);
    wizardDialog->grabKeyboardFocus();

    juce::Component::SafePointer<MainWindow> safeThis (this);

    // Deleting the dialog deletes the wizard whose handler is running, so it happens later.
    wizardDialog->onClose = [safeThis]
    {
        juce::MessageManager::callAsync (
            [safeThis]
            {
                if (safeThis != nullptr)
                {
                    safeThis->wizardDialog.reset();
                    safeThis->dimOverlay.reset();
                }
                // Outside the check above, so the program quits even when the window has gone
                // before the message runs.
                if (auto* app = KelvoApplication::getRunningInstance())
                    app->systemRequestedQuit();
            });
    };

    wizard->onFinished =
        [safeThis] (const juce::String& code, bool install, const appinstall::Options& options)
    {
        if (safeThis != nullptr)
            safeThis->finishFirstRun (code, install, options);
    };
}

// Runs inside the wizard's own handler, so the dialog must outlive this call. The settings are
// stored before the installation is tried, so a failed one does not bring the wizard back.
void KelvoApplication::MainWindow::finishFirstRun (const juce::String& languageCode, bool install,
                                                   const appinstall::Options& options)
{
    if (auto* user = properties.getUserSettings())
    {
        user->setValue (WizardDialog::languageKey, languageCode);
        user->setValue (WizardDialog::firstRunCompleteKey, true);
        settings::saveInBackground (*user);
    }

    // Set before the notice below is worded, so tr() gives it in the language just chosen.
    Localisation::instance().setLanguage (Localisation::languageIdForCode (languageCode));

    // Copied into the posted lambda; it stays empty when no installation was asked for, and then
    // no notice appears.
    juce::String installError;
    if (install)
    {
        const bool ok = appinstall::install (options, installError);
        juce::Logger::writeToLog ("Install: " + (ok ? juce::String ("OK") : "FEHLER " + installError));
    }

    juce::Component::SafePointer<MainWindow> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis, installError]
        {
            if (safeThis == nullptr)
                return;
            safeThis->wizardDialog.reset();
            safeThis->dimOverlay.reset();
            // A log line alone would leave the user believing the program was installed.
            if (installError.isNotEmpty())
                kelvo::failurenotice::show (
                    { "Kelvo Pro", tr ("Installation fehlgeschlagen: ") + installError });
        });
}
