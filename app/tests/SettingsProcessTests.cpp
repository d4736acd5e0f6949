// The settings window of the built program, worked as a user does: the status bar's button opens
// it and a box's list chooses a render style, which the program applies and writes to its
// settings file.

#include "app/AppStartup.h"
#include "app/MainLayout.h"
#include "app/tests/MainComponentTestSupport.h"
#include "app/tests/ProgramWindowTools.h"
#include "audio/AudioEngine.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "testing/ChildProgram.h"
#include "testing/PrivateDisplay.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
constexpr int startTimeoutMs = 60000;
constexpr int changeTimeoutMs = 20000;
constexpr int mainTitleBarHeight = 30;
constexpr int settingsButtonFromRight = 72; // the middle of the button, from the window's right edge

using programtools::run;

juce::Rectangle<int> geometry (const juce::String& windowId)
{
    juce::Rectangle<int> r;
    for (auto& line :
         juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", windowId })))
    {
        const auto key = line.upToFirstOccurrenceOf ("=", false, false);
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (key == "X")
            r.setX (value);
        if (key == "Y")
            r.setY (value);
        if (key == "WIDTH")
            r.setWidth (value);
        if (key == "HEIGHT")
            r.setHeight (value);
    }
    return r;
}

juce::String findWindow (const juce::String& pattern)
{
    return run ({ "xdotool", "search", "--onlyvisible", "--name", pattern })
        .upToFirstOccurrenceOf ("\n", false, false);
}

void clickAt (juce::Point<int> p)
{
    run ({ "xdotool", "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
    run ({ "xdotool", "click", "1" });
}

// The program's visible windows; a pop-up list is one of them while it is open.
int visibleWindows (int pid)
{
    return juce::StringArray::fromLines (
               run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (pid), "--name", "" }))
        .size();
}

// The first visible window whose name matches, once there is one; empty after the time-out.
juce::String waitForWindow (const juce::String& pattern, int timeoutMs)
{
    juce::String window;
    kelvotest::runMessageLoopUntil (
        [&]
        {
            window = findWindow (pattern);
            return window.isNotEmpty();
        },
        timeoutMs);
    return window;
}

// Starts the program and waits for its main window; empty when it showed none. Its output goes
// nowhere unless asked for (then a thread drains it): a debug build prints a line for each X error (there is
// no window manager, so every visibility check fails), and a pipe read only at the end fills up and blocks
// the program's message thread in the middle of a rebuild.
juce::String startProgram (kelvotest::ChildProgram& program, int streamFlags = 0)
{
    if (!program.start ({ KELVO_PROGRAM_PATH }, streamFlags))
        return {};
    juce::String mainWindow;
    kelvotest::runMessageLoopUntil (
        [&]
        {
            mainWindow = findWindow ("^Kelvo Pro$");
            return mainWindow.isNotEmpty() || !program.isRunning();
        },
        startTimeoutMs);
    return mainWindow;
}

// Clicks the status bar's "VFX-STUDIO" button, whose place comes from the same code the program
// runs, and waits for the studio's window; empty when none came.
juce::String openStudio (juce::Rectangle<int> main, int statusY)
{
    AudioEngine engine{ nullptr };
    StatusBar bar (engine);
    bar.setSize (main.getWidth(), mainlayout::statusBarHeight);
    clickAt ({ main.getX() + bar.getVfxButton().getBounds().getCentreX(), statusY });
    return waitForWindow ("^VFX Studio$", startTimeoutMs);
}

class ProgramHome
{
public:
    ProgramHome() : home (kelvotest::freshFolder ("settings-program"))
    {
        for (auto* variable : { "HOME", "XDG_CONFIG_HOME" })
            saved.set (variable, juce::String::fromUTF8 (std::getenv (variable)));
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        settingsFile().getParentDirectory().createDirectory();
    }

    ~ProgramHome()
    {
        for (auto& variable : saved.getAllKeys())
            ::setenv (variable.toRawUTF8(), saved[variable].toRawUTF8(), 1);
    }

    juce::File settingsFile() const { return home.getChildFile (".config/KelvoPro/Kelvo Pro.settings"); }

    // The file as it is on disk now.
    std::unique_ptr<juce::PropertiesFile> settings() const
    {
        return std::make_unique<juce::PropertiesFile> (settingsFile(), appstartup::settingsFileOptions());
    }

    juce::String value (const juce::String& keyName) const { return settings()->getValue (keyName); }

    bool waitForValue (const juce::String& keyName, const juce::String& expected) const
    {
        return kelvotest::runMessageLoopUntil ([&] { return value (keyName) == expected; }, changeTimeoutMs);
    }

private:
    juce::File home;
    juce::StringPairArray saved;
};
} // namespace

TEST (SettingsProgram, WindowOpensFromTheStatusBarAndItsRenderStyleIsAppliedAndSaved)
{
    if (!programtools::haveDisplayTools())
        GTEST_SKIP() << "needs an X display, Xvfb and xdotool (the test command runs this under Xvfb)";

    ProgramHome home;
    {
        auto settings = home.settings();
        settings->setValue ("firstRunComplete", true);
        settings->setValue ("language", "de");
        settings->setValue ("deckView", 4);
        settings->setValue ("daZoDeckView", 2);
        settings->setValue ("deckWarnSeconds", 90.0);
        ASSERT_TRUE (settings->save());
    }

    kelvotest::ChildProgram program;
    const auto mainWindow = startProgram (program);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << "the program showed no window";
    const int pid = run ({ "xdotool", "getwindowpid", mainWindow }).getIntValue();

    // Where the render style box is, from the same code the program runs.
    SettingsPanel layout (0, nullptr, nullptr, 0, 4, nullptr, nullptr, nullptr, 0, nullptr);
    const auto renderBox = layout.getRenderStyleBox().getBoundsInParent();
    const auto compactBox = layout.getCompactBox().getBoundsInParent();

    const auto main = geometry (mainWindow);
    clickAt ({ main.getRight() - settingsButtonFromRight,
               main.getY() + mainTitleBarHeight + mainlayout::statusBarHeight / 2 });
    const auto dialog = waitForWindow ("^Einstellungen$", changeTimeoutMs);
    ASSERT_TRUE (dialog.isNotEmpty()) << "the status bar's button opened no settings window";
    const int windows = visibleWindows (pid);
    const auto settled = [&] {
        return kelvotest::runMessageLoopUntil ([&] { return visibleWindows (pid) <= windows; },
                                               changeTimeoutMs);
    };
    // A click opens the box's list; the list takes the keys (sent to its window: there is no window
    // manager to give it the focus), which move to the next item and choose it.
    const auto chooseNext = [&] (juce::Rectangle<int> box)
    {
        clickAt (box.getCentre());
        juce::String list;
        EXPECT_TRUE (kelvotest::runMessageLoopUntil (
            [&]
            {
                for (auto& id :
                     juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--pid",
                                                          juce::String (pid), "--name", "" })))
                    if (id != mainWindow && id != dialog)
                        list = id;
                return list.isNotEmpty();
            },
            changeTimeoutMs));
        run ({ "xdotool", "key", "--window", list, "Down", "Return" });
        EXPECT_TRUE (settled()) << "the list stayed open";
    };

    // The dialog's frame around the panel: equal borders left and right, the title bar on top.
    const auto frame = geometry (dialog);
    const int border = (frame.getWidth() - SettingsPanel::initialWidth) / 2;
    const int top = frame.getHeight() - SettingsPanel::initialHeight - border;
    const auto panelAt = [&] (juce::Point<int> p)
    { return frame.getPosition() + juce::Point<int> (border, top) + p; };
    const auto contentBox = [&] (juce::Rectangle<int> r)
    { return r.withPosition (panelAt (r.getPosition() + juce::Point<int> (SettingsPanel::navWidth, 0))); };

    // The render style, chosen from its list: the main window is rebuilt in the new style and the
    // choice is in the file.
    chooseNext (contentBox (renderBox));
    EXPECT_TRUE (home.waitForValue ("renderStyle", "1"));

    // The dialog still takes the user's clicks and keys after the main window was rebuilt.
    chooseNext (contentBox (compactBox));
    EXPECT_TRUE (home.waitForValue ("compactLayout", "1"))
        << "the dialog took no input after the style change";
    EXPECT_TRUE (program.isRunning());
    ::kill ((pid_t)pid, SIGTERM);
    EXPECT_TRUE (program.waitForProcessToFinish (startTimeoutMs));
}

// The jogwheel page of the built program: the page list, deck 3's section, its "Typ" box and the
// page's reset, all by mouse and keys; the settings file shows deck 3's choice and nobody else's.
TEST (SettingsProgram, JogwheelPageSetsDeckThreeToTheLcdAndItsResetTakesItBack)
{
    if (!programtools::haveDisplayTools())
        GTEST_SKIP() << "needs an X display, Xvfb and xdotool (the test command runs this under Xvfb)";

    ProgramHome home;
    {
        auto settings = home.settings();
        settings->setValue ("firstRunComplete", true);
        settings->setValue ("language", "de");
        settings->setValue ("deckView", 4);
        ASSERT_TRUE (settings->save());
    }

    kelvotest::ChildProgram program;
    const auto mainWindow = startProgram (program);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << "the program showed no window";
    const int pid = run ({ "xdotool", "getwindowpid", mainWindow }).getIntValue();

    // Where things are, from the same code the program runs: the page list's item, deck 3's
    // header and, with its section open, the "Typ" box.
    SettingsPanel layout (0, nullptr, nullptr, SettingsPanel::jogwheelPage, 4, nullptr, nullptr, nullptr, 0,
                          nullptr);
    int navIndex = -1;
    for (size_t i = 0; i < layout.getNavList().getItems().size(); ++i)
        if (!layout.getNavList().getItems()[i].isHeader &&
            layout.getNavList().getItems()[i].page == SettingsPanel::jogwheelPage)
            navIndex = (int)i;
    ASSERT_GE (navIndex, 0);
    const int navY = layout.getNavList().itemTop (navIndex) + SettingsPanel::NavList::itemHeight / 2;
    const auto deckHeader = layout.accordionHeaders[2]->getBoundsInParent();
    layout.jogHeaderClicked (2);
    juce::Rectangle<int> typeBox;
    for (auto& entry : layout.getRows())
        if (auto* row = dynamic_cast<SettingsPanel::ChoiceRow*> (entry.component);
            row != nullptr && row->caption == tr ("Typ"))
            typeBox = row->box.getBounds() + row->getPosition();
    ASSERT_FALSE (typeBox.isEmpty());
    const auto reset = layout.getResetButton().getBoundsInParent();
    settings::jogSettingsDeck.store (0);

    const auto main = geometry (mainWindow);
    clickAt ({ main.getRight() - settingsButtonFromRight,
               main.getY() + mainTitleBarHeight + mainlayout::statusBarHeight / 2 });
    const auto dialog = waitForWindow ("^Einstellungen$", changeTimeoutMs);
    ASSERT_TRUE (dialog.isNotEmpty());
    const auto frame = geometry (dialog);
    const int border = (frame.getWidth() - SettingsPanel::initialWidth) / 2;
    const int top = frame.getHeight() - SettingsPanel::initialHeight - border;
    const auto panelAt = [&] (juce::Point<int> p)
    { return frame.getPosition() + juce::Point<int> (border, top) + p; };
    const auto contentAt = [&] (juce::Point<int> p)
    { return panelAt (p + juce::Point<int> (SettingsPanel::navWidth, 0)); };

    clickAt (panelAt ({ SettingsPanel::navWidth / 2, navY }));
    clickAt (contentAt (deckHeader.getCentre()));

    // The box's list takes the keys: the next item is "LCD-Anzeige".
    const int windows = visibleWindows (pid);
    clickAt (contentAt (typeBox.getCentre()));
    juce::String list;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            for (auto& id : juce::StringArray::fromLines (run (
                     { "xdotool", "search", "--onlyvisible", "--pid", juce::String (pid), "--name", "" })))
                if (id != mainWindow && id != dialog)
                    list = id;
            return list.isNotEmpty();
        },
        changeTimeoutMs))
        << "the Typ box opened no list: deck 3's section is not where it should be";
    run ({ "xdotool", "key", "--window", list, "Down", "Return" });
    EXPECT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return visibleWindows (pid) <= windows; }, changeTimeoutMs));

    EXPECT_TRUE (home.waitForValue ("jogFxDisplayTypeDeck3", "1"));
    for (auto* key : { "jogFxDisplayTypeDeck1", "jogFxDisplayTypeDeck2", "jogFxDisplayTypeDeck4" })
        EXPECT_EQ (home.value (key), "0") << key;

    clickAt (panelAt (reset.getCentre()));
    EXPECT_TRUE (home.waitForValue ("jogFxDisplayTypeDeck3", "0"));

    EXPECT_TRUE (program.isRunning());
    ::kill ((pid_t)pid, SIGTERM);
    EXPECT_TRUE (program.waitForProcessToFinish (startTimeoutMs));
}

// Escape closes the settings window while the caret stands in a text row, as a user presses it
// on the X server (before, the row's field kept the key and the window stayed open).
TEST (SettingsProgram, EscapeClosesTheWindowWhileATextRowHasTheFocus)
{
    if (!programtools::haveDisplayTools())
        GTEST_SKIP() << "needs an X display, Xvfb and xdotool (the test command runs this under Xvfb)";

    ProgramHome home;
    {
        auto settings = home.settings();
        settings->setValue ("firstRunComplete", true);
        settings->setValue ("language", "de");
        ASSERT_TRUE (settings->save());
    }

    kelvotest::ChildProgram program;
    const auto mainWindow = startProgram (program);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << "the program showed no window";
    const int pid = run ({ "xdotool", "getwindowpid", mainWindow }).getIntValue();

    // Where things are, from the same code the program runs: the ring text page's item, deck 1's
    // switch and its text field.
    SettingsPanel layout (0, nullptr, nullptr, SettingsPanel::ringTextPage, 4, nullptr, nullptr, nullptr, 0,
                          nullptr);
    int navIndex = -1;
    for (size_t i = 0; i < layout.getNavList().getItems().size(); ++i)
        if (!layout.getNavList().getItems()[i].isHeader &&
            layout.getNavList().getItems()[i].page == SettingsPanel::ringTextPage)
            navIndex = (int)i;
    ASSERT_GE (navIndex, 0);
    const int navY = layout.getNavList().itemTop (navIndex) + SettingsPanel::NavList::itemHeight / 2;
    juce::Rectangle<int> showSwitch, textField;
    for (auto& entry : layout.getRows())
    {
        if (entry.page != SettingsPanel::ringTextPage)
            continue;
        if (auto* row = dynamic_cast<SettingsPanel::ToggleRow*> (entry.component);
            row != nullptr && showSwitch.isEmpty())
            showSwitch = row->toggle.getBounds() + row->getPosition();
        if (auto* row = dynamic_cast<SettingsPanel::TextRow*> (entry.component);
            row != nullptr && textField.isEmpty())
            textField = row->editor.getBounds() + row->getPosition();
    }
    ASSERT_FALSE (showSwitch.isEmpty());
    ASSERT_FALSE (textField.isEmpty());

    const auto main = geometry (mainWindow);
    clickAt ({ main.getRight() - settingsButtonFromRight,
               main.getY() + mainTitleBarHeight + mainlayout::statusBarHeight / 2 });
    const auto dialog = waitForWindow ("^Einstellungen$", changeTimeoutMs);
    ASSERT_TRUE (dialog.isNotEmpty());
    const auto frame = geometry (dialog);
    const int border = (frame.getWidth() - SettingsPanel::initialWidth) / 2;
    const int top = frame.getHeight() - SettingsPanel::initialHeight - border;
    const auto panelAt = [&] (juce::Point<int> p)
    { return frame.getPosition() + juce::Point<int> (border, top) + p; };
    const auto contentAt = [&] (juce::Point<int> p)
    { return panelAt (p + juce::Point<int> (SettingsPanel::navWidth, 0)); };

    clickAt (panelAt ({ SettingsPanel::navWidth / 2, navY }));
    // The field takes the caret only once the switch has turned the ring text on.
    clickAt (contentAt (showSwitch.getCentre()));
    EXPECT_TRUE (home.waitForValue (settings::ringTextKey (0, "enabled"), "1"));
    clickAt (contentAt (textField.getCentre()));
    // Keys as the X server delivers them to the window with the input focus.
    run ({ "xdotool", "type", "x" });
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return home.value (settings::ringTextKey (0, "text")).endsWith ("x"); }, changeTimeoutMs))
        << "the text field has no caret";

    run ({ "xdotool", "key", "Escape" });
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return findWindow ("^Einstellungen$").isEmpty(); },
                                                 changeTimeoutMs))
        << "Escape in a text row left the settings window open";

    EXPECT_TRUE (program.isRunning());
    ::kill ((pid_t)pid, SIGTERM);
    EXPECT_TRUE (program.waitForProcessToFinish (startTimeoutMs));
}

// On a 1280 x 800 screen every window starts inside it: the main window whose stored place lies
// off every screen, the "VFX Studio" (1600 x 900 at first) and the settings window, each opened
// from the status bar as a user does.
TEST (SettingsProgram, WindowsStartInsideASmallScreen)
{
    if (!programtools::haveDisplayTools())
        GTEST_SKIP() << "needs an X display, Xvfb and xdotool (the test command runs this under Xvfb)";
    constexpr int screenWidth = 1280, screenHeight = 800;
    kelvotest::PrivateDisplay display (juce::String (screenWidth) + "x" + juce::String (screenHeight) +
                                       "x24");
    ASSERT_TRUE (display.isReady()) << display.getError();
    const programtools::ChildrenOnDisplay small (display.getName());
    const juce::Rectangle<int> screen (screenWidth, screenHeight);

    ProgramHome home;
    {
        auto settings = home.settings();
        settings->setValue ("firstRunComplete", true);
        settings->setValue ("language", "de");
        settings->setValue ("windowState", "4000 3000 1442 932");
        ASSERT_TRUE (settings->save());
    }

    kelvotest::ChildProgram program;
    const auto mainWindow = startProgram (program);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << "the program showed no window";
    const int pid = run ({ "xdotool", "getwindowpid", mainWindow }).getIntValue();
    const auto main = geometry (mainWindow);
    EXPECT_TRUE (screen.contains (main)) << main.toString();

    // The settings first: the studio takes the whole screen and would lie over the status bar.
    const int statusY = main.getY() + mainTitleBarHeight + mainlayout::statusBarHeight / 2;
    clickAt ({ main.getRight() - settingsButtonFromRight, statusY });
    const auto dialog = waitForWindow ("^Einstellungen$", changeTimeoutMs);
    ASSERT_TRUE (dialog.isNotEmpty());
    const auto settingsBounds = geometry (dialog);
    EXPECT_TRUE (screen.contains (settingsBounds)) << settingsBounds.toString();
    run ({ "xdotool", "key", "--window", dialog, "Escape" });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return findWindow ("^Einstellungen$").isEmpty(); },
                                                 changeTimeoutMs));

    const auto studio = openStudio (main, statusY);
    ASSERT_TRUE (studio.isNotEmpty()) << "the status bar's button opened no VFX Studio";
    const auto studioBounds = geometry (studio);
    EXPECT_EQ (studioBounds, screen) << "its first size is larger than the screen: it takes the whole screen";

    EXPECT_TRUE (program.isRunning());
    ::kill ((pid_t)pid, SIGTERM);
    EXPECT_TRUE (program.waitForProcessToFinish (startTimeoutMs));
}

namespace
{
juce::String propertyOf (const juce::String& windowId, const char* property)
{
    return run ({ "xprop", "-id", windowId, property });
}

using programtools::windowIsGone;
} // namespace

// A window manager that starts while the program runs (or restarts during a set) takes over
// windows made before it came: each of them says that it takes a close request, so the window
// manager's close closes that window alone and never ends the program's connection; the main
// window's close then ends the run in order.
TEST (SettingsProgram, AWindowManagerStartedLaterClosesOnlyTheWindowItCloses)
{
    if (!programtools::haveDisplayTools())
        GTEST_SKIP() << "needs an X display, Xvfb and xdotool (the test command runs this under Xvfb)";
    if (run ({ "sh", "-c", "command -v openbox && command -v wmctrl && command -v xprop" }).isEmpty())
        GTEST_SKIP() << "needs openbox, wmctrl and xprop (scripts/install-deps.sh)";

    // A server of its own: the window manager started here must not reach other tests.
    kelvotest::PrivateDisplay display ("1920x1080x24");
    ASSERT_TRUE (display.isReady()) << display.getError();
    const programtools::ChildrenOnDisplay onIt (display.getName());

    ProgramHome home;
    {
        auto settings = home.settings();
        settings->setValue ("firstRunComplete", true);
        settings->setValue ("language", "de");
        ASSERT_TRUE (settings->save());
    }

    // The exit code tells how the run ended: the sanitizer's leak report at the exit (the GL
    // driver of the studio's views leaves a few blocks) would end it with 1 too, as the
    // framework does on a broken X connection.
    const auto sanitizerOptions = juce::String::fromUTF8 (std::getenv ("ASAN_OPTIONS"));
    ::setenv ("ASAN_OPTIONS", (sanitizerOptions + ":detect_leaks=0").toRawUTF8(), 1);
    kelvotest::ChildProgram program;
    const auto mainWindow =
        startProgram (program, kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr);
    ::setenv ("ASAN_OPTIONS", sanitizerOptions.toRawUTF8(), 1);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << "the program showed no window";
    const auto main = geometry (mainWindow);
    const int statusY = main.getY() + mainTitleBarHeight + mainlayout::statusBarHeight / 2;

    // Two secondary windows, opened from the status bar before any window manager runs: the
    // studio first, moved off the status bar (no window manager yet: the move is the server's
    // own), then the settings, which block the main window while they are open.
    const auto studio = openStudio (main, statusY);
    ASSERT_TRUE (studio.isNotEmpty()) << "the status bar's button opened no VFX Studio";
    run ({ "xdotool", "windowmove", "--sync", studio, juce::String (main.getX()),
           juce::String (statusY + 200) });
    clickAt ({ main.getRight() - settingsButtonFromRight, statusY });
    const auto settingsWindow = waitForWindow ("^Einstellungen$", changeTimeoutMs);
    ASSERT_TRUE (settingsWindow.isNotEmpty()) << "the status bar's button opened no settings window";

    kelvotest::ChildProgram windowManager;
    ASSERT_TRUE (windowManager.start ({ "openbox", "--sm-disable" }, 0));
    const juce::StringArray windows{ mainWindow, settingsWindow, studio };
    // Managed: the window manager has put its state on every window.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            for (const auto& w : windows)
                if (!propertyOf (w, "WM_STATE").contains ("window state"))
                    return false;
            return true;
        },
        startTimeoutMs))
        << "the window manager took over no window";

    for (const auto& w : windows)
    {
        SCOPED_TRACE (run ({ "xdotool", "getwindowname", w }));
        const auto protocols = propertyOf (w, "WM_PROTOCOLS");
        EXPECT_TRUE (protocols.contains ("WM_DELETE_WINDOW")) << protocols;
    }

    // The window manager's close (its title bar's button sends the same request).
    for (const auto& secondary : { settingsWindow, studio })
    {
        SCOPED_TRACE (run ({ "xdotool", "getwindowname", secondary }));
        run ({ "wmctrl", "-i", "-c", secondary });
        EXPECT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return windowIsGone (secondary); }, changeTimeoutMs))
            << "the window stayed open";
        // Given time to end, a killed client would have ended by now.
        EXPECT_FALSE (program.waitForProcessToFinish (2000))
            << "the program ended, exit code " << (int)program.getExitCode();
        ASSERT_TRUE (program.isRunning());
        EXPECT_FALSE (windowIsGone (mainWindow)) << "the main window went with it";
    }

    // The main window's close ends the run in order (no deck plays, so nothing is asked).
    run ({ "wmctrl", "-i", "-c", mainWindow });
    ASSERT_TRUE (program.waitForProcessToFinish (startTimeoutMs))
        << "the main window's close did not end the run";
    const auto output = program.readAllProcessOutput();
    EXPECT_EQ (program.getExitCode(), 0u) << output.getLastCharacters (3000);
    EXPECT_FALSE (output.contains ("connection to X server broken")) << output.getLastCharacters (3000);
    const auto log = home.settingsFile().getSiblingFile ("kelvo.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("MainComponent: Beenden angefordert")) << log.getLastCharacters (2000);
    windowManager.terminate (5000);
}
