// The STEMS view of a deck in the main window, worked with the mouse as a user works it at the
// window sizes the program runs at: "M" mutes and leaves the level alone, and every lane's
// waveform is wide enough to see and to seek on; stems the library makes reach the deck.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "core/LoadedTrack.h"
#include "library/LibraryService.h"
#include "settings/Settings.h"
#include "stems/StemEngine.h"
#include "testing/PeerEvents.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/waveform/StemDeckView.h"

#include <gtest/gtest.h>

using apptest::childOf;
using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 20000;
// A waveform narrower than this shows no shape worth reading and leaves no room to aim a seek.
constexpr int usableWaveWidth = 90;
constexpr int usableWaveHeight = 10;

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

} // namespace

TEST (MainStemView, MuteTogglesAndEveryLaneSeeksAtEveryWindowSize)
{
    SettingsFolder settings ("stem-view-sizes");
    MainComponent::Options options;
    options.analyser = &apptest::quickAnalysis;
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
    main->setSize (1442, 932);
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    auto& engine = *main->getAudioEngine();
    apptest::HandDrivenDevice device;
    engine.audioDeviceAboutToStart (&device);

    // Deck 2 holds a 20 s track with stems in place. Its panel notices the new track on its next
    // tick; that tick is held back here until the stems are in and shown, as on a loaded machine.
    auto& deck = engine.getDeck (1);
    auto& panel = *main->getDeckPanel (1);
    panel.stopTimer();
    const auto file = apptest::writeWav (settings.folderPath().getChildFile ("stems.wav"), 20.0);
    main->getLibraryService()->loadIntoDeck (1, file, 0);
    ASSERT_TRUE (waitFor ([&] { return deck.getState() == Deck::State::Ready; }));
    {
        auto stems = std::make_shared<juce::AudioBuffer<float>> (StemEngine::numStemChannels,
                                                                 (int)deck.getCurrentTrack()->numSamples);
        for (int ch = 0; ch < stems->getNumChannels(); ++ch)
            for (int i = 0; i < stems->getNumSamples(); ++i)
                stems->setSample (ch, i, 0.3f * std::sin ((float)i * 0.01f * (float)(ch + 1)));
        deck.setStemBuffer (std::move (stems));
    }
    device.render (engine, 2);

    kelvotest::PeerMouse mouse;
    mouse.click (childOf (panel, "viewStems"), childOf (panel, "viewStems").getLocalBounds().getCentre());
    ASSERT_EQ (panel.getDeckMode(), 2);
    auto& view = childOf<StemDeckView> (panel, "stemDeck");
    ASSERT_TRUE (view.hasStems());
    panel.timerCallback();
    panel.startTimer (DeckPanel::refreshIntervalMs);
    ASSERT_TRUE (view.hasStems()) << "the panel's late look at the new track dropped its stems";

    struct Size
    {
        const char* name;
        int width, height, deckView;
    };
    const Size sizes[] = {
        { "first window, four decks", 1442, 932, 4 }, { "smallest window, four decks", 1280, 800, 4 },
        { "full HD, four decks", 1920, 1080, 4 },     { "large, four decks", 2560, 1440, 4 },
        { "first window, two decks", 1442, 932, 2 },  { "smallest window, two decks", 1280, 800, 2 }
    };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.name);
        main->setDeckView (size.deckView, false);
        main->setSize (size.width, size.height);
        ASSERT_TRUE (kelvotest::runPostedMessages());
        ASSERT_TRUE (view.isShowing());

        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE ("lane " + std::to_string (k));
            auto& mute = childOf<juce::Button> (view, "mute" + juce::String (k));
            auto& volume = childOf<juce::Slider> (view, "vol" + juce::String (k));
            const double level = volume.getValue();
            const float gain = deck.stemControls.gains[(size_t)k].load();
            EXPECT_GT (gain, 0.0f);

            mouse.click (mute, mute.getLocalBounds().getCentre());
            EXPECT_TRUE (mute.getToggleState());
            EXPECT_EQ (deck.stemControls.gains[(size_t)k].load(), 0.0f);
            EXPECT_EQ (volume.getValue(), level) << "the click reached the level";
            EXPECT_TRUE (settings.user().getBoolValue (view.stateKey ("Mute" + juce::String (k))));
            EXPECT_EQ (settings.user().getDoubleValue (view.stateKey ("Vol" + juce::String (k)), level),
                       level);

            mouse.click (mute, mute.getLocalBounds().getCentre());
            EXPECT_FALSE (mute.getToggleState());
            EXPECT_EQ (deck.stemControls.gains[(size_t)k].load(), gain);
            EXPECT_EQ (volume.getValue(), level);

            // The lane's waveform: wide and high enough, clear of every control, and a click on
            // it seeks.
            const auto wave = view.getWaveRect (k);
            EXPECT_GE (wave.getWidth(), usableWaveWidth)
                << "view " << view.getWidth() << " x " << view.getHeight();
            EXPECT_GE (wave.getHeight(), usableWaveHeight);
            for (auto* c : view.getChildren())
                if (c->isVisible() && !c->getBounds().isEmpty())
                    EXPECT_FALSE (c->getBounds().intersects (wave)) << c->getComponentID();
            for (const double share : { 0.25, 0.75 })
            {
                const juce::Point<int> at (wave.getX() + (int)(share * wave.getWidth()), wave.getCentreY());
                EXPECT_EQ (view.getComponentAt (at), &view) << "a control lies over the waveform";
                if (wave.getWidth() < 1 || view.getComponentAt (at) != &view)
                    continue;
                mouse.click (view, at);
                device.render (engine, 2);
                const double expected = (double)(at.x - wave.getX()) / wave.getWidth();
                EXPECT_NEAR (deck.published.position.load() / deck.published.duration.load(), expected,
                             0.005);
            }
        }
    }
    engine.audioDeviceStopped();
}

// Stems the library makes for a track that a deck holds reach the deck and its STEMS view: the
// user need not click "Stems berechnen" for what the library has just made.
TEST (MainStemView, StemsTheLibraryMakesForALoadedTrackReachItsDeckWithoutAClick)
{
    struct Case
    {
        const char* name;
        int menuItem;
    };
    const Case cases[] = {
        { "the row's \"Stems generieren\"", LibraryPanel::stemsItem },
        { "\"Alle Stems generieren (fehlende)\"", LibraryPanel::allStemsItem },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsFolder settings ("stem-view-library-" + juce::String (c.menuItem));
        MainComponent::Options options;
        options.analyser = &apptest::quickAnalysis;
        auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
        ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
        main->setSize (1442, 932);
        main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        main->setVisible (true);
        auto& engine = *main->getAudioEngine();
        apptest::HandDrivenDevice device;
        engine.audioDeviceAboutToStart (&device);

        // Deck 1 holds a track without stems and shows its STEMS view.
        auto& deck = engine.getDeck (0);
        auto& panel = *main->getDeckPanel (0);
        const auto file = apptest::writeWav (settings.folderPath().getChildFile ("no stems yet.wav"), 6.0);
        main->getLibraryService()->loadIntoDeck (0, file, 0);
        ASSERT_TRUE (waitFor ([&] { return deck.getState() == Deck::State::Ready; }));
        device.render (engine, 2);
        kelvotest::PeerMouse mouse;
        mouse.click (childOf (panel, "viewStems"), childOf (panel, "viewStems").getLocalBounds().getCentre());
        ASSERT_EQ (panel.getDeckMode(), 2);
        auto& view = childOf<StemDeckView> (panel, "stemDeck");
        ASSERT_TRUE (waitFor ([&] { return !view.isCheckingCache(); }));
        ASSERT_FALSE (view.hasStems());
        ASSERT_EQ (view.getComputeState(), StemDeckView::idle);

        // The library separates the track.
        auto& library = *main->getLibraryPanel();
        int row = -1;
        ASSERT_TRUE (waitFor (
            [&]
            {
                const auto& rows = library.getRows();
                for (size_t i = 0; i < rows.size(); ++i)
                    if (rows[i].filePath == file.getFullPathName())
                        row = (int)i;
                if (row < 0)
                    library.refresh (false, false);
                return row >= 0;
            }));
        library.handleRowMenuResult (library.rowMenuContext (row), c.menuItem);
        auto& stems = engine.getStemEngine();
        ASSERT_TRUE (waitFor (
            [&]
            {
                const auto status = stems.getBatchStatus();
                return !status.running && status.generated == 1;
            },
            180000));
        ASSERT_TRUE (StemEngine::hasValidCacheForFile (file));

        // The deck and its view take them on their own.
        EXPECT_TRUE (waitFor ([&] { return view.hasStems() && deck.areStemsReady(); }, 10000));
        EXPECT_EQ (view.getComputeState(), StemDeckView::ready);
        engine.audioDeviceStopped();
    }
}
