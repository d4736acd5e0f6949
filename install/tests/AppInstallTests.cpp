/*
 * Runs appinstall::install and appinstall::uninstall on the throwaway folder tree of
 * InstallFixture and checks the files, links, menu entries and error texts they leave behind. Most
 * install cases are rows of one table: a row arranges the fixture, one install runs, and the row
 * checks the result. Separate tests cover uninstalling, files that cannot be deleted, failed entry
 * writes and awkward paths. A test steers the install by changing fx.locations, which the seam
 * hands to appinstall. The last test parses the written desktop entries with the small Exec
 * splitter below and starts the installed copy as a child process.
 */
#include "install/AppInstall.h"
#include "install/tests/InstallFixture.h"
#include "testing/ChildProgram.h"
#include "testing/TestEnvironment.h"
#include "testing/Undeletable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Collects log messages for as long as it lives. juce::Logger keeps a plain pointer to the current
// logger and does not own it, so the destructor has to reset that pointer before the object goes.
class CapturedLog : public juce::Logger
{
public:
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::String text() const
    {
        // Takes the same lock as logMessage, because a logger can be called from another thread
        // while a test reads the lines.
        const std::scoped_lock lock (mutex);
        return lines.joinIntoString ("\n");
    }

protected:
    void logMessage (const juce::String& message) override
    {
        const std::scoped_lock lock (mutex);
        lines.add (message);
    }

private:
    // Mutable so that the const text() can lock it.
    mutable std::mutex mutex;
    juce::StringArray lines;
};

struct Outcome
{
    bool ok = false;
    juce::String error;
};

// The default asks for the desktop shortcut and for no pinning to the taskbar. The error text
// comes back together with the result, so a test can print it when the install fails.
Outcome runInstall (appinstall::Options options = { true, false })
{
    Outcome o;
    o.ok = appinstall::install (options, o.error);
    return o;
}
} // namespace

TEST (AppInstall, InstallAndUninstallCases)
{
    // One table row. arrange changes the fixture before the install, errorStart is compared only
    // when expectOk is false, and check may be left empty.
    struct Case
    {
        const char* name;
        std::function<void (InstallFixture&)> arrange;
        bool expectOk;
        const char* errorStart;
        std::function<void (InstallFixture&)> check;
    };

    const std::vector<Case> cases{
        { "a portable copy installs its folder, logs and links as they should be", [] (InstallFixture&) {},
          true, "",
          [] (InstallFixture& fx)
          {
              const auto t = fx.target();
              EXPECT_EQ (t.getChildFile ("KelvoPro").loadFileAsString(), "program");
              // The fixture gives the program mode 0755. The copy has to keep the execute
              // permission, or the menu entry could not start it.
              EXPECT_EQ (::access (t.getChildFile ("KelvoPro").getFullPathName().toRawUTF8(), X_OK), 0);
              // The upper-case ending shows that the log filter ignores case.
              EXPECT_FALSE (t.getChildFile ("Kelvo.LOG").exists()) << "a top-level log file is skipped";
              EXPECT_FALSE (t.getChildFile ("old.log").exists()) << "a top-level folder named .log too";
              EXPECT_TRUE (t.getChildFile ("sub/debug.log").existsAsFile()) << "nested logs are copied";
              EXPECT_TRUE (t.getChildFile (".hidden").existsAsFile());
              EXPECT_TRUE (t.getChildFile ("sub/.hid").existsAsFile());
              EXPECT_EQ (t.getChildFile ("sub/deeper/data.bin").loadFileAsString(), "data");
              // sub/loop points at "..", which is the program folder itself, so a copy that
              // followed it would descend into itself again and again.
              EXPECT_TRUE (isLink (t.getChildFile ("sub/loop")));
              EXPECT_EQ (linkText (t.getChildFile ("sub/loop")), "..") << "the loop is copied as a link";
              // outdir leads to a folder and sub/out to a file outside the program folder. Both
              // have to arrive as links, otherwise foreign content would be copied in.
              EXPECT_TRUE (isLink (t.getChildFile ("outdir")));
              EXPECT_TRUE (isLink (t.getChildFile ("sub/out")));

              EXPECT_TRUE (appinstall::isInstalled());
              // The executable in the fixture still lies in dist, so a copy is installed but the
              // running program is not that copy.
              EXPECT_FALSE (appinstall::isRunningInstalled());

              const auto menu = fx.locations.dataHome.getChildFile ("applications/kelvo-pro.desktop");
              // The closing quote is not part of the comparison; the last test in this file takes
              // the whole Exec value apart.
              EXPECT_TRUE (menu.loadFileAsString().contains ("Exec=\"" +
                                                             t.getChildFile ("KelvoPro").getFullPathName()));
              EXPECT_EQ (fx.locations.desktop.getChildFile ("kelvo-pro.desktop").loadFileAsString(),
                         menu.loadFileAsString());
              const auto icon = appinstall::iconFile();
              EXPECT_TRUE (icon.getFullPathName().endsWith ("icons/hicolor/256x256/apps/kelvo-pro.png"));
              juce::MemoryBlock png;
              icon.loadFileAsData (png);
              // The second to fourth bytes of a PNG file are the letters PNG. The size is tested
              // first so that a short or missing file is not indexed.
              EXPECT_TRUE (png.getSize() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G');

              juce::StringArray record;
              // On this platform the "registry key" is the path of a text file with one key=value
              // pair on each line. Blank lines are dropped before the comparison.
              juce::File (appinstall::uninstallRegistryKey()).readLines (record);
              record.removeEmptyStrings();
              const auto program = t.getChildFile ("KelvoPro").getFullPathName();
              // The whole list is compared, so the order of the lines counts and an additional
              // line fails the case as well.
              EXPECT_EQ (record, juce::StringArray (std::initializer_list<juce::String>{
                                     "DisplayName=Kelvo Pro", "DisplayVersion=1.7.7", "Publisher=QuarNeth",
                                     "InstallLocation=" + t.getFullPathName(), "DisplayIcon=" + program,
                                     "UninstallString=\"" + program + "\" --uninstall" }));
          } },
        { "installing from the install folder copies onto itself and counts as done",
          [] (InstallFixture& fx)
          {
              // When this fails, ASSERT_TRUE leaves only the lambda; the loop below still runs its
              // own install and the check.
              ASSERT_TRUE (runInstall().ok);
              // From here on the program folder and the install folder are the same, so each file
              // would be copied onto itself.
              fx.locations.executable = fx.target().getChildFile ("KelvoPro");
          },
          true, "",
          [] (InstallFixture& fx)
          {
              EXPECT_TRUE (appinstall::isRunningInstalled());
              // The content matters here: a copy that emptied the target before reading the source
              // would leave a file without its text.
              EXPECT_EQ (fx.target().getChildFile ("KelvoPro").loadFileAsString(), "program");
          } },
        { "a renamed program installs under its name and a third name is not installed",
          [] (InstallFixture& fx)
          {
              fx.locations.executable.moveFileTo (fx.dist.getChildFile ("My Kelvo"));
              // moveFileTo leaves the juce::File object with its old path, so the location has to
              // be set again.
              fx.locations.executable = fx.dist.getChildFile ("My Kelvo");
          },
          true, "",
          [] (InstallFixture& fx)
          {
              EXPECT_TRUE (fx.target().getChildFile ("My Kelvo").existsAsFile());
              EXPECT_TRUE (appinstall::isInstalled());
              // isInstalled goes by the file name of the current executable. The install folder
              // holds "My Kelvo" but no "Third Name", so the answer turns to false although a copy
              // is there.
              fx.locations.executable = fx.dist.getChildFile ("Third Name");
              EXPECT_FALSE (appinstall::isInstalled());
          } },
        { "the file system root is refused as source",
          [] (InstallFixture& fx) { fx.locations.executable = juce::File ("/KelvoPro"); },
          false,
          "Quellordner wird nicht kopiert",
          {} },
        { "a system folder is refused as source",
          [] (InstallFixture& fx) { fx.locations.executable = juce::File ("/usr/bin/KelvoPro"); },
          false,
          "Quellordner wird nicht kopiert",
          {} },
        { "the temporary folder is refused as source",
          [] (InstallFixture& fx)
          {
              // No program is created at this path. The error has to be about the source folder,
              // which shows that the refusal comes before the check for a missing program file.
              fx.locations.executable =
                  juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("KelvoPro");
          },
          false,
          "Quellordner wird nicht kopiert",
          {} },
        { "the home folder is refused as source",
          [] (InstallFixture& fx)
          { fx.locations.executable = kelvotest::temporaryHome().getChildFile ("KelvoPro"); },
          false,
          "Quellordner wird nicht kopiert",
          {} },
        { "the downloads folder is refused as source",
          [] (InstallFixture& fx)
          { fx.locations.executable = kelvotest::temporaryHome().getChildFile ("Downloads/KelvoPro"); },
          false,
          "Quellordner wird nicht kopiert",
          {} },
        { "a folder that holds the install folder is refused as source",
          [] (InstallFixture& fx)
          { fx.locations.executable = fx.locations.dataHome.getChildFile ("KelvoPro"); },
          false,
          "Quellordner wird nicht kopiert",
          {} },
        { "an install folder that cannot be created fails",
          [] (InstallFixture& fx)
          {
              // The data home has to exist before a plain file can take the name of the install
              // folder and so keep that folder from being created.
              fx.locations.dataHome.createDirectory();
              fx.target().replaceWithText ("in the way");
          },
          false,
          "Zielordner konnte nicht erstellt werden: ",
          {} },
        { "a file that cannot be copied names the file",
          [] (InstallFixture& fx)
          {
              fx.dist.getChildFile ("notes.txt").replaceWithText ("n");
              // create() makes the missing parent folders too, so the target now has a folder
              // called notes.txt. It is not empty, and the source file of that name cannot take
              // its place.
              fx.target().getChildFile ("notes.txt/blocker").create();
          },
          false,
          "Datei konnte nicht kopiert werden: notes.txt",
          {} },
        { "a program file that is missing fails",
          [] (InstallFixture& fx) { fx.locations.executable = fx.dist.getChildFile ("gone"); },
          false,
          "Programmdatei wurde nicht kopiert.",
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fixture for each row sets its own locations and its destructor clears them, so
        // what one row writes into fx.locations does not reach the next.
        InstallFixture fx;
        c.arrange (fx);
        // The preset text shows that a successful install leaves the caller's string alone;
        // clearing it would fail the row too.
        juce::String error ("unchanged");
        const bool ok = appinstall::install ({ true, false }, error);
        EXPECT_EQ (ok, c.expectOk) << error;
        // Failing rows compare only the beginning, because a message can go on with a path that
        // depends on the test folder.
        if (c.expectOk)
            EXPECT_EQ (error, "unchanged");
        else
            EXPECT_TRUE (error.startsWith (c.errorStart)) << error;
        // An empty std::function counts as false; calling it would throw std::bad_function_call.
        if (c.check)
            c.check (fx);
    }
}

TEST (AppInstall, UninstallRemovesEverythingButTheDataFolderAndFollowsNoLink)
{
    InstallFixture fx;
    ASSERT_TRUE (runInstall().ok);
    // The settings lie in config/KelvoPro, beside the data folder and not inside the install
    // folder, so removing the installed copy must not reach them.
    fx.locations.dataFolder.getChildFile ("Kelvo Pro.settings").replaceWithText ("settings");

    // The second round finds nothing left to remove and still has to succeed with an untouched
    // error string.
    for (int round = 0; round < 2; ++round)
    {
        juce::String error ("unchanged");
        EXPECT_TRUE (appinstall::uninstall (error));
        EXPECT_EQ (error, "unchanged");
        EXPECT_FALSE (fx.target().exists());
        // exists() follows links, so a link with a missing target would pass the line above.
        // isLink looks at the link itself.
        EXPECT_FALSE (isLink (fx.target()));
        EXPECT_FALSE (appinstall::startMenuShortcutFile().exists());
        EXPECT_FALSE (appinstall::desktopShortcutFile().exists());
        EXPECT_FALSE (appinstall::iconFile().exists());
        EXPECT_FALSE (juce::File (appinstall::uninstallRegistryKey()).exists());
        EXPECT_FALSE (appinstall::isInstalled());
    }

    // The installed copy held outdir and sub/out, which point here; deleting through either of
    // them would have removed this file.
    EXPECT_EQ (fx.outside.getChildFile ("keep.txt").loadFileAsString(), "keep") << "link targets survive";
    EXPECT_TRUE (fx.dist.getChildFile ("KelvoPro").existsAsFile()) << "the portable copy stays";
    EXPECT_EQ (fx.locations.dataFolder.getChildFile ("Kelvo Pro.settings").loadFileAsString(), "settings");
}

TEST (AppInstall, UninstallDeletesOnlyAFolderWhereInstallPutsIt)
{
    InstallFixture fx;
    // A data home that is the home folder would make "~/Kelvo Pro" the install folder.
    fx.locations.dataHome = kelvotest::temporaryHome();
    const auto folder = fx.locations.dataHome.getChildFile ("Kelvo Pro");
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("precious.txt").replaceWithText ("mine");

    // The folder stays, and the uninstall says so.
    juce::String error;
    EXPECT_FALSE (appinstall::uninstall (error));
    // The message names the folder as a whole, not the file in it, because the uninstall refuses
    // the folder itself.
    EXPECT_EQ (error, juce::String::fromUTF8 ("Nicht entfernt: ") + folder.getFullPathName());
    EXPECT_TRUE (folder.getChildFile ("precious.txt").existsAsFile());
    // The folder lies in the temporary home that other cases use too, so it must not stay behind.
    folder.deleteRecursively();
    error.clear();

    // An install folder that is a link goes as a link.
    fx.locations.dataHome = fx.root.getChildFile ("data");
    // makeLink needs an existing parent folder, and no install has run in this test to create it.
    fx.locations.dataHome.createDirectory();
    makeLink (fx.outside.getFullPathName(), fx.target());
    EXPECT_TRUE (appinstall::uninstall (error));
    EXPECT_FALSE (isLink (fx.target()));
    EXPECT_EQ (fx.outside.getChildFile ("keep.txt").loadFileAsString(), "keep");
}

// A file inside the install folder that cannot be deleted (another user's folder): the rest
// goes, and the result names what stayed.
TEST (AppInstall, UninstallThatLeavesSomethingFailsAndNamesIt)
{
    InstallFixture fx;
    ASSERT_TRUE (runInstall().ok);
    // Install did not put this file there. The uninstall clears the folder with whatever it holds,
    // so foreign files count as well.
    const auto stuck = fx.target().getChildFile ("foreign/held.txt");
    ASSERT_TRUE (stuck.getParentDirectory().createDirectory());
    ASSERT_TRUE (stuck.replaceWithText ("held"));
    // The file has to exist before the guard takes hold of it, and the guard has to last through
    // the first uninstall.
    kelvotest::ScopedUndeletable hold (stuck);
    // GTEST_SKIP returns from the test, so the checks below run only with a file that is really
    // held.
    if (!hold.isActive())
        GTEST_SKIP() << "this file system keeps no file from its owner";

    juce::String error;
    EXPECT_FALSE (appinstall::uninstall (error));
    // The folder "foreign" stays too because it is not empty, yet the message names only the file
    // that caused it.
    EXPECT_EQ (error, juce::String::fromUTF8 ("Nicht entfernt: ") + stuck.getFullPathName());
    EXPECT_EQ (appinstall::uninstallResultLine (false, error), "UNINSTALL result=FAIL " + error);
    EXPECT_TRUE (stuck.existsAsFile());
    // The menu entry is gone although the install folder is not, so one failed deletion does not
    // end the uninstall.
    EXPECT_FALSE (appinstall::startMenuShortcutFile().exists());
    EXPECT_FALSE (fx.target().getChildFile ("KelvoPro").exists()) << "the rest of the folder went";

    // With the obstacle gone, a second uninstall finishes what the first one left, even though the
    // program file no longer exists.
    hold.release();
    error.clear();
    EXPECT_TRUE (appinstall::uninstall (error)) << error;
    EXPECT_FALSE (fx.target().exists());
    EXPECT_EQ (appinstall::uninstallResultLine (true, error), "UNINSTALL result=OK");
}

TEST (AppInstall, FailedEntryWritesStillSucceedAndAreLogged)
{
    InstallFixture fx;
    CapturedLog log;
    // Folders where the menu entry and the icon should go make both writes fail.
    appinstall::startMenuShortcutFile().getChildFile ("x").create();
    appinstall::iconFile().getChildFile ("x").create();
    // A third obstacle: without this folder the desktop shortcut has no place to go.
    fx.locations.desktop.deleteRecursively();

    const auto outcome = runInstall ({ true, true });
    // Only the copied program folder decides about success. Menu entry, icon, shortcut and pinning
    // each leave a log line when they fail.
    EXPECT_TRUE (outcome.ok) << outcome.error;
    EXPECT_TRUE (appinstall::isInstalled());
    const auto text = log.text();
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("Menüeintrag konnte nicht geschrieben werden: ") +
                                appinstall::startMenuShortcutFile().getFullPathName()))
        << text;
    EXPECT_TRUE (text.contains ("Symbol konnte nicht geschrieben werden: ")) << text;
    EXPECT_TRUE (text.contains ("Kein Desktop-Ordner")) << text;
    EXPECT_TRUE (
        text.contains (juce::String::fromUTF8 ("An Taskleiste anheften wird hier nicht unterstützt.")))
        << text;
    // The install does not create a desktop folder just to put the shortcut in it.
    EXPECT_FALSE (appinstall::desktopShortcutFile().exists());
}

namespace
{
// Reads an entry's string value and splits Exec by the Desktop Entry rules: string escapes
// first, then quoting, then %% for %.
juce::String unescapeString (const juce::String& value)
{
    // Knows \s, \n, \t and \r. Before another character the backslash is dropped and the character
    // stays, so two backslashes become one. A single backslash at the very end is kept.
    juce::String out;
    for (int i = 0; i < value.length(); ++i)
    {
        const auto c = value[i];
        if (c == '\\' && i + 1 < value.length())
        {
            // Moving i on uses up the escaped character, so the second backslash of a pair cannot
            // start an escape of its own.
            const auto n = value[++i];
            out << (n == 's'   ? juce::String (" ")
                    : n == 'n' ? juce::String ("\n")
                    : n == 't' ? juce::String ("\t")
                    : n == 'r' ? juce::String ("\r")
                               : juce::String::charToString (n));
        }
        else
        {
            out << juce::String::charToString (c);
        }
    }
    return out;
}

// Walks through the value once and collects one argument at a time, for which blanks outside
// quotes are the separators. For example, "/a b/100%%" in quotes followed by -x gives two
// arguments, /a b/100% and -x.
juce::StringArray splitExec (const juce::String& raw)
{
    // A backslash in a quoted path is escaped twice. Four of them in the file become two here and
    // one in the quoted branch below, so the two steps cannot change places.
    const auto value = unescapeString (raw);
    juce::StringArray args;
    juce::String current;
    // haveArg is kept apart from current because a pair of quotes with nothing between them is
    // still an argument.
    bool inQuotes = false, haveArg = false;
    for (int i = 0; i < value.length(); ++i)
    {
        const auto c = value[i];
        if (inQuotes)
        {
            // Inside quotes a backslash keeps the next character as it is, so \" does not end the
            // argument and \$ gives a plain dollar sign.
            if (c == '\\' && i + 1 < value.length())
                current << juce::String::charToString (value[++i]);
            else if (c == '"')
                inQuotes = false;
            else
                current << juce::String::charToString (c);
        }
        else if (c == '"')
        {
            // A quote may also open in the middle of an argument: a"b c" gives the single argument
            // ab c.
            inQuotes = haveArg = true;
        }
        else if (c == ' ')
        {
            // Several blanks in a row add no empty arguments, since haveArg is false again after
            // the first one.
            if (haveArg)
                args.add (current.replace ("%%", "%"));
            current.clear();
            haveArg = false;
        }
        else
        {
            current << juce::String::charToString (c);
            haveArg = true;
        }
    }
    // The last argument has no blank behind it and is added here. A quote left open is not
    // reported.
    if (haveArg)
        args.add (current.replace ("%%", "%"));
    return args;
}

// Takes the first line that begins with the key and an equals sign, so Exec does not match
// TryExec. The value runs from the first equals sign, which means Path=/a=b gives /a=b. A missing
// key gives an empty string.
juce::String keyOf (const juce::String& entry, const juce::String& key)
{
    juce::StringArray lines;
    lines.addLines (entry);
    for (const auto& line : lines)
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

// When the program does not start, a message takes the place of its output and exitCode keeps the
// value it had.
juce::String runProgram (const juce::StringArray& arguments, juce::uint32& exitCode)
{
    kelvotest::ChildProgram program;
    if (!program.start (arguments))
        return "could not start " + arguments.joinIntoString (" ");
    // The output is read before the wait, because a child that fills its pipe stops until somebody
    // reads from it.
    const auto output = program.readAllProcessOutput();
    program.waitForProcessToFinish (60000);
    exitCode = program.getExitCode();
    return output;
}

struct ScopedDataHome
{
    explicit ScopedDataHome (const juce::File& f)
    {
        const auto* old = std::getenv ("XDG_DATA_HOME");
        // A null pointer cannot become a std::string, hence the test. The text is copied because
        // setenv may invalidate what getenv returned. A variable that was unset comes back as an
        // empty one, which the XDG rules treat alike.
        previous = old != nullptr ? old : "";
        ::setenv ("XDG_DATA_HOME", f.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedDataHome() { ::setenv ("XDG_DATA_HOME", previous.c_str(), 1); }
    std::string previous;
};
} // namespace

TEST (AppInstall, EntriesForAwkwardPathsValidateAndStartTheInstalledProgram)
{
    const auto validator = juce::File ("/usr/bin/desktop-file-validate");
    ASSERT_TRUE (validator.existsAsFile()) << "scripts/install-deps.sh installs desktop-file-utils";

    InstallFixture fx ("entries");
    // This name gathers characters that need escaping in an entry: blank, double quote, dollar,
    // backslash and percent. Two levels are missing below the root, so the install has to create
    // the whole chain.
    fx.locations.dataHome = fx.root.getChildFile ("a b \"q\" $HOME \\x 100%").getChildFile ("share");
    const auto probe = juce::File (KELVO_INSTALL_PROBE);
    // The fixture's own program is a text file that cannot run, so the folder is rebuilt around a
    // real executable.
    fx.dist.deleteRecursively();
    fx.dist.createDirectory();
    ASSERT_TRUE (probe.copyFileTo (fx.dist.getChildFile ("kelvo probe")));
    ::chmod (fx.dist.getChildFile ("kelvo probe").getFullPathName().toRawUTF8(), 0755);
    fx.locations.executable = fx.dist.getChildFile ("kelvo probe");

    const auto outcome = runInstall();
    ASSERT_TRUE (outcome.ok) << outcome.error;

    const auto installed = fx.target().getChildFile ("kelvo probe");
    for (const auto& entry : { appinstall::startMenuShortcutFile(), appinstall::desktopShortcutFile() })
    {
        SCOPED_TRACE (entry.getFullPathName());
        // Stays at 255 if the validator does not start, which fails the check for 0.
        juce::uint32 code = 255;
        const auto report = runProgram ({ validator.getFullPathName(), entry.getFullPathName() }, code);
        EXPECT_EQ (code, 0u) << report;
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_TRUE (report.trim().isEmpty()) << report;

        const auto text = entry.loadFileAsString();
        // Path is a plain string without quoting, so only the string escapes are undone, not the
        // Exec rules.
        EXPECT_EQ (unescapeString (keyOf (text, "Path")), fx.target().getFullPathName());
        auto command = splitExec (keyOf (text, "Exec"));
        // More than one argument would mean that the path broke apart at one of its blanks.
        ASSERT_EQ (command.size(), 1) << keyOf (text, "Exec");
        EXPECT_EQ (command[0], installed.getFullPathName());

        // The installed copy finds itself through the process, not through the seam.
        ScopedDataHome dataHome (fx.locations.dataHome);
        // The command taken from the entry is what gets started, so a path that was quoted wrongly
        // fails here too.
        command.add ("--install-status");
        const auto status = runProgram (command, code);
        EXPECT_EQ (code, 0u) << status;
        // The newline belongs to the expected text, so an exe path that merely begins like the
        // right one does not match.
        EXPECT_TRUE (status.contains (
            "INSTALL-STATUS installed=1 runningInstalled=1 dir=" + fx.target().getFullPathName() +
            " exe=" + installed.getFullPathName() + "\n"))
            << status;
    }
}
