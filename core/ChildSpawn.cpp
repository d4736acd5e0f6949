/*
 * Starts child processes that receive only the descriptors they are given, with default signal
 * handling and, on request, their own folder and process group. A start duplicates the requested
 * descriptors out of the way, records what the child must do before it runs the program, and
 * closes the duplicates in the parent. Detached starts go through the same path, and their process
 * ids are kept in a list shared under a lock, so that finished children can be collected on a
 * later launch.
 */
#include "core/ChildSpawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvo::childspawn
{
namespace
{
constexpr int standardDescriptors = 3;

// Closes the copies made for one start, whatever way it ends.
struct Copies
{
    std::vector<int> fds;
    ~Copies()
    {
        for (const int fd : fds)
            ::close (fd);
    }
};

// Guards the list below; both the collecting and the adding take it.
std::mutex detachedLock;
std::vector<pid_t> detached;

void reapDetached()
{
    const std::lock_guard<std::mutex> lock (detachedLock);
    detached.erase (std::remove_if (detached.begin(), detached.end(),
                                    [] (pid_t pid)
                                    {
                                        int status = 0;
                                        // WNOHANG makes this return at once: 0 for a child still
                                        // running, which stays listed, or its id once it has ended
                                        // and been collected. ECHILD means there is nothing left
                                        // to wait for, so the entry goes too.
                                        const auto r = ::waitpid (pid, &status, WNOHANG);
                                        return r == pid || (r < 0 && errno == ECHILD);
                                    }),
                    detached.end());
}
} // namespace

// Returns the child's process id, which the caller has to wait for, or -1 with the reason in
// errno.
pid_t spawn (const juce::StringArray& arguments, const Options& options)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
    {
        errno = EINVAL;
        return -1;
    }

    // Starts at 2 so that the standard descriptors are covered even when none is requested.
    int highest = standardDescriptors - 1;
    for (const auto& d : options.descriptors)
    {
        if (d.inChild < 0 || d.fromParent < 0)
        {
            errno = EBADF;
            return -1;
        }
        highest = std::max (highest, d.inChild);
    }

    // Every source is copied above all the child's numbers first, so that no duplication in the
    // child overwrites the source of another; the copies are close-on-exec and closed here after.
    Copies copies;
    std::vector<Descriptor> moves;
    for (const auto& d : options.descriptors)
    {
        // Takes the lowest free number above the child's range: with 3 and 5 requested, the copies
        // start at 6 or higher.
        const int copy = ::fcntl (d.fromParent, F_DUPFD_CLOEXEC, highest + 1);
        if (copy < 0)
            return -1;
        copies.fds.push_back (copy);
        moves.push_back ({ d.inChild, copy });
    }

    std::vector<std::string> strings;
    for (const auto& a : arguments)
        strings.push_back (a.toStdString());
    // The pointers refer into the strings, so this runs only once that vector is complete; growing
    // it later could move the text.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto named = [&] (int fd) {
        return std::any_of (moves.begin(), moves.end(),
                            [fd] (const Descriptor& m) { return m.inChild == fd; });
    };
    // The child runs these actions in the order they are added. Unrequested standard descriptors
    // are opened on /dev/null, so that a file the program opens later cannot land on 0, 1 or 2.
    for (int fd = 0; fd <= highest; ++fd)
        if (!named (fd))
        {
            if (fd < standardDescriptors)
                posix_spawn_file_actions_addopen (&actions, fd, "/dev/null",
                                                  fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
            else
                posix_spawn_file_actions_addclose (&actions, fd);
        }
    // Has to come before the closing below, which also closes the copies. The duplicate made by
    // dup2 does not inherit close-on-exec, so it survives into the program.
    for (const auto& m : moves)
        posix_spawn_file_actions_adddup2 (&actions, m.fromParent, m.inChild);
    // Whatever else is open, whether marked close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np (&actions, highest + 1);
    if (options.workingFolder != juce::File())
        posix_spawn_file_actions_addchdir_np (&actions, options.workingFolder.getFullPathName().toRawUTF8());

    // The child starts with default signal handling and nothing blocked, whatever this program set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    // Ignored signals would stay ignored across exec, so all are reset explicitly.
    posix_spawnattr_setsigdefault (&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.ownProcessGroup)
    {
        posix_spawnattr_setpgroup (&attributes, 0); // a new group, led by the child
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // The mask, defaults and group set above take effect only through these flags.
    posix_spawnattr_setflags (&attributes, flags);

    pid_t child = -1;
    // The error comes back as the return value and not in errno, hence the assignment below. A
    // program name without a slash is looked up on the PATH.
    const int result = ::posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    if (result != 0)
    {
        errno = result;
        return -1;
    }
    return child;
}

// Meant for a child started with ownProcessGroup, whose id is also its group's id. The negated id
// addresses the group; 0 would mean the caller's own group, and 1 would turn into -1, every
// process.
bool signalProcessGroup (pid_t leader, int signal)
{
    // Never this program's own group, nor every process it may signal.
    if (leader <= 1 || leader == ::getpgrp())
        return false;
    return ::kill (-leader, signal) == 0;
}

// Nobody has to wait for the returned id. An ended child remains a zombie until the next call here
// collects it.
pid_t launchDetached (const juce::StringArray& arguments)
{
    reapDetached();
    const auto pid = spawn (arguments);
    if (pid > 0)
    {
        const std::lock_guard<std::mutex> lock (detachedLock);
        detached.push_back (pid);
    }
    return pid;
}
} // namespace kelvo::childspawn
