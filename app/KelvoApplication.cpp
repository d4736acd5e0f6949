#include "app/KelvoApplication.h"

#include "app/AppStartup.h"
#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/OneShotModes.h"
#include "audio/PluginScanProcess.h"
#include "core/CheckedFileWrite.h"
#include "core/FailureNotice.h"
#include "core/SaveFailures.h"
#include "install/UpdaterLaunch.h"
#include "settings/Localisation.h"
#include "settings/PropertiesFileGuard.h"
#include "settings/Settings.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "vfx/engine/VfxEngine.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr int snapshotDelayMs = 3000;
constexpr int snapshotBufferBytes = 32768;
constexpr int settingsSnapshotDelayMs = 600;
constexpr int setSnapshotDelayMs = 3500;
constexpr int setSnapshotGenerateMs = 2200;
constexpr int setSnapshotDecks = 4;
constexpr cmdline::Size setSnapshotDefaultSize{ 1400, 920 };
constexpr int settingsSnapshotWidth = 1100;
constexpr int settingsSnapshotHeight = 820;
constexpr int settingsSnapshotDeckView = 4;
constexpr cmdline::Size snapshotDefaultSize{ 1920, 1080 };
constexpr int maxDeckPanels = 4;

void removeOverlay (std::unique_ptr<juce::Component>& overlay)
{
    if (overlay == nullptr)
        return;
    if (auto* parent = overlay->getParentComponent())
        parent->removeChildComponent (overlay.get());
    overlay.reset();
}

juce::File fileFromArgument (const juce::String& path)
{
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Theme files go through the loader's size cap both times; only the first pass reports failures.
void applyThemeOptions (const cmdline::Arguments& args, bool reportFailures)
{
    for (const auto& value : args.values ("--themefile="))
    {
        const auto path = cmdline::pathValue (value);
        ThemeManager::Snapshot theme;
        if (path.isNotEmpty() && ThemeManager::loadThemeFile (fileFromArgument (path), theme))
            theme.apply();
        else if (reportFailures)
            juce::Logger::writeToLog ("Theme-Datei nicht ladbar: " + path);
    }
    for (const auto& value : args.values ("--snapshot-theme="))
        ThemeManager::applyBuiltInTheme (cmdline::snapshotThemeIndex (value));
}

// An image is taken even without a path. A file that cannot be written is reported on the log
// and the error output, and the run ends with exit code 1.
void writeSnapshot (juce::Component& component, const juce::String& path)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    if (path.isEmpty())
        return;
    const auto file = fileFromArgument (path);
    // Encoded in memory first: the encoder does not pass on a failed write to its stream.
    juce::MemoryOutputStream png (snapshotBufferBytes);
    if (juce::PNGImageFormat().writeImageToStream (image, png) &&
        kelvo::writeWholeFileChecked (file, png.getData(), png.getDataSize()))
        return;
    const auto line = "Snapshot: Bild nicht schreibbar: " + file.getFullPathName();
    juce::Logger::writeToLog (line);
    std::cerr << line << std::endl;
    juce::JUCEApplicationBase::getInstance()->setApplicationReturnValue (1);
}

MixerPanel::View mixerPage (cmdline::MixerTab tab)
{
    switch (tab)
    {
    case cmdline::MixerTab::streaming:
        return MixerPanel::onAirView;
    case cmdline::MixerTab::vfx:
        return MixerPanel::vfxView;
    case cmdline::MixerTab::mixer:
        break;
    }
    return MixerPanel::mixerView;
}
} // namespace

KelvoApplication::KelvoApplication() = default;
KelvoApplication::~KelvoApplication() = default;

const juce::String KelvoApplication::getApplicationName()
{
    return applicationName;
}

const juce::String KelvoApplication::getApplicationVersion()
{
    return applicationVersion;
}

bool KelvoApplication::moreThanOneInstanceAllowed()
{
    return true;
}

bool KelvoApplication::allowsSecondInstance (const juce::String& commandLine)
{
    return cmdline::Arguments::fromText (commandLine).hasPrefix ("--snapshot");
}

KelvoApplication* KelvoApplication::getRunningInstance()
{
    return dynamic_cast<KelvoApplication*> (juce::JUCEApplicationBase::getInstance());
}

void KelvoApplication::initialise (const juce::String& commandLine)
{
    // Started by the plug-in host to look at one plug-in file: nothing else of the program runs,
    // so a plug-in that crashes here takes down only this process.
    if (const cmdline::Arguments args (getCommandLineParameterArray()); args.has (pluginscan::scanOption))
    {
        setApplicationReturnValue (pluginscan::scanHere (args.lastValue (pluginscan::scanOption), std::cout));
        quit();
        return;
    }

    // A second instance of this user ends before it touches the settings, the log or the
    // library; it asks the running one to come to the front. The one-shot modes only report or
    // install, so they also run beside the user's own instance.
    const bool oneShot = cmdline::oneShotMode (cmdline::Arguments (getCommandLineParameterArray())) !=
                         cmdline::OneShotMode::none;
    if (!allowsSecondInstance (commandLine) && !oneShot)
    {
        // A second start may signal as soon as the lock names this process; until the watcher
        // below takes the signal, it must not end this run.
        std::signal (appstartup::QuitSignalWatcher::raiseSignal, SIG_IGN);
        instanceLock =
            std::make_unique<InstanceLock> (InstanceLock::candidateFiles (appstartup::userDataFolder()));
        if (instanceLock->getState() == InstanceLock::State::heldElsewhere)
        {
            if (const int holder = instanceLock->getHolderProcessId(); holder > 0 && holder != ::getpid())
                ::kill (holder, appstartup::QuitSignalWatcher::raiseSignal);
            quit();
            return;
        }
    }

    // A snapshot run may run beside the user's own instance: it reads the settings but never
    // writes them over that instance's newer values. Only "--decks=" is kept, as a start option.
    // No properties file of this run, the all-users one included, is parsed by the framework's
    // own readers.
    settings::guardPropertiesFiles();
    snapshotRun = allowsSecondInstance (commandLine);
    auto settingsOptions = appstartup::settingsFileOptions();
    if (snapshotRun)
    {
        if (const int deckView =
                cmdline::deckViewOption (cmdline::Arguments (getCommandLineParameterArray()));
            deckView != 0)
        {
            juce::ApplicationProperties stored;
            stored.setStorageParameters (settingsOptions);
            if (auto* file = appstartup::openUserSettings (stored))
            {
                file->setValue ("deckView", deckView);
                file->saveIfNeeded();
            }
        }
        privateDataHome = appstartup::usePrivateDataFolderCopy();
        settingsOptions = appstartup::settingsFileOptions();
        settingsOptions.doNotSave = true;
        settings::SettingsWriter::instance().setReadOnlyRun (true);
    }
    properties.setStorageParameters (settingsOptions);

    const auto dataFolder = appstartup::userDataFolder();
    const auto folderProblem = appstartup::prepareDataFolder (dataFolder);
    // The folder's notice already says that the settings are not saved; the writer still logs.
    if (folderProblem.isNotEmpty())
        settings::SettingsWriter::instance().setShowFailure (nullptr);

    juce::Logger::setCurrentLogger (nullptr);
    logger = appstartup::createLogger (dataFolder, getApplicationVersion());
    juce::Logger::setCurrentLogger (logger.get());

    if (folderProblem.isNotEmpty())
        std::cerr << "Kelvo Pro: " << folderProblem << std::endl;
    if (instanceLock != nullptr && instanceLock->getState() == InstanceLock::State::unavailable)
        juce::Logger::writeToLog (juce::String::fromUTF8 (
            "KelvoApplication: keine Sperrdatei für eine einzige Instanz nutzbar, Start ohne Sperre"));

    // One-shot modes need no display; they end the run with their exit code.
    if (const auto exitCode = oneshot::run (cmdline::Arguments (getCommandLineParameterArray()), std::cout))
    {
        setApplicationReturnValue (*exitCode);
        quit();
        return;
    }

    // The updater learns through this file that the restarted program came up.
    for (const auto& value : cmdline::Arguments (getCommandLineParameterArray()).values ("--update-success="))
        appinstall::confirmUpdateSuccess (cmdline::pathValue (value), getApplicationVersion());

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        const auto text =
            tr ("Keine Anzeige gefunden. Kelvo Pro braucht eine grafische Oberfläche (DISPLAY).");
        std::cerr << "Kelvo Pro: " << text << std::endl;
        juce::Logger::writeToLog ("KelvoApplication: " + text);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    quitSignals = std::make_unique<appstartup::QuitSignalWatcher> ([this] { quitOnSignal(); },
                                                                   [this] { anotherInstanceStarted ({}); });

    const cmdline::Arguments args (getCommandLineParameterArray());
    // Opened once: opening again reads the file back over values set since. The deck count is
    // written before the main component reads it and saved at once, so it outlasts this run.
    userSettings = appstartup::openUserSettings (properties);
    auto* user = userSettings;
    if (const int deckView = cmdline::deckViewOption (args); deckView != 0 && user != nullptr)
    {
        user->setValue ("deckView", deckView);
        settings::saveInBackground (*user);
    }

    appstartup::applyLookSettings (user, commandLine);
    applyThemeOptions (args, true);

    const bool restoreWindowState = !allowsSecondInstance (commandLine);
    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), properties, restoreWindowState);
    applyThemeOptions (args, false);
    if (args.has ("--snapshot="))
        startMainSnapshot (args);
    if (args.has ("--snapshot-set="))
        startSetSnapshot (args);
    if (args.has ("--snapshot-settings="))
        startSettingsSnapshot (args);

    // Told once the main window has loaded the interface's language.
    if (const auto aside = appstartup::settingsSetAsideThisRun(); aside != juce::File())
        kelvo::failurenotice::show ({ tr ("Kelvo Pro"), appstartup::settingsSetAsideNotice (aside) });
    // Worded again now: the main window has loaded the interface's language.
    if (folderProblem.isNotEmpty())
        kelvo::failurenotice::show ({ tr ("Kelvo Pro"), appstartup::dataFolderNotice (dataFolder) });
    else
        // Saves that fail later (a full disk) are told once each; with the folder unwritable the
        // notice above has said it all.
        kelvo::savefailures::setListener (
            [] (const juce::String& text) {
                kelvo::failurenotice::show ({ tr ("Kelvo Pro"), text });
            });
}

void KelvoApplication::startMainSnapshot (const cmdline::Arguments& args)
{
    const auto size = cmdline::snapshotSize (args, snapshotDefaultSize);
    mainWindow->setSize (size.width, size.height);
    if (auto* main = mainWindow->getMainComponent())
    {
        if (args.has ("--mixertab="))
            if (auto* mixer = main->getMixerPanel())
                mixer->setView (mixerPage (cmdline::mixerTab (args)));
        for (const auto& value : args.values ("--jogbg="))
            for (int deck = 0; deck < maxDeckPanels; ++deck)
                if (auto* panel = main->getDeckPanel (deck))
                    panel->showJogBackground (fileFromArgument (cmdline::pathValue (value)));
        if (auto* visuals = main->getVfxEngine();
            visuals != nullptr && visuals->outputManager != nullptr && !settings::daZoLowResMode.load())
            for (const auto& value : args.values ("--vfx-black="))
                if (const int display = cmdline::integerValue (value); display >= 1)
                    visuals->outputManager->setDisplayBlackout (display - 1, true);
    }

    const auto path = cmdline::pathValue (args.lastValue ("--snapshot="));
    juce::Timer::callAfterDelay (snapshotDelayMs,
                                 [this, path]
                                 {
                                     if (mainWindow != nullptr)
                                         if (auto* main = mainWindow->getMainComponent())
                                             writeSnapshot (*main, path);
                                     quit();
                                 });
}

void KelvoApplication::startSettingsSnapshot (const cmdline::Arguments& args)
{
    mainWindow->setSize (settingsSnapshotWidth, settingsSnapshotHeight);
    const auto path = cmdline::pathValue (args.lastValue ("--snapshot-settings="));
    const int page = cmdline::settingsPage (args);
    juce::Timer::callAfterDelay (
        snapshotDelayMs,
        [this, path, page]
        {
            auto* content = mainWindow != nullptr ? mainWindow->getContentComponent() : nullptr;
            if (content == nullptr)
            {
                quit();
                return;
            }
            // Built with every service absent, as a page preview.
            snapshotOverlay = std::make_unique<SettingsPanel> (
                0, nullptr, nullptr, page, settingsSnapshotDeckView, nullptr, nullptr, nullptr, 0, nullptr);
            content->addAndMakeVisible (*snapshotOverlay);
            snapshotOverlay->setBounds (content->getLocalBounds());
            juce::Timer::callAfterDelay (settingsSnapshotDelayMs,
                                         [this, path]
                                         {
                                             if (snapshotOverlay != nullptr)
                                             {
                                                 writeSnapshot (*snapshotOverlay, path);
                                                 removeOverlay (snapshotOverlay);
                                             }
                                             quit();
                                         });
        });
}

void KelvoApplication::startSetSnapshot (const cmdline::Arguments& args)
{
    const auto size = cmdline::snapshotSize (args, setSnapshotDefaultSize);
    mainWindow->setSize (size.width, size.height);
    const auto path = cmdline::pathValue (args.lastValue ("--snapshot-set="));
    const bool empty = args.has ("--empty");
    juce::Timer::callAfterDelay (
        setSnapshotDelayMs,
        [this, path, empty]
        {
            auto* main = mainWindow != nullptr ? mainWindow->getMainComponent() : nullptr;
            auto* library = main != nullptr ? main->getLibraryService() : nullptr;
            if (library == nullptr)
            {
                quit();
                return;
            }
            auto panel = std::make_unique<SetCreatorPanel> (*library, 0, juce::String(), setSnapshotDecks);
            main->addAndMakeVisible (*panel);
            panel->setBounds (main->getLocalBounds());
            if (!empty)
                panel->generate();
            setSnapshotOverlay = std::move (panel);
            juce::Timer::callAfterDelay (setSnapshotGenerateMs,
                                         [this, path]
                                         {
                                             if (setSnapshotOverlay != nullptr)
                                             {
                                                 writeSnapshot (*setSnapshotOverlay, path);
                                                 removeOverlay (setSnapshotOverlay);
                                             }
                                             quit();
                                         });
        });
}

void KelvoApplication::shutdown()
{
    kelvo::savefailures::setListener (nullptr);
    removeOverlay (snapshotOverlay);
    removeOverlay (setSnapshotOverlay);

    quitSignals.reset();

    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (false);
        mainWindow.reset();
    }

    // A second instance is refused before initialise runs and has no settings to write. The
    // settings writer is the one path to the files; it logs a failure itself.
    auto& writer = settings::SettingsWriter::instance();
    if (!snapshotRun)
        if (auto* user = userSettings)
        {
            const bool userSaved = !user->needsToBeSaved() || writer.saveAndWait (*user, -1) ==
                                                                  settings::SettingsWriter::Outcome::written;
            if (userSaved || !user->getFile().exists())
                if (auto* common = properties.getCommonSettings (false);
                    common != nullptr && common->needsToBeSaved())
                    writer.save (*common);
        }
    // Its thread ends while the logger and the message manager it reports to still exist.
    writer.shutdown();

    // The logger is never deleted while it is still the current one.
    juce::Logger::setCurrentLogger (nullptr);
    logger.reset();
    if (privateDataHome != juce::File())
        privateDataHome.deleteRecursively();
}

void KelvoApplication::anotherInstanceStarted (const juce::String&)
{
    juce::Logger::writeToLog ("KelvoApplication: weiterer Start, das Fenster kommt nach vorn");
    if (mainWindow == nullptr)
        return;
    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);
    mainWindow->setVisible (true);
    mainWindow->toFront (true);
}

void KelvoApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* main = mainWindow->getMainComponent())
            if (main->requestShutdown ([] { juce::JUCEApplicationBase::quit(); }))
                return;

    quit();
}

void KelvoApplication::quitOnSignal()
{
    if (mainWindow != nullptr)
        if (auto* main = mainWindow->getMainComponent())
            if (main->requestShutdownWithoutAsking ([] { juce::JUCEApplicationBase::quit(); }))
                return;

    quit();
}

juce::JUCEApplicationBase* createKelvoApplication()
{
    return new KelvoApplication();
}
