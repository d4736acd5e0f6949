// The main component's panels: their places in the window, the deck view, the library splitter
// driven by mouse events, rebuilds on look changes while audio plays, the low-resource switch
// and the OpenGL renderer (Mesa under Xvfb).
#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "stems/StemEngine.h"
#include "testing/GlTestContext.h"
#include "testing/PeerEvents.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/waveform/FooterBar.h"
#include "ui/waveform/ParallelWaveformStrip.h"
#include "ui/waveform/StatusBar.h"
#include "vfx/workspace/VfxMiniLivePanel.h"

#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using apptest::childOf;
using apptest::SettingsFolder;

namespace
{
// Runs whole main components on temporary settings folders and compares three sides: the panels'
// bounds and flags, the engines behind them, and the values written to the settings. Input comes
// as hand-made mouse events, posted button clicks, typed keys or direct calls. Audio comes from a
// device that moves on when a test renders blocks or calls the engine's callback itself. Parts of
// the look live in process-wide values; tests that change them declare a guard before the
// component, so that the values are put back once the component is gone.
constexpr int waitMs = 20000;

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

// The predicate stays false, so the loop runs for the full time and delivers posted clicks, timer
// calls and rebuilds. It reports nothing; the caller checks the outcome.
void settle (int ms = 50)
{
    kelvotest::runMessageLoopUntil ([] { return false; }, ms);
}

using apptest::quickAnalysis;

using apptest::barAnalysis;

// Returns a component whose library is open, with its window size left to the caller. The library
// check is an EXPECT because ASSERT macros need a function returning void, so after a failure the
// test goes on with the component as it is. The settings folder has to be declared before the
// result, so that it outlives the component.
std::unique_ptr<MainComponent> start (SettingsFolder& settings, const juce::String& commandLine = {},
                                      AnalysisEngine::Analyser analyser = &quickAnalysis)
{
    MainComponent::Options options;
    options.analyser = analyser;
    options.commandLine = commandLine;
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    EXPECT_TRUE (waitFor ([&] { return main->isLibraryReady(); })) << "the library did not open";
    return main;
}

// Loads a generated track of that length into decks 1 and 2 through the library and waits until
// both are ready with their tempo.
void loadFirstTwoDecks (MainComponent& main, SettingsFolder& settings, double seconds)
{
    auto& engine = *main.getAudioEngine();
    for (int d = 0; d < 2; ++d)
    {
        const auto file = apptest::writeWav (
            settings.folderPath().getChildFile ("mix" + juce::String (d) + ".wav"), seconds);
        main.getLibraryService()->loadIntoDeck (d, file, 0);
        // Ready alone does not suffice, because the tempo is a separate value that stays at 0
        // until it is known, and the callers divide by it or plan a blend with it. A failed
        // assertion returns from this helper alone, not from the calling test.
        ASSERT_TRUE (waitFor (
            [&]
            {
                return engine.getDeck (d).getState() == Deck::State::Ready &&
                       engine.getDeck (d).published.bpm.load() > 0.0;
            }));
    }
}

// Puts the process-wide look and mode values back after a test changed them.
struct ProcessValuesGuard
{
    // Being a destructor, this also runs when an assertion leaves the test early. It writes fixed
    // values and not the ones found before. The language is not among them, so the tests that
    // switch it set it back themselves.
    ~ProcessValuesGuard()
    {
        settings::daZoLowResMode.store (false);
        settings::gpuAcceleration.store (false);
        settings::renderStyle.store (0);
        settings::compactLayout.store (0);
    }
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> local, bool dragged)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The position and the time are passed twice, as those of the event and those of the press.
    // The event therefore reports no distance from a drag start, and a handler has to work from
    // the positions it receives; the last argument alone marks it as a drag.
    return juce::MouseEvent (source, local.toFloat(), juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             local.toFloat(), now, 1, dragged);
}

// The pointer at a fixed screen position, given in the splitter's coordinates of the moment:
// the splitter moves under the pointer while it drags the library.
juce::MouseEvent pointerAt (LibrarySplitter& splitter, int screenY, bool dragged)
{
    // Converting anew for each event keeps the pointer where the screen has it. With the
    // splitter's top at screen y 600, a press at 604 is local y 4; once the splitter has moved up
    // to 500, a pointer at 504 is local y 4 again.
    const auto local =
        splitter.getLocalPoint (nullptr, juce::Point<int> (splitter.getScreenX() + 100, screenY));
    return mouseAt (splitter, local, dragged);
}

// One drag on the splitter by dy px, as the mouse sends it.
void dragSplitter (LibrarySplitter& splitter, int dy)
{
    // Read once before the press, because the splitter's own screen position changes during the
    // drag. A positive dy moves the pointer down and makes the library lower, a negative one makes
    // it higher.
    const int y = splitter.getScreenY() + 4;
    splitter.mouseDown (pointerAt (splitter, y, false));
    splitter.mouseDrag (pointerAt (splitter, y + dy, true));
    splitter.mouseUp (pointerAt (splitter, y + dy, true));
}
} // namespace

TEST (MainPanels, EveryPanelSitsWhereTheLayoutPutsIt)
{
    for (const int view : { 2, 4 })
    {
        SCOPED_TRACE (view);
        SettingsFolder settings ("panels");
        // Stored before the component exists, because the deck view is taken from the settings
        // while it starts.
        settings.user().setValue ("deckView", view);
        auto main = start (settings);
        main->setSize (1440, 900);
        // Fetched after setSize, so that the comparisons below use the layout for this window
        // size.
        const auto& r = main->getLastLayout();

        EXPECT_EQ (main->getDeckView(), view);
        EXPECT_EQ (main->getStatusBar()->getBounds(), r.statusBar);
        EXPECT_EQ (main->getFooterBar()->getBounds(), r.footer);
        EXPECT_EQ (main->getWaveformStrip()->getBounds(), r.strip);
        EXPECT_EQ (main->getMixerPanel()->getBounds(), r.mixer);
        EXPECT_EQ (main->getLibraryTabs()->getBounds(), r.library);
        EXPECT_EQ (main->getLibrarySplitter()->getBounds(), r.splitter);
        EXPECT_EQ (main->getLibraryTabs()->getTabBarDepth(), 26);
        EXPECT_EQ (main->getLibraryTabs()->getNumTabs(), 2);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (main->getFxRack (i)->getBounds(), r.racks[(size_t)i]);
        for (int i = 0; i < view; ++i)
        {
            EXPECT_EQ (main->getDeckPanel (i)->getBounds(), r.decks[(size_t)i]);
            EXPECT_TRUE (main->getDeckPanel (i)->isVisible());
        }
        // The documented example: 1440 x 900 with two decks and the default library height.
        if (view == 2)
        {
            // The comparisons above hold the panels against the computed layout and would still
            // pass if both changed together. These fixed numbers pin the computation itself.
            EXPECT_EQ (r.strip.getHeight(), 160);
            EXPECT_EQ (r.library.getHeight(), 226);
            EXPECT_EQ (main->getDeckPanel (0)->getWidth(), 551);
            EXPECT_EQ (main->getDeckPanel (0)->getHeight(), 372);
            EXPECT_EQ (r.mixer.getWidth(), 330);
        }
        EXPECT_EQ (main->getLibraryPanel()->getRefreshCount(), 1) << "the opened library was not shown";
        main->buildUi (false);
        EXPECT_EQ (main->getLibraryPanel()->getRefreshCount(), 1) << "a rebuild does not re-read the library";

        // Panels paint their own surface over the whole window.
        const auto image = main->createComponentSnapshot (main->getLocalBounds());
        EXPECT_TRUE (image.isValid());
    }
}

TEST (MainPanels, TwoDeckViewPausesAndHidesDecksThreeAndFour)
{
    SettingsFolder settings ("deck view");
    settings.user().setValue ("deckView", 4);
    auto main = start (settings);
    auto& engine = *main->getAudioEngine();
    apptest::HandDrivenDevice device;
    engine.audioDeviceAboutToStart (&device);
    engine.setCueEnabled (2, true);
    engine.setCueEnabled (3, true);
    engine.setSyncMaster (3);

    main->setDeckView (2, true);
    // The engine is looked at after two rendered blocks, so that changes its audio callback has to
    // pick up have had their turn.
    device.render (engine, 2);

    EXPECT_EQ (main->getDeckView(), 2);
    EXPECT_FALSE (main->getDeckPanel (2)->isVisible());
    EXPECT_FALSE (main->getDeckPanel (3)->isVisible());
    EXPECT_TRUE (main->getDeckPanel (1)->isVisible());
    EXPECT_EQ (main->getDeckPanel (0)->getDeckView(), 2);
    EXPECT_FALSE (engine.getCueEnabled (2));
    EXPECT_FALSE (engine.getCueEnabled (3));
    // Deck 4 was the sync master and is now hidden, so the role falls back to deck 1, index 0. The
    // hidden deck 3 has to point at the new master too.
    EXPECT_EQ (engine.getSyncMaster(), 0);
    EXPECT_EQ (engine.getDeck (2).controls.syncMaster.load(), &engine.getDeck (0));
    EXPECT_EQ (main->getActionRegistry()->deckCount.load(), 2);
    EXPECT_EQ (main->getWaveformStrip()->getVisibleDeckCount(), 2);
    EXPECT_EQ (main->getMixerPanel()->getVisibleDeckCount(), 2);
    EXPECT_EQ (main->getLibraryPanel()->getDeckCount(), 2);
    for (int i = 0; i < 5; ++i)
    {
        // Racks 2 and 3 go with the hidden decks. The fifth rack, index 4, has no deck of that
        // index and stays usable in both views.
        const bool active = i != 2 && i != 3;
        EXPECT_EQ (main->getFxRack (i)->isEnabled(), active) << i;
        // Being disabled and passing clicks on are separate properties of a component, so the
        // rack's own flag and the one for its children are both read.
        bool self = false, children = false;
        main->getFxRack (i)->getInterceptsMouseClicks (self, children);
        EXPECT_EQ (self, active) << i;
        EXPECT_EQ (children, active) << i;
    }
    EXPECT_EQ (settings.user().getIntValue ("deckView"), 2);

    main->setDeckView (7, true); // anything but 2 is four decks
    EXPECT_EQ (main->getDeckView(), 4);
    EXPECT_TRUE (main->getDeckPanel (3)->isVisible());
    EXPECT_TRUE (main->getFxRack (2)->isEnabled());
    EXPECT_EQ (main->getMixerPanel()->getVisibleDeckCount(), 4);
    // The normalised 4 is stored, not the 7 that was passed in.
    EXPECT_EQ (settings.user().getIntValue ("deckView"), 4);
    // The device object is destroyed before the main component, being declared later, so the
    // engine is told to let go of it first.
    engine.audioDeviceStopped();
}

TEST (MainPanels, SplitterDragsTheLibraryOverTheDecksAndBack)
{
    ProcessValuesGuard guard;
    settings::libraryOverlayTransparent.store (true);
    SettingsFolder settings ("splitter");
    settings.user().setValue ("deckView", 2);
    auto main = start (settings);
    main->setSize (1440, 900);
    auto* tabs = main->getLibraryTabs();
    auto* splitter = main->getLibrarySplitter();
    ASSERT_EQ (tabs->getHeight(), 226);

    // 300 px upwards in three steps: beyond the normal maximum the library becomes an overlay.
    const auto layoutsBefore = main->getFullLayoutCount();
    const int y = splitter->getScreenY() + 4;
    splitter->mouseDown (pointerAt (*splitter, y, false));
    splitter->mouseDrag (pointerAt (*splitter, y - 100, true));
    EXPECT_TRUE (main->isLibraryDragging());
    // The height follows the total distance from the press: 226 + 100 = 326 here and 226 + 300 =
    // 526 after the third step. The steps do not add up.
    EXPECT_EQ (main->getLibraryHeight(), 326);
    splitter->mouseDrag (pointerAt (*splitter, y - 200, true));
    splitter->mouseDrag (pointerAt (*splitter, y - 300, true));
    EXPECT_EQ (main->getLibraryHeight(), 526);
    EXPECT_EQ (main->getFullLayoutCount(), layoutsBefore) << "a drag step ran a full layout";
    const auto overlay = main->getLastLayout().overlayArea;
    // The overlay hangs on the bottom edge of its area and grows upwards: its top is that bottom
    // minus 526, over the full width. The splitter ends exactly where the library begins.
    EXPECT_EQ (tabs->getBounds(),
               juce::Rectangle<int> (0, overlay.getBottom() - 526, overlay.getWidth(), 526));
    EXPECT_EQ (splitter->getBottom(), tabs->getY());
    EXPECT_EQ (tabs->getCachedComponentImage(), nullptr); // not while dragging
    EXPECT_FLOAT_EQ (tabs->getAlpha(), 1.0f);

    splitter->mouseUp (pointerAt (*splitter, y - 300, true));
    EXPECT_FALSE (main->isLibraryDragging());
    // Letting go runs the one full layout that the drag steps left out. The cached image and the
    // alpha of 0.8 appear at this point, not before.
    EXPECT_EQ (main->getFullLayoutCount(), layoutsBefore + 1);
    EXPECT_NE (tabs->getCachedComponentImage(), nullptr);
    EXPECT_FLOAT_EQ (tabs->getAlpha(), 0.8f);
    EXPECT_EQ (tabs->getHeight(), 526);
    EXPECT_EQ (settings.user().getIntValue ("libraryHeight"), 526);

    // Back down below the normal maximum: the normal layout again.
    dragSplitter (*splitter, 400);
    EXPECT_EQ (main->getLibraryHeight(), 126);
    EXPECT_EQ (tabs->getCachedComponentImage(), nullptr);
    EXPECT_FLOAT_EQ (tabs->getAlpha(), 1.0f);
    EXPECT_EQ (tabs->getBounds(), main->getLastLayout().library);

    // A dragged height below 60 stops at 60.
    dragSplitter (*splitter, 500);
    // From 126, a drag of 500 px down would give -374, so the lower limit decides.
    EXPECT_EQ (main->getLibraryHeight(), 60);

    // The collapse button: only the tab bar is left, and dragging then changes nothing.
    splitter->getCollapseButton().triggerClick();
    // The click is posted, so the collapsed state can be read only after the loop has run.
    settle();
    EXPECT_TRUE (main->isLibraryCollapsed());
    EXPECT_TRUE (splitter->isCollapsed());
    EXPECT_EQ (tabs->getHeight(), 26);
    EXPECT_TRUE (settings.user().getBoolValue ("libraryCollapsed"));
    // Read after collapsing. A drag on the collapsed splitter must leave both this remembered
    // height and the 26 px of the tab bar alone.
    const int height = main->getLibraryHeight();
    dragSplitter (*splitter, -50);
    EXPECT_EQ (main->getLibraryHeight(), height);
    EXPECT_EQ (tabs->getHeight(), 26);

    splitter->getCollapseButton().triggerClick();
    settle();
    EXPECT_FALSE (main->isLibraryCollapsed());
    EXPECT_FALSE (settings.user().getBoolValue ("libraryCollapsed"));
}

TEST (MainPanels, LibraryHeightFromSettingsAndStartOptions)
{
    struct Case
    {
        const char* commandLine;
        int stored;
        bool lowResource;
        int expected;
    };
    // A height below the minimum and one that is no number both end at 60. An explicit height wins
    // over --maximize-library, which gives 600 when it stands alone.
    const Case cases[] = {
        { "", 250, false, 250 },
        { "--library-height=20", 0, false, 60 },
        { "--maximize-library --library-height=300", 0, false, 300 },
        { "--maximize-library", 0, false, 600 },
        { "--library-height=abc", 0, false, 60 },
        { "", 250, true, 0 }, // the low-resource mode ignores the stored layout
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        // Made anew in each turn, so that the low-resource mode of the last case does not stay on
        // after its component has gone.
        ProcessValuesGuard guard;
        SettingsFolder settings ("library height");
        settings.user().setValue ("libraryHeight", c.stored);
        // The collapsed flag is stored together with a height above 0. The first case thus expects
        // both to come back, and the low-resource case expects both to be ignored.
        settings.user().setValue ("libraryCollapsed", c.stored > 0);
        settings.user().setValue ("daZoLowResMode", c.lowResource);
        auto main = start (settings, c.commandLine);
        // The values are read after a second build, so a start option or stored height that was
        // used up by the first build would show here.
        main->buildUi (false);
        EXPECT_EQ (main->getLibraryHeight(), c.expected);
        EXPECT_EQ (main->isLibraryCollapsed(), c.stored > 0 && !c.lowResource);
    }
}

TEST (MainPanels, MixerStartOptionsPickThePageAndTheLayout)
{
    struct Case
    {
        const char* commandLine;
        MixerPanel::View view;
        int layoutStyle;
    };
    // The page and the layout style are independent options: the third case sets both at once, and
    // an unknown page name falls back to the mixer page.
    const Case cases[] = {
        { "", MixerPanel::mixerView, 0 },
        { "--mixertab=streaming", MixerPanel::onAirView, 0 },
        { "--analog-mixer --mixertab=vfx", MixerPanel::vfxView, 1 },
        { "--mixertab=other", MixerPanel::mixerView, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        ProcessValuesGuard guard;
        SettingsFolder settings ("mixer start");
        auto main = start (settings, c.commandLine);
        main->buildUi (false);
        EXPECT_EQ (main->getMixerPanel()->getView(), c.view);
        EXPECT_EQ (main->getMixerPanel()->getLayoutStyle(), c.layoutStyle);
    }
}

TEST (MainPanels, LookChangesRebuildThePanelsWhileADeckPlaysWithoutAGap)
{
    ProcessValuesGuard guard;
    SettingsFolder settings ("rebuild");
    const auto track = apptest::writeWav (settings.folderPath().getChildFile ("tone.wav"), 20.0);
    auto main = start (settings);
    main->setSize (1440, 900);
    auto& engine = *main->getAudioEngine();
    apptest::HandDrivenDevice device;
    engine.audioDeviceAboutToStart (&device);

    main->getLibraryService()->loadIntoDeck (0, track, 0);
    auto& deck = engine.getDeck (0);
    ASSERT_TRUE (waitFor ([&] { return deck.getState() == Deck::State::Ready; }));
    deck.togglePlay();
    device.render (engine, 4);
    ASSERT_EQ (deck.getState(), Deck::State::Playing);

    // The audio thread: blocks at the device's pace while the message thread rebuilds the panels.
    // Running faster than real time would play the track to its end during a slow rebuild.
    std::atomic<bool> stop{ false };
    std::vector<float> blockPeaks;
    // With the room reserved up front, push_back does not allocate on the audio thread. The loop
    // below also stops at the capacity, so the vector is not grown later either.
    blockPeaks.reserve (100000);
    std::thread audio (
        [&]
        {
            constexpr int outputs = apptest::HandDrivenDevice::numOutputs;
            constexpr int block = apptest::HandDrivenDevice::blockSize;
            juce::AudioBuffer<float> out (outputs, block);
            const auto blockTime = std::chrono::microseconds (
                (long long)(1.0e6 * block / apptest::HandDrivenDevice::sampleRate));
            auto due = std::chrono::steady_clock::now();
            while (!stop.load() && blockPeaks.size() < blockPeaks.capacity())
            {
                // The next time is counted from the previous due time and not from the moment of
                // waking. A block that comes late is followed by earlier ones, and the average
                // pace stays that of the device.
                due += blockTime;
                std::this_thread::sleep_until (due);
                // Cleared before the call, so that a block the engine leaves unfilled counts as
                // silent and does not repeat the sound of the one before.
                out.clear();
                engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), outputs,
                                                         block, {});
                blockPeaks.push_back (out.getMagnitude (0, 0, block));
            }
        });

    // Turns null when the panel is deleted, which is how the test sees that the rebuild made new
    // panels and did not reuse the old ones.
    const juce::Component::SafePointer<DeckPanel> firstDeckPanel (main->getDeckPanel (0));
    const int builds = main->getBuildCount();
    const auto changeLook = [] (std::function<void()> change)
    {
        // The setting is written before the hook is called, because the rebuild takes the new look
        // from the stored values.
        change();
        ASSERT_TRUE (settings::onRenderChanged != nullptr);
        settings::onRenderChanged();
    };
    changeLook ([&] { settings.user().setValue ("themeIndex", 3); });
    settle (20);
    changeLook ([&] { settings.user().setValue ("renderStyle", 2); });
    settle (20);
    changeLook ([&] { settings.user().setValue ("compactLayout", 2); });
    settle (20);
    // The language switch rebuilds the panels without the render hook being called here; the
    // settle after it gives that rebuild its turns of the message loop.
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    settle (20);

    // Joining comes before reading the peaks, since the vector has no lock, and before the engine
    // is told that the device stopped, since the thread may still be inside the callback.
    stop.store (true);
    audio.join();

    // Theme, render style, compact layout and language account for one build each.
    EXPECT_EQ (main->getBuildCount(), builds + 4);
    EXPECT_EQ (firstDeckPanel.getComponent(), nullptr) << "the old panels were kept";
    EXPECT_EQ (main->getDeckPanel (0)->getBounds(), main->getLastLayout().decks[0]);
    EXPECT_EQ (ThemeManager::currentBuiltInTheme(), 3);
    EXPECT_EQ (settings::renderStyle.load(), 2);
    EXPECT_EQ (settings::compactLayout.load(), 2);
    EXPECT_EQ (main->getLibraryTabs()->getTabNames()[0], tr ("BIBLIOTHEK"));

    // With no recorded blocks the count of silent ones would be zero as well, so a minimum is
    // asked for first.
    ASSERT_GT (blockPeaks.size(), 50u);
    int silent = 0;
    // A block counts as a gap when its peak on the first output stays below 0.05.
    for (const auto peak : blockPeaks)
        silent += peak < 0.05f ? 1 : 0;
    EXPECT_EQ (silent, 0) << "of " << blockPeaks.size() << " blocks";
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    engine.audioDeviceStopped();
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("de"));
}

TEST (MainPanels, LowResourceModeAtRunTimeStopsAndStartsTheBackgroundWork)
{
    ProcessValuesGuard guard;
    SettingsFolder settings ("low resource");
    settings.user().setValue ("deckView", 4);
    // The two modes store their deck views under different keys. Giving them the different values
    // 4 and 2 makes a mix-up of the keys visible.
    settings.user().setValue ("daZoDeckView", 2);
    // Theme 40 and render style -1 are deliberately not usable as they stand: after the return
    // from the low-resource mode they are applied as 22 and 0.
    settings.user().setValue ("themeIndex", 40);
    settings.user().setValue ("renderStyle", -1);
    auto main = start (settings);
    auto& stems = main->getAudioEngine()->getStemEngine();

    // The second round starts from a component that has already been through the switch once, so
    // its opening checks show that what was stopped has been started again.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_NE (main->getWatchdog(), nullptr);
        EXPECT_TRUE (main->getWatchdog()->isThreadRunning());
        ASSERT_NE (main->getVfxEngine(), nullptr);
        // The mini live panel is there with the engine and sits on the mixer's VFX page, also
        // after a rebuild of the panels.
        ASSERT_NE (main->getVfxMiniLivePanel(), nullptr);
        EXPECT_EQ (main->getMixerPanel()->getVfxMiniLivePanel(), main->getVfxMiniLivePanel());
        main->buildUi (false);
        ASSERT_NE (main->getVfxMiniLivePanel(), nullptr);
        EXPECT_EQ (main->getMixerPanel()->getVfxMiniLivePanel(), main->getVfxMiniLivePanel());
        EXPECT_EQ (main->getVfxMiniLivePanel()->getParentComponent(), main->getMixerPanel());
        EXPECT_TRUE (main->getLibraryService()->isBackgroundWorkAllowed());
        EXPECT_EQ (main->getDeckView(), 4);
        if (round > 0) // the stored look comes back; at the start it is the start-up's to apply
        {
            EXPECT_EQ (ThemeManager::currentBuiltInTheme(), 22);
            EXPECT_EQ (settings::renderStyle.load(), 0);
        }

        // Each deck has asked for stems once, so each has a job flag the switch must raise.
        for (int d = 0; d < 4; ++d)
            stems.requestStems (d, nullptr, {}, false);

        settings::daZoLowResMode.store (true);
        // The hook makes the running component act on the flag: it stops the background work,
        // changes the look and stores the new mode.
        settings::onRenderChanged();
        EXPECT_EQ (main->getWatchdog(), nullptr);
        EXPECT_EQ (main->getVfxEngine(), nullptr);
        EXPECT_EQ (main->getVfxMiniLivePanel(), nullptr);
        EXPECT_EQ (main->getMixerPanel()->getVfxMiniLivePanel(), nullptr);
        main->buildUi (false);
        EXPECT_EQ (main->getVfxMiniLivePanel(), nullptr) << "no panel in low-resource mode";
        EXPECT_FALSE (main->getLibraryService()->isBackgroundWorkAllowed());
        EXPECT_FALSE (main->getLibraryService()->isCoverBacklogRunning());
        EXPECT_TRUE (stems.isBatchCancelled());
        for (int d = 0; d < 4; ++d)
        {
            const auto flag = stems.getDeckJobCancelFlag (d);
            ASSERT_NE (flag, nullptr);
            EXPECT_TRUE (flag->load());
        }
        // The component was showing four decks, so this value can only come from the low-resource
        // mode's own key.
        EXPECT_EQ (main->getDeckView(), 2) << "the low-resource mode has its own deck view";
        EXPECT_FALSE (main->getDeckPanel (3)->isVisible());
        // Theme, render style and compact layout are forced as process-wide values, while the
        // stored render style stays at -1. That separation is what lets the user's look come back
        // when the mode ends.
        EXPECT_EQ (ThemeManager::currentBuiltInTheme(), 10);
        EXPECT_EQ (settings::renderStyle.load(), settings::lowResourceRenderStyle);
        EXPECT_EQ (settings::compactLayout.load(), 1);
        // The strip rows shrink to the low-resource height.
        EXPECT_EQ (main->getLastLayout().strip.getHeight(),
                   mainlayout::stripHeight (main->getLastLayout().availableHeight, 2, true));
        EXPECT_TRUE (settings.user().getBoolValue ("daZoLowResMode")) << "the render hook stores its group";
        EXPECT_EQ (settings.user().getIntValue ("renderStyle"), -1) << "the forced look was stored";

        settings::daZoLowResMode.store (false);
        settings::onRenderChanged();
    }
    // The last switch back happens at the end of the second round, after which the checks at the
    // top of the loop do not run again. They are made here instead.
    EXPECT_EQ (ThemeManager::currentBuiltInTheme(), 22);
    EXPECT_EQ (settings::renderStyle.load(), 0);
    ASSERT_NE (main->getWatchdog(), nullptr);
    EXPECT_TRUE (main->getWatchdog()->isThreadRunning());
    EXPECT_NE (main->getVfxEngine(), nullptr);
    EXPECT_TRUE (main->getLibraryService()->isBackgroundWorkAllowed());
}

TEST (MainPanels, AutoMixStemBlendShowsTheFirstTwoDecksInTheirStemViewUntilItEnds)
{
    ProcessValuesGuard guard;
    SettingsFolder settings ("automix-deck-modes");
    auto main = start (settings, {}, &barAnalysis);
    main->setSize (1440, 900);
    auto& engine = *main->getAudioEngine();
    auto& autoMix = *main->getAutoMixEngine();
    apptest::HandDrivenDevice device;
    engine.audioDeviceAboutToStart (&device);

    // The helper waits for a tempo above 0 on both decks, so the analyser given at the start has
    // to deliver one.
    loadFirstTwoDecks (*main, settings, 30.0);
    // Deck 1 shows its pads, deck 2 its deck view: each comes back to its own.
    main->getDeckPanel (0)->setDeckMode (1, false);
    main->getDeckPanel (1)->setDeckMode (0, false);

    engine.getDeck (0).togglePlay();
    device.render (engine, 4);
    ASSERT_EQ (engine.getDeck (0).getState(), Deck::State::Playing);
    autoMix.setEnabled (true);
    ASSERT_TRUE (autoMix.isEnabled());
    for (int d = 0; d < 2; ++d)
    {
        // Stem buffers of the track's full length are handed in directly, so a stem blend is
        // possible without separating anything. Their content is silence, as the test looks at the
        // panels and not at the sound.
        auto stems = std::make_shared<juce::AudioBuffer<float>> (
            StemEngine::numStemChannels, (int)engine.getDeck (d).getCurrentTrack()->numSamples);
        stems->clear();
        autoMix.installStems (d, std::move (stems), {});
    }
    // The sanitized callbacks of a busy machine can measure any load, and the CPU fail-safe would
    // then rightly choose an equaliser blend: that is not what this test is about.
    engine.peakLoad.store (0.0);
    autoMix.startTransition (16);
    ASSERT_TRUE (autoMix.isStemTransition());

    // The panels follow AutoMix from the component's timer. Going through the Timer base lets the
    // test call it by hand, at a known moment and without waiting.
    auto& mainTimer = static_cast<juce::Timer&> (*main);
    mainTimer.timerCallback();
    for (int d = 0; d < 2; ++d)
    {
        EXPECT_EQ (main->getDeckPanel (d)->getDeckMode(), 2) << "deck " << d + 1;
        EXPECT_TRUE (main->getDeckPanel (d)->isStemViewExternallyDriven());
    }
    EXPECT_EQ (main->getDeckPanel (2)->getDeckMode(), 0) << "only the first two decks follow AutoMix";
    // The two modes above were set without being stored, so a key found here would have been
    // written by the automatic switch.
    EXPECT_FALSE (settings.user().containsKey ("deckMode0")) << "the switch is not stored";

    // Switching AutoMix off ends the blend, and the next timer call puts the views back. The decks
    // started in the different modes 1 and 0, so one shared remembered value would fail on one of
    // them.
    autoMix.setEnabled (false);
    mainTimer.timerCallback();
    EXPECT_EQ (main->getDeckPanel (0)->getDeckMode(), 1);
    EXPECT_EQ (main->getDeckPanel (1)->getDeckMode(), 0);
    for (int d = 0; d < 2; ++d)
        EXPECT_FALSE (main->getDeckPanel (d)->isStemViewExternallyDriven());
    engine.audioDeviceStopped();
}

TEST (MainPanels, PanelsRebuiltDuringAStemBlendKeepTheFirstTwoDecksInTheStemViewUntilItEnds)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponent&)> rebuild;
    };
    // The two rebuilds differ in timing: the language switch spreads over several turns of the
    // message loop, the compact layout is finished when the call returns. The first ignores its
    // argument because the language belongs to the process.
    const Case cases[] = {
        { "language switch (in turns)", [] (MainComponent&)
          { Localisation::instance().setLanguage (Localisation::languageIdForCode ("en")); } },
        { "compact layout (at once)", [] (MainComponent& main) { main.setCompactLayout (1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessValuesGuard guard;
        SettingsFolder settings ("automix-deck-modes-rebuilt");
        auto main = start (settings, {}, &barAnalysis);
        main->setSize (1440, 900);
        auto& engine = *main->getAudioEngine();
        auto& autoMix = *main->getAutoMixEngine();
        apptest::HandDrivenDevice device;
        engine.audioDeviceAboutToStart (&device);
        loadFirstTwoDecks (*main, settings, 30.0);
        // The user's views, chosen with the view buttons: pads on deck 1, the deck view on deck 2.
        childOf<juce::Button> (*main->getDeckPanel (0), "viewPad").triggerClick();
        childOf<juce::Button> (*main->getDeckPanel (1), "viewDeck").triggerClick();
        // Both clicks are posted and take effect here. Unlike setDeckMode with false, a click also
        // stores the view, which the check of deckMode0 near the end relies on.
        ASSERT_TRUE (kelvotest::runPostedMessages());
        ASSERT_EQ (main->getDeckPanel (0)->getDeckMode(), 1);

        engine.getDeck (0).togglePlay();
        device.render (engine, 4);
        autoMix.setEnabled (true);
        ASSERT_TRUE (autoMix.isEnabled());
        // AutoMix is stepped by hand: the rebuild in turns runs the message loop, and the blend
        // must not move on meanwhile.
        autoMix.stopTimer();
        for (int d = 0; d < 2; ++d)
        {
            auto stems = std::make_shared<juce::AudioBuffer<float>> (
                StemEngine::numStemChannels, (int)engine.getDeck (d).getCurrentTrack()->numSamples);
            stems->clear();
            autoMix.installStems (d, std::move (stems), {});
        }
        engine.peakLoad.store (0.0);
        autoMix.startTransition (16);
        ASSERT_TRUE (autoMix.isStemTransition());
        device.render (engine, 4);
        auto& mainTimer = static_cast<juce::Timer&> (*main);
        mainTimer.timerCallback();
        ASSERT_EQ (main->getDeckPanel (0)->getDeckMode(), 2);

        c.rebuild (*main);
        // While the rebuild runs in turns the panels may be incomplete, so nothing is read before
        // it ends. After the compact layout the condition holds at once.
        ASSERT_TRUE (waitFor ([&] { return !main->isBuildingUiInTurns(); }));
        mainTimer.timerCallback();
        ASSERT_TRUE (autoMix.isStemTransition()) << "the blend runs on";
        for (int d = 0; d < 2; ++d)
        {
            // Fetched again after the rebuild, because pointers to the earlier panels are no
            // longer valid.
            auto* panel = main->getDeckPanel (d);
            EXPECT_EQ (panel->getDeckMode(), 2) << "deck " << d + 1;
            EXPECT_TRUE (panel->isStemViewExternallyDriven()) << "deck " << d + 1;
            EXPECT_TRUE (childOf (*panel, "stemDeck").isVisible()) << "deck " << d + 1;
        }
        EXPECT_EQ (main->getDeckPanel (2)->getDeckMode(), 0);

        autoMix.setEnabled (false);
        mainTimer.timerCallback();
        EXPECT_EQ (main->getDeckPanel (0)->getDeckMode(), 1);
        EXPECT_EQ (main->getDeckPanel (1)->getDeckMode(), 0);
        for (int d = 0; d < 2; ++d)
            EXPECT_FALSE (main->getDeckPanel (d)->isStemViewExternallyDriven());
        // The default of -1 tells a missing key from a stored view. Had the automatic switch been
        // stored, a 2 would stand here in place of the pads' 1.
        EXPECT_EQ (settings.user().getIntValue ("deckMode0", -1), 1) << "the stored view stays the user's";
        engine.audioDeviceStopped();
        // After the language case this starts another rebuild in turns. Waiting for its end keeps
        // the component alive until it is done, and the next case begins in German.
        Localisation::instance().setLanguage (Localisation::germanId);
        ASSERT_TRUE (waitFor ([&] { return !main->isBuildingUiInTurns(); }));
    }
}

TEST (MainPanels, OpenGLRendererAttachesAndDetaches)
{
    ProcessValuesGuard guard;
    SettingsFolder settings ("renderer");
    apptest::LogLines log;
    auto main = start (settings);
    // The component needs a native window before an OpenGL context can be attached to it.
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    settle (100);
    EXPECT_FALSE (main->isOpenGLAttached());
    EXPECT_EQ (log.count ("Renderer:"), 0);

    const auto on = juce::String::fromUTF8 ("Renderer: OpenGL (ereignisgesteuert) aktiviert");
    const auto off = juce::String::fromUTF8 ("Renderer: nativ (kein OpenGL)");
    for (int round = 0; round < 2; ++round)
    {
        settings::gpuAcceleration.store (true);
        main->applyRenderer();
        EXPECT_TRUE (main->isOpenGLAttached());
        // Applied a second time with nothing changed. The log count below expects one line per
        // round, so a repeated call must not attach and report again.
        main->applyRenderer();
        main->repaint();
        settle (300);
        kelvotest::pinMesaDriver();
        EXPECT_EQ (log.count (on), round + 1);

        // The panels rebuild with the context attached.
        main->buildUi (false);
        settle (100);

        // The acceleration setting stays on; the low-resource mode overrides it and the renderer
        // goes back to native. The second call after it must again add no log line.
        settings::daZoLowResMode.store (true);
        main->applyRenderer();
        EXPECT_FALSE (main->isOpenGLAttached());
        main->applyRenderer();
        EXPECT_EQ (log.count (off), round + 1);
        settings::daZoLowResMode.store (false);
        settle (50);
    }
    // Leaves a context attached, so that the deletion below takes the path with a context still to
    // be released.
    settings::gpuAcceleration.store (true);
    main->applyRenderer();
    settle (100);
    main->removeFromDesktop();
    main.reset(); // the destructor detaches the context
}

namespace
{
// Double-clicks the status bar's tempo field through the window and types the text into the
// editor it opens, ending with Return, as a user does.
void typeMasterTempo (MainComponent& main, const juce::String& text)
{
    auto& field = main.getStatusBar()->getTempoField();
    kelvotest::PeerMouse mouse;
    const auto centre = main.getLocalPoint (&field, field.getLocalBounds().getCentre());
    // Two clicks on the same spot in quick succession make the double click that opens the editor.
    // It opens with its old text selected, as a label's editor does, so the first key replaces the
    // old tempo.
    mouse.click (main, centre);
    mouse.click (main, centre, 30);
    ASSERT_TRUE (waitFor ([&] { return field.getCurrentTextEditor() != nullptr; })) << "no editor opened";
    auto* editor = field.getCurrentTextEditor();
    for (auto c : text)
        static_cast<juce::Component*> (editor)->keyPressed (juce::KeyPress ((int)c, {}, c));
    static_cast<juce::Component*> (editor)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Gives the value time to travel from the editor to the engines through the message loop
    // before the caller reads it.
    settle (20);
}

double tempoRatioOf (AudioEngine& engine, int deck)
{
    // The ratio is relative to the track's own tempo: 1.0 plays it unchanged, and 150 typed over a
    // track of 120 gives 1.25.
    return engine.getDeck (deck).controls.tempoRatioInput.load();
}
} // namespace

TEST (MainPanels, TypedMasterTempoDrivesTheMixAndComesBackAfterARestart)
{
    ProcessValuesGuard guard;
    SettingsFolder settings ("master-tempo");
    apptest::LogLines log;
    {
        auto main = start (settings, {}, &barAnalysis);
        main->setSize (1440, 900);
        main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        main->setVisible (true);
        auto& engine = *main->getAudioEngine();
        auto& autoMix = *main->getAutoMixEngine();
        apptest::HandDrivenDevice device;
        engine.audioDeviceAboutToStart (&device);
        loadFirstTwoDecks (*main, settings, 12.0);
        settle (100);

        // AutoMix off: the tempo goes to the deck the others follow, and into the settings.
        engine.setSyncMaster (1);
        typeMasterTempo (*main, "150");
        EXPECT_EQ (main->getStatusBar()->getMasterBpmText(), "150");
        EXPECT_EQ (autoMix.getMasterBpm(), 150.0);
        EXPECT_NEAR (tempoRatioOf (engine, 1), 150.0 / 120.0, 1e-9);
        EXPECT_NEAR (tempoRatioOf (engine, 0), 1.0, 1e-9) << "only the sync master follows";
        EXPECT_EQ (settings.user().getDoubleValue ("autoMixMasterBpm"), 150.0);

        // AutoMix on over a playing deck: the typed tempo is the target of the mix and its plan.
        engine.getDeck (0).togglePlay();
        device.render (engine, 4);
        ASSERT_EQ (engine.getDeck (0).getState(), Deck::State::Playing);
        autoMix.setEnabled (true);
        ASSERT_EQ (autoMix.getState(), AutoMixEngine::running);
        // Deck 1 was still at 1.0 a moment ago. Switching AutoMix on makes it the master of the
        // mix, and it takes the 150 typed earlier: 150 / 120 = 1.25.
        EXPECT_NEAR (tempoRatioOf (engine, 0), 150.0 / 120.0, 1e-9)
            << "the master deck takes the stored tempo";
        typeMasterTempo (*main, "108");
        EXPECT_EQ (autoMix.getMasterBpm(), 108.0);
        // 108 / 120 = 0.9, now on deck 1 because AutoMix is running with it as the master.
        EXPECT_NEAR (tempoRatioOf (engine, 0), 0.9, 1e-9);
        EXPECT_EQ (settings.user().getDoubleValue ("autoMixMasterBpm"), 108.0);

        // Emptied here so that the plan found below belongs to this transition.
        log.clear();
        engine.peakLoad.store (0.0);
        autoMix.startTransition (16);
        juce::String plan;
        // The loop keeps the last plan line and cuts off its prefix; the rest is JSON, from which
        // the target tempo is read.
        for (const auto& line : log.lines())
            if (line.startsWith ("[AutoMix] PLAN "))
                plan = line.fromFirstOccurrenceOf ("[AutoMix] PLAN ", false, false);
        ASSERT_TRUE (plan.isNotEmpty());
        EXPECT_EQ ((double)juce::JSON::parse (plan)["target_bpm"], 108.0) << plan;

        autoMix.setEnabled (false);
        engine.audioDeviceStopped();
        main->removeFromDesktop();
        main.reset();
        // The tempo has to be in the settings file before it is opened again, or the second start
        // would not find it. The component is deleted first, so values it writes on the way out
        // are included.
        settings.user().saveIfNeeded(); // as the application does when it quits
    }

    // The next start shows the typed tempo and hands it to AutoMix.
    settings.reopen();
    auto main = start (settings);
    EXPECT_EQ (main->getStatusBar()->getMasterBpmText(), "108");
    EXPECT_EQ (main->getAutoMixEngine()->getMasterBpm(), 108.0);
    // A look change builds the bar again from the same value.
    main->buildUi (false);
    // Read before the text, so that a rebuild which reset the engine's tempo while building the
    // bar would be noticed.
    EXPECT_EQ (main->getAutoMixEngine()->getMasterBpm(), 108.0);
    EXPECT_EQ (main->getStatusBar()->getMasterBpmText(), "108");
}

// The DJ types a tempo, the master deck then plays at its own tempo again (a new track), and
// the DJ asks for the same tempo once more: finishing the edit applies it, although the text did
// not change, by Enter and by leaving the field alike.
TEST (MainPanels, TheMasterTempoTypedAgainIsAppliedAlthoughItsTextIsUnchanged)
{
    ProcessValuesGuard guard;
    SettingsFolder settings ("master-tempo-again");
    auto main = start (settings, {}, &barAnalysis);
    main->setSize (1440, 900);
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    auto& engine = *main->getAudioEngine();
    apptest::HandDrivenDevice device;
    engine.audioDeviceAboutToStart (&device);
    loadFirstTwoDecks (*main, settings, 12.0);
    settle (100);
    ASSERT_FALSE (main->getAutoMixEngine()->isEnabled());
    engine.setSyncMaster (1);
    auto& master = engine.getDeck (1);
    const double trackBpm = master.published.bpm.load();
    ASSERT_GT (trackBpm, 0.0);

    typeMasterTempo (*main, "124.8");
    ASSERT_EQ (main->getStatusBar()->getMasterBpmText(), "124.8");
    // With a track of 120 this is 124.8 / 120 = 1.04. The ratio is computed from the published
    // tempo, so the check does not depend on that number.
    EXPECT_NEAR (tempoRatioOf (engine, 1), 124.8 / trackBpm, 1e-9);
    // The effective tempo is published as blocks are rendered, so it is compared after a few of
    // them.
    device.render (engine, 4);
    EXPECT_NEAR (master.published.effectiveBpm.load(), 124.8, 1e-6);

    // A new track on the master deck, played at its own tempo.
    const auto next = apptest::writeWav (settings.folderPath().getChildFile ("next.wav"), 12.0);
    main->getLibraryService()->loadIntoDeck (1, next, 0);
    ASSERT_TRUE (waitFor (
        [&]
        {
            // The previous track also left the deck ready and with a tempo, so the file is
            // compared as well. Otherwise the wait could end before the new track has arrived.
            const auto t = master.getCurrentTrack();
            return t != nullptr && t->file == next && master.getState() == Deck::State::Ready &&
                   master.published.bpm.load() > 0.0;
        }));
    // Sets the deck apart from the field on purpose: the field still shows 124.8 while the deck
    // plays at its own tempo. Without this difference the repeated entry could not be seen to do
    // anything.
    master.setTempoRatio (1.0);
    device.render (engine, 4);
    const double nextBpm = master.published.bpm.load();
    ASSERT_NEAR (master.published.effectiveBpm.load(), nextBpm, 1e-6);

    typeMasterTempo (*main, "124.8");
    EXPECT_EQ (main->getStatusBar()->getMasterBpmText(), "124.8");
    EXPECT_NEAR (tempoRatioOf (engine, 1), 124.8 / nextBpm, 1e-9) << "the repeated tempo was not applied";
    device.render (engine, 4);
    EXPECT_NEAR (master.published.effectiveBpm.load(), 124.8, 1e-6);
    EXPECT_EQ (settings.user().getDoubleValue ("autoMixMasterBpm"), 124.8);

    // Once more at the deck's own tempo: double-clicked, nothing typed, left by a click elsewhere.
    master.setTempoRatio (1.0);
    auto& field = main->getStatusBar()->getTempoField();
    kelvotest::PeerMouse mouse;
    const auto centre = main->getLocalPoint (&field, field.getLocalBounds().getCentre());
    mouse.click (*main, centre);
    mouse.click (*main, centre, 30);
    ASSERT_TRUE (waitFor ([&] { return field.getCurrentTextEditor() != nullptr; }));
    // A click in the middle of the window takes the focus from the editor and closes it. The text
    // is the same as before, so the tempo must be applied because the edit ended and not because
    // the text changed.
    mouse.click (*main, main->getLocalBounds().getCentre());
    ASSERT_TRUE (waitFor ([&] { return field.getCurrentTextEditor() == nullptr; }));
    settle (20);
    EXPECT_NEAR (tempoRatioOf (engine, 1), 124.8 / nextBpm, 1e-9) << "leaving the field applied nothing";

    engine.audioDeviceStopped();
    main->removeFromDesktop();
}
