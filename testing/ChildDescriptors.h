#pragma once

// What a child process holds open, read from /proc/PID/fd, and descriptors of this process that
// a careless start would hand on: a file, both ends of a pipe, a pair of local sockets (as a
// sound server's client holds) and a UDP socket, all opened without close-on-exec.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <vector>

namespace kelvotest
{
// The identity of what a descriptor refers to.
struct OpenObject
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator== (const OpenObject& other) const { return device == other.device && inode == other.inode; }
};

inline OpenObject objectOf (int fd)
{
    struct stat st = {};
    ::fstat (fd, &st);
    return { st.st_dev, st.st_ino };
}

inline OpenObject objectAt (const char* path)
{
    struct stat st = {};
    ::stat (path, &st);
    return { st.st_dev, st.st_ino };
}

// Waits until a child started as "sleep" sleeps: before that the dynamic loader of the child
// opens files of its own for a moment. True once it sleeps (x86-64: clock_nanosleep or nanosleep).
inline bool waitUntilAsleep (pid_t pid, int timeoutMs = 10000)
{
    const juce::File syscall ("/proc/" + juce::String (pid) + "/syscall");
    for (int waited = 0; waited < timeoutMs; waited += 5)
    {
        const auto number = syscall.loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
        if (number == "230" || number == "35")
            return true;
        juce::Thread::sleep (5);
    }
    return false;
}

// Descriptor number -> what it refers to, for every descriptor the process holds.
inline std::map<int, OpenObject> openDescriptors (pid_t pid)
{
    std::map<int, OpenObject> open;
    const juce::File folder ("/proc/" + juce::String (pid) + "/fd");
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        open[entry.getFileName().getIntValue()] = objectAt (entry.getFullPathName().toRawUTF8());
    return open;
}

// Opens one of each kind without close-on-exec; closes them with it.
class LeakyDescriptors
{
public:
    LeakyDescriptors()
    {
        add (::open ("/proc/self/exe", O_RDONLY));
        int ends[2];
        if (::pipe (ends) == 0)
            add (ends[0]), add (ends[1]);
        if (::socketpair (AF_UNIX, SOCK_STREAM, 0, ends) == 0)
            add (ends[0]), add (ends[1]);
        add (::socket (AF_INET, SOCK_DGRAM, 0));
    }

    ~LeakyDescriptors()
    {
        for (const int fd : fds)
            ::close (fd);
    }

    LeakyDescriptors (const LeakyDescriptors&) = delete;
    LeakyDescriptors& operator= (const LeakyDescriptors&) = delete;

    // Six, unless the system refused one.
    const std::vector<int>& all() const { return fds; }

private:
    void add (int fd)
    {
        if (fd >= 0)
            fds.push_back (fd);
    }

    std::vector<int> fds;
};
} // namespace kelvotest
