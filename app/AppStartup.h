#pragma once

// Start-up helpers of the application object, kept apart so that they can be used without a
// running application: the settings-file options, the data folder, the log and the look settings.

#include <juce_data_structures/juce_data_structures.h>

#include <csignal>
#include <functional>
#include <memory>

namespace appstartup
{
inline constexpr const char* settingsSuffix = "settings";
inline constexpr int settingsSaveDelayMs = 3000;
inline constexpr const char* logFileName = "kelvo.log";
inline constexpr juce::int64 logSizeLimitBytes = 131072;

// The user data folder: "KelvoPro" in the XDG configuration folder.
juce::File userDataFolder();

// Options of the application's properties file, pointing into the user data folder.
juce::PropertiesFile::Options settingsFileOptions();

// Creates the data folder and checks that files can be written into it. On failure the text
// of a German message (already translated) is returned; empty when all is well.
juce::String prepareDataFolder (const juce::File& folder);
// That message, in the interface's language at the time of the call.
juce::String dataFolderNotice (const juce::File& folder);

// A snapshot run works on a private copy of the user data folder (caches left out) in a new
// folder that becomes this process's XDG configuration folder, so that nothing the run opens or
// refreshes (library, visuals, log) writes into the user's own folder. Returns that folder (to
// be removed at the end of the run), or an empty file when no copy could be made.
juce::File usePrivateDataFolderCopy();

// The log of the run: trimmed to its last 131,072 bytes, then the banner with the welcome line.
std::unique_ptr<juce::FileLogger> createLogger (const juce::File& folder, const juce::String& version);

// A settings file that exists but cannot be read as a properties file, or lies beyond the
// reader's limits (size, keys, nesting), is moved aside before anything can overwrite it, to the
// first free name of "<name>.unlesbar", "<name>.unlesbar-2" and so on (never over a file set
// aside before), and one log line says where it went. Returns the new location, or a null file
// when nothing had to be moved.
juce::File setAsideUnreadableSettings (const juce::File& settingsFile);

// Opens the user settings of properties (which must not have opened them yet) through the
// bounded reader: an unusable file is set aside as above. The all-users file the framework opens
// beside it is read through the same reader and never moved, as it is not the user's; one that
// cannot be used gives no fallback values and a log line. Returns the user settings.
juce::PropertiesFile* openUserSettings (juce::ApplicationProperties& properties);

// The settings file that this run set aside (the latest), or a null file; and the notice
// that tells the user where it is kept and that the defaults are in use, in the interface's
// language at the time of the call.
juce::File settingsSetAsideThisRun();
juce::String settingsSetAsideNotice (const juce::File& aside);

// SIGTERM and SIGINT only raise a flag here and wake the message thread through a pipe, which
// then calls onQuitSignal, so a signal takes the orderly shut-down of the close button (without
// its question: a signal always ends the run). SIGUSR1 is a second start of the program asking
// this one to come to the front (onRaiseSignal). Nothing polls: the message loop sleeps until a
// signal writes to the pipe. The default handlers come back when the watcher goes.
class QuitSignalWatcher
{
public:
    static constexpr int raiseSignal = SIGUSR1;

    explicit QuitSignalWatcher (std::function<void()> onQuitSignal, std::function<void()> onRaiseSignal = {});
    ~QuitSignalWatcher();

private:
    void signalsArrived();

    std::function<void()> onQuit, onRaise;

    JUCE_DECLARE_NON_COPYABLE (QuitSignalWatcher)
};

// Applies the look settings of the user file (render group, font scale, theme, render style,
// compact layout) and the low-resource switch of the command line.
void applyLookSettings (juce::PropertiesFile* userSettings, const juce::String& commandLine);
} // namespace appstartup
