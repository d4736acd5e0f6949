#pragma once

// One running program per user. The lock is a file in the user's runtime folder
// ($XDG_RUNTIME_DIR), or in the data folder where there is none, held with flock() for the whole
// run; the kernel drops it when the process ends, however it ends. The framework's own check is
// not used: its file in /var/tmp is shared by every user of the machine, and when another user
// created it, it cannot be opened and the check lets a second instance through.

#include <juce_core/juce_core.h>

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

    // The lock files to try, in order: the runtime folder's (only when it is an absolute path to
    // a folder of this user's), then the data folder's.
    static juce::Array<juce::File> candidateFiles (const juce::File& dataFolder);

    // Takes the lock at the first candidate that can be used; never waits.
    explicit InstanceLock (const juce::Array<juce::File>& candidates);
    ~InstanceLock();

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;

    State getState() const noexcept { return state; }
    // The file that decided the state; null when unavailable.
    const juce::File& getFile() const noexcept { return file; }

private:
    State tryFile (const juce::File& candidate);

    int descriptor = -1;
    State state = State::unavailable;
    juce::File file;
};
