#pragma once

// Installation for the current user, without any GUI: the running program's folder is copied
// into "$XDG_DATA_HOME/Kelvo Pro", a menu entry (and optionally a desktop link) and an icon are
// written, and an uninstall record of six values lands in the data folder. Nothing needs root.
// Every call recomputes the paths; all run synchronously on the calling thread.

#include <juce_core/juce_core.h>

#include <functional>
#include <iosfwd>

namespace appinstall
{
inline constexpr const char* productName = "Kelvo Pro";
inline constexpr const char* productVersion = "1.7.7";
inline constexpr const char* publisherName = "QuarNeth";
inline constexpr const char* entryFileName = "kelvo-pro.desktop";
inline constexpr const char* iconFileName = "kelvo-pro.png";
inline constexpr const char* iconSizeFolder = "256x256";
inline constexpr const char* recordFileName = "uninstall-record.txt";
inline constexpr const char* uninstallOption = "--uninstall";
inline constexpr const char* installOption = "--install";
inline constexpr const char* statusOption = "--install-status";

struct Options
{
    bool desktopShortcut = false;
    bool pinToTaskbar = false;
};

// Where the program runs and which folders the user's desktop names. The process gives them
// (/proc/self/exe and the XDG variables); tests install a fake program through the seam.
struct Locations
{
    juce::File executable;
    juce::File dataHome;   // $XDG_DATA_HOME, default ~/.local/share
    juce::File desktop;    // the user's desktop folder, may be missing
    juce::File dataFolder; // the program's settings and library folder
};

Locations processLocations();
void setLocationsForTesting (std::function<Locations()> provider);

juce::File runningExecutable();
juce::File runningFolder();
juce::File installDirectory();
juce::File installedExecutable();
juce::File startMenuShortcutFile();
juce::File desktopShortcutFile();
// False when the user's desktop folder does not exist: install then writes no desktop link, so
// the option is not offered.
bool hasDesktopFolder();
juce::File iconFile();
// The record file that stands in for the uninstall registry entry.
juce::String uninstallRegistryKey();

bool isInstalled();
bool isRunningInstalled();

// On failure the error text receives a German message; on success it is left unchanged.
bool install (const Options& options, juce::String& errorText);
// Removes what it can; false when something stayed, with the error text naming it (German).
bool uninstall (juce::String& errorText);

// Writes a menu entry that starts target in workingFolder; true when the file was saved.
bool createShortcut (const juce::File& target, const juce::File& linkFile, const juce::String& arguments,
                     const juce::File& workingFolder);

// The entry text itself; empty when a path cannot be written into an entry (control characters).
juce::String desktopEntryText (const juce::File& target, const juce::String& arguments,
                               const juce::File& workingFolder, const juce::File& icon);
// One argument quoted for an entry's Exec key, string escapes included.
juce::String quoteExecArgument (const juce::String& argument);

// The result lines of the start options "--install-status" and "--install":
// "INSTALL-STATUS installed=1 runningInstalled=0 dir=<folder> exe=<program>" and
// "INSTALL result=OK" or "INSTALL result=FAIL <error>".
juce::String installStatusLine();
juce::String installResultLine (bool ok, const juce::String& error);
// "UNINSTALL result=OK" or "UNINSTALL result=FAIL Nicht entfernt: <paths>".
juce::String uninstallResultLine (bool ok, const juce::String& error);

// The command-line modes --install, --install-status and --uninstall, with the lines above.
// Returns the process exit code, or -1 when the arguments hold none of them.
int runCommandLineMode (const juce::StringArray& arguments, std::ostream& out);
} // namespace appinstall
