#include "app/InstanceLock.h"
#include "core/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

juce::Array<juce::File> InstanceLock::candidateFiles (const juce::File& dataFolder)
{
    juce::Array<juce::File> files;
    const auto* runtime = std::getenv ("XDG_RUNTIME_DIR");
    struct stat info;
    // A runtime folder that is not the user's own would let another user decide about this run.
    if (runtime != nullptr && juce::File::isAbsolutePath (kelvo::stringFromUtf8 (runtime)) &&
        ::stat (runtime, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid())
        files.add (juce::File (kelvo::stringFromUtf8 (runtime)).getChildFile (runtimeFileName));
    files.add (dataFolder.getChildFile (dataFolderFileName));
    return files;
}

InstanceLock::InstanceLock (const juce::Array<juce::File>& candidates)
{
    for (const auto& candidate : candidates)
    {
        const auto result = tryFile (candidate);
        if (result == State::heldElsewhere)
        {
            release();
            state = State::heldElsewhere;
            return;
        }
        if (result == State::held)
        {
            state = State::held;
            files.add (candidate);
        }
    }
}

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    for (const int fd : descriptors)
        ::close (fd); // drops the lock
    descriptors.clear();
    files.clear();
}

InstanceLock::State InstanceLock::tryFile (const juce::File& candidate)
{
    candidate.getParentDirectory().createDirectory();
    // O_CLOEXEC: a child program (the encoder, xdg-open) must not keep the lock after this run.
    // O_NOFOLLOW and O_NONBLOCK: a link or FIFO planted under the name is refused, not followed.
    const int fd =
        ::open (candidate.getFullPathName().toRawUTF8(),
                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return State::unavailable;

    struct stat info;
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
    {
        ::close (fd);
        return State::unavailable;
    }

    int result;
    do
        result = ::flock (fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result == 0)
    {
        // The holder names itself, so that a second start can ask it to come to the front.
        const auto pid = std::to_string (::getpid());
        if (::ftruncate (fd, 0) == 0)
            (void)!::pwrite (fd, pid.data(), pid.size(), 0);
        descriptors.push_back (fd);
        return State::held;
    }
    const bool busy = errno == EWOULDBLOCK;
    if (busy)
    {
        char text[16] = {};
        if (::pread (fd, text, sizeof (text) - 1, 0) > 0)
            holder = std::atoi (text);
    }
    ::close (fd);
    return busy ? State::heldElsewhere : State::unavailable;
}
