// Child programs start with exactly the descriptors they are given, whatever this process holds
// open without close-on-exec, and with /dev/null at the standard descriptors they are not given.

#include "core/ChildSpawn.h"
#include "testing/ChildDescriptors.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Kills the child and collects it, so that neither a running program nor a zombie outlives the
// test.
void end (pid_t pid)
{
    ::kill (pid, SIGKILL);
    int status = 0;
    ::waitpid (pid, &status, 0);
}
} // namespace

TEST (ChildSpawn, TheChildHoldsOnlyTheDescriptorsItIsGiven)
{
    // Held to the end of the test, so these descriptors are open in this process during each spawn
    // below.
    const kelvotest::LeakyDescriptors leaky;
    ASSERT_EQ (leaky.all().size(), 6u);
    const auto null = kelvotest::objectAt ("/dev/null");
    int a[2], b[2];
    // Close-on-exec keeps the pipe ends from reaching the child by plain inheritance: one found
    // there was put there by spawn.
    ASSERT_EQ (::pipe2 (a, O_CLOEXEC), 0);
    ASSERT_EQ (::pipe2 (b, O_CLOEXEC), 0);
    const auto objA = kelvotest::objectOf (a[1]);
    const auto objB = kelvotest::objectOf (b[0]);

    struct Case
    {
        const char* name;
        std::vector<kelvo::childspawn::Descriptor> given;
        // The complete set for the child, by number. The sizes are compared too, so a single extra
        // descriptor fails the case.
        std::map<int, kelvotest::OpenObject> expected;
    };
    // Leaky descriptors of this process sit at the numbers the child is given and between them.
    const int low = leaky.all().front(), next = leaky.all()[1];
    // With 3 and 5 given, the child must hold five descriptors: 0, 1 and 2 on /dev/null, then 3
    // and 5, while 4 stays closed. In the crossed case, copying one by one would first put b's
    // pipe at a[1] and then copy that same pipe to b[0], losing a's.
    const Case cases[] = {
        { "nothing given", {}, { { 0, null }, { 1, null }, { 2, null } } },
        { "output and error into one pipe",
          { { 1, a[1] }, { 2, a[1] } },
          { { 0, null }, { 1, objA }, { 2, objA } } },
        { "above the standard ones, with a gap",
          { { 3, a[1] }, { 5, b[0] } },
          { { 0, null }, { 1, null }, { 2, null }, { 3, objA }, { 5, objB } } },
        { "at the numbers of leaky descriptors",
          { { low, a[1] }, { next, b[0] } },
          { { 0, null }, { 1, null }, { 2, null }, { low, objA }, { next, objB } } },
        // One source is another's target: each still arrives where it was asked.
        { "crossed",
          { { a[1], b[0] }, { b[0], a[1] } },
          { { 0, null }, { 1, null }, { 2, null }, { a[1], objB }, { b[0], objA } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        kelvo::childspawn::Options options;
        options.descriptors = c.given;
        const auto pid = kelvo::childspawn::spawn ({ "sleep", "30" }, options);
        ASSERT_GT (pid, 0);
        // A sleeping child is past its start-up, when the loader briefly has files of its own open
        // that would show in the list.
        EXPECT_TRUE (kelvotest::waitUntilAsleep (pid));
        const auto open = kelvotest::openDescriptors (pid);
        // Ended before the assertions, since a failing ASSERT leaves the test at once and would
        // leave the child running.
        end (pid);
        ASSERT_EQ (open.size(), c.expected.size());
        for (const auto& [fd, object] : c.expected)
        {
            SCOPED_TRACE (fd);
            ASSERT_EQ (open.count (fd), 1u);
            EXPECT_TRUE (open.at (fd) == object);
        }
    }
    for (const int fd : { a[0], a[1], b[0], b[1] })
        ::close (fd);
}

TEST (ChildSpawn, DetachedHelpersGetNothingAndAreReaped)
{
    const kelvotest::LeakyDescriptors leaky;
    const auto null = kelvotest::objectAt ("/dev/null");
    const auto first = kelvo::childspawn::launchDetached ({ "sleep", "30" });
    ASSERT_GT (first, 0);
    EXPECT_TRUE (kelvotest::waitUntilAsleep (first));
    const auto open = kelvotest::openDescriptors (first);
    EXPECT_EQ (open.size(), 3u);
    for (const auto& [fd, object] : open)
        EXPECT_TRUE (object == null) << fd;

    // Ended, it is reaped by the next launch: no zombie is left.
    ::kill (first, SIGKILL);
    const auto stat = juce::File ("/proc/" + juce::String (first) + "/stat");
    // The state is the field after the program's name, which stands in parentheses and may contain
    // some itself; hence the search for the last one. "123 (sleep) Z 1" leaves "Z 1".
    const auto isZombie = [&]
    { return stat.loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z"); };
    // kill returns before the process has ended, so the state is polled, for about 5 seconds at
    // most.
    for (int i = 0; i < 500 && !isZombie(); ++i)
        juce::Thread::sleep (10);
    // The zombie must be seen first: otherwise the missing entry below would not show that the
    // second launch reaped it.
    ASSERT_TRUE (isZombie()) << stat.loadFileAsString();
    const auto second = kelvo::childspawn::launchDetached ({ "sleep", "30" });
    ASSERT_GT (second, 0);
    // The entry under /proc lasts as long as the zombie does, so its absence means that the
    // process was collected.
    EXPECT_FALSE (stat.exists()) << stat.loadFileAsString();
    ::kill (second, SIGKILL);
}

TEST (ChildSpawn, WorkingFolderAndFailures)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    kelvo::childspawn::Options options;
    options.workingFolder = folder;
    const auto pid = kelvo::childspawn::spawn ({ "sleep", "30" }, options);
    ASSERT_GT (pid, 0);
    // Read while the child lives, because the link goes away with the process.
    const auto cwd = juce::File ("/proc/" + juce::String (pid) + "/cwd").getLinkedTarget();
    end (pid);
    EXPECT_EQ (cwd, folder);

    EXPECT_EQ (kelvo::childspawn::spawn ({ "/nonexistent/program" }), -1);
    // A program that cannot be started is reported to the caller itself, with the reason in errno.
    // It is checked right away, before another call can overwrite it.
    EXPECT_EQ (errno, ENOENT);
    EXPECT_EQ (kelvo::childspawn::spawn ({}), -1);
    // The working folder is still the one that worked above, so only the invalid source descriptor
    // can make this spawn fail.
    options.descriptors = { { 3, -1 } };
    EXPECT_EQ (kelvo::childspawn::spawn ({ "sleep", "1" }, options), -1);
}
