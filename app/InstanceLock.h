#pragma once

// One running program per user. The lock is a file in the user's runtime folder
// ($XDG_RUNTIME_DIR) and one in the data folder, each held with flock() for the whole run; the
// kernel drops them when the process ends, however it ends. The data folder's lock also stops a
// second start from a session without a runtime folder on the same library. The framework's own
// check is not used: its file in /var/tmp is shared by every user of the machine, and when
// another user created it, it cannot be opened and the check lets a second instance through.

#include <juce_core/juce_core.h>

#include <vector>

class InstanceLock
{
public:
    static constexpr const char* runtimeFileName = "KelvoPro.lock";
    static constexpr const char* dataFolderFileName = "instance.lock";

    enum class State
    {
        held,          // this process holds the lock
        heldElsewhere, // another process of this user holds it: this one ends
        unavailable    // no lock file could be used; the program starts without one
    };

    // The lock files: the runtime folder's (only when it is an absolute path to a folder of this
    // user's), then the data folder's.
    static juce::Array<juce::File> candidateFiles (const juce::File& dataFolder);

    // Takes the lock on every candidate that can be used; never waits. Held elsewhere as soon as
    // one of them is; unavailable when none can be used.
    explicit InstanceLock (const juce::Array<juce::File>& candidates);
    ~InstanceLock();

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;

    State getState() const noexcept { return state; }
    // The files this process holds (none unless the state is held).
    const juce::Array<juce::File>& getFiles() const noexcept { return files; }
    // The process that holds the lock, as it wrote itself into the file (0 when not known).
    int getHolderProcessId() const noexcept { return holder; }

private:
    State tryFile (const juce::File& candidate);
    void release();

    std::vector<int> descriptors;
    State state = State::unavailable;
    int holder = 0;
    juce::Array<juce::File> files;
};
