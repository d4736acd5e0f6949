#pragma once

// The encoder as a child process, started with posix_spawn from an argument list (never a
// shell): the framework's ChildProcess allocates between fork and exec, which can hang the child
// when another thread held the allocator's lock. Standard output and error share one pipe that
// the owner drains while the encoder runs, so a talkative encoder never blocks on a full pipe.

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

    // arguments[0] is the program's full path; standard input reads /dev/null. A non-empty
    // secretText waits for the program in a pipe on descriptor secretDescriptor.
    bool start (const juce::StringArray& arguments, const juce::String& secretText = {},
                int secretDescriptor = 3);
    bool isRunning();
    // Appends what the encoder wrote since the last call; never blocks.
    void readAvailable (juce::MemoryOutputStream& into);
    // Asks the encoder to end, then ends it for good when it has not gone within the time-out.
    void terminate (int timeoutMs);
    pid_t getPid() const noexcept { return pid; }

private:
    void closePipe();

    pid_t pid = 0;
    int pipeRead = -1;
    bool reaped = false;
};
} // namespace streaming
