/*
 * Checks the helpers that repeat system reads and writes until the whole count is moved, the data
 * ends or the system reports an error. One test sends a large block through a pipe between two
 * threads while the main thread keeps interrupting both with signals. The other uses a small file
 * and /dev/full to check returned errors, byte counts and file positions.
 */
#include "core/DescriptorIo.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Does nothing, but has to be installed: by default SIGUSR1 would end the process.
void noteSignal (int) {}

// A handler installed without SA_RESTART, so a blocked read or write returns early (EINTR, or a
// short count) whenever the signal arrives.
struct InterruptingSignal
{
    InterruptingSignal()
    {
        struct sigaction action
        {
        };
        action.sa_handler = noteSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = 0;
        sigaction (SIGUSR1, &action, &previous);
    }
    ~InterruptingSignal() { sigaction (SIGUSR1, &previous, nullptr); }
    struct sigaction previous
    {
    };
};
} // namespace

TEST (DescriptorIo, WholeWritesAndReadsSurviveShortTransfersAndInterruptedCalls)
{
    // Declared before the threads start and destroyed after they are joined, so the handler is in
    // place for each signal sent.
    InterruptingSignal signal;
    int fds[2];
    ASSERT_EQ (::pipe (fds), 0);
    constexpr size_t size = 1 << 20; // far more than a pipe holds: the calls block and are cut short
    std::vector<unsigned char> sent (size), received (size + 1);
    // The second term keeps the pattern from repeating every 256 bytes: a block shifted by 4096
    // bytes would be off by 4 or 5 and fail the comparison.
    for (size_t i = 0; i < size; ++i)
        sent[i] = (unsigned char)(i * 131 + i / 977);

    std::atomic<bool> done{ false };
    int writeError = -1;
    std::thread writer (
        [&]
        {
            // The write end is closed straight after this. Without that the reader, which asks for
            // one byte more than is sent, would never see the end.
            writeError = kelvo::writeAll (fds[1], sent.data(), sent.size());
            ::close (fds[1]);
        });
    kelvo::ReadResult result;
    std::thread reader (
        [&]
        {
            result = kelvo::readFull (fds[0], received.data(), received.size()); // one more: the end
            done = true;
        });
    // The handles stay valid until join, so the loop may still signal a writer that has finished;
    // the joins must follow the loop.
    const auto writerHandle = writer.native_handle(), readerHandle = reader.native_handle();
    while (!done.load())
    {
        pthread_kill (writerHandle, SIGUSR1);
        pthread_kill (readerHandle, SIGUSR1);
        std::this_thread::yield();
    }
    writer.join();
    reader.join();
    ::close (fds[0]);

    EXPECT_EQ (writeError, 0);
    EXPECT_EQ (result.error, 0) << "the end of the pipe is no error";
    ASSERT_EQ (result.bytes, size);
    received.resize (size);
    EXPECT_TRUE (sent == received);
}

TEST (DescriptorIo, FailuresComeBackAsTheSystemsErrorAndPositionsMoveByWhatLanded)
{
    const auto file = kelvotest::freshFolder ("descriptor-io").getChildFile ("data.bin");
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (fd, 0);
    std::int64_t position = 4;
    EXPECT_EQ (kelvo::writeAllAt (fd, "abcdef", 6, position), 0);
    // Six bytes written at 4 end at 10, and bytes 0 to 3 become a hole.
    EXPECT_EQ (position, 10);
    EXPECT_EQ (::lseek (fd, 0, SEEK_CUR), 0) << "a positioned write leaves the offset alone";

    char buffer[16]{};
    // Of the 16 bytes asked for at 6, the 10-byte file has 4. Stopping at its end gives a short
    // count and no error.
    auto r = kelvo::readFullAt (fd, buffer, sizeof (buffer), 6);
    EXPECT_EQ (r.bytes, 4u);
    EXPECT_EQ (r.error, 0);
    EXPECT_EQ (std::string (buffer, 4), "cdef");
    // The positioned calls left the offset at 0, so this reads the hole and moves on to 4, where
    // the next read finds two bytes.
    r = kelvo::readFull (fd, buffer, 4);
    EXPECT_EQ (r.bytes, 4u);
    EXPECT_EQ (std::string (buffer, 4), std::string (4, '\0')) << "the hole before position 4";
    EXPECT_EQ (kelvo::readOnce (fd, buffer, 2), 2);
    ::close (fd);

    const int readOnly = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (readOnly, 0);
    EXPECT_EQ (kelvo::writeAll (readOnly, "x", 1), EBADF);
    ::close (readOnly);
    const int writeOnly = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (writeOnly, 0);
    r = kelvo::readFull (writeOnly, buffer, 4);
    EXPECT_EQ (r.bytes, 0u);
    EXPECT_EQ (r.error, EBADF);
    ::close (writeOnly);

    const int full = ::open ("/dev/full", O_WRONLY);
    ASSERT_GE (full, 0);
    EXPECT_EQ (kelvo::writeAll (full, "x", 1), ENOSPC);
    ::close (full);
}
