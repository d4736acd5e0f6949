/*
 * Keeps the list of open takes in memory and mirrors it to disk as JSON text. The constructor
 * reads what the file lists; add(), remove() and replace() change the list and call write() while
 * they still hold the mutex, so the states of the file follow one another in the order of the
 * changes. Device and inode travel as decimal text in both directions, through toText() and
 * fromText(). A write that fails does not undo the change in memory, so the next one that succeeds
 * carries it too.
 */
#include "audio/RecordingJournal.h"

#include "core/DescriptorIo.h"
#include "core/JsonGuard.h"
#include "core/RegularFile.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::Identifier takesKey{ "takes" };
const juce::Identifier pathKey{ "path" };
const juce::Identifier deviceKey{ "device" };
const juce::Identifier inodeKey{ "inode" };
constexpr int maxNesting = 4; // the root, the list, an entry

// A 64-bit count as decimal text: JSON numbers are doubles.
std::optional<std::uint64_t> parseCount (const juce::var& v)
{
    const auto text = v.toString();
    // Signs, blanks and bare JSON numbers are refused. Twenty digits is the length of the largest
    // 64-bit count, 18446744073709551615.
    if (!v.isString() || text.isEmpty() || text.length() > 20 || !text.containsOnly ("0123456789"))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const auto c : text)
    {
        const auto digit = (std::uint64_t) (c - '0');
        // Tested before the multiplication, which would wrap unnoticed. With value
        // 1844674407370955161 a digit 5 still fits and gives exactly UINT64_MAX; a digit 6 makes
        // the right side 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Renaming or deleting a file changes its folder's entries, so the folder needs an fsync of its
// own for that change to outlast a power cut.
void syncFolder (const juce::File& folder)
{
    const int dir = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync (dir);
        ::close (dir);
    }
}

// Writes the bytes to a new file beside target, syncs it and renames it over target, then syncs
// the folder, so that the change survives a crash or a power cut as a whole.
bool replaceDurably (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const auto folder = target.getParentDirectory();
    if (!folder.createDirectory())
        return false;
    // In the same folder, hence on the same file system, where rename() swaps the files in one
    // step. A temporary file left by a killed run is emptied by O_TRUNC and used again.
    const auto temporary = target.getSiblingFile (target.getFileName() + ".neu");
    const int fd =
        ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::int64_t position = 0;
    // The sync must come before the rename: otherwise the name could lead to a file whose bytes
    // never reached the disk, with the old list already gone.
    const bool written =
        kelvo::writeAllAt (fd, bytes.getData(), bytes.getSize(), position) == 0 && ::fsync (fd) == 0;
    // Closed whether or not the writing worked, so that no path leaks the descriptor; an error
    // reported here also keeps the old file in place.
    const bool closed = ::close (fd) == 0;
    if (!written || !closed ||
        ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }
    syncFolder (folder);
    return true;
}
} // namespace

RecordingJournal::RecordingJournal (juce::File file) : location (std::move (file))
{
    // A missing file is the normal state when no take is open, since write() deletes the file with
    // its last entry; only other problems are logged.
    kelvo::FileReadProblem problem{};
    const auto text = kelvo::readRegularTextFile (location, maxFileBytes, &problem);
    if (text.has_value())
        listed = fromText (*text);
    else if (problem != kelvo::FileReadProblem::missing)
        juce::Logger::writeToLog ("Recorder: Liste offener Aufnahmen nicht lesbar (" +
                                  kelvo::describeFileReadProblem (problem) + ") -> " +
                                  location.getFullPathName());
}

std::vector<RecordingJournal::Entry> RecordingJournal::entries() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return listed;
}

bool RecordingJournal::add (const Entry& entry)
{
    const std::lock_guard<std::mutex> hold (lock);
    listed.push_back (entry);
    return write();
}

bool RecordingJournal::remove (const Entry& entry)
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto it = std::find (listed.begin(), listed.end(), entry);
    // An entry that is not listed counts as removed, and the disk is not touched.
    if (it == listed.end())
        return true;
    listed.erase (it);
    return write();
}

bool RecordingJournal::replace (const Entry& before, const Entry& made)
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto it = std::find (listed.begin(), listed.end(), before);
    // Without the earlier entry the made file is appended, so the take is listed either way.
    if (it == listed.end())
        listed.push_back (made);
    else
        *it = made;
    return write();
}

bool RecordingJournal::write()
{
    // An empty list is stored as no file at all. The folder is synced even when there was nothing
    // to delete, which also settles a deletion made just before.
    if (listed.empty())
    {
        if (location.exists() && !location.deleteFile())
            return false;
        syncFolder (location.getParentDirectory());
        return true;
    }
    const auto text = toText (listed);
    // The byte count leaves out the terminating zero, so the file holds the text alone.
    return replaceDurably (location, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

std::optional<RecordingJournal::Entry> RecordingJournal::identify (const juce::File& take)
{
    struct stat info = {};
    if (::stat (take.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return Entry{ take, (std::uint64_t)info.st_dev, (std::uint64_t)info.st_ino };
}

std::optional<RecordingJournal::Entry> RecordingJournal::beforeMaking (const juce::File& take)
{
    struct stat info = {};
    // The file does not exist yet, so its folder is asked: a regular file made there lies on the
    // same device. The 0 below marks the inode as not known yet.
    if (::stat (take.getParentDirectory().getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return Entry{ take, (std::uint64_t)info.st_dev, 0 };
}

juce::String RecordingJournal::toText (const std::vector<Entry>& entries)
{
    juce::Array<juce::var> takes;
    for (const auto& e : entries)
    {
        auto* take = new juce::DynamicObject();
        take->setProperty (pathKey, e.file.getFullPathName());
        // parseCount() accepts only strings, so a bare number here would make fromText() drop the
        // entry.
        take->setProperty (deviceKey, juce::String (e.device));
        take->setProperty (inodeKey, juce::String (e.inode));
        takes.add (juce::var (take));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty (takesKey, takes);
    return juce::JSON::toString (juce::var (root));
}

std::vector<RecordingJournal::Entry> RecordingJournal::fromText (const juce::String& text)
{
    std::vector<Entry> result;
    juce::var root;
    // The order matters: text that the guard refuses never reaches the parser.
    if (kelvo::unsafeForJsonParser (text.toRawUTF8(), maxNesting) || !juce::JSON::parse (text, root).wasOk())
        return result;
    const auto* takes = root[takesKey].getArray();
    if (takes == nullptr)
        return result;
    for (const auto& take : *takes)
    {
        const auto path = take[pathKey];
        const auto device = parseCount (take[deviceKey]);
        const auto inode = parseCount (take[inodeKey]);
        // The last two tests ask whether a count was parsed, not whether it is nonzero: an inode
        // of "0" passes, as it must for a take listed before its file was made. One bad entry is
        // skipped and the others are kept.
        if (!path.isString() || !juce::File::isAbsolutePath (path.toString()) || !device || !inode)
            continue;
        result.push_back ({ juce::File (path.toString()), *device, *inode });
    }
    return result;
}
