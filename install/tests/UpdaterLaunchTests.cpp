/*
 * Starts a shell script in place of the real updater and checks what the launch code hands to it
 * and where it runs. The script leaves one record per start, which the tests poll for because the
 * launched process runs on its own. Other tests put links, foreign folders or odd paths in the way
 * and expect a refusal that leaves nothing behind. Several tests count what lies in updaterRoot()
 * or expect it to be absent, so they need a home and a temporary area without leftovers from
 * earlier runs.
 */
#include "install/AppInstall.h"
#include "install/UpdaterLaunch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace appinstall;

namespace
{
// A stand-in updater: each start writes its arguments, its working folder and its own path,
// one per line, into a new file of the record folder.
struct RecordingUpdater
{
    // records and script are initialised from folder, so it has to stay the first member.
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("updater-src");
    juce::File records = folder.getChildFile ("records");
    juce::File script = folder.getChildFile (updaterFileName);

    RecordingUpdater()
    {
        records.createDirectory();
        // The record is written under a .tmp name and then renamed, so a reader never sees half of
        // it. $$ is the shell's process id, which gives each start its own file. The text is saved
        // without a byte order mark and with plain newlines, because either a mark or a carriage
        // return would spoil the "#!" line.
        script.replaceWithText (
            "#!/bin/sh\nout=\"" + records.getFullPathName() +
                "/start-$$\"\n{ pwd; echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; } > "
                "\"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n",
            false, false, "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), 0755);
    }

    // The pattern also matches records that are still being written, so the .tmp ones are taken
    // out.
    juce::Array<juce::File> starts() const
    {
        auto files = records.findChildFiles (juce::File::findFiles, false, "start-*");
        files.removeIf ([] (const juce::File& f) { return f.hasFileExtension ("tmp"); });
        return files;
    }

    // Waits up to ten seconds and returns an empty list if nothing started. It reads the first
    // record found, so it is meaningful only while there has been a single start. trimEnd removes
    // the last newline, which would otherwise count as an extra empty line.
    juce::StringArray waitForStart() const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (starts().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
        const auto s = starts();
        return s.isEmpty() ? juce::StringArray()
                           : juce::StringArray::fromLines (s[0].loadFileAsString().trimEnd());
    }
};

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type:
// 040700 becomes 0700. If the call fails, the zeroed struct gives 0, which matches none of the
// expected modes.
mode_t modeOf (const juce::File& f)
{
    struct stat st
    {
    };
    ::lstat (f.getFullPathName().toRawUTF8(), &st);
    return st.st_mode & 07777;
}
} // namespace

TEST (UpdaterLaunch, StartsACopyOnceInAFreshPrivateFolderWithTheFourArguments)
{
    RecordingUpdater updater;
    // Preset so that the check below proves a successful start empties the text.
    juce::String error = "stale";
    ASSERT_TRUE (launchUpdaterFrom (updater.script, "1.7.7", error)) << error;
    EXPECT_TRUE (error.isEmpty());

    const auto lines = updater.waitForStart();
    // Six lines are the working folder, the script's own path and the four arguments, in that
    // order.
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("|");
    // The script runs inside the folder made for it, so its working folder tells the test where
    // the copy went.
    const juce::File folder (lines[0]);
    EXPECT_EQ (lines[1], folder.getChildFile (updaterFileName).getFullPathName());
    EXPECT_TRUE (folder.isAChildOf (updaterRoot()));
    EXPECT_EQ (modeOf (folder), 0700u);
    EXPECT_EQ (modeOf (updaterRoot()), 0700u);
    EXPECT_EQ (lines[2], "--parent-pid=" + juce::String ((int)::getpid()));
    EXPECT_EQ (lines[3], "--current-version=1.7.7");
    EXPECT_EQ (lines[4], "--target=" + runningFolder().getFullPathName());
    EXPECT_EQ (lines[5], "--restart=1");

    // A second start gets a folder of its own; the first was started only once.
    ASSERT_TRUE (launchUpdaterFrom (updater.script, "1.7.7", error));
    // The second start is counted rather than read, since the order in which the two records are
    // found is not fixed.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (updater.starts().size() < 2 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    ASSERT_EQ (updater.starts().size(), 2);
    EXPECT_EQ (updaterRoot().findChildFiles (juce::File::findDirectories, false).size(), 2);

    // The confirmation the updater writes after the restart is accepted there.
    const auto done = folder.getChildFile ("restart/done.txt");
    EXPECT_TRUE (confirmUpdateSuccess (done.getFullPathName(), "1.7.7"));
    EXPECT_EQ (done.loadFileAsString(), "1.7.7");
}

// Two failures at different stages. The missing file has to be noticed before any folder is made,
// so that check comes first: the second launch leaves the root behind.
TEST (UpdaterLaunch, MissingUpdaterFailsWithoutMakingAFolder)
{
    juce::String error;
    EXPECT_FALSE (launchUpdater ("1.7.7", error)); // the test program's folder holds no updater
    EXPECT_TRUE (error.startsWith ("kvo_updater fehlt in der Kelvo-Installation")) << error;
    EXPECT_FALSE (updaterRoot().exists());

    // A file that cannot be run: the copy is made, the start fails with the system's code.
    const auto notProgram =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("plain");
    notProgram.replaceWithText ("just text");
    EXPECT_FALSE (launchUpdaterFrom (notProgram, "1.7.7", error));
    EXPECT_TRUE (error.startsWith ("kvo_updater konnte nicht gestartet werden (Fehler ")) << error;
}

// Puts something foreign where the updater's root belongs, first a link and then another user's
// folder. Launch and confirmation must refuse it instead of writing through it.
TEST (UpdaterLaunch, APlantedRootIsNeverUsed)
{
    RecordingUpdater updater;
    const auto elsewhere =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("planted");
    elsewhere.createDirectory();
    // The link can only be created once the folder around it exists.
    updaterRoot().getParentDirectory().createDirectory();
    ASSERT_TRUE (elsewhere.createSymbolicLink (updaterRoot(), true));

    juce::String error;
    EXPECT_FALSE (launchUpdaterFrom (updater.script, "1.7.7", error));
    EXPECT_EQ (error,
               juce::String::fromUTF8 ("Temporäres Updater-Verzeichnis konnte nicht erstellt werden."));
    EXPECT_FALSE (confirmUpdateSuccess (updaterRoot().getChildFile ("x.txt").getFullPathName(), "1.7.7"));
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (updater.starts().isEmpty());

    // A real folder of another user in its place (needs the right to give files away).
    updaterRoot().deleteFile();
    ASSERT_TRUE (updaterRoot().createDirectory());
    // Handing a folder away normally needs root, hence the skip. A process with that right could
    // also write into the folder, so the refusal below has to come from looking at the owner, not
    // from a failed write.
    if (::chown (updaterRoot().getFullPathName().toRawUTF8(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot hand a folder to another user here";
    EXPECT_FALSE (launchUpdaterFrom (updater.script, "1.7.7", error));
    EXPECT_TRUE (updater.starts().isEmpty());
    EXPECT_EQ (updaterRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Tries one path after another and finally checks that nothing outside the root was created or
// changed.
TEST (UpdaterLaunch, ConfirmationPathsOutsideTheRootAreRefused)
{
    ASSERT_TRUE (prepareUpdaterRoot());
    const auto root = updaterRoot().getFullPathName();
    const auto outside =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("outside");
    outside.createDirectory();
    // Two traps inside the root: a linked folder, which would lead a new file outside, and a
    // linked file, whose existing target would be overwritten.
    ASSERT_TRUE (outside.createSymbolicLink (updaterRoot().getChildFile ("link"), true));
    const auto victim = outside.getChildFile ("victim.txt");
    victim.replaceWithText ("keep");
    ASSERT_TRUE (victim.createSymbolicLink (updaterRoot().getChildFile ("file-link.txt"), true));

    struct PathCase
    {
        juce::String path;
        bool accepted;
    };
    // Missing folders such as a/b are created on the way. The root itself is no valid file, and
    // dot segments are refused even when, as in "/./x.txt", they would stay inside. The paths are
    // kept as text so that these segments arrive as written.
    for (const auto& c : std::vector<PathCase>{ { root + "/ok.txt", true },
                                                { root + "/a/b/ok.txt", true },
                                                { root, false },
                                                { root + "/../escape.txt", false },
                                                { root + "/./x.txt", false },
                                                { "relative.txt", false },
                                                { outside.getChildFile ("x.txt").getFullPathName(), false },
                                                { root + "/link/x.txt", false },
                                                { root + "/file-link.txt", false } })
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (confirmUpdateSuccess (c.path, "1.7.7"), c.accepted);
    }
    EXPECT_EQ (victim.loadFileAsString(), "keep");
    EXPECT_FALSE (outside.getChildFile ("x.txt").exists());
    EXPECT_EQ (updaterRoot().getChildFile ("a/b/ok.txt").loadFileAsString(), "1.7.7");
}

// The quoted form wraps the whole argument and puts a backslash before each inner quote: /a"b
// becomes /a\"b. The argument list carries the same kind of path unchanged.
TEST (UpdaterLaunch, QuotingEscapesDoubleQuotes)
{
    EXPECT_EQ (quoteArgument ("--current-version=1.7.7"), "\"--current-version=1.7.7\"");
    EXPECT_EQ (quoteArgument ("--target=/a\"b"), "\"--target=/a\\\"b\"");
    const auto args = updaterArguments ("1.7.7", juce::File ("/opt/we\"ird"));
    EXPECT_EQ (args[2], "--target=/opt/we\"ird"); // an argument list needs no quoting
}
