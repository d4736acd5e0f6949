#include "app/KelvoApplication.h"

#include "app/AppStartup.h"
#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/OneShotModes.h"
#include "install/UpdaterLaunch.h"
#include "settings/Localisation.h"

#include <iostream>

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
    // A second instance of this user ends before it touches the settings, the log or the
    // library; the running one does nothing with its command line.
    if (!allowsSecondInstance (commandLine))
    {
        instanceLock =
            std::make_unique<InstanceLock> (InstanceLock::candidateFiles (appstartup::userDataFolder()));
        if (instanceLock->getState() == InstanceLock::State::heldElsewhere)
        {
            quit();
            return;
        }
    }

    properties.setStorageParameters (appstartup::settingsFileOptions());
    settingsConfigured = true;

    const auto dataFolder = appstartup::userDataFolder();
    const auto folderProblem = appstartup::prepareDataFolder (dataFolder);

    juce::Logger::setCurrentLogger (nullptr);
    logger = appstartup::createLogger (dataFolder, getApplicationVersion());
    juce::Logger::setCurrentLogger (logger.get());

    if (folderProblem.isNotEmpty())
        std::cerr << "Kelvo Pro: " << folderProblem << std::endl;
    if (instanceLock != nullptr && instanceLock->getState() == InstanceLock::State::unavailable)
        juce::Logger::writeToLog (juce::String::fromUTF8 (
            "KelvoApplication: keine Sperrdatei für eine einzige Instanz nutzbar, Start ohne Sperre"));

    // One-shot modes need no display and end the run with its default exit code.
    if (oneshot::run (cmdline::Arguments (getCommandLineParameterArray()), std::cout))
    {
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

    quitSignals = std::make_unique<appstartup::QuitSignalWatcher> ([this] { quitOnSignal(); });

    appstartup::applyLookSettings (appstartup::openUserSettings (properties), commandLine);

    const bool restoreWindowState = !allowsSecondInstance (commandLine);
    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), properties, restoreWindowState);

    if (folderProblem.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, tr ("Kelvo Pro"),
                                                folderProblem);
}

void KelvoApplication::shutdown()
{
    quitSignals.reset();

    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (false);
        mainWindow.reset();
    }

    // A second instance is refused before initialise runs and has no settings to write.
    if (!settingsConfigured)
        return;

    if (auto* user = properties.getUserSettings())
    {
        const bool userSaved = user->saveIfNeeded();
        if (!userSaved)
            juce::Logger::writeToLog ("KelvoApplication: Einstellungen konnten nicht gespeichert werden: " +
                                      user->getFile().getFullPathName());

        if (userSaved || !user->getFile().exists())
            if (auto* common = properties.getCommonSettings (false))
                common->saveIfNeeded();
    }

    juce::Logger::setCurrentLogger (nullptr);
    logger.reset();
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
