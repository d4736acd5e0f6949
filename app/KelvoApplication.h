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
class InstanceLock;

namespace cmdline
{
class Arguments;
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
    // Always true: the framework's single-instance check is replaced by the per-user InstanceLock,
    // which initialise takes first unless the command line allows a second instance.
    bool moreThanOneInstanceAllowed() override;
    static bool allowsSecondInstance (const juce::String& commandLine);
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    // SIGTERM or SIGINT: ends the run in order without asking (see MainComponent).
    void quitOnSignal();
    // A second start of the program (see InstanceLock): the window comes to the front.
    void anotherInstanceStarted (const juce::String&) override;

    juce::ApplicationProperties& getProperties() noexcept { return properties; }

    static KelvoApplication* getRunningInstance();

private:
    // Sizes the window, stages the mixer page and writes the PNG after a delay, then quits.
    void startMainSnapshot (const cmdline::Arguments& args);
    // Lays a settings page over the content and writes a PNG of it after a delay, then quits.
    void startSettingsSnapshot (const cmdline::Arguments& args);
    // Lays a Set Creator page over the main component, likewise.
    void startSetSnapshot (const cmdline::Arguments& args);

    juce::ApplicationProperties properties;
    // The staged pages of the settings and Set Creator snapshot runs.
    std::unique_ptr<juce::Component> snapshotOverlay, setSnapshotOverlay;
    // The user settings once opened through appstartup::openUserSettings, the one reader that sets
    // a bad file aside; null in runs that end before (no display, one-shot modes): those neither
    // read the file nor write it.
    juce::PropertiesFile* userSettings = nullptr;
    bool snapshotRun = false;
    juce::File privateDataHome; // a snapshot run's copy of the data folder, removed at the end
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<appstartup::QuitSignalWatcher> quitSignals;
    std::unique_ptr<InstanceLock> instanceLock; // held until the process ends
};

juce::JUCEApplicationBase* createKelvoApplication();
