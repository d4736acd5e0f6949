/*
 * Starts the separate updater from a private copy, and writes the file that confirms a finished
 * update. A launch secures the per-user root, makes a fresh folder in it, copies the program there
 * and spawns the copy; the first step that fails sets the error text and ends the launch. The
 * confirmation goes through the same root check before it creates folders or writes, so both paths
 * depend on prepareUpdaterRoot. What passes between the two programs is the argument list and
 * files under that root.
 */
#include "install/UpdaterLaunch.h"
#include "core/ChildSpawn.h"
#include "core/DescriptorIo.h"
#include "core/Utf8.h"

#include "install/AppInstall.h"
#include "install/WebFetch.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace appinstall
{
namespace
{
constexpr mode_t privateFolderMode = 0700;
// The copy is a newly created file and does not take over the source's mode, so the execute bit
// has to be given here.
constexpr mode_t updaterFileMode = 0700;
constexpr mode_t confirmationFileMode = 0600;
constexpr size_t copyChunkBytes = 65536;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// A real folder (no link) owned by this user with no group or world access.
bool isPrivateFolder (const juce::String& path)
{
    struct stat st
    {
    };
    // lstat looks at the link itself, so a link to a folder fails S_ISDIR. The mask covers all
    // group and world bits: 0700 passes, 0750 does not.
    return ::lstat (path.toRawUTF8(), &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
}

// Copies source into a new file target (never an existing one, never through a link).
bool copyExclusive (const juce::File& source, const juce::File& target)
{
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open (target.getFullPathName().toRawUTF8(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, updaterFileMode);
    // When the target could not be created the loop is skipped, but the source is still closed
    // below.
    bool ok = out >= 0;
    std::vector<char> buffer (copyChunkBytes);
    while (ok)
    {
        const auto n = kelvo::readOnce (in, buffer.data(), buffer.size());
        if (n <= 0)
        {
            // Zero bytes mark the end of the file and count as success; a negative count is a read
            // error.
            ok = n == 0;
            break;
        }
        ok = kelvo::writeAll (out, buffer.data(), (size_t)n) == 0;
    }
    ::close (in);
    // close can report a write that failed late, and a copy that lost data must not be started.
    if (out >= 0 && ::close (out) != 0)
        ok = false;
    return ok;
}

// Empty when the path cannot be resolved, which includes a path that does not exist, so the
// folders must be made before this is called.
juce::String realPath (const juce::String& path)
{
    char resolved[PATH_MAX];
    return ::realpath (path.toRawUTF8(), resolved) != nullptr ? kelvo::stringFromUtf8 (resolved)
                                                              : juce::String();
}

// A real folder (no link) owned by this user; inside the private root nobody else can reach it.
bool isOwnFolder (const juce::String& path)
{
    struct stat st
    {
    };
    return ::lstat (path.toRawUTF8(), &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == ::geteuid();
}

// Creates the folders from root down to folder; false when one of them is not an own folder.
bool makeOwnFolders (const juce::File& root, const juce::File& folder)
{
    // The recursion climbs to root first and creates on the way back: for root/a/b it makes and
    // checks a, then b. folder must be root or lie below it, or the climb never meets its end.
    if (folder == root)
        return true;
    if (!makeOwnFolders (root, folder.getParentDirectory()))
        return false;
    ::mkdir (folder.getFullPathName().toRawUTF8(), privateFolderMode);
    // The result of mkdir is not used, because a folder that already exists is fine; what is found
    // at the path now decides.
    return isOwnFolder (folder.getFullPathName());
}
} // namespace

juce::File updaterExecutable()
{
    return runningFolder().getChildFile (updaterFileName);
}

juce::File updaterRoot()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (updaterRootPrefix + juce::String ((juce::int64)::geteuid()));
}

bool prepareUpdaterRoot()
{
    const auto root = updaterRoot().getFullPathName();
    // An existing root is normal, as it is shared by successive runs; what is there gets examined
    // next.
    if (::mkdir (root.toRawUTF8(), privateFolderMode) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    // Link and owner are ruled out before the chmod below, because chmod follows links and would
    // change the folder behind one.
    if (::lstat (root.toRawUTF8(), &st) != 0 || !S_ISDIR (st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Our own folder with loose rights (an old umask) is tightened; nobody else can own it here.
    if ((st.st_mode & 0077) != 0 && ::chmod (root.toRawUTF8(), privateFolderMode) != 0)
        return false;
    // Looks once more after the chmod, so the answer rests on the state on disk and not on the
    // calls having succeeded.
    return isPrivateFolder (root);
}

juce::String quoteArgument (const juce::String& argument)
{
    return "\"" + argument.replace ("\"", "\\\"") + "\"";
}

juce::StringArray updaterArguments (const juce::String& currentVersion, const juce::File& target)
{
    // getpid runs here, before the spawn, so the id is that of the running program and not of its
    // child.
    return { "--parent-pid=" + juce::String ((juce::int64)::getpid()), "--current-version=" + currentVersion,
             "--target=" + target.getFullPathName(), "--restart=1" };
}

namespace
{
// The values index launchMessages, so both must keep the same order: copyMissing is 3 and finds
// row 3, counted from 0.
enum LaunchMessage
{
    updaterMissing,
    rootNotMade,
    notCopied,
    copyMissing,
    notStarted
};
// list_tr_texts: table
const std::pair<const char*, LaunchMessage> launchMessages[] = {
    { "kvo_updater fehlt in der Kelvo-Installation. Das vollständige Paket steht bereit unter: ",
      updaterMissing },
    { "Temporäres Updater-Verzeichnis konnte nicht erstellt werden.", rootNotMade },
    { "kvo_updater konnte nicht in den temporären Ordner kopiert werden.", notCopied },
    { "Temporäre Updater-Datei fehlt nach dem Kopieren.", copyMissing },
    { "kvo_updater konnte nicht gestartet werden (Fehler ", notStarted },
};

juce::String launchText (LaunchMessage m)
{
    return utf8 (launchMessages[(size_t)m].first);
}
} // namespace

juce::StringArray launchMessageTexts()
{
    juce::StringArray texts;
    for (const auto& m : launchMessages)
        texts.add (utf8 (m.first));
    return texts;
}

bool launchUpdaterFrom (const juce::File& updater, const juce::String& currentVersion, juce::String& error)
{
    error = {};
    if (updater.getFullPathName().isEmpty() || !updater.existsAsFile())
    {
        // The site comes last, so that the text before it can be translated where it is shown.
        error = launchText (updaterMissing) + kelvo::updates::productBaseUrl();
        return false;
    }

    // mkdtemp makes a new folder only this user can enter; nothing planted beforehand is used.
    if (!prepareUpdaterRoot())
    {
        error = launchText (rootNotMade);
        return false;
    }
    // Gives a name such as 4711-1700000000000-XXXXXX. mkdtemp needs the six X at the end and
    // replaces them in place, hence the writable std::string.
    auto pattern = (updaterRoot().getFullPathName() + "/" + juce::String ((juce::int64)::getpid()) + "-" +
                    juce::String (juce::Time::currentTimeMillis()) + "-XXXXXX")
                       .toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        error = launchText (rootNotMade);
        return false;
    }
    const juce::File folder (juce::String::fromUTF8 (pattern.c_str()));
    const auto copy = folder.getChildFile (updaterFileName);

    if (!copyExclusive (updater, copy))
    {
        error = launchText (notCopied);
        return false;
    }
    if (!copy.existsAsFile())
    {
        error = launchText (copyMissing);
        return false;
    }

    // The path of the copy goes first, ahead of the options. The target stays the running
    // program's folder, wherever the updater file came from.
    juce::StringArray arguments{ copy.getFullPathName() };
    arguments.addArray (updaterArguments (currentVersion, runningFolder()));
    // It outlives this run: it keeps the terminal's standard descriptors, nothing else of it.
    kelvo::childspawn::Options options;
    options.workingFolder = folder;
    // F_GETFD fails on a closed descriptor, so only standard descriptors that are open get passed
    // on.
    for (const int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        if (::fcntl (fd, F_GETFD) >= 0)
            options.descriptors.push_back ({ fd, fd });
    // errno is read directly after a failed spawn, before another call can change it.
    const int result = kelvo::childspawn::spawn (arguments, options) > 0 ? 0 : errno;
    if (result != 0)
    {
        // The table text ends in an open bracket that is closed here: error 13 gives "(Fehler
        // 13).".
        error = launchText (notStarted) + juce::String (result) + ").";
        return false;
    }
    // Says that the process was started; its outcome is not waited for.
    return true;
}

bool launchUpdater (const juce::String& currentVersion, juce::String& error)
{
    return launchUpdaterFrom (updaterExecutable(), currentVersion, error);
}

bool confirmUpdateSuccess (const juce::String& path, const juce::String& version)
{
    const auto refuse = [&path]
    {
        juce::Logger::writeToLog ("Unsicherer Update-Erfolgspfad abgelehnt: " + path);
        return false;
    };
    // open later gets this same text, so dot segments are refused and not resolved:
    // "<root>/a/../../x" begins like a path below the root but leaves it.
    if (!juce::File::isAbsolutePath (path) || path.contains ("/./") || path.contains ("/../") ||
        path.endsWith ("/.") || path.endsWith ("/.."))
        return refuse();
    const juce::File file (path);
    const auto root = updaterRoot();
    // The order matters: makeOwnFolders relies on the path lying below root, and root must exist
    // and be private before anything is created in it.
    if (!file.isAChildOf (root) || !prepareUpdaterRoot() || !makeOwnFolders (root, file.getParentDirectory()))
        return refuse();
    // The folders are ours and private, but the resolved path must still lie in the root.
    const auto realRoot = realPath (root.getFullPathName());
    const auto realParent = realPath (file.getParentDirectory().getFullPathName());
    // The added slash keeps siblings apart: /tmp/r2 begins with /tmp/r but is not inside it. An
    // empty realParent fails both comparisons and is refused.
    if (realRoot.isEmpty() || !(realParent == realRoot || realParent.startsWith (realRoot + "/")))
        return refuse();

    // O_NOFOLLOW covers only the last part of the path; the folders above it were checked before.
    // An earlier confirmation of the same name is overwritten.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                           confirmationFileMode);
    if (fd < 0)
        return refuse();
    const auto text = version.toStdString();
    const bool written = kelvo::writeAll (fd, text.data(), text.size()) == 0;
    // close stands first so that the descriptor is released even when the write failed.
    if (::close (fd) != 0 || !written)
        return refuse();
    juce::Logger::writeToLog (utf8 ("Updater-Start bestätigt: ") + file.getFullPathName());
    return true;
}
} // namespace appinstall
