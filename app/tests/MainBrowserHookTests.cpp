// The controller's browser actions reach the folder browser only while the library area shows
// its files tab, and the library panel otherwise.
#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "library/LibraryService.h"
#include "ui/library/BrowserPanel.h"
#include "ui/library/LibraryPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using apptest::SettingsFolder;

namespace
{
// Drives controller actions by name through the action registry and checks which of the two panels
// answers. One test takes a single main component through both states, the library panel in front
// and then the files tab, so the root folder and tab left by one step are the ground for the next.
// Results come back through the message loop or from the library thread, so they are polled with
// waitFor. Before a check that something did not happen, deliverPostedHooks first lets the queued
// hooks run.
constexpr int waitMs = 20000;
constexpr int filesTab = 1;

// False means that waitMs passed without the predicate holding; the caller has to turn that into a
// test failure.
bool waitFor (const std::function<bool()>& predicate)
{
    return kelvotest::runMessageLoopUntil (predicate, waitMs);
}

// The hooks post their work; a message posted after them arrives after it.
void deliverPostedHooks()
{
    // The callback owns a share of the flag. If the wait fails, this function returns while the
    // callback may still be queued, and a reference to a local would then dangle.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    ASSERT_TRUE (waitFor ([delivered] { return delivered->load(); }));
}

using apptest::quickAnalysis;
} // namespace

TEST (MainComponentHooks, BrowserActionsFollowTheShownLibraryTab)
{
    SettingsFolder settings ("browser-hooks");
    const auto music = kelvotest::freshFolder ("browser-hooks-music");
    const auto first = apptest::writeWav (music.getChildFile ("First.wav"), 2.0);
    const auto second = apptest::writeWav (music.getChildFile ("Second.wav"), 2.0);
    // Stored before the component is built, so that the browser starts in this folder and the
    // later comparison with music means "not moved".
    settings.user().setValue (BrowserPanel::settingsKey, music.getFullPathName());

    MainComponent::Options options;
    options.analyser = &quickAnalysis;
    options.commandLine = juce::String();
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
    auto* tabs = main->getLibraryTabs();
    auto* browser = main->getBrowserPanel();
    auto* actions = main->getActionRegistry();
    ASSERT_NE (tabs, nullptr);
    ASSERT_NE (browser, nullptr);
    ASSERT_NE (actions, nullptr);

    // The library tab in front: the library panel answers, the folder browser is neither listed
    // nor moved.
    auto* library = main->getLibraryPanel();
    ASSERT_NE (library, nullptr);
    bool imported = false;
    main->getLibraryService()->scanFiles ({ first, second }, nullptr,
                                          [&] (std::vector<juce::int64>) { imported = true; });
    ASSERT_TRUE (waitFor ([&] { return imported; }));
    library->refresh (false, false);
    ASSERT_TRUE (waitFor ([&] { return library->getListedRowCount() == 2; }));
    ASSERT_NE (tabs->getCurrentTabIndex(), filesTab);
    actions->executeDelta ("browser.move", -1.0f);
    actions->executePress ("browser.back");
    EXPECT_TRUE (waitFor ([&] { return library->getTable().getSelectedRow (0) == 1; }));
    const auto taggedId = library->getRows()[1].id;
    actions->executePress ("browser.tag");
    // The rating is written on the library thread; the table is re-read until it shows it.
    int polls = 0;
    EXPECT_TRUE (waitFor (
        [&]
        {
            // Only every 20th poll asks for a re-read. Rows are then found by id, since index 1
            // need not be the same track after a refresh.
            if (++polls % 20 == 0)
                library->refresh (false, false);
            for (const auto& row : library->getRows())
                if (row.id == taggedId)
                    return row.rating == 5;
            return false;
        }));
    // Without this, the two checks below could pass merely because a hook had not run yet.
    deliverPostedHooks();
    EXPECT_FALSE (browser->isListed());
    EXPECT_EQ (browser->getRootFolder(), music);

    tabs->setCurrentTabIndex (filesTab);
    auto& list = browser->getDirectoryList();
    // The moves below need both files in the list, so the directory and the end of loading are
    // both awaited.
    ASSERT_TRUE (waitFor ([&] { return list.getDirectory() == music && !list.isStillLoading(); }));
    deliverPostedHooks(); // the tree's rebuild from the list's last change

    actions->executeDelta ("browser.move", 1.0f);
    EXPECT_TRUE (waitFor ([&] { return browser->getTree().getSelectedFile (0) == first; }));
    actions->executeDelta ("browser.move", 1.0f);
    EXPECT_TRUE (waitFor ([&] { return browser->getTree().getSelectedFile (0) == second; }));

    // Action names count decks from 1 and the engine from 0, so deck2 is getDeck (1).
    actions->executePress ("deck2.load");
    auto& deck = main->getAudioEngine()->getDeck (1);
    EXPECT_TRUE (waitFor (
        [&]
        {
            const auto track = deck.getCurrentTrack();
            return track != nullptr && track->file == second;
        }));

    actions->executePress ("browser.back");
    EXPECT_TRUE (waitFor ([&] { return browser->getRootFolder() == music.getParentDirectory(); }));
    EXPECT_EQ (settings.user().getValue (BrowserPanel::settingsKey),
               music.getParentDirectory().getFullPathName());

    bool done = false;
    main->requestShutdown ([&] { done = true; });
    ASSERT_TRUE (waitFor ([&] { return done; }));
    main.reset();
}
