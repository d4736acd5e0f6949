// Row pages of the running main component's settings window, worked as a user does: a colour
// chosen in the swatch's selector reaches the mixer's pixels and the saved file, and the page's
// reset takes both back.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"
#include "testing/TestAudioDevice.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/settings/KelvoAudioControlPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"
#include "ui/waveform/ParallelWaveformStrip.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 20000;

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The pixels once they stop changing for a moment (the panels repaint from timers).
juce::Image settledSnapshot (juce::Component& c)
{
    constexpr juce::uint32 stableForMs = 150;
    auto last = snapshot (c);
    auto since = juce::Time::getMillisecondCounter();
    waitFor (
        [&]
        {
            auto now = snapshot (c);
            if (!samePixels (now, last))
            {
                last = now;
                since = juce::Time::getMillisecondCounter();
            }
            return juce::Time::getMillisecondCounter() - since >= stableForMs;
        },
        10000);
    return last;
}

// The visible sliders under root (visible themselves and all their parents) that carry the given fader or
// knob kind.
juce::Array<juce::Slider*> slidersOfKind (juce::Component& root, int kind)
{
    juce::Array<juce::Slider*> found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (!c.isVisible() || c.getWidth() <= 0 || c.getHeight() <= 0)
            return;
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
            if (slider->getProperties().contains (settings::fkTypeProperty()) &&
                (int)slider->getProperties()[settings::fkTypeProperty()] == kind)
                found.add (slider);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    for (auto* child : root.getChildren())
        walk (*child);
    return found;
}

// Each slider as the window paints it.
std::vector<juce::Image> paintedSliders (juce::Component& root, const juce::Array<juce::Slider*>& sliders)
{
    std::vector<juce::Image> images;
    for (auto* slider : sliders)
        images.push_back (
            root.createComponentSnapshot (root.getLocalArea (slider, slider->getLocalBounds()), true, 1.0f));
    return images;
}

struct Guard
{
    ~Guard()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "builtins";
        juce::PropertiesFile builtIns (juce::File(), options);
        settings::saveBuiltInDefaults (&builtIns);
        settings::loadAllGroups (&builtIns);
        ThemeManager::applyBuiltInTheme (ThemeManager::defaultThemeIndex);
        Localisation::instance().setLanguage (0);
    }
};
// The main component with its settings window open on a page.
class SettingsPagesWindow : public ::testing::Test
{
protected:
    void open (int page, int deckView = 4, int width = 1440, int height = 900)
    {
        folder.user().setValue ("deckView", deckView);
        MainComponent::Options options;
        // The analysis (the real one: the strip draws its waveform) waits for deck 1 to hold the
        // track: a result that comes before the load finishes finds no deck holding it and
        // leaves the deck marked as analysing.
        options.analyser = [this] (juce::AudioFormatManager& formats, const juce::File& file,
                                   const AnalysisEngine::CancelCallback& cancel,
                                   const AnalysisEngine::ProgressCallback& progress)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
            for (;;)
            {
                auto* engine = engineForAnalysis.load();
                if (engine == nullptr || engine->getDeck (0).getState() == Deck::State::Ready ||
                    juce::Time::getMillisecondCounter() > deadline)
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            return AnalysisEngine::analyseFile (formats, file, cancel, progress);
        };
        main = std::make_unique<MainComponent> (folder.get(), std::move (options));
        engineForAnalysis = main->getAudioEngine();
        main->setSize (width, height);
        ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
        main->getStatusBar()->getSettingsButton().triggerClick();
        ASSERT_TRUE (waitFor ([&] { return main->getSettingsPanel() != nullptr; }));
        panel = main->getSettingsPanel();
        panel->showPage (page);
    }

    void TearDown() override
    {
        engineForAnalysis = nullptr;
        main.reset();
    }

    std::map<juce::String, juce::String> onDisk()
    {
        // The writer's copies land first, so the last word is the values as they stand.
        settings::SettingsWriter::instance().flush();
        folder.user().saveIfNeeded();
        return settings::readSettingsFile (folder.user().getFile()).values;
    }

    template <typename Row>
    Row* findRow (const juce::String& caption)
    {
        for (auto& entry : panel->getRows())
            if (auto* row = dynamic_cast<Row*> (entry.component);
                row != nullptr && entry.page == panel->getCurrentPage() && row->caption == caption)
                return row;
        return nullptr;
    }

    // Deck 1 with a generated tone, ready to play.
    void loadTone()
    {
        const auto track = apptest::writeWav (folder.folderPath().getChildFile ("tone.wav"), 10.0);
        main->getLibraryService()->loadIntoDeck (0, track, 0);
        auto& deck = main->getAudioEngine()->getDeck (0);
        ASSERT_TRUE (waitFor ([&] { return deck.getState() == Deck::State::Ready; }));
        ASSERT_TRUE (waitFor ([&] { return !deck.controls.analysisPending.load(); }));
    }

    // The swatch's selector, as the user picks a colour in it. Asynchronously: a synchronous
    // change makes the selector's own sliders rebuild the colour from half-updated channels.
    void chooseColour (SettingsPanel::SwatchRow& swatch, juce::Colour colour)
    {
        swatch.showColourSelector();
        ASSERT_NE (panel->getColourSelector(), nullptr);
        panel->getColourSelector()->setCurrentColour (colour, juce::sendNotificationAsync);
        ASSERT_TRUE (waitFor ([&] { return swatch.value->load() == colour.getARGB(); }));
        panel->closeColourCallOut();
    }

    Guard guard;
    std::atomic<AudioEngine*> engineForAnalysis{ nullptr };
    SettingsFolder folder{ "settings-pages-window" };
    std::unique_ptr<MainComponent> main;
    SettingsPanel* panel = nullptr;
};
} // namespace

TEST_F (SettingsPagesWindow, ChannelFaderColourReachesTheMixerAndTheFileAndTheResetTakesItBack)
{
    open (SettingsPanel::fadersKnobsPage);
    auto* mixer = main->getMixerPanel();
    ASSERT_NE (mixer, nullptr);
    const auto before = settledSnapshot (*mixer);

    // The channel faders' colour row: its selector's choice is stored.
    auto* swatch = findRow<SettingsPanel::SwatchRow> (
        tr ("Kanal-Fader") + juce::String::fromUTF8 (" \xe2\x80\x94 ") + tr ("Farbe"));
    ASSERT_NE (swatch, nullptr);
    ASSERT_TRUE (swatch->isShowing());
    const int revision = settings::knobsRevision.load();
    swatch->showColourSelector();
    ASSERT_NE (panel->getColourSelector(), nullptr);
    panel->getColourSelector()->setCurrentColour (juce::Colour (0xffff0000u), juce::sendNotificationSync);
    ASSERT_TRUE (
        waitFor ([] { return settings::knobStyles[settings::channelFader].colour.load() == 0xffff0000u; }));
    EXPECT_EQ (settings::knobsRevision.load(), revision + 1);
    panel->closeColourCallOut();

    EXPECT_EQ ((std::uint32_t)onDisk()["fkColour0"].getLargeIntValue(), 0xffff0000u);
    EXPECT_FALSE (samePixels (settledSnapshot (*mixer), before)) << "the mixer did not follow the colour";

    // The page's reset: the colour follows the theme again, on screen and in the file.
    panel->getResetButton().triggerClick();
    ASSERT_TRUE (waitFor ([] { return settings::knobStyles[settings::channelFader].colour.load() == 0u; }));
    EXPECT_EQ (onDisk()["fkColour0"], "0");
    EXPECT_TRUE (samePixels (settledSnapshot (*mixer), before)) << "the reset left the mixer changed";
}

TEST_F (SettingsPagesWindow, StopModeReachesAllFourDecksAndTheResetTakesItBack)
{
    open (SettingsPanel::behaviourPage);
    auto* stop = findRow<SettingsPanel::ChoiceRow> (tr ("Stop"));
    ASSERT_NE (stop, nullptr);
    // Scrolled into view, as the user scrolls the page down to it.
    panel->getViewport().setViewPosition (0, juce::jmax (0, stop->getY() - 100));
    EXPECT_TRUE (panel->getViewport().getViewArea().contains (stop->getBounds()));
    EXPECT_TRUE (stop->isShowing() && stop->isEnabled());

    // "Ausblenden" from the box's list.
    stop->box.setSelectedItemIndex (2, juce::sendNotificationSync);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (main->getAudioEngine()->getDeck (d).controls.stopMode.load(), 2) << "deck " << d + 1;
    EXPECT_EQ (onDisk()["transportStopMode"], "2");

    panel->getResetButton().triggerClick();
    ASSERT_TRUE (waitFor ([] { return settings::transportStopMode.load() == 0; }));
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (main->getAudioEngine()->getDeck (d).controls.stopMode.load(), 0) << "deck " << d + 1;
    EXPECT_EQ (onDisk()["transportStopMode"], "0");
    EXPECT_EQ (stop->box.getSelectedItemIndex(), 0);
}

// Every kind of the page's colour rows reaches the sliders of that kind wherever they show (the
// mixer's crossfader, EQ, filter, trim and gain knobs at their centre or start, the decks' tempo
// faders, the stem lanes' pan knobs), and "Auto" from a right click takes each back. Two decks in
// a large window: four decks in 1440 x 900 leave a tempo fader so short that its cap hides the rail.
TEST_F (SettingsPagesWindow, EveryKindColourReachesItsSlidersAndAutoTakesItBack)
{
    open (SettingsPanel::fadersKnobsPage, 2, 1920, 1080);
    auto* deck = main->getDeckPanel (0);
    ASSERT_NE (deck, nullptr);
    deck->setDeckMode (2, false); // the stem lanes carry the pan knobs

    const struct
    {
        settings::KnobKind kind;
        const char* name;
    } kinds[] = {
        { settings::channelFader, "Kanal-Fader" },
        { settings::crossfader, "Crossfader" },
        { settings::tempoFader, "Tempo-Fader" },
        { settings::eqKnob, "EQ-Knob (HI/MID/LOW)" },
        { settings::filterKnob, "Filter-Knob" },
        { settings::trimKnob, "Trim-Knob" },
        { settings::gainKnob, "Gain-Knob (Master/Monitor)" },
        { settings::panKnob, "Pan-Knob (Stems)" },
    };
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.name);
        const auto sliders = slidersOfKind (*main, k.kind);
        ASSERT_FALSE (sliders.isEmpty()) << "no slider of this kind shows";
        const auto before = paintedSliders (*main, sliders);

        auto* swatch = findRow<SettingsPanel::SwatchRow> (
            tr (k.name) + juce::String::fromUTF8 (" \xe2\x80\x94 ") + tr ("Farbe"));
        ASSERT_NE (swatch, nullptr);
        panel->getViewport().setViewPosition (0, juce::jmax (0, swatch->getY() - 100));
        swatch->showColourSelector();
        ASSERT_NE (panel->getColourSelector(), nullptr);
        panel->getColourSelector()->setCurrentColour (juce::Colour (0xff0000ffu), juce::sendNotificationSync);
        ASSERT_TRUE (waitFor ([&] { return settings::knobStyles[k.kind].colour.load() == 0xff0000ffu; }));
        panel->closeColourCallOut();
        EXPECT_EQ ((std::uint32_t)onDisk()["fkColour" + juce::String ((int)k.kind)].getLargeIntValue(),
                   0xff0000ffu);

        // A disabled control (the monitor knobs without a headphone output) shows no value and so
        // no colour; every enabled one does.
        const auto coloured = paintedSliders (*main, sliders);
        int enabled = 0;
        for (int i = 0; i < sliders.size(); ++i)
        {
            if (!sliders[i]->isEnabled())
                continue;
            ++enabled;
            EXPECT_FALSE (samePixels (coloured[(size_t)i], before[(size_t)i]))
                << sliders[i]->getComponentID() << " " << i << " did not follow the colour";
        }
        EXPECT_GT (enabled, 0);

        // A right click on the swatch: "Auto", the theme's look again.
        const juce::Point<float> at ((float)swatch->getWidth() - 20.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), at,
                                           juce::ModifierKeys::rightButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, swatch, swatch, now, at, now, 1, false);
        swatch->mouseDown (rightClick);
        swatch->mouseUp (rightClick);
        ASSERT_EQ (settings::knobStyles[k.kind].colour.load(), 0u);
        const auto automatic = paintedSliders (*main, sliders);
        for (int i = 0; i < sliders.size(); ++i)
            EXPECT_TRUE (samePixels (automatic[(size_t)i], before[(size_t)i]))
                << sliders[i]->getComponentID() << " " << i << " kept the colour after Auto";
    }
}

TEST_F (SettingsPagesWindow, MeterColourReachesTheMixerAndTheFileAndTheResetTakesItBack)
{
    open (SettingsPanel::meterPage);
    auto* mixer = main->getMixerPanel();
    ASSERT_NE (mixer, nullptr);
    const auto before = settledSnapshot (*mixer);

    auto* low = findRow<SettingsPanel::SwatchRow> (tr ("Master: Farbe unten (leise)"));
    ASSERT_NE (low, nullptr);
    const int revision = settings::metersRevision.load();
    chooseColour (*low, juce::Colour (0xffff00ffu));
    EXPECT_EQ (settings::metersRevision.load(), revision + 1);
    EXPECT_EQ ((std::uint32_t)onDisk()["meterColourLow"].getLargeIntValue(), 0xffff00ffu);
    EXPECT_FALSE (samePixels (settledSnapshot (*mixer), before)) << "the meters did not follow the colour";

    panel->getResetButton().triggerClick();
    ASSERT_TRUE (waitFor ([&] { return settings::meterColourLow.load() != 0xffff00ffu; }));
    EXPECT_NE ((std::uint32_t)onDisk()["meterColourLow"].getLargeIntValue(), 0xffff00ffu);
    EXPECT_TRUE (samePixels (settledSnapshot (*mixer), before)) << "the reset left the meters changed";
}

TEST_F (SettingsPagesWindow, DeckLayoutSwitchesTheWindowBetweenFourAndTwoDecks)
{
    open (SettingsPanel::deckLayoutPage);
    auto* view = findRow<SettingsPanel::ChoiceRow> (tr ("Ansicht"));
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (main->getDeckView(), 4);
    EXPECT_EQ (view->box.getSelectedItemIndex(), 0);

    view->box.setSelectedItemIndex (1, juce::sendNotificationSync);
    ASSERT_TRUE (waitFor ([&] { return main->getDeckView() == 2; }));
    EXPECT_FALSE (main->getDeckPanel (2)->isVisible());
    EXPECT_FALSE (main->getDeckPanel (3)->isVisible());
    EXPECT_TRUE (main->getDeckPanel (1)->isVisible());
    EXPECT_EQ (main->getMixerPanel()->getVisibleDeckCount(), 2);
    EXPECT_EQ (main->getWaveformStrip()->getVisibleDeckCount(), 2);
    EXPECT_EQ (onDisk()["deckView"], "2");

    view->box.setSelectedItemIndex (0, juce::sendNotificationSync);
    ASSERT_TRUE (waitFor ([&] { return main->getDeckView() == 4; }));
    EXPECT_TRUE (main->getDeckPanel (3)->isVisible());
    EXPECT_EQ (main->getMixerPanel()->getVisibleDeckCount(), 4);
    EXPECT_EQ (onDisk()["deckView"], "4");
}

// The beat-matching profile's colour style, seen in the strip's row of a loaded deck.
TEST_F (SettingsPagesWindow, WaveformColourStyleReachesTheStripAndTheResetTakesItBack)
{
    open (SettingsPanel::waveformBeatPage);
    // On screen: the waveform views take a new track only while they show.
    main->addToDesktop (0);
    main->setVisible (true);
    loadTone();
    auto* strip = main->getWaveformStrip();
    ASSERT_NE (strip, nullptr);
    // The display frames that refresh the strip come from the screen; here the test gives them.
    const auto framed = [&]
    {
        constexpr juce::uint32 stableForMs = 300;
        juce::Image last;
        auto since = juce::Time::getMillisecondCounter();
        waitFor (
            [&]
            {
                strip->updateFrame();
                auto now = snapshot (*strip);
                if (!samePixels (now, last))
                {
                    last = now;
                    since = juce::Time::getMillisecondCounter();
                }
                return juce::Time::getMillisecondCounter() - since >= stableForMs;
            },
            10000);
        return last;
    };
    const auto before = framed();

    auto* style = findRow<SettingsPanel::ChoiceRow> (tr ("Farbstil"));
    ASSERT_NE (style, nullptr);
    const int original = style->box.getSelectedItemIndex();
    const int other = original == 1 ? 2 : 1; // "Einfarbig", or "3-Band" when that is already chosen
    style->box.setSelectedItemIndex (other, juce::sendNotificationSync);
    EXPECT_EQ (waveprofile::beatProfile.colourStyle.load(), other);
    EXPECT_EQ (onDisk()["wpBeat.colourStyle"], juce::String (other));
    const auto changed = framed();
    EXPECT_FALSE (samePixels (changed, before)) << "the strip did not follow the style";

    panel->getResetButton().triggerClick();
    ASSERT_TRUE (waitFor ([&] { return waveprofile::beatProfile.colourStyle.load() == original; }));
    const auto afterReset = framed();
    EXPECT_TRUE (samePixels (afterReset, before)) << "the reset left the strip changed";
}

// The "Mini & Library" colour style, seen in the library's preview column of the loaded track:
// the row already drawn takes the new style at once, the beat profile leaves it alone.
TEST_F (SettingsPagesWindow, MiniWaveformStyleRedrawsTheLibraryStripesAtOnce)
{
    open (SettingsPanel::waveformMiniPage);
    main->addToDesktop (0);
    main->setVisible (true);
    loadTone();
    auto* library = main->getLibraryPanel();
    ASSERT_NE (library, nullptr);
    ASSERT_TRUE (waitFor ([&] { return library->getListedRowCount() == 1; }));
    const auto trackId = library->getRows()[0].id;

    // The cell as the table paints it; painting asks for a stripe that is not cached.
    auto& table = library->getTable();
    const auto cell = [&]
    {
        const auto area = table.getCellPosition (LibraryPanel::previewColumn, 0, true);
        return library->createComponentSnapshot (library->getLocalArea (&table, area), true, 1.0f);
    };
    const auto drawnStripe = [&]
    {
        return waitFor (
            [&]
            {
                cell();
                bool found = false;
                return library->findStripe (trackId, found).isValid() && found;
            });
    };
    ASSERT_TRUE (drawnStripe());
    const auto before = cell();

    // The beat profile's style does not touch the library.
    waveprofile::beatProfile.onChanged();
    EXPECT_EQ (library->getStripeCacheSize(), 1u);

    auto* style = findRow<SettingsPanel::ChoiceRow> (tr ("Farbstil"));
    ASSERT_NE (style, nullptr);
    const int original = style->box.getSelectedItemIndex();
    const int other = original == 1 ? 2 : 1; // "Einfarbig", or "3-Band" when that is already chosen
    style->box.setSelectedItemIndex (other, juce::sendNotificationSync);
    EXPECT_EQ (waveprofile::miniProfile.colourStyle.load(), other);
    EXPECT_EQ (library->getStripeCacheSize(), 0u) << "the drawn stripes were kept";
    ASSERT_TRUE (drawnStripe());
    EXPECT_FALSE (samePixels (cell(), before)) << "the row kept the old style";
}

// The master panel above the device list, heard through a four-output test device: the limiter
// holds a too-hot master under full scale only while on, the headphone mix moves the outputs 3/4
// from the (silent) cue to the master, and the headphone level scales them.
TEST_F (SettingsPagesWindow, LimiterAndHeadphoneMixChangeWhatTheEnginePlays)
{
    open (SettingsPanel::audioPage);
    auto* engine = main->getAudioEngine();
    auto* device = kelvotest::openTestDevice (engine->getDeviceManager(), { 4, 256 });
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine->areCueOutputsAvailable());
    auto* audio = panel->getAudioControlPanel();
    ASSERT_NE (audio, nullptr);
    ASSERT_TRUE (audio->isVisible());

    loadTone();
    auto* master = dynamic_cast<juce::Slider*> (main->getMixerPanel()->findChildWithID ("master"));
    ASSERT_NE (master, nullptr);
    master->setValue (6.0, juce::sendNotificationSync); // about twice the level
    engine->getDeck (0).togglePlay();

    // Peaks and RMS of the main and headphone outputs over about 0.6 s (the tone clicks every
    // half second), after the ramps have settled.
    struct Levels
    {
        float mainPeak = 0, phonesPeak = 0;
        double mainRms = 0, phonesRms = 0;
    };
    const auto listen = [&]
    {
        constexpr int settleBlocks = 20, blocks = 100;
        for (int b = 0; b < settleBlocks; ++b)
            device->process();
        Levels l;
        double mainSum = 0, phonesSum = 0;
        for (int b = 0; b < blocks; ++b)
        {
            device->process();
            for (int i = 0; i < 256; ++i)
            {
                const float m = device->getOutput (0)[i], h = device->getOutput (2)[i];
                l.mainPeak = std::max (l.mainPeak, std::abs (m));
                l.phonesPeak = std::max (l.phonesPeak, std::abs (h));
                mainSum += (double)m * m;
                phonesSum += (double)h * h;
            }
        }
        l.mainRms = std::sqrt (mainSum / (blocks * 256));
        l.phonesRms = std::sqrt (phonesSum / (blocks * 256));
        return l;
    };

    ASSERT_TRUE (audio->limiterToggle.getToggleState());
    const auto limited = listen();
    EXPECT_GT (limited.mainRms, 0.2);
    EXPECT_LE (limited.mainPeak, 1.0f);

    audio->limiterToggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !engine->limiterOn.load(); }));
    const auto open = listen();
    EXPECT_GT (open.mainPeak, 1.2f) << "the limiter still held the master";
    EXPECT_EQ (onDisk()["audioLimiterEnabled"], "0");
    audio->limiterToggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return engine->limiterOn.load(); }));
    EXPECT_EQ (onDisk()["audioLimiterEnabled"], "1");

    // Mix 0 %: the headphones hear the cue only, and no deck is cued.
    audio->mixKnob.setValue (0.0, juce::sendNotificationSync);
    EXPECT_LT (listen().phonesPeak, 1.0e-4f);
    // 100 %: the master, at the headphone level.
    audio->mixKnob.setValue (100.0, juce::sendNotificationSync);
    EXPECT_NEAR (engine->cueMix.load(), 1.0f, 1.0e-6f);
    const auto full = listen();
    EXPECT_NEAR (full.phonesRms / full.mainRms, 1.0, 0.05);
    EXPECT_NEAR (onDisk()["audioCueMix"].getDoubleValue(), 1.0, 1.0e-6);

    audio->levelKnob.setValue (-12.0, juce::sendNotificationSync);
    const auto quieter = listen();
    EXPECT_NEAR (quieter.phonesRms / quieter.mainRms, juce::Decibels::decibelsToGain (-12.0), 0.02);
    EXPECT_NEAR (onDisk()["audioMonitorGainDb"].getDoubleValue(), -12.0, 0.01);

    engine->getDeck (0).togglePlay();
    engine->getDeviceManager().closeAudioDevice();
}
