#pragma once

// The one way the program starts another program: posix_spawn from an argument list (never a
// shell, and nothing allocated between fork and exec), with default signal handling, and with
// only the descriptors the caller names. The framework and the libraries under it open files,
// sockets and pipes without close-on-exec; a child must not inherit those (an encoder holding
// the sound server's sockets, a file manager keeping a pipe open), so everything above the named
// descriptors is closed in the child before the program runs. Any thread.

#include <juce_core/juce_core.h>

#include <sys/types.h>
#include <vector>

namespace kelvo::childspawn
{
// What the child finds at one of its descriptors: a descriptor of this process, duplicated.
struct Descriptor
{
    int inChild = -1;
    int fromParent = -1;
};

struct Options
{
    // Standard input, output and error not named here read and write /dev/null.
    std::vector<Descriptor> descriptors;
    // Where the child starts; none keeps this process's folder.
    juce::File workingFolder;
    // The child leads a process group of its own (its id is the group's), so that whatever it
    // starts in turn can be ended with it by endProcessGroup.
    bool ownProcessGroup = false;
};

// Starts arguments[0] (a full path, or a name looked up in PATH) with the rest as its arguments.
// Returns the child's process id, or -1 with errno set. The caller reaps the child.
pid_t spawn (const juce::StringArray& arguments, const Options& options = {});

// Sends the signal to every process of the group a child started with ownProcessGroup leads,
// the child itself included while it runs. Returns false when none was left.
bool signalProcessGroup (pid_t leader, int signal);

// Starts a helper that runs on its own (the desktop's opener): nothing of this process reaches
// it, and it is reaped by a later call once it has ended, so no zombie stays for the run.
// Returns the child's process id, or -1.
pid_t launchDetached (const juce::StringArray& arguments);
} // namespace kelvo::childspawn
