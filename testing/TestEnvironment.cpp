/*
 * Gives a test process a throw-away home, fixture folders and ways to wait on the message loop.
 * isolateUserFolders() has to run first: the home path is empty until then, and freshFolder() and
 * temporaryHome() build on it. sharedFixture() works outside that home, beside the executable,
 * because its result must survive the process and be found by others. The two waiting functions
 * dispatch messages themselves, so they belong on the message thread.
 */
#include "testing/TestEnvironment.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvotest
{
namespace
{
juce::File& homeFolder()
{
    static juce::File home;
    return home;
}
} // namespace

// Call it before other threads start, since setenv is not safe against concurrent reads of the
// environment. mkdtemp replaces the X's in pattern in place, which is why it is a writable array.
void isolateUserFolders()
{
    char pattern[] = "/tmp/kelvo-test-XXXXXX";
    const char* dir = ::mkdtemp (pattern);
    if (dir == nullptr)
    {
        std::perror ("mkdtemp");
        std::abort();
    }

    homeFolder() = juce::File (dir);
    const auto home = homeFolder();
    auto set = [] (const char* name, const juce::File& f)
    {
        f.createDirectory();
        ::setenv (name, f.getFullPathName().toRawUTF8(), 1);
    };
    set ("HOME", home);
    set ("XDG_CONFIG_HOME", home.getChildFile (".config"));
    set ("XDG_DATA_HOME", home.getChildFile (".local/share"));
    set ("XDG_CACHE_HOME", home.getChildFile (".cache"));
    set ("XDG_STATE_HOME", home.getChildFile (".local/state"));
    set ("TMPDIR", home.getChildFile ("tmp"));
    // The program's single-instance lock lives here: programs started by different test
    // processes must not refuse each other.
    set ("XDG_RUNTIME_DIR", home.getChildFile ("run"));
    ::chmod (home.getChildFile ("run").getFullPathName().toRawUTF8(), S_IRWXU);
    // No test asks the real update server; tests that need one start their own on 127.0.0.1.
    ::setenv ("KELVO_UPDATE_URL", "http://127.0.0.1:9", 1);
}

// Does nothing when no home was made, as the path is then empty.
void removeUserFolders()
{
    if (homeFolder().isDirectory())
        homeFolder().deleteRecursively();
}

juce::File temporaryHome()
{
    return homeFolder();
}

juce::File freshFolder (const juce::String& name)
{
    // A repeated name gets a number: the first call for "a" gives "a", the next "a2". Creating the
    // folder also creates "fixtures".
    auto folder = homeFolder().getChildFile ("fixtures").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

juce::File sharedFixture (const juce::String& name, const std::function<bool (const juce::File&)>& make)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto base = program.getSiblingFile ("fixture-cache");
    if (!base.createDirectory())
        return {};
    const auto stamp = juce::String (program.getSize()) + "-" +
                       juce::String (program.getLastModificationTime().toMilliseconds());
    // The stamp is left out of the prefix so that all builds of this program share one lock per
    // fixture and can find each other's folders.
    const auto prefix = program.getFileName() + "-" + name + "-";
    const auto folder = base.getChildFile (prefix + stamp);
    const auto done = folder.getChildFile ("complete");

    // The framework's inter-process lock lives under HOME, which differs per test process.
    const auto lockFile = base.getChildFile (prefix + "lock");
    const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    // Blocks while another process generates; a signal only restarts the wait. The kernel drops
    // the lock if its holder dies.
    while (::flock (fd, LOCK_EX) != 0)
        if (errno != EINTR)
        {
            ::close (fd);
            return {};
        }

    juce::File result;
    // Checked under the lock. The marker is written only after make succeeds, so a folder left by
    // a process that died midway has none; it is deleted below with the old copies and made again.
    if (done.existsAsFile())
    {
        result = folder;
    }
    else
    {
        // Older builds' copies are of no further use.
        for (const auto& old : base.findChildFiles (juce::File::findDirectories, false, prefix + "*"))
            old.deleteRecursively();
        folder.createDirectory();
        if (make (folder) && done.create().wasOk())
            result = folder;
        else
            folder.deleteRecursively();
    }
    ::flock (fd, LOCK_UN);
    ::close (fd);
    return result;
}

bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    // The predicate is tested before the clock, and once more after the deadline, so a state
    // reached during the last 10 ms slice still counts. A handler that blocks can overrun the
    // time-out.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!predicate())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return predicate();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

bool runPostedMessages (int timeoutMs)
{
    // Shared with the posted message, which may still run after a time-out, when this function has
    // already returned.
    auto answered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([answered] { answered->store (true); });
    return runMessageLoopUntil ([answered] { return answered->load(); }, timeoutMs);
}
} // namespace kelvotest
