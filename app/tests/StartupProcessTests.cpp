// Starts the real program as a user would: under the test's X display, with its own home
// folder, waits for its window, closes it with a click on the title bar's close button and
// checks what the run left in the data folder.

#include "app/AppStartup.h"
#include "app/KelvoApplication.h"
#include "app/tests/HostileSettingsFiles.h"
#include "app/tests/ProgramWindowTools.h"
#include "install/FirstRunWizard.h"
#include "install/UpdaterLaunch.h"
#include "settings/PropertiesFileGuard.h"
#include "settings/SettingsFileReader.h"
#include "settings/ThemeManager.h"
#include "testing/ChildProgram.h"
#include "testing/HostileFiles.h"
#include "testing/ReadOnlyView.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int startTimeoutMs = 60000;
constexpr int quitTimeoutMs = 60000;
constexpr int closeAttempts = 12;

using programtools::findWindow;
using programtools::haveDisplayTools;
using programtools::run;

// Points HOME, the XDG folders and the all-users folder of programs started from here at a fresh
// folder; the runtime folder (where the single-instance lock lives) is the home's own or, when
// asked, absent.
class ProgramHome
{
public:
    explicit ProgramHome (bool withRuntimeFolder = true) : home (kelvotest::freshFolder ("program-home"))
    {
        for (auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR" })
            if (const auto* value = std::getenv (name))
                saved.set (name, juce::String::fromUTF8 (value));
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        ::setenv (settings::allUsersFolderVariable, allUsersFolder().getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_RUNTIME_DIR");
        if (withRuntimeFolder)
        {
            const auto runtime = home.getChildFile ("run");
            runtime.createDirectory();
            ::chmod (runtime.getFullPathName().toRawUTF8(), S_IRWXU);
            ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        }
    }

    ~ProgramHome()
    {
        ::unsetenv ("XDG_RUNTIME_DIR");
        ::unsetenv (settings::allUsersFolderVariable);
        for (auto& name : saved.getAllKeys())
            ::setenv (name.toRawUTF8(), saved[name].toRawUTF8(), 1);
    }

    juce::File dataFolder() const { return home.getChildFile (".config/KelvoPro"); }
    juce::File settingsFile() const { return dataFolder().getChildFile ("Kelvo Pro.settings"); }
    juce::File logFile() const { return dataFolder().getChildFile ("kelvo.log"); }
    juce::File allUsersFolder() const { return home.getChildFile ("all-users"); }
    // Where the framework looks for the all-users file: the data folder's path below the home,
    // taken below the all-users folder.
    juce::File commonSettingsFile() const
    {
        return allUsersFolder().getChildFile (".config/KelvoPro").getChildFile ("Kelvo Pro.settings");
    }

private:
    juce::File home;
    juce::StringPairArray saved;
};

struct WindowGeometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

WindowGeometry geometryOf (const juce::String& windowId)
{
    WindowGeometry g;
    auto lines = juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", windowId }));
    for (auto& line : lines)
    {
        auto key = line.upToFirstOccurrenceOf ("=", false, false);
        auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (key == "X")
            g.x = value;
        if (key == "Y")
            g.y = value;
        if (key == "WIDTH")
            g.width = value;
        if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

juce::StringArray windowsNamed (const juce::String& exactName)
{
    auto ids = juce::StringArray::fromLines (
        run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + exactName + "$" }));
    ids.removeEmptyStrings();
    return ids;
}

using programtools::windowIsGone;

// The program's windows beside the main window that a user sees, whatever their title: mapped,
// and not one of the framework's temporary windows (tooltips, menus), which are override-redirect.
juce::StringArray noticesBeside (const juce::String& mainId)
{
    juce::StringArray notices;
    for (const auto& id : juce::StringArray::fromLines (
             run ({ "xdotool", "search", "--onlyvisible", "--class", "^Kelvo Pro$" })))
    {
        if (id.trim().isEmpty() || id.trim() == mainId)
            continue;
        const auto info = run ({ "xwininfo", "-id", id.trim() });
        if (info.contains ("IsViewable") && info.contains ("Override Redirect State: no"))
            notices.add (id.trim());
    }
    return notices;
}

// The main window and the wizard share their title; the main window is the wider one.
juce::String windowBySize (bool widest)
{
    juce::String best;
    int bestWidth = widest ? -1 : std::numeric_limits<int>::max();
    for (const auto& id : windowsNamed ("Kelvo Pro"))
    {
        const auto width = geometryOf (id).width;
        // A window still being mapped reports no size yet and is neither of the two.
        if (width > 0 && (widest ? width > bestWidth : width < bestWidth))
        {
            best = id;
            bestWidth = width;
        }
    }
    return best;
}

juce::String mainWindowId()
{
    return windowBySize (true);
}

juce::String wizardWindowId()
{
    return windowBySize (false);
}

// Clicks the close button at the right end of the program's own title bar.
void clickCloseButton (const juce::String& windowId)
{
    const auto g = geometryOf (windowId);
    if (g.width <= 0)
        return; // the window is gone: its close button was clicked already
    constexpr int titleBarHeight = 30;
    const auto x = g.x + g.width - 20;
    const auto y = g.y + titleBarHeight / 2;
    // Come from outside the window, so that it sees the pointer enter before the press.
    run ({ "xdotool", "mousemove", "0", "0" });
    run ({ "xdotool", "mousemove", "--sync", juce::String (x - 40), juce::String (y) });
    run ({ "xdotool", "mousemove", "--sync", juce::String (x), juce::String (y) });
    run ({ "xdotool", "click", "1" });
}

struct RunResult
{
    bool windowAppeared = false;
    bool wizardAppeared = false;
    bool noticeDismissed = false;
    bool finished = false;
    juce::uint32 exitCode = 255;
    juce::String output;
};

// Dismisses a notice the program shows at start (the smallest of its windows) with Return, as a
// user reads and closes it; false when none came. The notice is made anew under a new id when it
// is put in front, so a Return sent before that is lost: it is sent once the notice is the window
// in front at its centre, and again while three windows are left.
bool dismissStartNotice()
{
    constexpr int attempts = 3;
    constexpr int closeWaitMs = 5000;
    const auto sizedWindows = []
    {
        std::vector<std::pair<int, juce::String>> bySize;
        for (const auto& id : windowsNamed ("Kelvo Pro"))
        {
            const auto g = geometryOf (id);
            if (g.width > 0 && g.height > 0)
                bySize.push_back ({ g.width * g.height, id });
        }
        std::sort (bySize.begin(), bySize.end());
        return bySize;
    };
    const auto windowAt = [] (const WindowGeometry& g)
    {
        run ({ "xdotool", "mousemove", "--sync", juce::String (g.x + g.width / 2),
               juce::String (g.y + g.height / 2) });
        for (const auto& line :
             juce::StringArray::fromLines (run ({ "xdotool", "getmouselocation", "--shell" })))
            if (line.startsWith ("WINDOW="))
                return line.fromFirstOccurrenceOf ("=", false, false).trim();
        return juce::String();
    };
    if (!kelvotest::runMessageLoopUntil ([&] { return sizedWindows().size() >= 3; }, startTimeoutMs))
        return false;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        juce::String notice;
        kelvotest::runMessageLoopUntil (
            [&]
            {
                const auto windows = sizedWindows();
                if (windows.size() < 3)
                    return true;
                notice = windows.front().second;
                return windowAt (geometryOf (notice)) == notice;
            },
            startTimeoutMs);
        if (sizedWindows().size() < 3)
            return true;
        run ({ "xdotool", "windowfocus", "--sync", notice });
        run ({ "xdotool", "key", "Return" });
        if (kelvotest::runMessageLoopUntil ([&] { return sizedWindows().size() < 3; }, closeWaitMs))
            return true;
    }
    return false;
}

// Ends the program as a user does, with its main window's close button, clicked again while
// nothing happens; a program that does not end in time is killed.
struct Ending
{
    bool finished = false;
    juce::String output;
    juce::uint32 exitCode = 255;
};

Ending closeThroughMainWindow (kelvotest::ChildProgram& program, const juce::String& mainId)
{
    Ending ending;
    for (int attempt = 0; attempt < closeAttempts && !ending.finished; ++attempt)
    {
        clickCloseButton (mainId);
        ending.finished = program.waitForProcessToFinish (quitTimeoutMs / closeAttempts);
    }
    if (!ending.finished)
        program.kill();
    ending.output = program.readAllProcessOutput();
    ending.exitCode = program.getExitCode();
    return ending;
}

RunResult startAndCloseProgram (bool closeThroughWizard = false, bool noticeExpected = false)
{
    RunResult result;
    kelvotest::ChildProgram program;
    if (!program.start ({ KELVO_PROGRAM_PATH },
                        kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr))
        return result;

    juce::String windowId;
    result.windowAppeared = kelvotest::runMessageLoopUntil (
                                [&]
                                {
                                    windowId = mainWindowId();
                                    return windowId.isNotEmpty() || !program.isRunning();
                                },
                                startTimeoutMs) &&
                            windowId.isNotEmpty();

    if (result.windowAppeared)
    {
        // The wizard is a second window titled like the main one.
        result.wizardAppeared =
            kelvotest::runMessageLoopUntil ([] { return windowsNamed ("Kelvo Pro").size() >= 2; },
                                            closeThroughWizard ? startTimeoutMs : 10000);
        if (noticeExpected)
            result.noticeDismissed = dismissStartNotice();
        // The search lists nothing when a window goes while it runs, and a window being mapped
        // has no size yet: ask until the wizard is told from the main window, or the clicks
        // below go to no window at all.
        if (closeThroughWizard && result.wizardAppeared)
            result.wizardAppeared = kelvotest::runMessageLoopUntil (
                [&]
                {
                    windowId = wizardWindowId();
                    return windowId.isNotEmpty() && windowId != mainWindowId();
                },
                startTimeoutMs);
        // A click that arrives while the freshly mapped window is still settling can go
        // unseen; like a user, click again when nothing happened.
        for (int attempt = 0; attempt < closeAttempts && !result.finished; ++attempt)
        {
            clickCloseButton (windowId);
            result.finished = program.waitForProcessToFinish (quitTimeoutMs / closeAttempts);
        }
    }
    else
    {
        program.kill();
    }

    result.finished = result.finished || program.waitForProcessToFinish (quitTimeoutMs / closeAttempts);
    if (!result.finished)
        program.kill();
    result.output = program.readAllProcessOutput();
    result.exitCode = program.getExitCode();
    return result;
}
} // namespace

class StartupProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveDisplayTools())
            GTEST_SKIP() << "needs an X display, Xvfb and xdotool (the test command runs this under Xvfb)";
    }
};

TEST_F (StartupProcess, FirstStartOpensTheWindowAndTheWizardAndQuitsCleanly)
{
    ProgramHome home;
    const auto result = startAndCloseProgram();

    ASSERT_TRUE (result.windowAppeared) << result.output;
    EXPECT_TRUE (result.wizardAppeared);
    ASSERT_TRUE (result.finished) << "the program did not end after its close button was clicked\n"
                                  << result.output;
    EXPECT_EQ (result.exitCode, 0u) << result.output;

    auto settingsXml = juce::parseXML (home.settingsFile());
    ASSERT_NE (settingsXml, nullptr) << "no readable settings file was written";
    EXPECT_TRUE (settingsXml->hasTagName ("PROPERTIES"));
    bool hasWindowState = false;
    for (auto* value : settingsXml->getChildWithTagNameIterator ("VALUE"))
        hasWindowState |= value->getStringAttribute ("name") == "windowState" &&
                          value->getStringAttribute ("val").isNotEmpty();
    EXPECT_TRUE (hasWindowState);

    auto log = juce::StringArray::fromLines (home.logFile().loadFileAsString());
    const auto bannerAt = log.indexOf (juce::String::repeatedString ("*", 58));
    ASSERT_GE (bannerAt, 0);
    EXPECT_EQ (log[bannerAt + 1], "Kelvo Pro 1.7.7 gestartet");
    EXPECT_TRUE (log[bannerAt + 2].startsWith ("Log started: "));
}

TEST_F (StartupProcess, ClosingTheWizardQuitsAndTheFirstRunStaysOpen)
{
    ProgramHome home;
    const auto result = startAndCloseProgram (true);

    ASSERT_TRUE (result.windowAppeared) << result.output;
    ASSERT_TRUE (result.wizardAppeared);
    ASSERT_TRUE (result.finished) << "the program did not end after the wizard's close button was clicked\n"
                                  << result.output;
    EXPECT_EQ (result.exitCode, 0u) << result.output;

    juce::PropertiesFile settings (home.settingsFile(), appstartup::settingsFileOptions());
    EXPECT_FALSE (settings.getBoolValue ("firstRunComplete", false));
    EXPECT_FALSE (settings.containsKey ("language"));
}

TEST_F (StartupProcess, CorruptSettingsFileIsKeptAsideAndTheProgramStartsWithDefaults)
{
    ProgramHome home;
    home.dataFolder().createDirectory();
    const juce::String broken =
        "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"firstRunComplete\" val=\"1\"/>\n  <VAL";
    ASSERT_TRUE (home.settingsFile().replaceWithText (broken, false, false, "\n"));

    const auto result = startAndCloseProgram (false, true);

    ASSERT_TRUE (result.windowAppeared) << result.output;
    EXPECT_TRUE (result.wizardAppeared) << "defaults mean a first run";
    EXPECT_TRUE (result.noticeDismissed) << "the user is told that the settings were set aside";
    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.exitCode, 0u) << result.output;

    auto kept =
        home.dataFolder().findChildFiles (juce::File::findFiles, false, "Kelvo Pro.settings.unlesbar*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), broken);
    EXPECT_NE (juce::parseXML (home.settingsFile()), nullptr);
    EXPECT_TRUE (home.logFile().loadFileAsString().contains (
        "Einstellungen: Datei nicht lesbar, beiseitegelegt als "));
}

// The notice that the settings were set aside asks the user to read it: it comes in front of the
// first-run wizard that opens after it, on a bare X server too, where no window manager raises a
// window. A click on its button closes it, and the wizard's Finish then finishes the first run.
TEST_F (StartupProcess, TheSetAsideNoticeComesInFrontOfTheWizardAndFinishThenWorks)
{
    ProgramHome home;
    home.dataFolder().createDirectory();
    ASSERT_TRUE (home.settingsFile().replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VAL"));

    kelvotest::ChildProgram program;
    ASSERT_TRUE (program.start ({ KELVO_PROGRAM_PATH },
                                kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr));
    // The main window, the wizard and the notice all carry the program's title; the notice is
    // the smallest, the main window the widest. Asked again before each click: a window that
    // is made always on top is made anew, under a new id.
    juce::String mainId, wizard, notice;
    const auto findWindows = [&]
    {
        const auto ids = windowsNamed ("Kelvo Pro");
        std::vector<std::pair<int, juce::String>> bySize;
        for (const auto& id : ids)
        {
            const auto g = geometryOf (id);
            if (g.width > 0)
                bySize.push_back ({ g.width * g.height, id });
        }
        std::sort (bySize.begin(), bySize.end());
        if (bySize.size() >= 1)
            mainId = bySize.back().second;
        if (bySize.size() >= 2)
            wizard = bySize[bySize.size() - 2].second;
        if (bySize.size() == 3)
            notice = bySize[0].second;
        return bySize.size() == 3;
    };
    const bool allThree = kelvotest::runMessageLoopUntil (findWindows, startTimeoutMs);
    ASSERT_TRUE (allThree) << program.readAllProcessOutput();

    const auto clickAt = [] (int x, int y)
    {
        run ({ "xdotool", "mousemove", "0", "0" });
        run ({ "xdotool", "mousemove", "--sync", juce::String (x - 10), juce::String (y) });
        run ({ "xdotool", "mousemove", "--sync", juce::String (x), juce::String (y) });
        run ({ "xdotool", "click", "1" });
    };
    // The window the X server gives the pointer to at the notice's centre: the notice, once it is
    // in front of the wizard that covers the same place.
    const auto windowAtNoticeCentre = [&]
    {
        findWindows();
        const auto n = geometryOf (notice);
        run ({ "xdotool", "mousemove", "--sync", juce::String (n.x + n.width / 2),
               juce::String (n.y + n.height / 2) });
        for (const auto& line :
             juce::StringArray::fromLines (run ({ "xdotool", "getmouselocation", "--shell" })))
            if (line.startsWith ("WINDOW="))
                return line.fromFirstOccurrenceOf ("=", false, false).trim();
        return juce::String();
    };
    EXPECT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return windowAtNoticeCentre() == notice; }, startTimeoutMs))
        << "the notice stays behind the wizard";

    // Its one button is centred near its bottom edge; the aim moves up until the click lands.
    constexpr int aimStep = 6;
    constexpr int clickWaitMs = 1000;
    bool closed = false;
    for (int attempt = 0; attempt < closeAttempts && !closed; ++attempt)
    {
        const auto n = geometryOf (notice);
        if (n.width > 0)
            clickAt (n.x + n.width / 2, n.y + n.height * 95 / 100 - attempt * aimStep);
        closed = kelvotest::runMessageLoopUntil ([&] { return windowIsGone (notice); }, clickWaitMs);
    }
    EXPECT_TRUE (closed) << "a click on the notice's button did not close it";

    // Finish, at the wizard's lower right corner inside its margin.
    const auto finished = [&]
    {
        juce::PropertiesFile settings (home.settingsFile(), appstartup::settingsFileOptions());
        return settings.getBoolValue ("firstRunComplete", false);
    };
    for (int attempt = 0; attempt < closeAttempts && !finished(); ++attempt)
    {
        findWindows();
        const auto w = geometryOf (wizard);
        if (w.width > 0)
            clickAt (w.x + w.width - FirstRunWizard::margin - FirstRunWizard::finishWidth / 2,
                     w.y + w.height - FirstRunWizard::margin - FirstRunWizard::finishHeight / 2);
        kelvotest::runMessageLoopUntil (finished, startTimeoutMs / closeAttempts);
    }
    EXPECT_TRUE (finished()) << "Finish did nothing";
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return windowIsGone (wizard); }, startTimeoutMs));

    const auto ending = closeThroughMainWindow (program, mainId);
    EXPECT_TRUE (ending.finished) << ending.output;
    EXPECT_EQ (ending.exitCode, 0u) << ending.output;
}

// A data folder on a read-only disk: one notice says that nothing is saved; the settings writer's failures
// are logged only. The folder is a read-only view of itself, which needs the right to mount.
TEST_F (StartupProcess, AReadOnlyDataFolderGivesOneNotice)
{
    ProgramHome home;
    home.dataFolder().createDirectory();
    ASSERT_TRUE (home.settingsFile().replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"firstRunComplete\" "
        "val=\"1\"/>\n  <VALUE name=\"language\" val=\"en\"/>\n</PROPERTIES>\n",
        false, false, "\n"));
    const kelvotest::ReadOnlyView view (home.dataFolder());
    if (!view.isReadOnly())
        GTEST_SKIP() << "no right to mount a read-only view here";

    kelvotest::ChildProgram program;
    ASSERT_TRUE (program.start ({ KELVO_PROGRAM_PATH },
                                kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr));
    // The notice may come up before the main window; the main window is the widest of the two.
    juce::String windowId;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return windowsNamed ("Kelvo Pro").size() >= 2 || !program.isRunning(); }, startTimeoutMs));
    windowId = mainWindowId();
    ASSERT_TRUE (windowId.isNotEmpty()) << program.readAllProcessOutput();

    // Every notice is read and closed with Return, as a user would, until none comes for a while.
    // Each window counts once, whatever its title.
    constexpr int laterNoticeWaitMs = 4000;
    juce::StringArray seen, titles;
    const auto note = [&] (const juce::StringArray& shown)
    {
        for (const auto& id : shown)
            if (!seen.contains (id))
            {
                seen.add (id);
                titles.add (run ({ "xdotool", "getwindowname", id }));
            }
    };
    for (int wait = startTimeoutMs;; wait = laterNoticeWaitMs)
    {
        juce::StringArray shown;
        if (!kelvotest::runMessageLoopUntil (
                [&]
                {
                    shown = noticesBeside (windowId);
                    return !shown.isEmpty();
                },
                wait))
            break;
        note (shown);
        const auto notice = shown[0];
        // A key that comes while the freshly mapped notice still settles can go unseen; like a
        // user, press again when nothing happened. The key closes the notice on top, which may be
        // another one: one that came meanwhile is counted before the key goes.
        bool closed = false;
        for (int attempt = 0; attempt < closeAttempts && !closed; ++attempt)
        {
            run ({ "xdotool", "windowfocus", "--sync", notice });
            note (noticesBeside (windowId));
            run ({ "xdotool", "key", "Return" });
            closed = kelvotest::runMessageLoopUntil ([&] { return windowIsGone (notice); },
                                                     startTimeoutMs / closeAttempts);
        }
        ASSERT_TRUE (closed) << "main " << windowId << ", notice " << notice
                             << ", all: " << noticesBeside (windowId).joinIntoString (" ");
    }
    EXPECT_EQ (seen.size(), 1) << titles.joinIntoString (" | ");

    const auto ending = closeThroughMainWindow (program, windowId);
    EXPECT_TRUE (ending.finished) << ending.output;
    EXPECT_EQ (ending.exitCode, 0u) << ending.output;
}

namespace
{
// What a damaged or huge settings file may add to the start, in processor time: unlike the time
// to the window it does not grow with the machine's load (how soon the window comes is the
// benchmark's matter).
constexpr double windowWithinSeconds = 2.0;

// One VALUE per key, as the program writes them.
juce::String settingsText (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

juce::String keys (int count)
{
    juce::MemoryOutputStream out;
    out << "  <VALUE name=\"firstRunComplete\" val=\"1\"/>\n";
    for (int i = 1; i < count; ++i)
        out << "  <VALUE name=\"unusedKey" << i << "\" val=\"" << i << "\"/>\n";
    return out.toString();
}

// The theme padded with colours nobody knows to just under the theme size limit, stored in
// its escaped form: every tag costs the framework's parser a copy of the whole value so far.
juce::String hugeThemeValue()
{
    auto theme = ThemeManager::activeColoursText();
    const auto close = theme.lastIndexOf ("</");
    juce::MemoryOutputStream padding;
    for (int i = 0;
         theme.getNumBytesAsUTF8() + padding.getDataSize() + 64 < (size_t)ThemeManager::maxThemeFileBytes;
         ++i)
        padding << "<Colour name=\"unused" << i << "\" argb=\"ff102030\"/>";
    theme = theme.substring (0, close) + padding.toString() + theme.substring (close);
    EXPECT_LE ((juce::int64)theme.getNumBytesAsUTF8(), ThemeManager::maxThemeFileBytes);

    juce::XmlElement value ("VALUE");
    value.setAttribute ("name", "activeColours");
    value.setAttribute ("val", theme);
    return "  <VALUE name=\"firstRunComplete\" val=\"1\"/>\n  " +
           value.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) + "\n";
}

struct TimedStart
{
    bool windowAppeared = false;
    double processorSecondsToWindow = -1.0; // user and system time of the process; -1 unread
    bool finished = false;
    juce::uint32 exitCode = 255;
    juce::String output;
};

// Starts the program, reads the processor time it took to its window, then ends it with a signal.
// whileShown runs once the window is up, before the signal.
TimedStart startThenSignal (int signal, int startTimeout, const juce::StringArray& options = {},
                            const std::function<void()>& whileShown = {})
{
    TimedStart result;
    kelvotest::ChildProgram program;
    juce::StringArray command{ KELVO_PROGRAM_PATH };
    command.addArray (options);
    if (!program.start (command, kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr))
        return result;

    juce::String windowId;
    result.windowAppeared = kelvotest::runMessageLoopUntil (
                                [&]
                                {
                                    windowId = mainWindowId();
                                    return windowId.isNotEmpty() || !program.isRunning();
                                },
                                startTimeout) &&
                            windowId.isNotEmpty();

    // The pid is not exposed; the window names its process.
    const auto pid = run ({ "xdotool", "getwindowpid", windowId }).getIntValue();
    if (result.windowAppeared && pid > 0)
    {
        // Fields 14 and 15 of the process's stat line, after the name in parentheses.
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        const auto fields =
            juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() > 13)
            result.processorSecondsToWindow =
                (double)(fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) /
                (double)::sysconf (_SC_CLK_TCK);
        if (whileShown)
            whileShown();
        ::kill (pid, signal);
        result.finished = program.waitForProcessToFinish (quitTimeoutMs);
    }
    if (!result.finished)
        program.kill();
    result.output = program.readAllProcessOutput();
    result.exitCode = program.getExitCode();
    return result;
}

bool holdsWindowState (const juce::File& settingsFile)
{
    const auto contents = settings::readSettingsFile (settingsFile);
    const auto it = contents.values.find ("windowState");
    return contents.status == settings::SettingsFileContents::Status::ok && it != contents.values.end() &&
           it->second.isNotEmpty();
}
} // namespace

TEST_F (StartupProcess, DamagedOrHugeSettingsFilesCostTheStartAtMostTwoSecondsOfProcessorTime)
{
    struct Case
    {
        const char* name;
        std::function<juce::String()> make;
        bool setAside;
    };
    const Case cases[] = {
        { "100,000 nested elements",
          []
          {
              return settingsText ("  <VALUE name=\"deep\">" + juce::String::repeatedString ("<a>", 100000) +
                                   juce::String::repeatedString ("</a>", 100000) + "</VALUE>\n");
          },
          true },
        { "over the size limit",
          []
          {
              return settingsText ("  <VALUE name=\"big\" val=\"" +
                                   juce::String::repeatedString ("x", (int)settings::maxSettingsFileBytes) +
                                   "\"/>\n");
          },
          true },
        { "one key too many", [] { return settingsText (keys (settings::maxSettingsKeys + 1)); }, true },
        // The program adds its own keys on saving; the file must stay within the limit.
        { "many keys within the limit", [] { return settingsText (keys (settings::maxSettingsKeys - 1000)); },
          false },
        { "theme of the largest size in activeColours", [] { return settingsText (hugeThemeValue()); },
          false },
    };

    // A start with no file at all: what the build costs before any settings.
    double baseline = 0.0;
    {
        ProgramHome home;
        const auto plain = startThenSignal (SIGTERM, startTimeoutMs);
        ASSERT_TRUE (plain.windowAppeared) << plain.output;
        ASSERT_GE (plain.processorSecondsToWindow, 0.0);
        baseline = plain.processorSecondsToWindow;
        std::cout << "[          ] no settings file: window after " << baseline << " s of processor time"
                  << std::endl;
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto content = c.make();
        ProgramHome home;
        home.dataFolder().createDirectory();
        ASSERT_TRUE (home.settingsFile().replaceWithText (content, false, false, nullptr));

        const auto result = startThenSignal (SIGTERM, startTimeoutMs);
        ASSERT_TRUE (result.windowAppeared) << result.output;
        std::cout << "[          ] " << c.name << ": window after " << result.processorSecondsToWindow
                  << " s of processor time" << std::endl;
        ASSERT_GE (result.processorSecondsToWindow, 0.0);
        EXPECT_LT (result.processorSecondsToWindow, baseline + windowWithinSeconds);
        EXPECT_TRUE (result.finished) << result.output;
        EXPECT_EQ (result.exitCode, 0u) << result.output;

        auto kept =
            home.dataFolder().findChildFiles (juce::File::findFiles, false, "Kelvo Pro.settings.unlesbar*");
        const auto log = home.logFile().loadFileAsString();
        if (c.setAside)
        {
            ASSERT_EQ (kept.size(), 1);
            EXPECT_EQ (kept[0].getSize(), (juce::int64)content.getNumBytesAsUTF8());
            EXPECT_TRUE (log.contains ("beiseitegelegt als " + kept[0].getFullPathName())) << log;
        }
        else
        {
            EXPECT_TRUE (kept.isEmpty());
        }
        EXPECT_TRUE (holdsWindowState (home.settingsFile()));
    }
}

TEST_F (StartupProcess, TerminationSignalsQuitInOrderAndSaveTheSettings)
{
    for (const int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal);
        ProgramHome home;
        const auto result = startThenSignal (signal, startTimeoutMs);

        ASSERT_TRUE (result.windowAppeared) << result.output;
        ASSERT_TRUE (result.finished) << "the program did not end after the signal\n" << result.output;
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        EXPECT_TRUE (holdsWindowState (home.settingsFile()));
        EXPECT_TRUE (home.logFile().loadFileAsString().contains ("MainComponent: Beenden angefordert"));
    }
}

// The all-users file is read beside the user's own at every start with a display: whatever lies
// under its name is read through the bounded reader or not at all, so the window comes, the run
// ends in order, the user's own settings are all kept and saved, and the all-users file stays as
// it is, named on the log.
TEST_F (StartupProcess, HostileAllUsersSettingsFilesAreLeftAloneAndTheUsersOwnAreKept)
{
    for (const auto& file : hostilesettings::all())
    {
        SCOPED_TRACE (file.name);
        ProgramHome home;
        home.dataFolder().createDirectory();
        ASSERT_TRUE (home.settingsFile().replaceWithText (hostilesettings::settingsDocument (
            "  <VALUE name=\"firstRunComplete\" val=\"1\"/>\n  <VALUE name=\"themeIndex\" val=\"4\"/>\n"
            "  <VALUE name=\"usersOwnKey\" val=\"kept\"/>\n")));
        const auto common = home.commonSettingsFile();
        ASSERT_TRUE (file.plant (common));
        const hostilesettings::Identity before (common);

        const auto result = startThenSignal (SIGTERM, startTimeoutMs);
        EXPECT_TRUE (result.windowAppeared) << "no window: the start hangs or crashed\n" << result.output;
        if (!result.windowAppeared)
            continue;
        EXPECT_TRUE (result.finished) << result.output;
        EXPECT_EQ (result.exitCode, 0u) << result.output;

        EXPECT_TRUE (hostilesettings::Identity (common) == before);
        const auto kept = settings::readSettingsFile (home.settingsFile());
        ASSERT_EQ (kept.status, settings::SettingsFileContents::Status::ok);
        EXPECT_EQ (kept.values.count ("themeIndex") ? kept.values.at ("themeIndex") : juce::String(), "4");
        EXPECT_EQ (kept.values.count ("usersOwnKey") ? kept.values.at ("usersOwnKey") : juce::String(),
                   "kept");
        EXPECT_TRUE (holdsWindowState (home.settingsFile()));
        for (const auto& folder : { home.dataFolder(), common.getParentDirectory() })
            EXPECT_TRUE (
                folder.findChildFiles (juce::File::findFilesAndDirectories, false, "Kelvo Pro.settings.*")
                    .isEmpty());
        const auto log = home.logFile().loadFileAsString();
        EXPECT_TRUE (
            log.contains (juce::String::fromUTF8 ("Einstellungen: Datei für alle Benutzer nicht gelesen (") +
                          settings::describeSettingsStatus (file.status) + "): " + common.getFullPathName()))
            << log;
    }
}

TEST (StartupWithoutDisplay, ReportsAndEnds)
{
    ProgramHome home;
    const auto display = juce::String::fromUTF8 (std::getenv ("DISPLAY"));
    ::unsetenv ("DISPLAY");

    kelvotest::ChildProgram program;
    const bool started =
        program.start (juce::StringArray{ KELVO_PROGRAM_PATH },
                       kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr);
    if (display.isNotEmpty())
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    const auto output = program.readAllProcessOutput();
    ASSERT_TRUE (program.waitForProcessToFinish (30000));
    EXPECT_EQ (program.getExitCode(), 1u);
    EXPECT_TRUE (output.contains ("Keine Anzeige gefunden")) << output;
    EXPECT_TRUE (home.logFile().loadFileAsString().contains ("Keine Anzeige gefunden"));
}

// Runs that end before the settings are opened (no display, a one-shot mode) neither read the
// settings file nor the all-users file beside it, nor write them: whatever lies under their names
// stays as it is, and the run ends with its own exit code, not a crash, a hang on a FIFO or an
// endless read of /dev/zero.
TEST (StartupWithoutDisplay, HostileSettingsFilesAreLeftUnreadAndTheRunEnds)
{
    struct Place
    {
        const char* name;
        juce::File (ProgramHome::*file)() const;
    };
    const Place places[] = { { "user file", &ProgramHome::settingsFile },
                             { "all-users file", &ProgramHome::commonSettingsFile } };

    struct Run
    {
        const char* name;
        juce::StringArray options;
        juce::uint32 exitCode;
        const char* says;
    };
    const Run runs[] = { { "plain start", {}, 1u, "Keine Anzeige gefunden" },
                         { "one-shot mode", { "--install-status" }, 0u, "" } };

    const auto display = juce::String::fromUTF8 (std::getenv ("DISPLAY"));
    for (const auto& place : places)
        for (const auto& file : hostilesettings::all())
            for (const auto& r : runs)
            {
                SCOPED_TRACE (juce::String (place.name) + ": " + file.name + ", " + r.name);
                ProgramHome home;
                const auto planted = (home.*place.file)();
                ASSERT_TRUE (file.plant (planted));
                home.dataFolder().createDirectory();
                if (planted != home.settingsFile())
                    ASSERT_TRUE (home.settingsFile().replaceWithText (
                        hostilesettings::settingsDocument ("  <VALUE name=\"themeIndex\" val=\"4\"/>\n")));
                const hostilesettings::Identity plantedBefore (planted), userBefore (home.settingsFile());
                ASSERT_TRUE (plantedBefore.present);

                ::unsetenv ("DISPLAY");
                kelvotest::ChildProgram program;
                juce::StringArray command{ KELVO_PROGRAM_PATH };
                command.addArray (r.options);
                const bool started = program.start (command, kelvotest::ChildProgram::wantStdOut |
                                                                 kelvotest::ChildProgram::wantStdErr);
                if (display.isNotEmpty())
                    ::setenv ("DISPLAY", display.toRawUTF8(), 1);
                ASSERT_TRUE (started);

                const bool ended = program.waitForProcessToFinish (30000);
                if (!ended)
                    program.kill();
                const auto output = program.readAllProcessOutput();
                ASSERT_TRUE (ended) << "the run hangs\n" << output;
                EXPECT_EQ (program.getExitCode(), r.exitCode) << output;
                EXPECT_TRUE (output.contains (r.says)) << output;

                EXPECT_TRUE (hostilesettings::Identity (planted) == plantedBefore);
                EXPECT_TRUE (hostilesettings::Identity (home.settingsFile()) == userBefore);
                for (const auto& folder : { home.dataFolder(), planted.getParentDirectory() })
                    EXPECT_TRUE (folder
                                     .findChildFiles (juce::File::findFilesAndDirectories, false,
                                                      "Kelvo Pro.settings.*")
                                     .isEmpty());
            }
}

namespace
{
constexpr int secondInstanceEndMs = 30000;
const auto welcomeLine = juce::String ("Kelvo Pro ") + KelvoApplication::applicationVersion + " gestartet";

int countOf (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++n;
    return n;
}

// Programs with a visible window: the first-run wizard carries the main window's title too, so
// windows are counted once per process.
int visibleMainWindows()
{
    juce::StringArray pids;
    for (const auto& window : juce::StringArray::fromLines (
             run ({ "xdotool", "search", "--onlyvisible", "--name", "^Kelvo Pro$" })))
        if (window.trim().isNotEmpty())
            pids.addIfNotAlreadyThere (run ({ "xdotool", "getwindowpid", window.trim() }).trim());
    pids.removeEmptyStrings();
    return pids.size();
}

bool endsOnSignal (kelvotest::ChildProgram& program)
{
    ::kill (program.getPid(), SIGTERM);
    return program.waitForProcessToFinish (quitTimeoutMs);
}
} // namespace

TEST_F (StartupProcess, OneInstancePerUserWhereverItsLockLives)
{
    struct Case
    {
        const char* name;
        bool sameHome;
        bool runtimeFolder;
        bool secondWithoutRuntimeFolder = false;
    };
    const Case cases[] = {
        { "one home, lock in the runtime folder", true, true },
        { "one home, lock in the data folder", true, false },
        { "one home, the second started without the runtime folder", true, true, true },
        { "two homes, each with its runtime folder", false, true },
        { "two homes, locks in their data folders", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramHome firstHome (c.runtimeFolder);
        kelvotest::ChildProgram first;
        ASSERT_TRUE (first.start ({ KELVO_PROGRAM_PATH }));
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
                         [&] { return visibleMainWindows() == 1 || !first.isRunning(); }, startTimeoutMs) &&
                     first.isRunning())
            << first.readAllProcessOutput();

        std::unique_ptr<ProgramHome> secondHome;
        if (!c.sameHome)
            secondHome = std::make_unique<ProgramHome> (c.runtimeFolder);
        if (c.secondWithoutRuntimeFolder)
            ::unsetenv ("XDG_RUNTIME_DIR");
        kelvotest::ChildProgram second;
        ASSERT_TRUE (second.start ({ KELVO_PROGRAM_PATH }));

        if (c.sameHome)
        {
            // The second hands over to the first and ends at once, before it writes anything.
            ASSERT_TRUE (second.waitForProcessToFinish (secondInstanceEndMs)) << "a second instance runs";
            EXPECT_EQ (second.getExitCode(), 0u) << second.readAllProcessOutput();
            EXPECT_TRUE (first.isRunning());
            EXPECT_EQ (visibleMainWindows(), 1);
            EXPECT_EQ (countOf (firstHome.logFile().loadFileAsString(), welcomeLine), 1);
            // ... and the first brought its window to the front.
            EXPECT_TRUE (kelvotest::runMessageLoopUntil (
                [&] {
                    return firstHome.logFile().loadFileAsString().contains (
                        "weiterer Start, das Fenster kommt nach vorn");
                },
                secondInstanceEndMs))
                << firstHome.logFile().loadFileAsString();
        }
        else
        {
            EXPECT_TRUE (kelvotest::runMessageLoopUntil (
                [&] { return visibleMainWindows() == 2 || !second.isRunning(); }, startTimeoutMs))
                << "the instance of the other home did not start\n"
                << second.readAllProcessOutput();
            EXPECT_TRUE (second.isRunning());
            EXPECT_TRUE (first.isRunning());
            EXPECT_TRUE (endsOnSignal (second)) << second.readAllProcessOutput();
            EXPECT_EQ (second.getExitCode(), 0u);
            EXPECT_EQ (countOf (secondHome->logFile().loadFileAsString(), welcomeLine), 1);
        }

        EXPECT_TRUE (endsOnSignal (first)) << first.readAllProcessOutput();
        EXPECT_EQ (first.getExitCode(), 0u);
        if (first.isRunning())
            first.kill();
        if (second.isRunning())
            second.kill();
    }
}

TEST (StartupWithoutDisplay, UpdaterConfirmationIsWrittenOnlyInsideTheUpdaterRoot)
{
    ProgramHome home;
    // The folder the updater ran from; the confirmation goes into a new folder inside it.
    ASSERT_TRUE (appinstall::prepareUpdaterRoot());
    const auto ran = appinstall::updaterRoot().getChildFile ("1-2-abcdef");
    ASSERT_TRUE (ran.createDirectory());
    const auto inside = ran.getChildFile ("restart/done.txt");
    const auto outside = kelvotest::freshFolder ("elsewhere").getChildFile ("done.txt");

    const auto display = juce::String::fromUTF8 (std::getenv ("DISPLAY"));
    ::unsetenv ("DISPLAY");
    kelvotest::ChildProgram program;
    const bool started = program.start (
        juce::StringArray{ KELVO_PROGRAM_PATH, "--update-success=\"" + inside.getFullPathName() + "\"",
                           "--update-success=" + outside.getFullPathName() },
        kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr);
    if (display.isNotEmpty())
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
    ASSERT_TRUE (started);
    const auto output = program.readAllProcessOutput();
    ASSERT_TRUE (program.waitForProcessToFinish (30000));

    EXPECT_EQ (inside.loadFileAsString(), "1.7.7") << output;
    EXPECT_FALSE (outside.exists());
    const auto log = home.logFile().loadFileAsString();
    EXPECT_TRUE (
        log.contains (juce::String::fromUTF8 ("Updater-Start bestätigt: ") + inside.getFullPathName()))
        << log;
    EXPECT_TRUE (log.contains ("Unsicherer Update-Erfolgspfad abgelehnt: " + outside.getFullPathName()))
        << log;
}

// "--decks=" is written to the settings before the main window reads them and outlasts the run:
// the file holds it while the program runs and after it has ended, over the stored value.
TEST_F (StartupProcess, TheDeckCountOptionIsStoredAndLasts)
{
    for (const auto& views : { std::pair{ 2, 4 }, std::pair{ 4, 2 } })
    {
        const int stored = views.first, option = views.second;
        SCOPED_TRACE (testing::Message() << "stored " << stored << ", --decks=" << option);
        ProgramHome home;
        ASSERT_TRUE (home.dataFolder().createDirectory());
        {
            juce::PropertiesFile settings (home.settingsFile(), appstartup::settingsFileOptions());
            settings.setValue ("firstRunComplete", true);
            settings.setValue ("deckView", stored);
            ASSERT_TRUE (settings.save());
        }
        const auto storedView = [&]
        {
            const auto contents = settings::readSettingsFile (home.settingsFile());
            const auto it = contents.values.find ("deckView");
            return it == contents.values.end() ? 0 : it->second.getIntValue();
        };

        bool heldWhileRunning = false;
        const auto result = startThenSignal (SIGTERM, startTimeoutMs, { "--decks=" + juce::String (option) },
                                             [&]
                                             {
                                                 heldWhileRunning = kelvotest::runMessageLoopUntil (
                                                     [&] { return storedView() == option; }, startTimeoutMs);
                                             });
        ASSERT_TRUE (result.windowAppeared) << result.output;
        ASSERT_TRUE (result.finished) << result.output;
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        EXPECT_TRUE (heldWhileRunning)
            << "the settings file held " << storedView() << " while the program ran";
        EXPECT_EQ (storedView(), option);
    }
}
