// Window titles as a desktop reads them (the framework patch of the late window manager): under
// a window manager of its own, every kind of top-level window the program makes carries its title
// as _NET_WM_NAME in UTF-8 and as a Latin-1 WM_NAME, wmctrl lists it by name, and closing it by
// name reaches that window alone. Titles in German, Russian and Thai.
#include "testing/ChildProgram.h"
#include "testing/FakeDesktop.h"
#include "testing/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr int waitMs = 20000;

juce::String run (const juce::StringArray& args)
{
    constexpr int helperTimeoutMs = 10000;
    kelvotest::ChildProgram process;
    if (!process.start (args, kelvotest::ChildProgram::wantStdOut))
        return {};
    if (!process.waitForProcessToFinish (helperTimeoutMs))
        process.kill();
    return process.readAllProcessOutput().trim();
}

// The property's value as xprop prints it, without its name and type: "\"text\"".
juce::String propertyOf (juce::uint64 window, const char* property)
{
    return run ({ "xprop", "-id", juce::String (window), property })
        .fromFirstOccurrenceOf (" = ", false, false);
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

struct Closable
{
    bool closed = false;
};

struct NativeTitled : juce::DocumentWindow, Closable
{
    explicit NativeTitled (const juce::String& title)
        : juce::DocumentWindow (title, juce::Colours::black, allButtons)
    {
        setUsingNativeTitleBar (true);
    }
    void closeButtonPressed() override { closed = true; }
};

struct OwnTitleBar : juce::DocumentWindow, Closable
{
    explicit OwnTitleBar (const juce::String& title)
        : juce::DocumentWindow (title, juce::Colours::black, allButtons)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (30);
    }
    void closeButtonPressed() override { closed = true; }
};

struct Dialog : juce::DialogWindow, Closable
{
    explicit Dialog (const juce::String& title) : juce::DialogWindow (title, juce::Colours::black, true)
    {
        setUsingNativeTitleBar (true);
    }
    void closeButtonPressed() override { closed = true; }
};

struct Plain : juce::Component, Closable
{
    explicit Plain (const juce::String& title) { setName (title); }
};

struct WindowManager
{
    kelvotest::ChildProgram program;
    ~WindowManager() { program.terminate (5000); }
};
} // namespace

TEST (WindowTitles, EveryWindowNamesItselfInUtf8AndLatin1AndClosesByItsName)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (the test command runs this under Xvfb)";
    if (run ({ "sh", "-c", "command -v openbox && command -v wmctrl && command -v xprop" }).isEmpty())
        GTEST_SKIP() << "needs openbox, wmctrl and xprop (scripts/install-deps.sh)";
    // The helpers print UTF-8.
    kelvotest::ScopedEnvironment utf8 ("LC_ALL", "C.UTF-8");

    // This test has an X server of its own (PRIVATE_DISPLAY): the window manager reaches no other.
    WindowManager manager;
    ASSERT_TRUE (manager.program.start ({ "openbox", "--sm-disable" }, 0));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [] {
            return run ({ "wmctrl", "-m" }).contains ("Name:");
        },
        waitMs))
        << "no window manager came up";

    struct Case
    {
        const char* kind;
        juce::String title, latin1;
        std::function<std::unique_ptr<juce::Component> (const juce::String&)> make;
    };
    const auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const Case cases[] = {
        { "document window, native title bar", u ("Einstellungen – Größe & Übergänge"),
          u ("Einstellungen ? Größe & Übergänge"),
          [] (const juce::String& t) { return std::make_unique<NativeTitled> (t); } },
        { "document window, own title bar", u ("Настройки потока"), "????????? ??????",
          [] (const juce::String& t) { return std::make_unique<OwnTitleBar> (t); } },
        { "dialog window", u ("การตั้งค่าเสียง"), juce::String::repeatedString ("?", 15),
          [] (const juce::String& t) { return std::make_unique<Dialog> (t); } },
        { "component on the desktop", u ("Kelvo Pro · Café ✓"), u ("Kelvo Pro · Café ?"),
          [] (const juce::String& t) { return std::make_unique<Plain> (t); } },
    };

    std::vector<std::unique_ptr<juce::Component>> windows;
    for (const auto& c : cases)
    {
        auto w = c.make (c.title);
        w->setBounds (100 + 40 * (int)windows.size(), 100, 420, 260);
        if (dynamic_cast<juce::TopLevelWindow*> (w.get()) == nullptr)
            w->addToDesktop (juce::ComponentPeer::windowHasTitleBar |
                             juce::ComponentPeer::windowHasCloseButton);
        w->setVisible (true);
        windows.push_back (std::move (w));
    }

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.kind);
        auto* peer = windows[i]->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto id = (juce::uint64) (juce::pointer_sized_uint)peer->getNativeHandle();
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] { return propertyOf (id, "_NET_WM_NAME") == quoted (c.title); }, waitMs))
            << propertyOf (id, "_NET_WM_NAME");
        EXPECT_EQ (run ({ "xprop", "-id", juce::String (id), "WM_NAME" }),
                   "WM_NAME(STRING) = " + quoted (c.latin1));
        EXPECT_EQ (propertyOf (id, "_NET_WM_ICON_NAME"), quoted (c.title));
        EXPECT_EQ (propertyOf (id, "WM_ICON_NAME"), quoted (c.latin1));
        // wmctrl reads the names the way taskbars and window lists do.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] {
                return run ({ "wmctrl", "-l" }).contains (c.title);
            },
            waitMs))
            << run ({ "wmctrl", "-l" });
    }

    // A title changed later is read anew.
    auto& first = *windows.front();
    first.setName (u ("Einstellungen – Audio"));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] {
            return run ({ "wmctrl", "-l" }).contains (u ("Einstellungen – Audio"));
        },
        waitMs))
        << run ({ "wmctrl", "-l" });
    first.setName (cases[0].title);

    // Closed by name: the request reaches that window and no other.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto* closable = dynamic_cast<Closable*> (windows[i].get());
        if (dynamic_cast<juce::DocumentWindow*> (windows[i].get()) == nullptr)
            continue; // only these take a close request of their own
        SCOPED_TRACE (cases[i].kind);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] {
                return run ({ "wmctrl", "-l" }).contains (cases[i].title);
            },
            waitMs))
            << run ({ "wmctrl", "-l" });
        run ({ "wmctrl", "-c", cases[i].title });
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return closable->closed; }, waitMs));
        for (size_t j = 0; j < std::size (cases); ++j)
            if (j != i)
                EXPECT_FALSE (dynamic_cast<Closable*> (windows[j].get())->closed) << cases[j].kind;
        closable->closed = false;
    }
    windows.clear();
}
