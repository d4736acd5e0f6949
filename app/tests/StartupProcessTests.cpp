// Starts the real program as a user would: under the test's X display, with its own home
// folder, waits for its window, closes it with a click on the title bar's close button and
// checks what the run left in the data folder.

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr int startTimeoutMs = 60000;
constexpr int quitTimeoutMs = 60000;
constexpr int closeAttempts = 12;

juce::String run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut))
        return {};
    auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return out.trim();
}

bool haveDisplayTools()
{
    return std::getenv ("DISPLAY") != nullptr && run ({ "xdotool", "version" }).isNotEmpty();
}

juce::String findWindow (const juce::String& exactName)
{
    return run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + exactName + "$" })
        .upToFirstOccurrenceOf ("\n", false, false);
}

// Points HOME and the XDG folders of programs started from here at a fresh folder.
class ProgramHome
{
public:
    ProgramHome() : home (kelvotest::freshFolder ("program-home"))
    {
        for (auto* name : { "HOME", "XDG_CONFIG_HOME" })
            saved.set (name, juce::String::fromUTF8 (std::getenv (name)));
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ProgramHome()
    {
        for (auto& name : saved.getAllKeys())
            ::setenv (name.toRawUTF8(), saved[name].toRawUTF8(), 1);
    }

    juce::File dataFolder() const { return home.getChildFile (".config/KelvoPro"); }
    juce::File settingsFile() const { return dataFolder().getChildFile ("Kelvo Pro.settings"); }
    juce::File logFile() const { return dataFolder().getChildFile ("kelvo.log"); }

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
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

// Clicks the close button at the right end of the program's own title bar.
void clickCloseButton (const juce::String& windowId)
{
    const auto g = geometryOf (windowId);
    constexpr int titleBarHeight = 30;
    const auto x = g.x + g.width - 20;
    const auto y = g.y + titleBarHeight / 2;
    // Come from outside the window, so that it sees the pointer enter before the press.
    run ({ "xdotool", "mousemove", "--sync", "0", "0" });
    run ({ "xdotool", "mousemove", "--sync", juce::String (x - 40), juce::String (y) });
    run ({ "xdotool", "mousemove", "--sync", juce::String (x), juce::String (y) });
    run ({ "xdotool", "click", "1" });
}

struct RunResult
{
    bool windowAppeared = false;
    bool wizardAppeared = false;
    bool finished = false;
    juce::uint32 exitCode = 255;
    juce::String output;
};

RunResult startAndCloseProgram()
{
    RunResult result;
    juce::ChildProcess program;
    if (! program.start (juce::StringArray { KELVO_PROGRAM_PATH },
                         juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    juce::String windowId;
    result.windowAppeared = kelvotest::runMessageLoopUntil (
        [&] {
            windowId = findWindow ("Kelvo Pro");
            return windowId.isNotEmpty() || ! program.isRunning();
        },
        startTimeoutMs)
        && windowId.isNotEmpty();

    if (result.windowAppeared)
    {
        result.wizardAppeared = kelvotest::runMessageLoopUntil (
            [] { return findWindow ("Kelvo Pro einrichten").isNotEmpty(); }, 10000);
        // A click that arrives while the freshly mapped window is still settling can go
        // unseen; like a user, click again when nothing happened.
        for (int attempt = 0; attempt < closeAttempts && ! result.finished; ++attempt)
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
    if (! result.finished)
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
        if (! haveDisplayTools())
            GTEST_SKIP() << "needs an X display and xdotool (the test command runs this under Xvfb)";
    }
};

TEST_F (StartupProcess, FirstStartOpensTheWindowAndTheWizardAndQuitsCleanly)
{
    ProgramHome home;
    const auto result = startAndCloseProgram();

    ASSERT_TRUE (result.windowAppeared) << result.output;
    EXPECT_TRUE (result.wizardAppeared);
    ASSERT_TRUE (result.finished) << "the program did not end after its close button was clicked\n" << result.output;
    EXPECT_EQ (result.exitCode, 0u) << result.output;

    auto settingsXml = juce::parseXML (home.settingsFile());
    ASSERT_NE (settingsXml, nullptr) << "no readable settings file was written";
    EXPECT_TRUE (settingsXml->hasTagName ("PROPERTIES"));
    bool hasWindowState = false;
    for (auto* value : settingsXml->getChildWithTagNameIterator ("VALUE"))
        hasWindowState |= value->getStringAttribute ("name") == "windowState"
                          && value->getStringAttribute ("val").isNotEmpty();
    EXPECT_TRUE (hasWindowState);

    auto log = juce::StringArray::fromLines (home.logFile().loadFileAsString());
    const auto bannerAt = log.indexOf (juce::String::repeatedString ("*", 58));
    ASSERT_GE (bannerAt, 0);
    EXPECT_EQ (log[bannerAt + 1], "Kelvo Pro 1.7.7 gestartet");
    EXPECT_TRUE (log[bannerAt + 2].startsWith ("Log started: "));
}

TEST_F (StartupProcess, CorruptSettingsFileIsKeptAsideAndTheProgramStartsWithDefaults)
{
    ProgramHome home;
    home.dataFolder().createDirectory();
    const juce::String broken = "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"firstRunComplete\" val=\"1\"/>\n  <VAL";
    ASSERT_TRUE (home.settingsFile().replaceWithText (broken, false, false, "\n"));

    const auto result = startAndCloseProgram();

    ASSERT_TRUE (result.windowAppeared) << result.output;
    EXPECT_TRUE (result.wizardAppeared) << "defaults mean a first run";
    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.exitCode, 0u) << result.output;

    auto kept = home.dataFolder().findChildFiles (juce::File::findFiles, false, "Kelvo Pro.settings.unlesbar*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), broken);
    EXPECT_NE (juce::parseXML (home.settingsFile()), nullptr);
    EXPECT_TRUE (home.logFile().loadFileAsString().contains ("Einstellungen: Datei nicht lesbar, beiseitegelegt als "));
}

TEST (StartupWithoutDisplay, ReportsAndEnds)
{
    ProgramHome home;
    const auto display = juce::String::fromUTF8 (std::getenv ("DISPLAY"));
    ::unsetenv ("DISPLAY");

    juce::ChildProcess program;
    const bool started = program.start (juce::StringArray { KELVO_PROGRAM_PATH },
                                        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (display.isNotEmpty())
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    const auto output = program.readAllProcessOutput();
    ASSERT_TRUE (program.waitForProcessToFinish (30000));
    EXPECT_EQ (program.getExitCode(), 1u);
    EXPECT_TRUE (output.contains ("Keine Anzeige gefunden")) << output;
    EXPECT_TRUE (home.logFile().loadFileAsString().contains ("Keine Anzeige gefunden"));
}
