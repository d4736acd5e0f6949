// The real program installs itself for the user, the installed copy knows it runs installed, and
// its uninstall leaves nothing behind but the data folder. No display is needed.

#include "testing/ChildProgram.h"
#include "testing/TestEnvironment.h"
#include "testing/Undeletable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
// Points the home and XDG folders at a fresh folder while it lives. Programs started meanwhile
// inherit these variables and install there instead of in the real home, so a test must create
// this object before its first runProgram() call.
class InstallHome
{
public:
    InstallHome() : home (kelvotest::freshFolder ("install-home"))
    {
        // The old value is stored before the same variable is overwritten below, since the
        // destructor has nothing else to restore from.
        for (auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
            saved.set (name, juce::String::fromUTF8 (std::getenv (name)));
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        home.getChildFile ("Desktop").createDirectory();
    }

    ~InstallHome()
    {
        for (auto& name : saved.getAllKeys())
            ::setenv (name.toRawUTF8(), saved[name].toRawUTF8(), 1);
    }

    juce::File home;
    juce::StringPairArray saved;
};

// What one finished child process left behind. The code starts at 255, so a program that could not
// be started matches neither the success code 0 nor the failure code 1 the tests expect.
struct Run
{
    juce::uint32 code = 255;
    juce::String output;
    // Printed as a figure only; no test sets a limit on it.
    double seconds = 0;
};

// Runs a program to its end and collects its output. The first entry of the list is the program's
// path, the rest are its switches.
Run runProgram (const juce::StringArray& arguments)
{
    Run r;
    kelvotest::ChildProgram program;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (!program.start (arguments))
        return r;
    // Output is read before waiting for the end. The other way round, a child that fills its
    // output pipe could block while this side waits for it.
    r.output = program.readAllProcessOutput();
    program.waitForProcessToFinish (120000);
    r.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    r.code = program.getExitCode();
    return r;
}

// Every file and link under the folder, links not followed.
juce::StringArray everythingUnder (const juce::File& folder)
{
    // Only files are listed, so empty folders do not appear. Paths are relative to the folder,
    // which lets callers compare their beginnings.
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        paths.add (entry.getFile().getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}
} // namespace

// The steps build on each other: status before, install, status from the installed copy, uninstall
// from that copy, status after.
TEST (InstallProcess, TheProgramInstallsReportsAndRemovesItselfForTheUser)
{
    InstallHome home;
    const auto program = juce::File (KELVO_PROGRAM_PATH);
    // Follows from the XDG_DATA_HOME that InstallHome sets, so the expected path lies inside the
    // test's own home.
    const auto installFolder = home.home.getChildFile (".local/share/Kelvo Pro");
    const auto installed = installFolder.getChildFile (program.getFileName());

    const auto portable = runProgram ({ program.getFullPathName(), "--install-status" });
    EXPECT_EQ (portable.code, 0u) << portable.output;
    EXPECT_TRUE (portable.output.contains (
        "INSTALL-STATUS installed=0 runningInstalled=0 dir=" + installFolder.getFullPathName() +
        " exe=" + installed.getFullPathName() + "\n"))
        << portable.output;

    const auto install = runProgram ({ program.getFullPathName(), "--install" });
    // Stops the test on failure, because the later steps start the installed copy.
    ASSERT_EQ (install.code, 0u) << install.output;
    EXPECT_TRUE (install.output.contains ("INSTALL result=OK\n")) << install.output;
    std::cout << "[ figures  ] install of " << program.getParentDirectory().getFullPathName() << " ("
              << program.getSize() / (1024 * 1024) << " MB program file): " << install.seconds << " s\n";

    // Compares sizes only, not contents.
    EXPECT_EQ (installed.getSize(), program.getSize());
    EXPECT_TRUE (home.home.getChildFile (".local/share/applications/kelvo-pro.desktop").existsAsFile());
    EXPECT_TRUE (home.home.getChildFile ("Desktop/kelvo-pro.desktop").existsAsFile());

    // Started from the install folder this time, so runningInstalled changes to 1 along with
    // installed.
    const auto status = runProgram ({ installed.getFullPathName(), "--install-status" });
    EXPECT_EQ (status.code, 0u) << status.output;
    EXPECT_TRUE (status.output.contains (
        "INSTALL-STATUS installed=1 runningInstalled=1 dir=" + installFolder.getFullPathName() +
        " exe=" + installed.getFullPathName() + "\n"))
        << status.output;

    // The installed copy has to remove the very folder it is running from.
    const auto uninstall = runProgram ({ installed.getFullPathName(), "--uninstall" });
    EXPECT_EQ (uninstall.code, 0u) << uninstall.output;
    EXPECT_TRUE (uninstall.output.contains ("UNINSTALL result=OK\n")) << uninstall.output;
    std::cout << "[ figures  ] uninstall from the installed copy: " << uninstall.seconds << " s\n";

    EXPECT_FALSE (installFolder.exists());
    // Settings under .config/KelvoPro may stay; another file anywhere in the home fails the test
    // and is named.
    for (const auto& left : everythingUnder (home.home))
        EXPECT_TRUE (left.startsWith (".config/KelvoPro/")) << "left behind: " << left;

    // Asked of the original program, since the installed copy is gone.
    const auto after = runProgram ({ program.getFullPathName(), "--install-status" });
    EXPECT_TRUE (after.output.contains ("INSTALL-STATUS installed=0 ")) << after.output;
}

// A subfolder of another user's inside the install folder: the uninstall names what stayed and
// ends with exit code 1.
TEST (InstallProcess, UninstallThatLeavesAFolderSaysSoAndFails)
{
    InstallHome home;
    const auto program = juce::File (KELVO_PROGRAM_PATH);
    const auto installFolder = home.home.getChildFile (".local/share/Kelvo Pro");
    ASSERT_EQ (runProgram ({ program.getFullPathName(), "--install" }).code, 0u);
    // The install did not create this subfolder, so the uninstall meets content that it did not
    // put there.
    const auto stuck = installFolder.getChildFile ("foreign/held.txt");
    ASSERT_TRUE (stuck.getParentDirectory().createDirectory());
    ASSERT_TRUE (stuck.replaceWithText ("held"));
    kelvotest::ScopedUndeletable hold (stuck);
    // Without a file that resists deletion the uninstall would simply succeed, so there would be
    // nothing to test.
    if (!hold.isActive())
        GTEST_SKIP() << "this file system keeps no file from its owner";

    const auto uninstall = runProgram ({ program.getFullPathName(), "--uninstall" });
    EXPECT_EQ (uninstall.code, 1u) << uninstall.output;
    // The German text means "not removed" and is followed by the full path of the file that
    // stayed.
    EXPECT_TRUE (uninstall.output.contains (
        juce::String::fromUTF8 ("UNINSTALL result=FAIL Nicht entfernt: ") + stuck.getFullPathName() + "\n"))
        << uninstall.output;
    EXPECT_TRUE (stuck.existsAsFile());
    // One stuck file does not stop the rest of the removal: the menu entry is gone all the same.
    EXPECT_FALSE (home.home.getChildFile (".local/share/applications/kelvo-pro.desktop").exists());

    // The hold must end before the second run. That run shows that an uninstall which failed
    // halfway can be repeated and then finishes with code 0.
    hold.release();
    const auto again = runProgram ({ program.getFullPathName(), "--uninstall" });
    EXPECT_EQ (again.code, 0u) << again.output;
    EXPECT_FALSE (installFolder.exists());
}
