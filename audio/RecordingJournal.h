#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The takes that are open right now, listed in a small file of the data folder, so that the
// next start can finish a take whose program was killed. Each change replaces the whole file
// and is on the disk before the call returns. Any thread.
class RecordingJournal
{
public:
    static constexpr std::int64_t maxFileBytes = 65536;

    // A take is listed before its file is made, with the device of its folder and no inode yet,
    // and then named by its file's identity: a run killed in between leaves an entry the next
    // start can settle.
    struct Entry
    {
        juce::File file;
        std::uint64_t device = 0;
        std::uint64_t inode = 0; // 0: the file was not made yet when it was listed

        bool isIdentified() const noexcept { return inode != 0; }
        bool operator== (const Entry& other) const noexcept
        {
            return file == other.file && device == other.device && inode == other.inode;
        }
    };

    // Reads what the file lists: the takes a previous run left open.
    explicit RecordingJournal (juce::File location);

    std::vector<Entry> entries() const;
    // False when the file could not be written (the take records all the same).
    bool add (const Entry& entry);
    // Takes off the entry (only that one: another take may be listed under the same name).
    bool remove (const Entry& entry);
    // Puts the made file's identity in place of the entry listed before it was made.
    bool replace (const Entry& listed, const Entry& made);

    // The device and inode of the file now; nothing when it cannot be read.
    static std::optional<Entry> identify (const juce::File& take);
    // The entry of a take about to be made in folder: the folder's device, no inode.
    static std::optional<Entry> beforeMaking (const juce::File& take);

    // The file's text for a list of entries, and the entries a text lists (an entry that is not
    // well formed is left out).
    static juce::String toText (const std::vector<Entry>& entries);
    static std::vector<Entry> fromText (const juce::String& text);

private:
    bool write();

    const juce::File location;
    mutable std::mutex lock;
    std::vector<Entry> listed; // under lock

    JUCE_DECLARE_NON_COPYABLE (RecordingJournal)
};
