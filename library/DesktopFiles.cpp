/*
 * Opens files and folders with the desktop's own program, moves items to the trash and tells
 * whether a path lies on a network mount. A move picks the trash folder on the item's own file
 * system, prepares it, claims a free name by writing the info file and only then renames the item
 * into "files". If the rename fails, the info file is removed again, so the trash lists no item
 * that never arrived. The mount check works on the text of the mount table, which can also be
 * passed in.
 */
#include "library/DesktopFiles.h"
#include "core/ChildSpawn.h"
#include "core/RegularFile.h"
#include "core/Utf8.h"

#include "settings/Localisation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace desktop
{
namespace
{
constexpr const char* fileManagerCommand = "xdg-open";
constexpr const char* trashInfoSuffix = ".trashinfo";
// Bounds the search for a free name, so a trash full of equal names ends in an error and not in an
// endless loop.
constexpr int maxTrashNameAttempts = 10000;
// The mount table of a machine with thousands of mounts stays far below this.
constexpr std::int64_t maxMountTableBytes = 16 * 1024 * 1024;
constexpr mode_t trashFolderMode = 0700;
constexpr mode_t trashInfoMode = 0600;

// Looks at the entry itself and does not follow a link, so a link can be trashed as a link, even
// one whose target is gone.
bool lstatPath (const juce::String& path, struct stat& st)
{
    return ::lstat (path.toRawUTF8(), &st) == 0;
}

// A folder that is already there counts as success, a link to a folder does not. errno is tested
// first in the condition because the lstat after it could overwrite the value left by mkdir.
bool makeFolder (const juce::String& path)
{
    if (::mkdir (path.toRawUTF8(), trashFolderMode) == 0)
        return true;
    struct stat st
    {
    };
    return errno == EEXIST && lstatPath (path, st) && S_ISDIR (st.st_mode);
}

// A trash folder we may use: a real folder (no link), ours, with "files" and "info" inside.
bool prepareTrash (const juce::File& trash, bool createParents)
{
    // Only the home trash may need missing parents such as .local/share. On a drive the parent is
    // the top of the mount and exists already.
    if (createParents && !trash.getParentDirectory().createDirectory())
        return false;
    if (!makeFolder (trash.getFullPathName()))
        return false;
    struct stat st
    {
    };
    // makeFolder accepts an existing folder of any owner, so the owner has to be checked
    // separately.
    if (!lstatPath (trash.getFullPathName(), st) || !S_ISDIR (st.st_mode) || st.st_uid != ::getuid())
        return false;
    return makeFolder (trash.getChildFile ("files").getFullPathName()) &&
           makeFolder (trash.getChildFile ("info").getFullPathName());
}

// An XDG_DATA_HOME that is empty or relative is ignored in favour of ~/.local/share.
juce::File homeTrash()
{
    const auto dataHome = kelvo::environmentText ("XDG_DATA_HOME", {});
    const auto base =
        juce::File::isAbsolutePath (dataHome)
            ? juce::File (dataHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Trash");
}

// The highest folder above the item that still lies on the item's file system.
juce::File mountTopOf (const juce::File& item, dev_t device)
{
    // For /media/usb/a/b.txt the climb starts at /media/usb/a, moves to /media/usb and stops there
    // if /media has another device number. At "/" the parent is the folder itself, which ends the
    // loop.
    auto top = item.getParentDirectory();
    for (;;)
    {
        const auto parent = top.getParentDirectory();
        struct stat st
        {
        };
        if (parent == top || !lstatPath (parent.getFullPathName(), st) || st.st_dev != device)
            return top;
        top = parent;
    }
}

// Escapes byte by byte, so a letter of two UTF-8 bytes gives two escapes: "ü" becomes %C3%BC and a
// blank %20. Slashes stay, as the result is still a path.
juce::String uriEscapedPath (const juce::String& path)
{
    juce::String out;
    for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        // Without the unsigned type, bytes from 0x80 up would turn into negative ints and print as
        // eight hex digits.
        const auto c = (unsigned char)*p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr ("-_.~/", c) != nullptr;
        if (plain)
            out << (char)c;
        else
            out << "%" << juce::String::toHexString ((int)c).paddedLeft ('0', 2).toUpperCase();
    }
    return out;
}

// Local time without a zone, for example 2026-12-01T09:30:00.
juce::String deletionDate()
{
    const auto now = std::time (nullptr);
    std::tm local{};
    ::localtime_r (&now, &local);
    char text[32] = {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The first try keeps the name, later ones count from 2: photo.jpg, photo.2.jpg, photo.3.jpg. A
// folder's name is not split at its dot, so my.data becomes my.data.2.
juce::String candidateName (const juce::File& item, int attempt)
{
    if (attempt == 0)
        return item.getFileName();
    const auto ext = item.isDirectory() ? juce::String() : item.getFileExtension();
    const auto base = ext.isEmpty() ? item.getFileName() : item.getFileNameWithoutExtension();
    return base + "." + juce::String (attempt + 1) + ext;
}

// Creates the info file under a name nobody holds yet; O_EXCL makes the claim atomic.
juce::String claimTrashName (const juce::File& trash, const juce::File& item, const juce::String& infoPath)
{
    const auto info =
        "[Trash Info]\nPath=" + uriEscapedPath (infoPath) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 0; attempt < maxTrashNameAttempts; ++attempt)
    {
        const auto name = candidateName (item, attempt);
        // A file may lie in "files" without an info file. Its name has to be skipped, because the
        // later rename would silently replace it.
        if (trash.getChildFile ("files").getChildFile (name).existsAsFile() ||
            trash.getChildFile ("files").getChildFile (name).isDirectory())
            continue;
        const auto infoFile = trash.getChildFile ("info").getChildFile (name + trashInfoSuffix);
        const int fd = ::open (infoFile.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, trashInfoMode);
        if (fd < 0)
        {
            // Only a name that is already taken is worth another try. Other errors, such as a full
            // or read-only disk, would repeat for each name.
            if (errno == EEXIST)
                continue;
            return {};
        }
        const auto* bytes = info.toRawUTF8();
        const auto size = std::strlen (bytes);
        // A partial write counts as a failure, and the claimed name is then given back by deleting
        // the info file.
        const bool written = ::write (fd, bytes, size) == (ssize_t)size;
        ::close (fd);
        if (!written)
        {
            infoFile.deleteFile();
            return {};
        }
        return name;
    }
    return {};
}

// "\040" gives 0, 4, 0, that is 4 * 8 = 32, a blank. A backslash without three octal digits after
// it is kept as it is.
juce::String unescapeMountField (const juce::String& field)
{
    // The mount table writes blanks, tabs, newlines and backslashes as a backslash and three
    // octal digits of the byte.
    const std::string in = field.toStdString();
    std::string out;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const auto isOctal = [&] (size_t k) { return k < in.size() && in[k] >= '0' && in[k] <= '7'; };
        if (in[i] == '\\' && isOctal (i + 1) && isOctal (i + 2) && isOctal (i + 3))
        {
            out += (char)(((in[i + 1] - '0') << 6) | ((in[i + 2] - '0') << 3) | (in[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += in[i];
    }
    // Decoding waits until all bytes are joined, since a single character may be spread over
    // several of them.
    return kelvo::stringFromUtf8 (out.data(), out.size());
}

bool isNetworkFileSystem (const juce::String& type)
{
    static const juce::StringArray networkTypes{
        "cifs", "smb3", "smbfs", "nfs", "nfs4", "fuse.sshfs", "sshfs"
    };
    return networkTypes.contains (type);
}

// The added slash keeps neighbours apart: /mnt/nas covers /mnt/nas/a but not /mnt/nas2. "/" is
// handled on its own because appending a slash would give "//".
bool isBelow (const juce::String& path, const juce::String& mountPoint)
{
    if (mountPoint == "/")
        return path.startsWithChar ('/');
    return path == mountPoint || path.startsWith (mountPoint + "/");
}
} // namespace

// True means that the program was started, not that a window appeared.
bool openFolder (const juce::File& folder)
{
    if (!folder.isDirectory())
        return false;
    return kelvo::childspawn::launchDetached ({ fileManagerCommand, folder.getFullPathName() }) > 0;
}

// Opens the folder around the item; the item itself is not selected.
bool revealInFileManager (const juce::File& item)
{
    return openFolder (item.getParentDirectory());
}

bool openFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    return kelvo::childspawn::launchDetached ({ fileManagerCommand, file.getFullPathName() }) > 0;
}

// Returns an empty File if the item does not exist. Otherwise the result is on the item's own file
// system, because rename cannot move anything across file systems.
juce::File trashFolderFor (const juce::File& item)
{
    struct stat itemStat
    {
    };
    if (!lstatPath (item.getFullPathName(), itemStat))
        return {};
    const auto home = homeTrash();
    // The home trash may not exist yet: its nearest existing folder tells its file system.
    auto probe = home;
    struct stat homeStat
    {
    };
    while (!lstatPath (probe.getFullPathName(), homeStat) && probe.getParentDirectory() != probe)
        probe = probe.getParentDirectory();
    if (homeStat.st_dev == itemStat.st_dev)
        return home;
    // The user id in the name keeps the users of a shared drive apart, for example .Trash-1000.
    return mountTopOf (item, itemStat.st_dev).getChildFile (".Trash-" + juce::String ((int)::getuid()));
}

// Each failure returns a message for the user. placedAt is optional and is written only after the
// move has succeeded.
juce::Result moveToTrash (const juce::File& item, juce::File* placedAt)
{
    const auto source = juce::File (item.getFullPathName());
    struct stat itemStat
    {
    };
    if (!lstatPath (source.getFullPathName(), itemStat))
        return juce::Result::fail (tr ("Datei nicht gefunden: ") + source.getFullPathName());

    const auto trash = trashFolderFor (source);
    const bool isHome = trash == homeTrash();
    if (trash == juce::File() || !prepareTrash (trash, isHome))
        return juce::Result::fail (tr ("Kein Papierkorb für dieses Laufwerk: ") + source.getFullPathName());

    // The home trash records absolute paths, a drive's own trash paths below the drive's top.
    const auto infoPath =
        isHome ? source.getFullPathName() : source.getRelativePathFrom (trash.getParentDirectory());
    // The info file comes before the move: creating it reserves the name, so two moves at the same
    // time cannot end up with the same target.
    const auto name = claimTrashName (trash, source, infoPath);
    if (name.isEmpty())
        return juce::Result::fail (tr ("Papierkorb ist nicht beschreibbar: ") + trash.getFullPathName());

    const auto target = trash.getChildFile ("files").getChildFile (name);
    if (std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        // The reason is copied at once, because deleting the info file may change errno.
        const auto reason = juce::String (std::strerror (errno));
        trash.getChildFile ("info").getChildFile (name + trashInfoSuffix).deleteFile();
        return juce::Result::fail (tr ("Datei konnte nicht in den Papierkorb verschoben werden: ") + reason);
    }
    if (placedAt != nullptr)
        *placedAt = target;
    return juce::Result::ok();
}

// Works on the given text alone. A relative path is compared as it stands, so it matches no
// absolute mount point and the answer is false.
bool isOnNetworkMount (const juce::String& path, const juce::String& mountTable)
{
    const auto absolute = juce::File::isAbsolutePath (path) ? juce::File (path).getFullPathName() : path;
    juce::String bestPoint;
    bool bestIsNetwork = false;
    for (const auto& line : juce::StringArray::fromLines (mountTable))
    {
        auto fields = juce::StringArray::fromTokens (line, " \t", {});
        fields.removeEmptyStrings();
        // A line holds the device, the mount point and the type first; shorter lines are ignored.
        if (fields.size() < 3)
            continue;
        const auto point = unescapeMountField (fields[1]);
        // The longest mount point above the path decides; a later equal one mounts over it.
        if (isBelow (absolute, point) && point.length() >= bestPoint.length())
        {
            // With "/" as ext4 and /mnt/nas as cifs, /mnt/nas/x first matches "/" and then the
            // longer point, so the answer is true.
            bestPoint = point;
            bestIsNetwork = isNetworkFileSystem (fields[2]);
        }
    }
    return bestIsNetwork;
}

// Reads the current process's own mount table. If it cannot be read, the empty text names no
// mounts and the path counts as local.
bool isOnNetworkMount (const juce::String& path)
{
    // Mount points are named by whoever mounted them, in any bytes.
    return isOnNetworkMount (path,
                             kelvo::readRegularTextFile (juce::File ("/proc/self/mounts"), maxMountTableBytes)
                                 .value_or (juce::String()));
}
} // namespace desktop
