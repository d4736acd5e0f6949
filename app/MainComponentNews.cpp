/*
 * Opens the news window and checks for a newer version on a background thread.
 * startStartupUpdateCheck creates a thread object that starts itself, asks once and posts a
 * positive answer to the message thread, where markUpdateAvailable stores the version and shows it
 * in the status bar. The version is kept apart from the status bar, so wireNewsAndUpdates can hand
 * it to a new one. closeNewsAndUpdateCheck ends both window and thread, and may wait for the
 * request to return.
 */
#include "app/KelvoApplication.h"
#include "app/MainComponent.h"
#include "app/StartupUpdateCheck.h"
#include "install/NewsView.h"
#include "install/UpdateCheck.h"
#include "settings/Settings.h"
#include "ui/waveform/StatusBar.h"

namespace
{
constexpr int checkStopWaitMs = 16000;

juce::String applicationVersion()
{
    if (auto* app = KelvoApplication::getRunningInstance())
        return app->getApplicationVersion();
    return KelvoApplication::applicationVersion;
}
} // namespace

StartupUpdateCheck::StartupUpdateCheck (const juce::String& version,
                                        std::function<void (const juce::String&)> onUpdateAvailable)
    : juce::Thread ("UpdateCheck"), currentVersion (version), onAvailable (std::move (onUpdateAvailable))
{
    // Started in the constructor body, after the version and callback that run reads have been
    // set.
    startThread();
}

// Signal and cancel come before the wait: the cancel lets a request in progress return early, and
// the signal keeps run from posting its result. The thread has to end here because it reads
// members of this object.
StartupUpdateCheck::~StartupUpdateCheck()
{
    signalThreadShouldExit();
    cancel.cancel();
    if (!waitForThreadToExit (checkStopWaitMs))
    {
        // Threads are never killed; the request is cancelled, so this ends soon.
        juce::Logger::writeToLog (juce::String::fromUTF8 ("UpdateCheck: Start-Prüfung endet verspätet"));
        waitForThreadToExit (-1);
    }
}

void StartupUpdateCheck::run()
{
    const auto result = kelvo::updates::checkForUpdates (currentVersion, &cancel);
    if (threadShouldExit() || !result.checkCompleted || !result.updateAvailable)
        return;
    // Callback and version are copied into the message, so it can still be delivered after this
    // object is gone.
    juce::MessageManager::callAsync ([callback = onAvailable, version = result.version]
                                     { callback (version); });
}

void MainComponent::showNews()
{
    if (newsWindow != nullptr)
    {
        newsWindow->toFront (true);
        return;
    }
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    newsWindow = std::make_unique<NewsWindow> (applicationVersion(),
                                               [safeThis]
                                               {
                                                   // Never deleted from inside its own close handling.
                                                   juce::MessageManager::callAsync (
                                                       [safeThis]
                                                       {
                                                           if (auto* main = safeThis.getComponent())
                                                               main->newsWindow.reset();
                                                       });
                                               });
}

void MainComponent::startStartupUpdateCheck()
{
    // Every build asks again, so that a check that found no server is tried once more. A check
    // still running is not doubled: its answer marks whichever status bar is current then.
    if (startupUpdateCheck != nullptr && !startupUpdateCheck->hasFinished())
        return;
    // Destroyed before the new one is made, so that two checks never exist side by side.
    startupUpdateCheck.reset();
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    startupUpdateCheck = std::make_unique<StartupUpdateCheck> (applicationVersion(),
                                                               [safeThis] (const juce::String& version)
                                                               {
                                                                   if (auto* main = safeThis.getComponent())
                                                                       main->markUpdateAvailable (version);
                                                               });
}

bool MainComponent::hasFinishedUpdateCheck() const
{
    return startupUpdateCheck != nullptr && startupUpdateCheck->hasFinished();
}

void MainComponent::markUpdateAvailable (const juce::String& version)
{
    availableUpdateVersion = version;
    if (statusBar != nullptr)
        statusBar->setUpdateAvailable (version);
}

// Needs an existing status bar, as it is used without a test. A version found earlier is shown at
// once; low-resource mode skips only the new check.
void MainComponent::wireNewsAndUpdates()
{
    statusBar->onNews = [this] { showNews(); };
    if (availableUpdateVersion.isNotEmpty())
        statusBar->setUpdateAvailable (availableUpdateVersion);
    if (!settings::daZoLowResMode.load())
        startStartupUpdateCheck();
}

void MainComponent::closeNewsAndUpdateCheck()
{
    newsWindow.reset();
    startupUpdateCheck.reset();
}
