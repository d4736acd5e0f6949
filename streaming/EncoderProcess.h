#pragma once

// The encoder as a child process, started from an argument list (never a shell) through
// core/ChildSpawn, with only its own pipes open: nothing else of this program (the sound
// server's sockets, the framework's files) reaches it. Standard output and error share one pipe that
// the owner drains while the encoder runs, so a talkative encoder never blocks on a full pipe.
// The audio goes in through a pipe of its own that only this process can write into.

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace streaming
{
class EncoderProcess
{
public:
    EncoderProcess() = default;
    ~EncoderProcess();
    EncoderProcess (const EncoderProcess&) = delete;
    EncoderProcess& operator= (const EncoderProcess&) = delete;

    // About 2.7 s of stereo floats at 48 kHz (what a user may give a pipe by default): room for
    // the encoder's start and short stalls.
    static constexpr int feedPipeBytes = 1 << 20;

    // arguments[0] is the program's full path; standard input reads /dev/null. A non-empty
    // secretText waits for the program in a pipe on descriptor secretDescriptor; with a
    // feedDescriptor of 3 or more the program reads what writeFeed hands it from a pipe there.
    bool start (const juce::StringArray& arguments, const juce::String& secretText = {},
                int secretDescriptor = 3, int feedDescriptor = -1);
    // Hands the program one chunk of at most PIPE_BUF bytes: all of it, or nothing (false) when
    // the pipe has had no room for waitMs or the program has gone.
    bool writeFeed (const void* data, size_t bytes, int waitMs);
    bool isRunning();
    // Appends what the encoder wrote since the last call; never blocks.
    void readAvailable (juce::MemoryOutputStream& into);
    // Asks the encoder and whatever it started (its process group) to end, then ends what is
    // left of them for good when the encoder has not gone within the time-out.
    void terminate (int timeoutMs);
    pid_t getPid() const noexcept { return pid; }

private:
    void closePipe();

    pid_t pid = 0;
    int pipeRead = -1;
    int feedWrite = -1;
    bool reaped = false;
    // The group was swept; its id may belong to someone else from now on.
    bool groupEnded = false;
};
} // namespace streaming
