#include "app/AppStartup.h"

#include "app/CommandLine.h"
#include "audio/Recorder.h"
#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "settings/PropertiesFileGuard.h"
#include "settings/Settings.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsValueIO.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace appstartup
{
juce::File userDataFolder()
{
    return settings::kelvoDataFolder();
}

juce::PropertiesFile::Options settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelvo Pro";
    options.filenameSuffix = settingsSuffix;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = settingsSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    // On Linux the framework resolves the folder against the home folder; name the data folder
    // relative to it where possible, so the all-users fallback stays a separate file.
    auto folder = userDataFolder();
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    options.folderName =
        folder.isAChildOf (home) ? folder.getRelativePathFrom (home) : folder.getFullPathName();
    return options;
}

juce::String prepareDataFolder (const juce::File& folder)
{
    bool ok = folder.createDirectory().wasOk() && folder.isDirectory();
    // The settings file holds the user's service keys: nobody else may look into the folder,
    // whatever mode the files in it get when they are rewritten.
    if (ok)
        ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU);

    if (ok)
    {
        auto probe = folder.getNonexistentChildFile (".write-test", ".tmp", false);
        ok = probe.replaceWithText ("ok") && probe.deleteFile();
    }

    if (ok)
        return {};
    return dataFolderNotice (folder);
}

juce::String dataFolderNotice (const juce::File& folder)
{
    return tr ("Der Datenordner ist nicht beschreibbar: ") + folder.getFullPathName() + "\n" +
           tr ("Einstellungen, Log, Bibliothek und Analysen werden in dieser Sitzung nicht gespeichert; die "
               "Bibliothek kann leer erscheinen.");
}

juce::File usePrivateDataFolderCopy()
{
    // Caches and models: large, and nothing a picture of the interface needs. The list of open
    // recordings stays behind too: a picture run leaves the user's takes alone.
    static const char* const leftOut[] = { "StemCache", "JogGifCache", "Models", logFileName,
                                           Recorder::journalFileName };
    const auto source = userDataFolder();
    const auto home =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("KelvoPro-Snapshot-" + juce::String (::getpid()), {}, false);
    const auto copy = home.getChildFile (settings::dataFolderName);
    if (!copy.createDirectory().wasOk())
        return {};
    ::chmod (home.getFullPathName().toRawUTF8(), S_IRWXU);
    ::chmod (copy.getFullPathName().toRawUTF8(), S_IRWXU);
    if (source.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (
                 source, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            const auto& file = entry.getFile();
            if (std::any_of (std::begin (leftOut), std::end (leftOut),
                             [&] (const char* name) { return file.getFileName() == name; }))
                continue;
            const auto target = copy.getChildFile (file.getFileName());
            if (entry.isDirectory())
                file.copyDirectoryTo (target);
            else
                file.copyFileTo (target);
        }
    ::setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

std::unique_ptr<juce::FileLogger> createLogger (const juce::File& folder, const juce::String& version)
{
    return std::make_unique<juce::FileLogger> (folder.getChildFile (logFileName),
                                               "Kelvo Pro " + version + " gestartet", logSizeLimitBytes);
}

namespace
{
// Message thread only, like the start-up that sets it.
juce::File setAsideThisRun;

constexpr const char* asideSuffix = ".unlesbar";
constexpr int maxAsideNames = 1000;

// Moves the file to the first free name of "<name>.unlesbar", "<name>.unlesbar-2" and so on. The
// move never replaces a file under the new name (a rename that refuses an existing target, or a
// link and unlink where the file system has no such rename), so every file set aside before is
// kept, also when a name is taken between the look and the move.
juce::File moveToFreeAsideName (const juce::File& settingsFile)
{
    const auto from = settingsFile.getFullPathName().toStdString();
    for (int n = 1; n <= maxAsideNames; ++n)
    {
        const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + asideSuffix +
                                                        (n > 1 ? "-" + juce::String (n) : juce::String()));
        const auto to = aside.getFullPathName().toStdString();
        if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EINVAL || errno == ENOSYS)
        {
            if (::link (from.c_str(), to.c_str()) == 0)
            {
                ::unlink (from.c_str());
                return aside;
            }
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

juce::File moveAside (const juce::File& settingsFile, settings::SettingsFileContents::Status status)
{
    if (const auto aside = moveToFreeAsideName (settingsFile); aside != juce::File())
    {
        setAsideThisRun = aside;
        const auto reason = status == settings::SettingsFileContents::Status::unreadable
                                ? juce::String ("nicht lesbar")
                                : juce::String::fromUTF8 ("über der Grenze (") +
                                      settings::describeSettingsStatus (status) + ")";
        juce::Logger::writeToLog ("Einstellungen: Datei " + reason + ", beiseitegelegt als " +
                                  aside.getFullPathName());
        return aside;
    }

    juce::Logger::writeToLog ("Einstellungen: Datei nicht lesbar und nicht verschiebbar: " +
                              settingsFile.getFullPathName());
    return {};
}

// Where an earlier version kept the settings file while the framework opened it.
juce::File whileOpening (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".laden");
}

std::atomic<int> pendingQuitSignal{ 0 };
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

std::atomic<bool> pendingRaise{ false };

// The pipe the handlers wake the message thread through: read end, write end; -1 while none.
// Made once and kept open for the run, so that a handler still running on another thread as a
// watcher goes never writes to a closed or reused descriptor.
std::atomic<int> wakeReadFd{ -1 }, wakeWriteFd{ -1 };

bool openWakePipe()
{
    if (wakeReadFd.load() >= 0)
        return true;
    int fds[2] = { -1, -1 };
    if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        juce::Logger::writeToLog ("KelvoApplication: keine Signal-Pipe: " +
                                  juce::String (std::strerror (errno)));
        return false;
    }
    wakeReadFd.store (fds[0]);
    wakeWriteFd.store (fds[1]);
    return true;
}

void wakeMessageThread()
{
    // Only async-signal-safe calls here. A full pipe already holds a wake-up.
    const int savedErrno = errno;
    if (const int fd = wakeWriteFd.load (std::memory_order_relaxed); fd >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}

void onRaiseSignal (int)
{
    pendingRaise.store (true, std::memory_order_relaxed);
    wakeMessageThread();
}

void onQuitSignal (int signal)
{
    pendingQuitSignal.store (signal, std::memory_order_relaxed);
    wakeMessageThread();
}
} // namespace

juce::File setAsideUnreadableSettings (const juce::File& settingsFile)
{
    const auto contents = settings::readSettingsFile (settingsFile);
    if (contents.usable())
        return {};
    return moveAside (settingsFile, contents.status);
}

juce::PropertiesFile* openUserSettings (juce::ApplicationProperties& properties)
{
    // The framework opens the all-users file together with this one; both go through the
    // bounded reader from here on.
    settings::guardPropertiesFiles();

    const auto file = properties.getStorageParameters().getDefaultFile();
    const auto waiting = whileOpening (file);

    // An earlier version moved the file to its waiting name while the framework opened it; a
    // run that ended in between left it there.
    if (!file.exists() && waiting.existsAsFile())
        waiting.moveFileTo (file);

    const auto contents = settings::readSettingsFile (file);
    if (!contents.usable() && moveAside (file, contents.status) == juce::File())
    {
        // Neither readable nor movable (a read-only folder): nothing may be written over it, so
        // this run keeps its settings in memory.
        auto options = properties.getStorageParameters();
        options.folderName = file.getSiblingFile (file.getFileName() + ".nicht-geladen").getFullPathName();
        options.doNotSave = true;
        properties.setStorageParameters (options);
        settings::SettingsWriter::instance().setReadOnlyRun (true);
    }
    return properties.getUserSettings();
}

juce::File settingsSetAsideThisRun()
{
    return setAsideThisRun;
}

juce::String settingsSetAsideNotice (const juce::File& aside)
{
    return tr ("Die Einstellungen konnten nicht gelesen werden. Die alte Datei wurde aufbewahrt als: ") +
           aside.getFullPathName() + "\n" + tr ("Es gelten die Standardeinstellungen.");
}

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> onQuitSignalReceived,
                                      std::function<void()> onRaiseSignalReceived)
    : onQuit (std::move (onQuitSignalReceived)), onRaise (std::move (onRaiseSignalReceived))
{
    JUCE_ASSERT_MESSAGE_THREAD
    pendingQuitSignal.store (0);
    pendingRaise.store (false);

    if (openWakePipe())
        juce::LinuxEventLoop::registerFdCallback (wakeReadFd.load(), [this] (int) { signalsArrived(); });

    if (onRaise)
    {
        struct sigaction raise = {};
        raise.sa_handler = onRaiseSignal;
        sigemptyset (&raise.sa_mask);
        raise.sa_flags = SA_RESTART;
        sigaction (raiseSignal, &raise, nullptr);
    }

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    std::signal (SIGTERM, SIG_DFL);
    std::signal (SIGINT, SIG_DFL);
    if (onRaise)
        std::signal (raiseSignal, SIG_IGN); // a late second start must not end this run
    if (const int fd = wakeReadFd.load(); fd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (fd);
}

void QuitSignalWatcher::signalsArrived()
{
    if (const int fd = wakeReadFd.load(); fd >= 0)
    {
        char drained[64];
        while (::read (fd, drained, sizeof (drained)) > 0)
        {
        }
    }

    if (pendingRaise.exchange (false, std::memory_order_relaxed) && onRaise)
        onRaise();
    if (const auto signal = pendingQuitSignal.exchange (0, std::memory_order_relaxed); signal != 0)
    {
        juce::Logger::writeToLog ("KelvoApplication: Signal " + juce::String (signal) + ", beende");
        if (onQuit)
            onQuit();
    }
}

void applyLookSettings (juce::PropertiesFile* userSettings, const juce::String& commandLine)
{
    settings::loadRender (userSettings);

    if (cmdline::Arguments::fromText (commandLine).has ("--nofx"))
        settings::daZoLowResMode.store (true);

    if (userSettings != nullptr)
    {
        Localisation::setUiFontScale (userSettings->getDoubleValue ("uiFontScale", 1.0));
        ThemeManager::applyBuiltInTheme (
            userSettings->getIntValue ("themeIndex", ThemeManager::defaultThemeIndex));
        ThemeManager::applyThemeXml (userSettings->getValue ("activeColours", {}));
        settings::renderStyle.store (
            settings::readWhole (*userSettings, "renderStyle", 0, 0, settings::renderStyleCount - 1));
        settings::compactLayout.store (settings::readWhole (*userSettings, "compactLayout",
                                                            settings::compactLayout.load(), 0,
                                                            settings::compactLayoutCount - 1));
    }

    if (settings::daZoLowResMode.load())
    {
        ThemeManager::applyBuiltInTheme (ThemeManager::lowResourceThemeIndex);
        settings::renderStyle.store (settings::lowResourceRenderStyle);
        settings::compactLayout.store (settings::lowResourceCompactLayout);
    }
}
} // namespace appstartup
