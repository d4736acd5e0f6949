// Row pages of the running main component's settings window, worked as a user does: a colour
// chosen in the swatch's selector reaches the mixer's pixels and the saved file, and the page's
// reset takes both back.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsStore.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

#include <map>

using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 20000;

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

AnalysisEngine::Result quickAnalysis (juce::AudioFormatManager&, const juce::File&,
                                      const AnalysisEngine::CancelCallback&,
                                      const AnalysisEngine::ProgressCallback&)
{
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 120.0;
    return result;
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
        options.analyser = &quickAnalysis;
        main = std::make_unique<MainComponent> (folder.get(), std::move (options));
        main->setSize (width, height);
        ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
        main->getStatusBar()->getSettingsButton().triggerClick();
        ASSERT_TRUE (waitFor ([&] { return main->getSettingsPanel() != nullptr; }));
        panel = main->getSettingsPanel();
        panel->showPage (page);
    }

    void TearDown() override { main.reset(); }

    std::map<juce::String, juce::String> onDisk()
    {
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

    Guard guard;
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
