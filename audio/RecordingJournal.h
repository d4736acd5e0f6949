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

    struct Entry
    {
        juce::File file;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };

    // Reads what the file lists: the takes a previous run left open.
    explicit RecordingJournal (juce::File location);

    std::vector<Entry> entries() const;
    // False when the file could not be written (the take records all the same).
    bool add (const Entry& entry);
    bool remove (const juce::File& take);

    // The device and inode of the file now; nothing when it cannot be read.
    static std::optional<Entry> identify (const juce::File& take);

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
