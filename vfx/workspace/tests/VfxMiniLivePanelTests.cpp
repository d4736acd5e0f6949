// The mixer's mini live panel on a real engine and output manager with three stand-in displays
// and real output windows: the list of saved shows (newest first, equal names, hostile files),
// where nodes go with and without the show's routing, NEXT by hand, the end of a non-looping
// show, and blackout.

#include "audio/AudioEngine.h"
#include "settings/Localisation.h"
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/output/VfxOutputView.h"
#include "vfx/engine/output/VfxOutputWindow.h"
#include "vfx/workspace/ShowRecipes.h"
#include "vfx/workspace/VfxMiniLivePanel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vfx
{
namespace
{
// Runs the mini live panel on a clock that the tests move by hand. A test writes show files,
// builds the panel, which reads the list, and then works its buttons and boxes; the effect is read
// from the panel and, independently, from the output manager. A started show advances only when
// nowMs is raised and timerCallback is called, and its first node is taken at the first such tick,
// not by startShow. A node picked in the box or taken with NEXT while stopped takes effect at
// once. Show files must exist before makePanel or a refresh to be listed.
struct ThreeDisplays : DisplayProvider
{
    // Three displays of equal size side by side, the first marked as the main one. Their positions
    // in the list are the display indexes used throughout the tests.
    std::vector<DisplayArea> list{ { { 0, 0, 320, 180 }, true },
                                   { { 320, 0, 320, 180 }, false },
                                   { { 640, 0, 320, 180 }, false } };
    std::vector<DisplayArea> displays() const override { return list; }
};

// Owns one engine, its audio and one panel per test, in a folder of its own. The panel is built
// separately by makePanel so that a test can write its shows first.
struct MiniPanel : ::testing::Test
{
    void SetUp() override
    {
        folder = kelvotest::freshFolder ("mini-panel");
        shows = folder.getChildFile ("shows");
        ASSERT_TRUE (shows.createDirectory());
        // The audio engine comes first because the visual engine is built on a reference to it.
        audio = std::make_unique<AudioEngine> (nullptr);
        visuals = std::make_unique<VfxEngine> (*audio, folder.getChildFile ("VFX"), displays);
    }
    // Releases the objects from the user to the used: the panel works on the visual engine, and
    // that one on the audio engine.
    void TearDown() override
    {
        panel.reset();
        visuals.reset();
        audio.reset();
        kelvotest::pinMesaDriver();
    }

    // The panel gets a clock that reads nowMs at each call, so show time stands still until a test
    // raises the value. A second call replaces the panel.
    void makePanel()
    {
        panel = std::make_unique<VfxMiniLivePanel> (
            *visuals, shows, [this] { return nowMs; }, displays);
        panel->setBounds (0, 0, 420, 300);
    }

    // A show file written minutesAgo minutes before now.
    juce::File writeShow (const char* file, const juce::String& name, std::vector<PlaylistItem> items,
                          int mode, int minutesAgo)
    {
        // The file's text comes from the playlist's own writer, so the panel reads the real
        // format.
        VfxPlaylist show;
        show.name = name;
        show.mode = mode;
        show.items = std::move (items);
        const auto target = shows.getChildFile (file);
        // EXPECT is used because ASSERT would return without a value, which does not compile in a
        // function that returns a file.
        EXPECT_TRUE (target.replaceWithText (show.toFileText()));
        // The list is sorted by modification time, and files written within moments of each other
        // could not be told apart without setting it.
        EXPECT_TRUE (target.setLastModificationTime (juce::Time::getCurrentTime() -
                                                     juce::RelativeTime::minutes (minutesAgo)));
        return target;
    }

    // Asks the output manager and not the panel, so a test can hold the two against each other.
    std::set<int> enabledDisplays() const
    {
        std::set<int> on;
        for (const auto& output : visuals->outputManager->outputs)
            if (output.enabled)
                on.insert (output.displayIndex);
        return on;
    }

    juce::StringArray listed() const
    {
        juce::StringArray names;
        for (int i = 0; i < panel->showsBox.getNumItems(); ++i)
            names.add (panel->showsBox.getItemText (i));
        return names;
    }

    ThreeDisplays displays;
    juce::File folder, shows;
    std::unique_ptr<AudioEngine> audio;
    std::unique_ptr<VfxEngine> visuals;
    std::unique_ptr<VfxMiniLivePanel> panel;
    // In milliseconds; a tick of 50 is 0.05 s of show time.
    double nowMs = 1000.0;
};

// Covers the empty list, the sort order, entries that must be left out, and which entry is
// selected after a refresh.
TEST_F (MiniPanel, ListsShowsNewestFirstAndKeepsTheShownOneAcrossRefreshes)
{
    makePanel();
    EXPECT_EQ (panel->showsBox.getNumItems(), 0);
    EXPECT_EQ (panel->getStatus(), tr ("Noch keine gespeicherte Show vorhanden."));
    // Starting without a show only reports that it is empty; the timer stays at its normal period.
    panel->startShow();
    EXPECT_EQ (panel->getStatus(), tr ("Show ist leer."));
    EXPECT_EQ (panel->getTimerPeriod(), VfxMiniLivePanel::normalTickMs);

    const auto one = std::vector<PlaylistItem>{ showrecipes::makeVisualItem ("a", "A", -1) };
    writeShow ("old.json", "Dup", one, 1, 30);
    writeShow ("mid.json", "Dup", one, 1, 20);
    writeShow ("new.json", "Neu", one, 1, 10);
    // A show without a name is listed under its file name.
    writeShow ("unnamed.json", "", one, 1, 40);
    // Hostile neighbours: a FIFO and a folder named like shows, a huge file, deep nesting.
    ASSERT_EQ (::mkfifo (shows.getChildFile ("fifo.json").getFullPathName().toRawUTF8(), 0600), 0);
    // A FIFO would block a reader until someone writes to it, so it has to be left out before it
    // is opened. Neither it nor the folder appears in the expected list.
    ASSERT_TRUE (shows.getChildFile ("folder.json").createDirectory());
    {
        // Moving to 50 MiB and writing one character makes a file of 52428801 bytes without
        // writing all of it. The stream closes at the end of this block, before the modification
        // time is set below.
        juce::FileOutputStream out (shows.getChildFile ("huge.json"));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (50 * 1024 * 1024));
        out.writeText ("x", false, false, nullptr);
    }
    ASSERT_TRUE (
        shows.getChildFile ("deep.json").replaceWithText (juce::String::repeatedString ("[", 100000)));
    // The month counts from 0, so this is January 2000; the huge file gets January 2001 and is
    // listed just before it.
    ASSERT_TRUE (shows.getChildFile ("deep.json").setLastModificationTime (juce::Time (2000, 0, 1, 0, 0)));
    ASSERT_TRUE (shows.getChildFile ("huge.json").setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)));

    panel->showsButton.onClick();
    // By age: 10, 20, 30 and 40 minutes, then 2001 and 2000. The two unusable files are still
    // listed, under their file names.
    EXPECT_EQ (listed().joinIntoString (","), "Neu,Dup,Dup,unnamed,huge,deep");
    // Ids in the box start at 1. Nothing was shown before, so the refresh picks the first entry.
    EXPECT_EQ (panel->showsBox.getSelectedId(), 1) << "the newest";
    EXPECT_EQ (panel->getStatus(), "1 Node bereit");

    // With "Dup" shown, a refresh selects the last item of that text: the oldest "Dup".
    panel->showsBox.setSelectedId (2, juce::sendNotificationSync);
    panel->refreshShowList();
    EXPECT_EQ (panel->showsBox.getSelectedId(), 3);
    // The list of files runs parallel to the box with an offset of one: id 3 is index 2.
    EXPECT_EQ (panel->getShowFiles()[2].getFileName(), "old.json");

    // A file that is no show loads as an empty one.
    panel->showsBox.setSelectedId (5, juce::sendNotificationSync);
    // Id 5 is the huge file. Choosing it leaves the panel with no nodes instead of those of the
    // show before.
    EXPECT_TRUE (panel->getShow().items.empty());
    EXPECT_EQ (panel->getStatus(), "0 Nodes bereit");
}

// With routing on, each node's own display number decides; with routing off, the target buttons
// do.
TEST_F (MiniPanel, NodesGoWhereTheRoutingOrTheTargetButtonsSay)
{
    // The last argument is the node's display: -1 for every display, 1 for the second, and 7 for
    // one that these three displays do not have.
    auto everywhere = showrecipes::makeVisualItem ("all", "Alle", -1);
    auto second = showrecipes::makeVisualItem ("second", "Zwei", 1);
    auto missing = showrecipes::makeVisualItem ("missing", "Weg", 7);
    writeShow ("route.json", "Route", { everywhere, second, missing }, 1, 1);
    makePanel();
    ASSERT_EQ (panel->nodeBox.getNumItems(), 3);
    EXPECT_EQ (panel->nodeBox.getItemText (0),
               juce::String ("1. ") + tr ("Shader") + juce::String::fromUTF8 (" · ") + "Alle");
    // Routing is on in a new panel, so the buttons have no say yet and are disabled.
    for (auto& target : panel->targetButtons)
        EXPECT_FALSE (target.isEnabled());

    struct Case
    {
        const char* name;
        bool routing;
        std::vector<int> targetsOn;
        int node;
        std::set<int> displays;
    };
    // The rows run on one panel without a stop between them, so each node also has to switch off
    // displays the previous one used: the fifth row must turn display 0 off and turn 1 and 2 on.
    const std::vector<Case> cases = {
        { "the show's -1: every display", true, {}, 0, { 0, 1, 2 } },
        { "the show's display 1", true, {}, 1, { 1 } },
        { "a display that is gone: every display", true, {}, 2, { 0, 1, 2 } },
        { "no target chosen: display 0", false, {}, 1, { 0 } },
        { "chosen targets 2 and 3", false, { 1, 2 }, 0, { 1, 2 } },
        { "the choice outlives the routing switch", true, { 1, 2 }, 1, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sets each slot to the row's choice, including those beyond the three displays, so
        // nothing is left over from the row before. The buttons send no notification.
        for (int i = 0; i < VfxMiniLivePanel::slots; ++i)
            panel->targetButtons[(size_t)i].setToggleState (
                std::find (c.targetsOn.begin(), c.targetsOn.end(), i) != c.targetsOn.end(),
                juce::dontSendNotification);
        // The synchronous notification lets the panel react within this call, so the buttons'
        // enabled state can be checked on the next line.
        panel->routingToggle.setToggleState (c.routing, juce::sendNotificationSync);
        EXPECT_EQ (panel->targetButtons[0].isEnabled(), !c.routing);
        // Picking an entry takes the node at once. Ids start at 1, nodes at 0.
        panel->nodeBox.setSelectedId (c.node + 1, juce::sendNotificationSync);
        EXPECT_EQ (panel->getLiveDisplays(), c.displays);
        // The panel's own record and the outputs that are really enabled must agree.
        EXPECT_EQ (enabledDisplays(), c.displays);
        EXPECT_EQ (panel->getCurrentNode(), c.node);
        // A combo box reports only a change of its selection. Clearing it silently makes the next
        // pick count, even of the same node.
        panel->nodeBox.setSelectedId (0, juce::dontSendNotification);
    }
    panel->stopShow();
    EXPECT_TRUE (enabledDisplays().empty());
    EXPECT_EQ (panel->getStatus(), tr ("Show gestoppt – alle Ausgänge aus"));
    // Stopping with nothing live leaves the status alone.
    panel->stopShow();
    EXPECT_EQ (panel->getStatus(), tr ("Show gestoppt – alle Ausgänge aus"));
}

// Mode 0 means that the show does not loop. Its third node has neither a script nor an overlay and
// so can never become the current one.
TEST_F (MiniPanel, NextByHandOverlaysAndTheEndOfANonLoopingShow)
{
    auto text = showrecipes::makeTextItem ("Hallo", 0);
    auto both = showrecipes::makeVisualItem ("vis", "Beides", 0);
    both.overlay = text.overlay; // a visual with a usable overlay shows only the overlay
    auto empty = showrecipes::makeVisualItem ("", "Leer", 0);
    writeShow ("next.json", "Next", { showrecipes::makeVisualItem ("v", "V", 0), both, empty }, 0, 1);
    makePanel();

    // NEXT while stopped takes the nodes by hand, from the first.
    panel->nextButton.onClick();
    EXPECT_EQ (panel->getCurrentNode(), 0);
    // The first NEXT created this output. The id is kept and used for the following nodes too,
    // which reuse the same output on display 0.
    const auto id = visuals->outputManager->outputs[0].id;
    EXPECT_EQ (visuals->outputManager->findOutputScene (id)->layers[0].instance.scriptId, "v");
    panel->nextButton.onClick();
    EXPECT_EQ (panel->getCurrentNode(), 1);
    ASSERT_NE (visuals->outputManager->findOverlay (id), nullptr);
    // The overlay is stored beside the output's scene and not in it, so the two are looked up
    // separately.
    EXPECT_EQ (visuals->outputManager->findOverlay (id)->text, "Hallo");
    EXPECT_EQ (visuals->outputManager->findOutputScene (id)->layers[0].instance.scriptId, "v")
        << "the overlay leaves the scene as it was";
    EXPECT_EQ (panel->getStatus(), tr ("LIVE: ") + "Beides");
    // The next node has nothing to show: NEXT keeps offering it.
    panel->nextButton.onClick();
    panel->nextButton.onClick();
    EXPECT_EQ (panel->getCurrentNode(), 1);

    // Played by the timer: 8 s per node, steps of at most 0.25 s; a mode-0 show ends by itself.
    panel->startShow();
    EXPECT_EQ (panel->playButton.getButtonText(), tr ("◉ LIVE"));
    EXPECT_TRUE (enabledDisplays().empty()) << "the start switched the hand-taken display off";
    std::vector<int> taken;
    // The limit of 2000 ticks is 100 s of show time, far more than two nodes of 8 s (320 ticks)
    // need, and ends the loop if the show does not stop by itself. At 50 ms a tick stays below the
    // 0.25 s cap, so no time is lost.
    for (int tick = 0; tick < 2000 && panel->getPlayer().playing; ++tick)
    {
        nowMs += 50.0;
        panel->timerCallback();
        // Notes a node only when it differs from the last one noted, so the result is the order of
        // the nodes and not one entry per tick. A negative index means that no node is current.
        if (panel->getCurrentNode() >= 0 && (taken.empty() || taken.back() != panel->getCurrentNode()))
            taken.push_back (panel->getCurrentNode());
    }
    EXPECT_FALSE (panel->getPlayer().playing);
    EXPECT_EQ (taken, (std::vector<int>{ 0, 1 }));
    EXPECT_TRUE (enabledDisplays().empty()) << "the end switches the outputs off";
    EXPECT_EQ (panel->getStatus(), tr ("Show gestoppt – alle Ausgänge aus"));
    EXPECT_EQ (panel->playButton.getButtonText(), tr ("▶ PLAY"));

    // NEXT while playing asks the player to skip.
    panel->startShow();
    nowMs += 50.0;
    panel->timerCallback();
    EXPECT_EQ (panel->getCurrentNode(), 0);
    // Only 0.05 s of the node's 8 s have passed, so the change seen after the next tick comes from
    // the button and not from the clock.
    panel->nextButton.onClick();
    nowMs += 50.0;
    panel->timerCallback();
    EXPECT_EQ (panel->getCurrentNode(), 1);
    panel->stopButton.onClick();
}

// Each slot has its button, but only those with a display are visible: 0 to 2 here, while slot 3
// is hidden. Captions count from 1, so index 1 reads "2".
TEST_F (MiniPanel, BlackoutButtonsFollowTheDisplays)
{
    makePanel();
    ASSERT_TRUE (panel->blackoutButtons[2].isVisible());
    EXPECT_FALSE (panel->blackoutButtons[3].isVisible());
    EXPECT_TRUE (panel->targetButtons[1].getButtonText().startsWith (juce::String ("2") +
                                                                     juce::String::fromUTF8 (" · ")));
    panel->blackoutButtons[1].onClick();
    EXPECT_TRUE (visuals->outputManager->isDisplayBlackedOut (1));
    EXPECT_EQ (panel->blackoutButtons[1].getButtonText(), tr ("BLACK AUS"));
    EXPECT_TRUE (panel->blackoutButtons[1].getToggleState());
    // The same button lifts the blackout again, and its caption and toggle state follow the
    // manager's answer.
    panel->blackoutButtons[1].onClick();
    EXPECT_FALSE (visuals->outputManager->isDisplayBlackedOut (1));
    EXPECT_EQ (panel->blackoutButtons[1].getButtonText(), tr ("BLACK"));
}
// Both nodes go to display 1, so the change of node happens on the very output that is blacked
// out.
TEST_F (MiniPanel, BlackoutHoldsWhileTheShowMovesOnUnderneath)
{
    writeShow (
        "two.json", "Zwei",
        { showrecipes::makeVisualItem ("one", "Eins", 1), showrecipes::makeVisualItem ("two", "Zwei", 1) }, 1,
        1);
    makePanel();
    panel->routingToggle.setToggleState (true, juce::sendNotificationSync);
    panel->startShow();
    nowMs += 50.0;
    panel->timerCallback();
    ASSERT_EQ (panel->getCurrentNode(), 0);
    // The show uses a single display, so the first output in the list is the only one; the next
    // line makes sure that it belongs to display 1.
    const auto id = visuals->outputManager->outputs[0].id;
    ASSERT_EQ (visuals->outputManager->outputs[0].displayIndex, 1);

    panel->blackoutButtons[1].onClick();
    ASSERT_TRUE (visuals->outputManager->isDisplayBlackedOut (1));
    // The next node comes in by the show's own clock.
    for (int tick = 0; tick < 400 && panel->getCurrentNode() == 0; ++tick)
    {
        nowMs += 50.0;
        panel->timerCallback();
    }
    ASSERT_EQ (panel->getCurrentNode(), 1);
    EXPECT_EQ (visuals->outputManager->findOutputScene (id)->layers[0].instance.scriptId, "two")
        << "the node changed underneath";
    EXPECT_TRUE (visuals->outputManager->isDisplayBlackedOut (1));
    // Blackout is held in several places: the manager's answer for the display, the flag in the
    // output, and the view that draws. Taking a node must not reset one of them.
    EXPECT_TRUE (visuals->outputManager->findOutput (id)->blackout);
    EXPECT_TRUE (visuals->outputManager->getWindow (id)->getView().isBlackedOut());
    // The refresh reads the state anew, so the caption proves what the panel finds now and not
    // what the earlier click left there.
    panel->refreshDisplayButtons();
    EXPECT_EQ (panel->blackoutButtons[1].getButtonText(), tr ("BLACK AUS"));

    // Only the user lifts it, and the current node is what shows then.
    panel->blackoutButtons[1].onClick();
    EXPECT_FALSE (visuals->outputManager->isDisplayBlackedOut (1));
    // The same places are checked after lifting, so none of them stays black.
    EXPECT_FALSE (visuals->outputManager->findOutput (id)->blackout);
    EXPECT_FALSE (visuals->outputManager->getWindow (id)->getView().isBlackedOut());
    panel->stopShow();
}

// Esc in an output window while the show runs: the show's next nodes leave it closed and play on
// into the others; a node the user takes by hand, or PLAY again, opens it.
TEST_F (MiniPanel, AnOutputTheUserClosesStaysClosedUntilTheUserOpensIt)
{
    writeShow (
        "two.json", "Zwei",
        { showrecipes::makeVisualItem ("one", "Eins", -1), showrecipes::makeVisualItem ("two", "Zwei", -1) },
        1, 1);
    makePanel();
    panel->routingToggle.setToggleState (true, juce::sendNotificationSync);
    auto& outputs = *visuals->outputManager;
    // Lets the show run until the node has changed count times and checks the displays at each
    // change, the moment at which a closed output could be opened again. Three changes take about
    // 24 s; the limit of 800 ticks is 40 s.
    const auto advanceNodes = [&] (int count)
    {
        for (int tick = 0, start = panel->getCurrentNode(), seen = 0; tick < 800 && seen < count; ++tick)
        {
            nowMs += 50.0;
            panel->timerCallback();
            if (panel->getCurrentNode() != start)
            {
                ++seen;
                // Holds the last node seen, so the next change is measured from there. The show
                // loops, and a later node can have a lower number.
                start = panel->getCurrentNode();
                EXPECT_EQ (enabledDisplays(), (std::set<int>{ 0, 2 })) << "node " << start;
            }
        }
    };
    panel->startShow();
    nowMs += 50.0;
    panel->timerCallback();
    // Both nodes are for every display, so this first tick opens three outputs.
    ASSERT_EQ (enabledDisplays(), (std::set<int>{ 0, 1, 2 }));
    // Copied before the window is closed, while display 1 certainly has its output.
    const auto closed = outputs.outputForDisplay (1)->id;
    ASSERT_TRUE (outputs.getWindow (closed)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    advanceNodes (3);
    // Checked once more after the loop, as ticks can follow the last change of node.
    EXPECT_EQ (enabledDisplays(), (std::set<int>{ 0, 2 }));

    panel->stopShow();
    // A new start forgets which outputs were closed by hand during the last run.
    panel->startShow();
    nowMs += 50.0;
    panel->timerCallback();
    EXPECT_EQ (enabledDisplays(), (std::set<int>{ 0, 1, 2 })) << "PLAY opens it again";
    panel->stopShow();
    // The stop switched the displays off, so display 0 is opened again to have a window to close,
    // this time with its close button.
    outputs.claimDisplay (0, true, true);
    outputs.getWindow (outputs.outputForDisplay (0)->id)->closeButtonPressed();
    panel->nextNode(); // not playing: a node taken by hand
    EXPECT_TRUE (outputs.hasEnabledOutput (0));
    panel->stopShow();
}

// An engine built with onRequest leaves the analysis off until a node is played or taken. Building
// the panel and reading the shows must not start it.
TEST_F (MiniPanel, PlayingOrTakingANodeStartsTheAudioAnalysisTheProgramHeldBack)
{
    // The program's engine waits for the studio before it taps the master; a show played from
    // the mixer alone needs the analyser's beats to step and its features to react.
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing and get the
        // panel as their argument.
        void (*use) (VfxMiniLivePanel&);
    };
    const Case cases[] = {
        { "PLAY", [] (VfxMiniLivePanel& p) { p.playButton.onClick(); } },
        { "NEXT by hand", [] (VfxMiniLivePanel& p) { p.nextButton.onClick(); } },
        { "a node picked in the box",
          [] (VfxMiniLivePanel& p) { p.nodeBox.setSelectedId (1, juce::sendNotificationSync); } },
    };
    writeShow ("beats.json", "Beats", { showrecipes::makeVisualItem ("v", "V", 0) }, 1, 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The panel refers to the old engine and has to go first.
        panel.reset();
        visuals.reset();
        // A root of its own: no output left enabled by the case before.
        visuals = std::make_unique<VfxEngine> (*audio, folder.getChildFile ("VFX-" + juce::String (c.what)),
                                               displays, VfxEngine::AnalysisStart::onRequest);
        makePanel();
        panel->refreshShowList();
        ASSERT_EQ (panel->getShow().items.size(), 1u);
        EXPECT_FALSE (visuals->isAudioAnalysisRunning()) << "listing shows taps nothing";
        // Null in the later rows too, so the tap of the engine before is no longer connected.
        EXPECT_EQ (audio->visualsSink.load(), nullptr);

        c.use (*panel);
        EXPECT_TRUE (visuals->isAudioAnalysisRunning());
        // Comparing addresses shows that the audio engine feeds this engine's tap and not merely
        // some other one.
        EXPECT_EQ (audio->visualsSink.load(), &visuals->getAudioTap());
        panel->stopShow();
    }
}
} // namespace
} // namespace vfx
