/*
 * Checks the lock files that tell a starting program whether another instance holds them, and
 * which command lines may run beside one. Several InstanceLock objects in this one process play
 * the competing starts, on files in fresh folders. A lock lasts as long as its object, so scopes
 * and reset() decide who holds what at each step. candidateFiles() chooses the files from
 * XDG_RUNTIME_DIR and the data folder, and the constructor then tries to lock them.
 */
#include "app/InstanceLock.h"
#include "app/KelvoApplication.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
// Sets XDG_RUNTIME_DIR (or removes it for a null value) while it lives.
class RuntimeFolderVariable
{
public:
    // The old value has to be read before the new one is set. setenv copies the text, so the value
    // need only last for this call.
    explicit RuntimeFolderVariable (const char* value)
    {
        if (const auto* old = std::getenv (name))
            saved = juce::String::fromUTF8 (old);
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~RuntimeFolderVariable()
    {
        // Empty saved text stands for a variable that was not set, so it is removed again.
        if (saved.isNotEmpty())
            ::setenv (name, saved.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    static constexpr const char* name = "XDG_RUNTIME_DIR";
    juce::String saved;
};
} // namespace

TEST (InstanceLock, OneHolderPerFileUntilItEnds)
{
    // Nothing here creates the "run" and "data" folders; taking the lock has to make them.
    const auto folder = kelvotest::freshFolder ("instance lock");
    const auto runtimeLock = folder.getChildFile ("run/KelvoPro.lock");
    const auto dataLock = folder.getChildFile ("data/instance.lock");

    // Held by pointer so that reset() can end this lock halfway through the test.
    auto first = std::make_unique<InstanceLock> (juce::Array<juce::File>{ runtimeLock, dataLock });
    EXPECT_EQ (first->getState(), InstanceLock::State::held);
    EXPECT_EQ (first->getFiles(), (juce::Array<juce::File>{ runtimeLock, dataLock }));

    // Another start is refused through either file: with the same runtime folder, or without one
    // on the same data folder.
    for (const auto& other : { runtimeLock, dataLock })
    {
        // The refusal works between two objects of the same process, which ordinary fcntl record
        // locks would not give, as they belong to the process as a whole.
        InstanceLock second ({ other });
        EXPECT_EQ (second.getState(), InstanceLock::State::heldElsewhere) << other.getFullPathName();
        // A refused lock reports no files, not even the ones it tried.
        EXPECT_TRUE (second.getFiles().isEmpty());
    }

    // The files stay; only the holder's locks decide.
    first.reset();
    EXPECT_TRUE (runtimeLock.existsAsFile() && dataLock.existsAsFile());
    // Takes over the files left on disk, so an existing lock file alone does not mean that a
    // program is running.
    InstanceLock third ({ runtimeLock, dataLock });
    EXPECT_EQ (third.getState(), InstanceLock::State::held);
}

TEST (InstanceLock, ALockHeldOnlyOnTheDataFolderStillRefusesAndReleasesTheOther)
{
    const auto folder = kelvotest::freshFolder ("half held");
    const auto runtimeLock = folder.getChildFile ("run/KelvoPro.lock");
    const auto dataLock = folder.getChildFile ("data/instance.lock");

    auto dataOnly = std::make_unique<InstanceLock> (juce::Array<juce::File>{ dataLock });
    ASSERT_EQ (dataOnly->getState(), InstanceLock::State::held);
    {
        // Tries the runtime file first and then fails on the data file. This object is still alive
        // when runtimeOnly is made below, so the runtime file must have been given back on
        // refusal, not by the destructor.
        InstanceLock both ({ runtimeLock, dataLock });
        EXPECT_EQ (both.getState(), InstanceLock::State::heldElsewhere);
        // The runtime lock it took on the way is given back at once.
        InstanceLock runtimeOnly ({ runtimeLock });
        EXPECT_EQ (runtimeOnly.getState(), InstanceLock::State::held);
    }
}

TEST (InstanceLock, TheRuntimeFolderCountsOnlyWhenItIsTheUsersAndAnUnusableFileIsLeftOut)
{
    const auto folder = kelvotest::freshFolder ("lock places");
    const auto data = folder.getChildFile ("KelvoPro");
    const auto runtime = folder.getChildFile ("run");
    // The chmod after this gives the folder to its owner alone, whatever the umask of the test run
    // is.
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), S_IRWXU);
    const auto plainFile = folder.getChildFile ("not a folder");
    plainFile.replaceWithText ("x");
    const auto dataLock = data.getChildFile (InstanceLock::dataFolderFileName);
    const auto runtimeLock = runtime.getChildFile (InstanceLock::runtimeFileName);

    struct Case
    {
        const char* name;
        juce::String variable; // "-" leaves the variable unset
        bool runtimeFirst;
    };
    // Only the first row yields two files. "run" names a folder that exists under the test folder,
    // but as a relative path it is not accepted.
    const Case cases[] = {
        { "runtime folder", runtime.getFullPathName(), true },
        { "unset", "-", false },
        { "empty", "", false },
        { "relative", "run", false },
        { "a plain file", plainFile.getFullPathName(), false },
        { "missing", folder.getChildFile ("gone").getFullPathName(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Ends with each pass, so the next row starts from the original environment.
        RuntimeFolderVariable variable (c.variable == "-" ? nullptr : c.variable.toRawUTF8());
        const auto files = InstanceLock::candidateFiles (data);
        // The data folder's file is last in every row; the runtime file, when it counts, comes
        // before it.
        ASSERT_EQ (files.size(), c.runtimeFirst ? 2 : 1);
        EXPECT_EQ (files.getLast(), dataLock);
        if (c.runtimeFirst)
            EXPECT_EQ (files.getFirst(), runtimeLock);

        // Released at the end of the pass. Otherwise the next row, which needs the same data file,
        // would find it held.
        InstanceLock lock (files);
        EXPECT_EQ (lock.getState(), InstanceLock::State::held);
        EXPECT_EQ (lock.getFiles(), files);
    }

    // A link or a FIFO planted under the runtime name is not used; the data folder's file still is.
    RuntimeFolderVariable variable (runtime.getFullPathName().toRawUTF8());
    // The target of the planted link. It starts empty, so a size above 0 at the end would show
    // that something was written through the link.
    const auto elsewhere = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.create().wasOk());
    for (const bool link : { true, false })
    {
        SCOPED_TRACE (link ? "link" : "FIFO");
        // Clears the name for the next plant: first the lock file left by the table above, then
        // the link.
        runtimeLock.deleteFile();
        // createSymbolicLink() is called on the target and given the place of the link, so the
        // link appears at runtimeLock.
        ASSERT_TRUE (link ? elsewhere.createSymbolicLink (runtimeLock, true)
                          : ::mkfifo (runtimeLock.getFullPathName().toRawUTF8(), 0600) == 0);
        InstanceLock lock (InstanceLock::candidateFiles (data));
        EXPECT_EQ (lock.getState(), InstanceLock::State::held);
        // An unusable file is left out of the list and does not spoil the lock on the other one.
        EXPECT_EQ (lock.getFiles(), juce::Array<juce::File>{ dataLock });
    }
    runtimeLock.deleteFile();
    EXPECT_EQ (elsewhere.getSize(), 0) << "the link was followed";

    // Nothing usable at all: the program starts without a lock.
    InstanceLock none ({ plainFile.getChildFile ("lock") });
    // A path below a plain file can never be created. The state differs from heldElsewhere, so a
    // caller can tell "no lock possible" from "another instance is running".
    EXPECT_EQ (none.getState(), InstanceLock::State::unavailable);
}

TEST (InstanceLock, OnlySnapshotRunsAllowASecondInstance)
{
    // The theme switch alone is enough here, although isSnapshotRun() answers false for it.
    for (const auto* line :
         { "--snapshot=/tmp/a.png", "--snapshot-theme=x", "--snapshot-settings=/tmp/s.png" })
        EXPECT_TRUE (KelvoApplication::allowsSecondInstance (line)) << line;
    // An empty line is an ordinary start and gets no exception.
    for (const auto* line : { "", "--decks=4", "--install-status", "--nofx" })
        EXPECT_FALSE (KelvoApplication::allowsSecondInstance (line)) << line;
}
