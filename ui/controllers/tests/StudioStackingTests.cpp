// The controller studio opened from the settings window, both modal, stays in front of it when a
// pop-up list of the studio closes: the window system's stacking order is read back from the X
// server.

#include "testing/ChildProgram.h"
#include "testing/PeerEvents.h"
#include "ui/controllers/MidiControllerSimulatorComponent.h"
#include "ui/controllers/MidiControllerStudio.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/controllers/MidiProfileEditorComponent.h"
#include "ui/controllers/tests/StudioTestSupport.h"

using namespace studiotest;

namespace
{
constexpr int listSettleMs = 400;

juce::String output (const juce::StringArray& command)
{
    kelvotest::ChildProgram p;
    if (!p.start (command, kelvotest::ChildProgram::wantStdOut))
        return {};
    p.waitForProcessToFinish (waitMs);
    return p.readAllProcessOutput();
}

// The program's windows top to bottom: as a window manager keeps them (bottom to top in the
// root's _NET_CLIENT_LIST_STACKING) when one runs, else the root's children as xwininfo lists them.
std::vector<juce::uint64> stackingOrder()
{
    std::vector<juce::uint64> ids;
    const auto managed = output ({ "xprop", "-root", "_NET_CLIENT_LIST_STACKING" });
    if (managed.contains ("window id #"))
    {
        for (const auto& id :
             juce::StringArray::fromTokens (managed.fromFirstOccurrenceOf ("#", false, false), ",", ""))
            ids.insert (ids.begin(), (juce::uint64)id.trim().getHexValue64());
        return ids;
    }
    for (const auto& line : juce::StringArray::fromLines (output ({ "xwininfo", "-root", "-children" })))
        if (const auto t = line.trim(); t.startsWith ("0x"))
            ids.push_back ((juce::uint64)t.upToFirstOccurrenceOf (" ", false, false).getHexValue64());
    return ids;
}

juce::uint64 windowId (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (juce::uint64) (juce::pointer_sized_uint)peer->getNativeHandle() : 0;
}

// Whether the first window lies above the second in the X server's stacking order.
bool above (juce::Component& upper, juce::Component& lower)
{
    // A request the framework queued reaches the server before its next reply: ask it one.
    if (auto* peer = upper.getPeer())
        peer->isFocused();
    const auto order = stackingOrder();
    const auto at = [&order] (juce::uint64 id)
    { return std::find (order.begin(), order.end(), id) - order.begin(); };
    const auto u = at (windowId (upper)), l = at (windowId (lower));

    return u < (std::ptrdiff_t)order.size() && l < (std::ptrdiff_t)order.size() && u < l;
}

struct Stacking : StudioFixture
{
    juce::Component::SafePointer<juce::DialogWindow> settings;
    MidiLearnComponent* page = nullptr;

    void SetUp() override
    {
        StudioFixture::SetUp();
        // As the main component shows its settings: a modal dialog window around the page.
        auto learn = std::make_unique<MidiLearnComponent> (*mapper, nullptr);
        page = learn.get();
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "Einstellungen";
        options.content.setOwned (learn.release());
        options.useNativeTitleBar = false;
        options.resizable = true;
        settings = options.launchAsync();
        ASSERT_NE (settings, nullptr);
        ASSERT_TRUE (waitFor ([this] { return settings->isShowing(); }));
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (settings != nullptr)
            delete settings.getComponent();
        StudioFixture::TearDown();
    }

    // Opens the box's list with a click and takes the entry after the chosen one with the keys,
    // as a user does. The list stays open only while a window of the program has the X input
    // focus, as after a click.
    static void chooseNextEntry (juce::ComboBox& box)
    {
        auto* window = box.getPeer();
        ASSERT_NE (window, nullptr);
        window->grabFocus();
        ASSERT_TRUE (waitFor ([&] { return window->isFocused(); }));
        kelvotest::PeerMouse mouse;
        mouse.click (box, box.getLocalBounds().getCentre());
        juce::Component* list = nullptr;
        ASSERT_TRUE (waitFor (
            [&]
            {
                list = juce::Component::getCurrentlyModalComponent();
                return list != nullptr && list->isShowing() && list->getNumChildComponents() > 1 &&
                       list->getTopLevelComponent() != box.getTopLevelComponent();
            }));
        const int before = box.getSelectedItemIndex();
        // The list takes no key in its first quarter second (the click that opened it).
        juce::MessageManager::getInstance()->runDispatchLoopUntil (listSettleMs);
        ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), list) << "the list closed by itself";
        auto* peer = list->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (waitFor ([&] { return juce::Component::getCurrentlyModalComponent() != list; }));
        // The box takes the choice from a posted call once the list is gone.
        EXPECT_TRUE (waitFor ([&] { return box.getSelectedItemIndex() == before + 1; }))
            << box.getSelectedItemIndex() << ", was " << before;
    }
};
} // namespace

TEST_F (Stacking, ChoosingAProfileInTheStudioKeepsItInFrontOfTheSettings)
{
    click (page->getStudioButton());
    auto* studio = page->getStudioWindow();
    ASSERT_NE (studio, nullptr);
    ASSERT_TRUE (waitFor ([&] { return studio->isShowing(); }));
    ASSERT_TRUE (waitFor ([&] { return above (*studio, *settings); })) << "the studio opened behind";

    auto& tabs = studio->getStudio().getTabs();
    struct Page
    {
        int tab;
        juce::ComboBox& box;
    };
    const Page pages[] = { { 1, studio->getStudio().getSimulator()->getProfileBox() },
                           { 2, studio->getStudio().getProfileEditor()->getProfileBox() } };
    for (const auto& p : pages)
    {
        SCOPED_TRACE (p.tab);
        tabs.setCurrentTabIndex (p.tab);
        ASSERT_GT (p.box.getNumItems(), 1);
        chooseNextEntry (p.box);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_TRUE (above (*studio, *settings)) << "the settings window came in front of the studio";
        EXPECT_TRUE (juce::Component::getCurrentlyModalComponent() == studio);
    }
}
