// The settings window of the running main component: opened by the status bar's button, its
// controls worked as a user does (clicks on the boxes, the toggle and the page list), and what
// each change does to the process-wide values, the settings file and the panels.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "testing/TestAudioDevice.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/deck/DeckPanel.h"
#include "ui/look/KelLookAndFeel.h"
#include "ui/settings/KelvoAudioControlPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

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

struct ProcessValuesGuard
{
    ~ProcessValuesGuard()
    {
        settings::daZoLowResMode.store (false);
        settings::renderStyle.store (0);
        settings::compactLayout.store (0);
        Localisation::setUiFontScale (1.0);
        Localisation::instance().setLanguage (0);
    }
};

class SettingsWindow : public ::testing::Test
{
protected:
    void start()
    {
        MainComponent::Options options;
        options.analyser = &quickAnalysis;
        main = std::make_unique<MainComponent> (settings.get(), std::move (options));
        ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
    }

    // Clicks the status bar's button and waits for the dialog.
    SettingsPanel& openFromStatusBar()
    {
        main->getStatusBar()->getSettingsButton().triggerClick();
        EXPECT_TRUE (waitFor ([&] { return main->getSettingsPanel() != nullptr; }));
        return *main->getSettingsPanel();
    }

    void clickPageItem (SettingsPanel& panel, int page)
    {
        auto& nav = panel.getNavList();
        const auto& items = nav.getItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (!items[i].isHeader && items[i].page == page)
            {
                const auto at = juce::Point<float> (40.0f, (float)nav.itemTop ((int)i) + 10.0f);
                const auto now = juce::Time::getCurrentTime();
                const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at,
                                          juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f,
                                          0.0f, &nav, &nav, now, at, now, 1, false);
                nav.mouseDown (e);
                nav.mouseUp (e);
            }
    }

    ProcessValuesGuard guard;
    SettingsFolder settings{ "settings-window" };
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (SettingsWindow, StatusBarButtonOpensItAndOpeningAgainReplacesIt)
{
    start();
    auto& panel = openFromStatusBar();
    EXPECT_EQ (panel.getCurrentPage(), 0);
    auto* dialog = main->getSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Einstellungen");
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_EQ (panel.factoryDefaults, main->getFactoryDefaults());
    EXPECT_NE (panel.getMidiLearn(), nullptr);
    EXPECT_NE (panel.getStreamingPanel(), nullptr);

    juce::Component::SafePointer<juce::DialogWindow> first (dialog);
    main->openSettingsWindow (5);
    EXPECT_EQ (first.getComponent(), nullptr);
    ASSERT_NE (main->getSettingsPanel(), nullptr);
    EXPECT_EQ (main->getSettingsPanel()->getCurrentPage(), 5);

    // The window goes with the main component, before the services its pages use.
    juce::Component::SafePointer<juce::DialogWindow> second (main->getSettingsDialog());
    main.reset();
    EXPECT_EQ (second.getComponent(), nullptr);
}

TEST_F (SettingsWindow, RenderStyleAndCompactBoxesApplySaveAndRebuild)
{
    start();
    auto& panel = openFromStatusBar();
    const int builds = main->getBuildCount();
    panel.getRenderStyleBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (settings::renderStyle.load(), 2);
    EXPECT_EQ (settings.user().getIntValue ("renderStyle", -1), 2);
    EXPECT_GT (main->getBuildCount(), builds);

    panel.getCompactBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (settings::compactLayout.load(), 1);
    EXPECT_EQ (settings.user().getIntValue ("compactLayout", -1), 1);

    // In the low-resource mode the choice is stored but the light look stays.
    settings::daZoLowResMode.store (true);
    panel.getRenderStyleBox().setSelectedId (2, juce::sendNotificationSync);
    panel.getCompactBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (settings.user().getIntValue ("renderStyle", -1), 1);
    EXPECT_EQ (settings::renderStyle.load(), settings::lowResourceRenderStyle);
    EXPECT_EQ (settings.user().getIntValue ("compactLayout", -1), 0);
    EXPECT_EQ (settings::compactLayout.load(), settings::lowResourceCompactLayout);
}

TEST_F (SettingsWindow, DeckViewAndItsResetSwitchTheDecksAndTellTheMidiPage)
{
    settings.user().setValue ("deckView", 4); // the screen under test would choose two
    start();
    auto& panel = openFromStatusBar();

    // The deck view row of the themes page works in the low-resource mode only.
    EXPECT_FALSE (panel.getDeckViewRow().isEnabled());
    panel.getLowResToggle().toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return panel.getDeckViewRow().isEnabled(); }));
    panel.getDeckViewRow().box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (main->getDeckView(), 2);
    EXPECT_EQ (panel.getMidiLearn()->getDeckCount(), 2);
    EXPECT_EQ (settings.user().getIntValue ("daZoDeckView", -1), 2);
    EXPECT_EQ (settings.user().getIntValue ("deckView", -1), 4);
    EXPECT_FALSE (main->getDeckPanel (2)->isVisible());
    EXPECT_FALSE (main->getDeckPanel (3)->isVisible());
    EXPECT_TRUE (main->getDeckPanel (1)->isVisible());

    panel.getLowResToggle().toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !settings::daZoLowResMode.load(); }));
    EXPECT_EQ (main->getDeckView(), 4);
    EXPECT_EQ (panel.getMidiLearn()->getDeckCount(), 4);

    main->setDeckView (2, true);
    main->setMixerLayoutStyle (1);
    clickPageItem (panel, SettingsPanel::deckLayoutPage);
    ASSERT_EQ (panel.getCurrentPage(), SettingsPanel::deckLayoutPage);
    panel.getResetButton().triggerClick();
    ASSERT_TRUE (waitFor ([&] { return main->getDeckView() == 4; }));
    EXPECT_EQ (main->getMixerLayoutStyle(), 0);
    EXPECT_EQ (panel.getMidiLearn()->getDeckCount(), 4);
    EXPECT_EQ (settings.user().getIntValue ("deckView", -1), 4);
    EXPECT_EQ (settings.user().getIntValue ("mixerLayoutStyle", -1), 0);
    EXPECT_TRUE (main->getDeckPanel (3)->isVisible());
}

TEST_F (SettingsWindow, LowResourceToggleTakesTheStoredLowResourceDeckView)
{
    settings.user().setValue ("deckView", 4);
    settings.user().setValue ("daZoDeckView", 2);
    start();
    auto& panel = openFromStatusBar();
    panel.getLowResToggle().toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return settings::daZoLowResMode.load() && panel.getDeckViewChoice() == 1; }));
    EXPECT_EQ (panel.getMidiLearn()->getDeckCount(), 2);
    EXPECT_EQ (settings.user().getValue ("daZoLowResMode"), "1");
    EXPECT_EQ (settings::renderStyle.load(), settings::lowResourceRenderStyle);
    EXPECT_FALSE (panel.getRows()[0].component->isEnabled());
    EXPECT_EQ (main->getSettingsDialog()->getBackgroundColour(), theme::colour (theme::backgroundPrimary));

    panel.getLowResToggle().toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !settings::daZoLowResMode.load(); }));
    EXPECT_EQ (panel.getDeckViewChoice(), 0);
    EXPECT_EQ (panel.getMidiLearn()->getDeckCount(), 4);
    EXPECT_TRUE (panel.getRows()[0].component->isEnabled());
}

// With the window open, the low-resource switch gives it the new theme's background and its
// controls show the new look; switching back gives it the user's own again.
TEST_F (SettingsWindow, LowResourceToggleGivesTheOpenWindowItsBackgroundAndLook)
{
    start();
    auto& panel = openFromStatusBar();
    juce::Component::SafePointer<juce::DialogWindow> dialog (main->getSettingsDialog());
    ASSERT_NE (dialog, nullptr);
    // The user's own background, kept with the saved colours.
    const juce::Colour own (0xff203040u);
    theme::set (theme::backgroundPrimary, own);
    panel.noteAutoSave();
    ASSERT_TRUE (waitFor ([&] { return settings.user().getValue ("activeColours").contains ("203040"); }));

    // The text colour a box of the window shows its choice in.
    const auto shownText = [&]
    {
        for (auto* child : panel.getRenderStyleBox().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->findColour (juce::Label::textColourId);
        return juce::Colour();
    };
    const auto ownText = shownText();
    ASSERT_EQ (ownText, theme::colour (theme::textPrimary));

    panel.getLowResToggle().toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return settings::daZoLowResMode.load(); }));
    ASSERT_NE (dialog, nullptr);
    const auto flatText = theme::colour (theme::textPrimary);
    ASSERT_NE (flatText, ownText) << "the flat theme has a text colour of its own";
    EXPECT_EQ (shownText(), flatText);
    EXPECT_EQ (dialog->getBackgroundColour(), theme::colour (theme::backgroundPrimary));
    EXPECT_NE (dialog->getBackgroundColour(), own);
    EXPECT_TRUE (dialog->isOpaque());

    panel.getLowResToggle().toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !settings::daZoLowResMode.load(); }));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (shownText(), ownText);
    EXPECT_EQ (dialog->getBackgroundColour(), own);
    EXPECT_TRUE (dialog->isOpaque());
}

// A stored theme index outside the built-in themes is taken at its nearest end where it is read;
// the window marks that theme as the current one.
TEST_F (SettingsWindow, AStoredThemeIndexOutsideTheBuiltInThemesIsClamped)
{
    struct Case
    {
        int stored, theme;
    };
    for (const auto c : { Case{ -5, 0 }, Case{ 99, 22 } })
    {
        SCOPED_TRACE (c.stored);
        settings.user().setValue ("themeIndex", c.stored);
        start();
        EXPECT_EQ (main->getThemeIndex(), c.theme);
        EXPECT_EQ (openFromStatusBar().currentThemeIndex, c.theme);
        main.reset();
    }
}

TEST_F (SettingsWindow, LanguageChangeReopensTheWindowOnItsPageInTheNewLanguage)
{
    start();
    auto& panel = openFromStatusBar();
    clickPageItem (panel, SettingsPanel::languagePage);
    ASSERT_EQ (panel.getCurrentPage(), SettingsPanel::languagePage);
    juce::Component::SafePointer<SettingsPanel> old (&panel);

    auto& box = panel.getLanguageBox();
    box.setSelectedId (2, juce::sendNotificationSync); // English
    ASSERT_TRUE (waitFor ([&] { return old == nullptr && main->getSettingsPanel() != nullptr; }));
    auto& reopened = *main->getSettingsPanel();
    EXPECT_EQ (reopened.getCurrentPage(), SettingsPanel::languagePage);
    EXPECT_EQ (reopened.getLanguageBox().getText(), "English");
    EXPECT_EQ (settings.user().getValue ("language"), "en");
    const auto& items = reopened.getNavList().getItems();
    const auto language = std::find_if (items.begin(), items.end(), [] (auto& i) { return i.page == 14; });
    ASSERT_NE (language, items.end());
    EXPECT_EQ (language->label, Localisation::instance().translate ("Sprache"));
}

TEST_F (SettingsWindow, FontSizeScalesTheLookAndFeelTextsAndIsStored)
{
    start();
    auto& panel = openFromStatusBar();
    clickPageItem (panel, SettingsPanel::languagePage);
    const float before = KelLookAndFeel::uiTextScale();
    panel.getFontScaleBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (Localisation::getUiFontScale(), 1.2f);
    EXPECT_FLOAT_EQ (KelLookAndFeel::uiTextScale(), before * 1.2f);
    EXPECT_NEAR (settings.user().getDoubleValue ("uiFontScale", 0.0), 1.2, 1e-6);

    main->setUiFontScale (2.0f);
    EXPECT_NEAR (settings.user().getDoubleValue ("uiFontScale", 0.0), 1.35, 1e-6);
}

TEST_F (SettingsWindow, ThemeChoiceDropsTheSavedColoursAndWritesTheNewOnes)
{
    start();
    openFromStatusBar();
    settings.user().setValue ("activeColours", "stale");
    main->setThemeIndex (3);
    const auto saved = settings.user().getValue ("activeColours");
    EXPECT_EQ (saved, ThemeManager::activeColoursText());
    EXPECT_TRUE (saved.contains ("\"auto\""));
    EXPECT_EQ (settings.user().getIntValue ("themeIndex", -1), 3);
    EXPECT_EQ (main->getThemeIndex(), 3);

    // In the low-resource mode the light theme is forced and nothing is written back.
    settings::daZoLowResMode.store (true);
    main->setThemeIndex (40);
    EXPECT_EQ (main->getThemeIndex(), 22);
    EXPECT_FALSE (settings.user().containsKey ("activeColours"));
    EXPECT_EQ (ThemeManager::currentBuiltInTheme(), ThemeManager::lowResourceThemeIndex);
}

TEST_F (SettingsWindow, DesignPresetsAreClampedAndColourEditsReachTheWindows)
{
    start();
    auto& panel = openFromStatusBar();
    struct Case
    {
        int preset, style, themeIndex;
    };
    for (const auto& c : { Case{ 12, 5, 21 }, Case{ -1, 0, 22 }, Case{ 4, 4, 12 } })
    {
        main->applyDesignPreset (c.preset);
        EXPECT_EQ (settings::renderStyle.load(), c.style) << c.preset;
        EXPECT_EQ (settings.user().getIntValue ("renderStyle", -1), c.style);
        EXPECT_EQ (main->getThemeIndex(), c.themeIndex);
    }

    const int builds = main->getBuildCount();
    theme::set (theme::backgroundPrimary, juce::Colour (0xff203040u));
    panel.noteAutoSave();
    ASSERT_TRUE (waitFor ([&] { return main->getBuildCount() > builds; }));
    EXPECT_EQ (main->getSettingsDialog()->getBackgroundColour(), juce::Colour (0xff203040u));
    EXPECT_TRUE (settings.user().getValue ("activeColours").contains ("203040"));
}

TEST_F (SettingsWindow, MediaHooksReachTheirDeckPanelAndTheAudioPageShowsTheTestDevice)
{
    start();
    auto& manager = main->getAudioEngine()->getDeviceManager();
    ASSERT_NE (kelvotest::openTestDevice (manager, {}), nullptr);
    settings.user().setValue ("jogBg2", "/tmp/picture.png");
    settings.user().setValue ("jogBg1", "/tmp/other.png");
    auto& panel = openFromStatusBar();
    ASSERT_NE (panel.onResetJogBackground, nullptr);
    panel.onResetJogBackground (2); // deck 3
    EXPECT_FALSE (settings.user().containsKey ("jogBg2"));
    EXPECT_TRUE (settings.user().containsKey ("jogBg1"));
    panel.onResetJogBackground (7);
    panel.onResetJogBackground (-1);

    clickPageItem (panel, SettingsPanel::audioPage);
    ASSERT_NE (panel.getDeviceSelector(), nullptr);
    ASSERT_NE (panel.getAudioControlPanel(), nullptr);
    EXPECT_TRUE (panel.getDeviceSelector()->isShowing());
    EXPECT_EQ (panel.getAudioControlPanel()->getHeight(), 126);

    main->getAudioEngine()->headphoneGain.store (0.5f);
    panel.getAudioControlPanel()->onChange();
    EXPECT_NEAR (settings.user().getDoubleValue ("audioMonitorGainDb", 0.0), -6.02, 0.01);
}

TEST_F (SettingsWindow, BehaviourResetKeepsTheLowResourceMode)
{
    start();
    settings::daZoLowResMode.store (true);
    auto& panel = openFromStatusBar();
    settings::deckWarnSeconds.store (90.0);
    clickPageItem (panel, SettingsPanel::behaviourPage);
    ASSERT_EQ (panel.getCurrentPage(), SettingsPanel::behaviourPage);
    panel.getResetButton().triggerClick();
    ASSERT_TRUE (waitFor ([&] { return settings::deckWarnSeconds.load() == 30.0; }));
    EXPECT_TRUE (settings::daZoLowResMode.load());
    EXPECT_EQ (settings.user().getValue ("daZoLowResMode"), "1");
    EXPECT_EQ (settings.user().getDoubleValue ("deckWarnSeconds", 0.0), 30.0);
}

TEST_F (SettingsWindow, AColourEditRightBeforeEscapeClosesTheWindowIsStillAppliedAndSaved)
{
    start();
    auto& panel = openFromStatusBar();
    const auto before = theme::colour (theme::backgroundPrimary);
    const int builds = main->getBuildCount();

    // The edit as a colour row makes it, and the window closed by its escape key well inside the
    // refresh delay.
    theme::set (theme::backgroundPrimary, juce::Colour (0xff405060u));
    panel.noteAutoSave();
    auto* dialog = main->getSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (
        static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (waitFor ([&] { return main->getSettingsDialog() == nullptr; }));

    ASSERT_TRUE (waitFor ([&] { return settings.user().getValue ("activeColours").contains ("405060"); }));
    EXPECT_GT (main->getBuildCount(), builds) << "the main window takes the new look";
    theme::set (theme::backgroundPrimary, before);
}
