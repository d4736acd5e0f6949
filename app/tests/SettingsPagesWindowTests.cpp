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
    void open (int page)
    {
        folder.user().setValue ("deckView", 4);
        MainComponent::Options options;
        options.analyser = &quickAnalysis;
        main = std::make_unique<MainComponent> (folder.get(), std::move (options));
        main->setSize (1440, 900);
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
