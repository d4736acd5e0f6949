/*
 * Copies the running program's folder into a per-user install folder, adds desktop entries, an
 * icon and a text record, and can take these away again. Paths come from current(), which asks a
 * provider set for tests or else processLocations(), so separate steps agree as long as that
 * source does not change. install() checks the source, copies entry by entry, confirms the program
 * file and then writes the extras, whose failure is merely logged. uninstall() uses the same path
 * functions and collects what stayed. runCommandLineMode() maps start options to these calls and
 * prints one result line.
 */
#include "install/AppInstall.h"
#include "core/Utf8.h"

#include "settings/DataFolder.h"
#include "settings/EmbeddedResources.h"

#include <cstdlib>
#include <mutex>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace appinstall
{
namespace
{
constexpr const char* iconResourceName = "kelvopro_png";
// Includes the execute bits; install() sets this on the desktop link but not on the menu entry.
constexpr mode_t desktopLinkMode = 0755;
constexpr size_t linkBufferSize = 4096;

// Guards locationProvider, which setLocationsForTesting() may replace while another thread asks
// for paths.
std::mutex providerLock;
std::function<Locations()> locationProvider;

Locations current()
{
    // The provider is copied under the lock and called after its release, so a provider that
    // itself calls setLocationsForTesting() does not lock the same mutex twice. An empty one means
    // the real process locations.
    std::function<Locations()> provider;
    {
        const std::scoped_lock lock (providerLock);
        provider = locationProvider;
    }
    return provider ? provider() : processLocations();
}

void logLine (const char* utf8Text, const juce::File& file = {})
{
    // Some messages hold umlauts, and the plain const char* constructor of juce::String expects
    // ASCII.
    auto line = "Install: " + juce::String::fromUTF8 (utf8Text);
    if (file != juce::File())
        line << file.getFullPathName();
    juce::Logger::writeToLog (line);
}

// lstat describes a link itself instead of what it points to. The three tests below build on this,
// so a link to a folder counts as a link and not as a folder.
bool lstatOf (const juce::File& f, struct stat& info)
{
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
}

bool isLink (const juce::File& f)
{
    struct stat info;
    return lstatOf (f, info) && S_ISLNK (info.st_mode);
}

bool isRealFolder (const juce::File& f)
{
    struct stat info;
    return lstatOf (f, info) && S_ISDIR (info.st_mode);
}

// A link whose target is gone still counts as present here, while juce::File::exists() would
// follow it and report nothing.
bool existsAtAll (const juce::File& f)
{
    struct stat info;
    return lstatOf (f, info);
}

// The entries of a folder as they are, links not followed, hidden ones included.
juce::Array<juce::File> entriesOf (const juce::File& folder)
{
    // The list is complete before the caller starts, so removing or creating entries in a loop
    // over it does not disturb the directory scan.
    juce::Array<juce::File> entries;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        entries.add (entry.getFile());
    return entries;
}

// Removes whatever is at f; a link goes as a link, a folder with its contents, never following a
// link inside it.
// stayed, when given, receives the entries that could not be removed themselves (not the
// folders that only stay because something inside them stayed).
bool removeTree (const juce::File& f, juce::StringArray* stayed = nullptr)
{
    if (!existsAtAll (f))
        return true;

    // Points into the string held by f, so it stays valid as long as f does.
    const auto path = f.getFullPathName().toRawUTF8();
    if (!isRealFolder (f))
    {
        if (::unlink (path) == 0)
            return true;
        if (stayed != nullptr)
            stayed->add (f.getFullPathName());
        return false;
    }

    bool worked = true;
    // The recursive call stands before the && so that it runs even after an earlier failure: with
    // entries a, b and c and b stuck, c is still removed and the result is false.
    for (const auto& entry : entriesOf (f))
        worked = removeTree (entry, stayed) && worked;
    if (::rmdir (path) == 0)
        return worked;
    if (worked && stayed != nullptr)
        stayed->add (f.getFullPathName());
    return false;
}

bool copyLink (const juce::File& source, const juce::File& destination)
{
    if (source == destination)
        return true;

    // readlink adds no terminator, so one byte is kept back for it: at most 4095 bytes are read
    // and buffer[length] stays in range.
    char buffer[linkBufferSize];
    const auto length = ::readlink (source.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
    if (length < 0)
        return false;
    buffer[length] = 0;

    // The link text is read before the destination goes, so an unreadable source leaves the old
    // destination in place. symlink fails when the name is taken, hence the removal. The text is
    // kept unchanged, so a relative link resolves from its new folder.
    if (!removeTree (destination))
        return false;
    return ::symlink (buffer, destination.getFullPathName().toRawUTF8()) == 0;
}

bool copyFile (const juce::File& source, const juce::File& destination)
{
    // Copying a file onto itself would delete it in the next step. This case arises when install()
    // runs from the installed copy.
    if (source == destination)
        return true;

    // A link at the destination is replaced, never written through.
    if (isLink (destination) || destination.existsAsFile())
        if (!destination.deleteFile())
            return false;

    if (!source.copyFileTo (destination))
        return false;

    // stat gives the file type and the permissions together; the mask drops the type, so 0100755
    // becomes 0755 and the program stays executable. A failed chmod does not fail the copy.
    struct stat info;
    if (::stat (source.getFullPathName().toRawUTF8(), &info) == 0)
        ::chmod (destination.getFullPathName().toRawUTF8(), info.st_mode & 07777);
    return true;
}

// Declared early because copyFolder() and copyEntry() call each other.
bool copyEntry (const juce::File& source, const juce::File& destination);

// Merges into an existing folder: entries there that the source lacks stay. The first failure ends
// the copy and leaves what was copied so far.
bool copyFolder (const juce::File& source, const juce::File& destination)
{
    if (source == destination)
        return true;

    // A link or plain file in the way is unlinked, so the copy does not land in a folder that a
    // link points to.
    if (isLink (destination) || (existsAtAll (destination) && !isRealFolder (destination)))
        if (::unlink (destination.getFullPathName().toRawUTF8()) != 0)
            return false;

    if (!destination.createDirectory() || !isRealFolder (destination))
        return false;

    // Links to folders land in files, since isRealFolder() does not follow them; copyEntry() then
    // recreates them as links.
    juce::Array<juce::File> files, folders;
    for (const auto& entry : entriesOf (source))
        (isRealFolder (entry) ? folders : files).add (entry);

    for (const auto& f : files)
        if (!copyEntry (f, destination.getChildFile (f.getFileName())))
            return false;
    for (const auto& f : folders)
        if (!copyFolder (f, destination.getChildFile (f.getFileName())))
            return false;
    return true;
}

bool copyEntry (const juce::File& source, const juce::File& destination)
{
    // Links are sorted out before copyFile(), whose copy and stat would follow them to their
    // target.
    if (isLink (source))
        return copyLink (source, destination);
    if (isRealFolder (source))
        return copyFolder (source, destination);
    return copyFile (source, destination);
}

juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The folders named in user-dirs.dirs ("$HOME/Downloads" and the like).
juce::Array<juce::File> namedUserFolders()
{
    // Three sources are joined because the folder names depend on the user's language and
    // settings: fixed English names under home, the places JUCE reports, and the configured
    // entries. Duplicates do no harm, as the list is just searched.
    juce::Array<juce::File> folders;
    const auto home = homeFolder();

    for (const char* name :
         { "Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos", "Public", "Templates" })
        folders.add (home.getChildFile (name));

    for (auto special : { juce::File::userDesktopDirectory, juce::File::userDocumentsDirectory,
                          juce::File::userMusicDirectory, juce::File::userMoviesDirectory,
                          juce::File::userPicturesDirectory })
        folders.add (juce::File::getSpecialLocation (special));

    const auto configHome = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    juce::StringArray lines;
    configHome.getChildFile ("user-dirs.dirs").readLines (lines);
    for (auto line : lines)
    {
        line = line.trim();
        if (!line.startsWith ("XDG_") || !line.contains ("="))
            continue;
        // With home /home/u, the line XDG_MUSIC_DIR="$HOME/Musik" yields $HOME/Musik after
        // unquoting and /home/u/Musik after the replacement. Values that are not absolute are
        // dropped.
        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        value = value.replace ("$HOME", home.getFullPathName());
        if (juce::File::isAbsolutePath (value))
            folders.add (juce::File (value));
    }
    return folders;
}

// Copying everything beside the program is only sound for a folder that holds the program alone:
// never the file system's root, a system or temporary folder, the home folder, a user folder or
// anything the target lies in.
bool isRefusedSource (const juce::File& source, const juce::File& target)
{
    // An empty source path follows from an empty executable path and leaves nothing to copy from.
    if (source.getFullPathName().isEmpty() || source == homeFolder())
        return true;
    // System folders hold far more than the program: a packaged or unpacked-to-/tmp copy stays put.
    for (const char* system : { "/", "/bin", "/sbin", "/usr", "/usr/bin", "/usr/sbin", "/usr/local",
                                "/usr/local/bin", "/opt", "/tmp", "/var/tmp" })
        if (source == juce::File (system))
            return true;
    if (source == juce::File::getSpecialLocation (juce::File::tempDirectory))
        return true;
    // Equal folders are allowed: the installed copy is installing again, and the copy helpers
    // return at once. A target below the source is refused, since the copy would descend into its
    // own output, as with source /home/u/.local and target /home/u/.local/share/Kelvo Pro.
    if (target == source || target.isAChildOf (source))
        return target != source;
    return namedUserFolders().contains (source);
}

// In a desktop entry's string values a backslash starts an escape, so a literal one is doubled.
juce::String escapeStringValue (const juce::String& text)
{
    return text.replace ("\\", "\\\\");
}

// Catches codes 0 to 31 and 127. A line break in a path would otherwise start a new line, and so a
// new key, in the entry.
bool hasControlCharacters (const juce::String& text)
{
    for (auto c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool writeIcon (const juce::File& icon)
{
    int size = 0;
    const char* data = findEmbeddedResource (iconResourceName, size);
    if (data == nullptr || size <= 0)
        return false;
    if (!icon.getParentDirectory().createDirectory())
        return false;
    if (isLink (icon) && !icon.deleteFile())
        return false;

    // The data goes to a temporary file first, which then takes the icon's place, so a failed
    // write leaves an earlier icon as it was.
    juce::TemporaryFile temporary (icon);
    if (!temporary.getFile().replaceWithData (data, (size_t)size))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

bool writeRecord (const juce::File& record, const juce::File& target, const juce::File& program)
{
    // One key=value pair per line. UninstallString quotes the program path because the install
    // folder's name holds a space.
    juce::String text;
    text << "DisplayName=" << productName << "\n"
         << "DisplayVersion=" << productVersion << "\n"
         << "Publisher=" << publisherName << "\n"
         << "InstallLocation=" << target.getFullPathName() << "\n"
         << "DisplayIcon=" << program.getFullPathName() << "\n"
         << "UninstallString=\"" << program.getFullPathName() << "\" " << uninstallOption << "\n";

    if (!record.getParentDirectory().createDirectory())
        return false;
    // A link is deleted first, so that the text lands in a plain file at this path and not in the
    // link's target.
    if (isLink (record) && !record.deleteFile())
        return false;
    return record.replaceWithText (text, false, false, "\n");
}

// The install folder may only be removed when it is exactly where install puts it.
bool isRemovableInstallFolder (const juce::File& folder, const juce::File& dataHome)
{
    // The tests on dataHome keep a wrong base folder from leading to a recursive delete.
    // uninstall() gets folder and dataHome from separate current() calls; if the provider changed
    // its data home in between, the parents differ and the folder stays.
    const auto root = juce::File ("/");
    return folder.getFileName() == productName && folder.getParentDirectory() == dataHome &&
           dataHome != root && dataHome != homeFolder() &&
           juce::File::isAbsolutePath (dataHome.getFullPathName());
}
} // namespace

Locations processLocations()
{
    Locations l;
    // The kernel's link names the program file itself, whatever the working folder or start
    // command was.
    l.executable = juce::File ("/proc/self/exe").getLinkedTarget();

    // A value that is not absolute is ignored, so a setting such as data/x gives ~/.local/share
    // and not a folder below the working directory.
    const auto dataHomeText = kelvo::environmentText ("XDG_DATA_HOME");
    l.dataHome = juce::File::isAbsolutePath (dataHomeText) ? juce::File (dataHomeText)
                                                           : homeFolder().getChildFile (".local/share");
    l.desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    l.dataFolder = settings::kelvoDataFolder();
    return l;
}

// Passing an empty function brings back the process locations.
void setLocationsForTesting (std::function<Locations()> provider)
{
    const std::scoped_lock lock (providerLock);
    locationProvider = std::move (provider);
}

juce::File runningExecutable()
{
    return current().executable;
}

juce::File runningFolder()
{
    return runningExecutable().getParentDirectory();
}

juce::File installDirectory()
{
    return current().dataHome.getChildFile (productName);
}

juce::File installedExecutable()
{
    // The installed program keeps the running file's name. Without a name the result is an empty
    // File, which isInstalled() and install() test for, rather than the install folder itself.
    const auto name = runningExecutable().getFileName();
    return name.isEmpty() ? juce::File() : installDirectory().getChildFile (name);
}

juce::File startMenuShortcutFile()
{
    return current().dataHome.getChildFile ("applications").getChildFile (entryFileName);
}

juce::File desktopShortcutFile()
{
    return current().desktop.getChildFile (entryFileName);
}

bool hasDesktopFolder()
{
    return current().desktop.isDirectory();
}

juce::File iconFile()
{
    return current()
        .dataHome.getChildFile ("icons/hicolor")
        .getChildFile (iconSizeFolder)
        .getChildFile ("apps")
        .getChildFile (iconFileName);
}

juce::String uninstallRegistryKey()
{
    return current().dataFolder.getChildFile (recordFileName).getFullPathName();
}

// Looks for the running program's file name in the install folder, so a copy started under another
// name reports not installed.
bool isInstalled()
{
    const auto program = installedExecutable();
    return program.getFullPathName().isNotEmpty() && program.exists();
}

// Holds for a program directly in the install folder, not for one in a subfolder of it.
bool isRunningInstalled()
{
    return runningFolder() == installDirectory();
}

// Failures up to the program check end the call with an error text, and entries already copied are
// not taken back. Running it again over an existing install replaces files of the same name.
bool install (const Options& options, juce::String& errorText)
{
    const auto source = runningFolder();
    const auto target = installDirectory();

    if (isRefusedSource (source, target))
    {
        errorText =
            juce::String::fromUTF8 ("Quellordner wird nicht kopiert (Wurzel-, Home- oder Benutzerordner): ") +
            source.getFullPathName();
        return false;
    }

    // A linked target is refused before createDirectory(), so nothing is written to wherever the
    // link leads.
    if (isLink (target) || !target.createDirectory() || !isRealFolder (target))
    {
        errorText = "Zielordner konnte nicht erstellt werden: " + target.getFullPathName();
        return false;
    }

    const auto program = installedExecutable();
    bool programCopied = false;

    for (const auto& entry : entriesOf (source))
    {
        // Applies to this level alone: a .log file inside a subfolder goes along with
        // copyFolder(). Case is ignored, so .LOG is skipped too.
        if (entry.getFileExtension().equalsIgnoreCase (".log"))
            continue;

        const auto destination = target.getChildFile (entry.getFileName());

        if (isRealFolder (entry))
        {
            if (!copyFolder (entry, destination))
            {
                errorText = "Ordner konnte nicht kopiert werden: " + entry.getFileName();
                return false;
            }
            continue;
        }

        if (!copyEntry (entry, destination))
        {
            errorText = "Datei konnte nicht kopiert werden: " + entry.getFileName();
            return false;
        }
        if (destination == program)
            programCopied = true;
    }

    // If no copied entry mapped to the program path, a program already present there is enough.
    // The shortcuts and the record below name this file, so without it the call ends here.
    if (!programCopied && (program.getFullPathName().isEmpty() || !program.exists()))
    {
        errorText = "Programmdatei wurde nicht kopiert.";
        return false;
    }

    // Success does not depend on these; the log says which one failed.
    const auto icon = iconFile();
    if (!writeIcon (icon))
        logLine ("Symbol konnte nicht geschrieben werden: ", icon);

    const auto menuEntry = startMenuShortcutFile();
    if (!createShortcut (program, menuEntry, {}, target))
        logLine ("Menüeintrag konnte nicht geschrieben werden: ", menuEntry);

    if (options.desktopShortcut)
    {
        const auto link = desktopShortcutFile();
        // createShortcut() would create a missing parent folder, so the desktop folder is tested
        // first.
        if (!link.getParentDirectory().isDirectory())
            logLine ("Kein Desktop-Ordner, Desktop-Verknüpfung übersprungen: ", link.getParentDirectory());
        else if (!createShortcut (program, link, {}, target))
            logLine ("Desktop-Verknüpfung konnte nicht geschrieben werden: ", link);
        else
            ::chmod (link.getFullPathName().toRawUTF8(), desktopLinkMode);
    }

    if (options.pinToTaskbar)
        logLine ("An Taskleiste anheften wird hier nicht unterstützt.");

    const auto record = juce::File (uninstallRegistryKey());
    if (!writeRecord (record, target, program))
        logLine ("Deinstallationseintrag konnte nicht geschrieben werden: ", record);

    return true;
}

bool uninstall (juce::String& errorText)
{
    const auto locations = current();
    juce::StringArray stayed;

    for (const auto& f :
         { startMenuShortcutFile(), desktopShortcutFile(), iconFile(), juce::File (uninstallRegistryKey()) })
    {
        // A real folder under one of these names is left alone and reported as stayed. An entry
        // that was not there to begin with counts as removed.
        if (!isRealFolder (f))
            f.deleteFile();
        if (existsAtAll (f))
            stayed.add (f.getFullPathName());
    }

    // A running program file can be unlinked here, so the folder goes at once, also from the
    // installed copy itself.
    const auto folder = installDirectory();
    if (isRemovableInstallFolder (folder, locations.dataHome))
    {
        if (!removeTree (folder, &stayed))
            logLine ("Installationsordner konnte nicht vollständig entfernt werden: ", folder);
    }
    else if (existsAtAll (folder))
    {
        logLine ("Installationsordner wird nicht entfernt: ", folder);
        stayed.add (folder.getFullPathName());
    }

    if (stayed.isEmpty())
        return true;
    errorText = juce::String::fromUTF8 ("Nicht entfernt: ") + stayed.joinIntoString (", ");
    return false;
}

juce::String quoteExecArgument (const juce::String& argument)
{
    juce::String quoted ("\"");
    for (auto c : argument)
    {
        // Inside the double quotes of an Exec value these four characters need a backslash before
        // them.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted << '\\';
        quoted << juce::String::charToString (c);
    }
    quoted << "\"";
    // A single % starts a field code in Exec, so a literal one is doubled. The string escape comes
    // last and also doubles the backslashes added above: a$b becomes "a\$b" and then "a\\$b",
    // while 50% becomes "50%%".
    return escapeStringValue (quoted.replace ("%", "%%"));
}

juce::String desktopEntryText (const juce::File& target, const juce::String& arguments,
                               const juce::File& workingFolder, const juce::File& icon)
{
    for (const auto& text :
         { target.getFullPathName(), arguments, workingFolder.getFullPathName(), icon.getFullPathName() })
        if (hasControlCharacters (text))
            return {};

    auto exec = quoteExecArgument (target.getFullPathName());
    // The text is quoted as one piece, so "--a --b" reaches the program as a single argument.
    if (arguments.isNotEmpty())
        exec << " " << quoteExecArgument (arguments);

    juce::String text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << productName << "\n"
         << "GenericName=DJ-Software\n"
         << "Exec=" << exec << "\n"
         << "Path=" << escapeStringValue (workingFolder.getFullPathName()) << "\n"
         << "Icon=" << escapeStringValue (icon.getFullPathName()) << "\n"
         << "Terminal=false\n"
         << "Categories=AudioVideo;Audio;\n";
    return text;
}

bool createShortcut (const juce::File& target, const juce::File& linkFile, const juce::String& arguments,
                     const juce::File& workingFolder)
{
    // The text is built before anything is touched, so a path that cannot be written leaves an
    // existing entry in place.
    const auto text = desktopEntryText (target, arguments, workingFolder, iconFile());
    if (text.isEmpty() || !linkFile.getParentDirectory().createDirectory())
        return false;
    if ((isLink (linkFile) || linkFile.existsAsFile()) && !linkFile.deleteFile())
        return false;
    return linkFile.replaceWithText (text, false, false, "\n");
}

juce::String installStatusLine()
{
    // The paths stand unquoted although the folder name holds a space, so a reader has to take
    // dir= up to " exe=" and not split at spaces.
    return "INSTALL-STATUS installed=" + juce::String (isInstalled() ? 1 : 0) +
           " runningInstalled=" + juce::String (isRunningInstalled() ? 1 : 0) +
           " dir=" + installDirectory().getFullPathName() + " exe=" + installedExecutable().getFullPathName();
}

namespace
{
juce::String resultLine (const char* mode, bool ok, const juce::String& error)
{
    juce::String line = juce::String (mode) + " result=" + (ok ? "OK" : "FAIL");
    if (error.isNotEmpty())
        line << " " << error;
    return line;
}
} // namespace

juce::String installResultLine (bool ok, const juce::String& error)
{
    return resultLine ("INSTALL", ok, error);
}

juce::String uninstallResultLine (bool ok, const juce::String& error)
{
    return resultLine ("UNINSTALL", ok, error);
}

int runCommandLineMode (const juce::StringArray& arguments, std::ostream& out)
{
    // contains() compares whole arguments, so --install-status does not match --install. If
    // several are given, uninstall wins over status, and status over install.
    if (arguments.contains (uninstallOption))
    {
        juce::String error;
        const bool ok = uninstall (error);
        out << uninstallResultLine (ok, error) << std::endl;
        return ok ? 0 : 1;
    }

    if (arguments.contains (statusOption))
    {
        out << installStatusLine() << std::endl;
        return 0;
    }

    if (arguments.contains (installOption))
    {
        juce::String error;
        // The command line asks for the desktop link and no taskbar pin.
        const bool ok = install ({ true, false }, error);
        out << installResultLine (ok, error) << std::endl;
        return ok ? 0 : 1;
    }

    return -1;
}
} // namespace appinstall
