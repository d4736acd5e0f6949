#pragma once

// The application shell: the root of the process. Owns the settings file and the log for the
// whole run, applies the look settings before the first panel exists and opens the main window.
// Everything here runs on the message thread. Quit requests go through the main component's
// shut-down sequence rather than ending the process at once.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace appstartup
{
class QuitSignalWatcher;
}

class KelvoApplication : public juce::JUCEApplication
{
public:
    class MainWindow;
    class SmoothResizeConstrainer;

    static constexpr const char* applicationName = "Kelvo Pro";
    static constexpr const char* applicationVersion = "1.7.7";

    KelvoApplication();
    ~KelvoApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}

    juce::ApplicationProperties& getProperties() noexcept { return properties; }

    static KelvoApplication* getRunningInstance();

private:
    std::unique_ptr<juce::InterProcessLock> dataFolderClaim;
    juce::ApplicationProperties properties;
    bool settingsConfigured = false;
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<appstartup::QuitSignalWatcher> quitSignals;
};

juce::JUCEApplicationBase* createKelvoApplication();
