#pragma once

// What the MIDI and HID profile libraries share: which files a load or an import reads and in
// what order, how an import reads one file and words its refusal, the progress an import reports,
// and the list of profiles in force with the factory profiles that stored, saved or imported ones
// took the place of.
//
// The functions are pure and callable from any thread; a ProfileList is guarded by its library's
// lock (only its revision is read without it).

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace profilefiles
{
// Told before each file of an import: how many files are done, how many there are, and the name
// of the one that comes next. Called on the importing thread.
using ImportProgress = std::function<void (int filesDone, int filesTotal, const juce::String& fileName)>;

// Sorted by full path without regard to case; ties by exact path, so the order is total.
void sortByPath (juce::Array<juce::File>& files);

// The files matching the pattern in a folder (with its sub-folders when recursive; links back up
// the tree are not followed), sorted by path; empty when the folder does not exist.
juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern, bool recursive);

// An import's files: every matching file below a folder, or the one existing file whatever its
// name; empty when the path names neither.
juce::Array<juce::File> importFiles (const juce::File& fileOrFolder, const juce::String& pattern);

// One file of an import read as XML by the safe reader. Null after the file's error line was
// added: a name that is not UTF-8, a document type, text that is no XML (the line ends with
// unreadableEnding), or a profile root of a newer schema than this version reads.
std::unique_ptr<juce::XmlElement> readImportFile (const juce::File& file,
                                                  const juce::String& unreadableEnding, const char* rootTag,
                                                  int schemaVersion, juce::StringArray& errors);

// Adds "Datei oder Ordner nicht gefunden: " and the path when the path names neither a folder
// nor a file; true then.
bool reportMissing (const juce::File& fileOrFolder, juce::StringArray& errors);

// An import's loop: for each file, the progress first, then the file counted and read by
// readImportFile; fn (file, xml) runs for each file that reads.
template <typename Fn>
void forEachImportFile (const juce::Array<juce::File>& files, const ImportProgress& progress,
                        int& filesCounted, juce::StringArray& errors, const juce::String& unreadableEnding,
                        const char* rootTag, int schemaVersion, Fn&& fn)
{
    for (const auto& file : files)
    {
        if (progress)
            progress (filesCounted, files.size(), file.getFileName());
        ++filesCounted;
        if (const auto xml = readImportFile (file, unreadableEnding, rootTag, schemaVersion, errors))
            fn (file, *xml);
    }
}

// Writes the text into folder/fileName through a hidden file beside it, making the folder (with
// its parents) first; false when no folder is given or it cannot be written.
bool writeIntoFolder (const juce::File& folder, const juce::String& fileName, const juce::String& text);

template <typename Profile>
struct ProfileList
{
    std::vector<Profile> profiles;             // in force, in load order
    std::vector<Profile> factory;              // the factory profiles the last load kept
    std::set<juce::String> replacedFactoryIds; // of those, the ones another profile took the place of
    std::atomic<std::uint64_t> revision{ 0 };  // counts every change

    bool isFactory (const juce::String& id) const { return indexIn (factory, id) >= 0; }

    // A load's step: a profile takes the place of the one with its id in the new list, else comes last.
    static void install (std::vector<Profile>& list, std::set<juce::String>& replaced,
                         const std::vector<Profile>& validFactory, Profile p)
    {
        if (indexIn (validFactory, p.id) >= 0)
            replaced.insert (p.id);
        if (const auto i = indexIn (list, p.id); i >= 0)
            list[(size_t)i] = std::move (p);
        else
            list.push_back (std::move (p));
    }

    // A load's end: the new list in force.
    void swapIn (std::vector<Profile> loaded, std::vector<Profile> validFactory,
                 std::set<juce::String> replaced)
    {
        profiles.swap (loaded);
        factory.swap (validFactory);
        replacedFactoryIds.swap (replaced);
        ++revision;
    }

    // Replaces the first profile with the same id, or appends; gives the one it replaced.
    std::optional<Profile> upsert (Profile p)
    {
        ++revision;
        if (isFactory (p.id))
            replacedFactoryIds.insert (p.id);
        if (const auto i = indexIn (profiles, p.id); i >= 0)
        {
            auto old = std::exchange (profiles[(size_t)i], std::move (p));
            return old;
        }
        profiles.push_back (std::move (p));
        return std::nullopt;
    }

    // Removes every profile with the id. The factory profile itself goes until the next load; one
    // that had taken its place gives the factory profile its place again at once.
    void remove (const juce::String& id)
    {
        const auto first =
            std::find_if (profiles.begin(), profiles.end(), [&] (const Profile& p) { return p.id == id; });
        const auto place = std::distance (profiles.begin(), first);
        profiles.erase (std::remove_if (first, profiles.end(), [&] (const Profile& p) { return p.id == id; }),
                        profiles.end());
        ++revision;
        if (replacedFactoryIds.erase (id) > 0)
            if (const auto i = indexIn (factory, id); i >= 0)
                profiles.insert (profiles.begin() + std::min (place, (std::ptrdiff_t)profiles.size()),
                                 factory[(size_t)i]);
    }

    static int indexIn (const std::vector<Profile>& list, const juce::String& id)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id)
                return (int)i;
        return -1;
    }
};
// The part of a profile library that holds the list and the folder, under one lock that is held
// only for copies, swaps, replacements and removals.
template <typename Profile>
class ProfileStore
{
public:
    void setFolder (juce::File newFolder)
    {
        const juce::ScopedLock sl (lock);
        folder = std::move (newFolder);
    }

    juce::File getFolder() const
    {
        const juce::ScopedLock sl (lock);
        return folder;
    }

    std::vector<Profile> getProfiles() const
    {
        const juce::ScopedLock sl (lock);
        return list.profiles;
    }

    int countProfiles() const
    {
        const juce::ScopedLock sl (lock);
        return (int)list.profiles.size();
    }

    // Counts every change of the list (load, save, delete, import); pages that show copies of
    // the profiles compare it to know when to take a new copy. Any thread.
    std::uint64_t getRevision() const noexcept { return list.revision.load(); }

protected:
    // The file of that name in the folder; empty when there is no folder.
    juce::File inFolder (const juce::String& fileName) const
    {
        const auto dir = getFolder();
        return dir == juce::File() ? juce::File() : dir.getChildFile (fileName);
    }

    mutable juce::CriticalSection lock;
    ProfileList<Profile> list;
    juce::File folder;
};
} // namespace profilefiles
