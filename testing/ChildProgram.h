#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <sys/types.h>
#include <thread>

namespace kelvotest
{
// Starts a program for a test, like juce::ChildProcess, but with posix_spawn: the framework's
// version allocates between fork and exec, which can hang the child for good when another
// thread of the test held the allocator's lock at the fork (seen under the address sanitizer).
// Output is drained by a thread of its own, so a talkative program never blocks on a full pipe
// while the test waits for something else.
class ChildProgram
{
public:
    static constexpr int wantStdOut = juce::ChildProcess::wantStdOut;
    static constexpr int wantStdErr = juce::ChildProcess::wantStdErr;

    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

    bool start (const juce::StringArray& arguments, int streamFlags = wantStdOut | wantStdErr);
    bool isRunning();
    bool waitForProcessToFinish (int timeoutMs);
    // Everything the program wrote to the wanted streams; waits for them to close.
    juce::String readAllProcessOutput();
    // 128 + the signal's number when a signal ended the program.
    juce::uint32 getExitCode();
    bool kill();
    // Asks the program to end (SIGTERM) and kills it when it has not ended in time. Servers
    // such as jackd clean up their shared memory only when they end this way.
    bool terminate (int timeoutMs);
    pid_t getPid() const noexcept { return pid; }

private:
    void drainOutput (int readEnd, int wakeEnd);
    void stopReader();

    pid_t pid = 0;
    int status = -1;    // valid once the program has been reaped
    int wakeWrite = -1; // closing it ends the reader even while a grandchild keeps the pipe open
    std::thread reader;
    std::mutex collectedLock;
    juce::MemoryOutputStream collected;
};
} // namespace kelvotest
