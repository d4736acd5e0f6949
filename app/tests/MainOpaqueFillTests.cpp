// The main window repaints over what it showed before without clearing it first: in every state
// a user brings it to (two and four decks, each deck view, the mixer's pages, the library's tabs,
// collapsed, dragged over the decks and let go there), nothing of the previous frame shows, and
// every component that says it is opaque covers its bounds. The library's height the user drags
// to comes back at the next start.
#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "app/tests/OpaqueFill.h"
#include "settings/Settings.h"
#include "testing/PeerEvents.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/MixerPanel.h"

#include <gtest/gtest.h>

using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 20000;

std::unique_ptr<MainComponent> start (SettingsFolder& settings, int width, int height)
{
    MainComponent::Options options;
    options.analyser = &apptest::quickAnalysis;
    options.commandLine = juce::String();
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return main->isLibraryReady(); }, waitMs))
        << "the library did not open";
    main->setSize (width, height);
    return main;
}

void shutDown (std::unique_ptr<MainComponent>& main)
{
    bool done = false;
    main->requestShutdown ([&] { done = true; });
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, waitMs));
    main.reset();
}

// A few tracks in the table, so that its rows are painted too.
void importTracks (MainComponent& main, const juce::File& folder, int count)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < count; ++i)
        files.add (
            apptest::writeWav (folder.getChildFile ("Track " + juce::String (i + 1) + ".wav"), 4.0, 8000.0));
    bool imported = false;
    main.getLibraryService()->scanFiles (files, nullptr, [&] (std::vector<juce::int64>) { imported = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return imported; }, waitMs));
    auto* library = main.getLibraryPanel();
    int polls = 0;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            if (++polls % 20 == 0)
                library->refresh (false, false);
            return (int)library->getRows().size() == count;
        },
        waitMs));
}

// The splitter dragged by the pointer through the window's peer, in steps, and let go.
void dragSplitter (kelvotest::PeerMouse& mouse, MainComponent& main, int dy)
{
    auto& splitter = *main.getLibrarySplitter();
    // Right of the collapse button, in the middle of the bar.
    const auto start = main.getLocalPoint (&splitter, juce::Point<int> (splitter.getWidth() / 2, 4));
    mouse.at (main, start, {}, 1000);
    mouse.at (main, start, juce::ModifierKeys::leftButtonModifier, 10);
    constexpr int steps = 6;
    for (int step = 1; step <= steps; ++step)
        mouse.at (main, start + juce::Point<int> (0, dy * step / steps),
                  juce::ModifierKeys::leftButtonModifier, 10);
    mouse.at (main, start + juce::Point<int> (0, dy), {}, 10);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void expectNoLeaks (MainComponent& main, const juce::String& state)
{
    for (const auto& fault : apptest::opaqueFillFaults (main))
        ADD_FAILURE() << state << ": " << fault;
}
} // namespace

TEST (MainOpaqueFill, NoStateOfTheMainWindowShowsThePreviousFrame)
{
    for (const int decks : { 4, 2 })
    {
        SCOPED_TRACE (juce::String (decks) + " decks");
        settings::libraryOverlayTransparent.store (true);
        SettingsFolder settings ("opaque fill");
        settings.user().setValue ("deckView", decks);
        auto main = start (settings, 1280, 770);
        importTracks (*main, settings.folderPath().getChildFile ("music"), 3);
        main->addToDesktop (0);
        main->setVisible (true);
        kelvotest::PeerMouse mouse;

        expectNoLeaks (*main, "at start");
        for (int d = 0; d < decks; ++d)
            for (const int mode : { 1, 2, 0 })
            {
                main->getDeckPanel (d)->setDeckMode (mode, false);
                expectNoLeaks (*main, "deck " + juce::String (d + 1) + " in mode " + juce::String (mode));
            }
        auto& mixer = *main->getMixerPanel();
        for (auto view : { MixerPanel::onAirView, MixerPanel::vfxView, MixerPanel::mixerView })
        {
            mixer.setView (view);
            expectNoLeaks (*main, "mixer view " + juce::String ((int)view));
        }
        auto& tabs = *main->getLibraryTabs();
        for (int i = tabs.getNumTabs(); --i >= 0;)
        {
            tabs.setCurrentTabIndex (i);
            expectNoLeaks (*main, "library tab " + juce::String (i));
        }

        // Up over the decks, first held there, then let go: an overlay drawn see-through.
        const int normalHeight = tabs.getHeight();
        {
            auto& splitter = *main->getLibrarySplitter();
            const auto start = main->getLocalPoint (&splitter, juce::Point<int> (splitter.getWidth() / 2, 4));
            mouse.at (*main, start, {}, 1000);
            mouse.at (*main, start, juce::ModifierKeys::leftButtonModifier, 10);
            for (int step = 1; step <= 6; ++step)
                mouse.at (*main, start - juce::Point<int> (0, 40 * step),
                          juce::ModifierKeys::leftButtonModifier, 10);
            ASSERT_TRUE (main->isLibraryDragging());
            EXPECT_GT (tabs.getHeight(), normalHeight + 200);
            expectNoLeaks (*main, "library held over the decks");
            mouse.at (*main, start - juce::Point<int> (0, 240), {}, 10);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        ASSERT_FALSE (main->isLibraryDragging());
        ASSERT_LT (tabs.getAlpha(), 1.0f) << "not shown as a see-through overlay";
        expectNoLeaks (*main, "library let go over the decks");

        dragSplitter (mouse, *main, 400);
        EXPECT_EQ (tabs.getAlpha(), 1.0f);
        expectNoLeaks (*main, "library dragged back down");
        main->getLibrarySplitter()->getCollapseButton().triggerClick();
        kelvotest::runMessageLoopUntil ([] { return false; }, 20);
        ASSERT_TRUE (main->isLibraryCollapsed());
        expectNoLeaks (*main, "library collapsed");

        main->removeFromDesktop();
        shutDown (main);
    }
}

// Dragged with the pointer to a height within the layout and to one over the decks: each comes
// back where it was let go when the program starts again in a window of the same size.
TEST (MainOpaqueFill, TheLibraryHeightDraggedToComesBackAtTheNextStart)
{
    for (const int dy : { -40, 60, -250 })
    {
        SCOPED_TRACE ("dragged by " + juce::String (dy));
        SettingsFolder settings ("library height restart");
        settings.user().setValue ("deckView", 2);
        auto main = start (settings, 1440, 900);
        main->addToDesktop (0);
        main->setVisible (true);
        kelvotest::PeerMouse mouse;
        const int before = main->getLibraryTabs()->getHeight();
        dragSplitter (mouse, *main, dy);
        const auto library = main->getLibraryTabs()->getBounds();
        const auto splitter = main->getLibrarySplitter()->getBounds();
        EXPECT_EQ (library.getHeight(), before - dy);
        main->removeFromDesktop();
        shutDown (main);

        settings.reopen();
        main = start (settings, 1440, 900);
        EXPECT_EQ (main->getLibraryTabs()->getBounds(), library);
        EXPECT_EQ (main->getLibrarySplitter()->getBounds(), splitter);
        shutDown (main);
    }
}
