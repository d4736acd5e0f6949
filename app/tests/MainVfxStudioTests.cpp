// The main component's "VFX Studio" window: one at a time from the status bar, deleted from a
// posted message, refused in low-resource mode, deleted before the visuals engine when that mode
// is switched on (also with a dialog of the workspace still open), rebuilt after a language
// change, and opened from the mixer's mini live panel.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "core/ThreadRole.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "testing/GlTestContext.h"
#include "ui/waveform/StatusBar.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/workspace/VfxLiveWorkspace.h"
#include "vfx/workspace/VfxMiniLivePanel.h"
#include "vfx/workspace/VfxStudioWindow.h"

#include <gtest/gtest.h>

using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 20000;

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

struct LowResourceGuard
{
    ~LowResourceGuard() { settings::daZoLowResMode.store (false); }
};

struct LanguageGuard
{
    ~LanguageGuard() { Localisation::instance().setLanguage (Localisation::germanId); }
};

void quit (std::unique_ptr<MainComponent>& main)
{
    bool done = false;
    main->requestShutdown ([&] { done = true; });
    ASSERT_TRUE (waitFor ([&] { return done; }));
    main.reset();
    // The studio's previews loaded the OpenGL driver: keep it for the leak report's names.
    kelvotest::pinMesaDriver();
}

std::unique_ptr<MainComponent> makeMain (SettingsFolder& settings)
{
    // Tests before this one in the same process may have rendered audio on this thread, which
    // marks it for good; the studio's OpenGL code checks that it is not on the audio thread.
    ThreadRole::unmark (ThreadRole::audio);
    MainComponent::Options options;
    options.commandLine = juce::String();
    return std::make_unique<MainComponent> (settings.get(), options);
}
} // namespace

TEST (MainVfxStudio, TwoPressesOpenOneWindowAndItsCloseButtonDeletesItLater)
{
    SettingsFolder settings ("vfx-studio-window");
    auto main = makeMain (settings);
    ASSERT_NE (main->getVfxEngine(), nullptr);
    ASSERT_TRUE (main->getStatusBar()->onVfxStudio != nullptr);
    EXPECT_EQ (main->getAudioEngine()->visualsSink.load(), nullptr) << "no analysis before the studio";

    main->getStatusBar()->onVfxStudio();
    auto* first = main->getVfxStudioWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isVisible());
    // From the studio on the tap is the engine's first master sink and the analyser runs.
    EXPECT_EQ (main->getAudioEngine()->visualsSink.load(), &main->getVfxEngine()->getAudioTap());
    EXPECT_TRUE (main->getVfxEngine()->isAudioAnalysisRunning());
    main->getStatusBar()->onVfxStudio();
    EXPECT_EQ (main->getVfxStudioWindow(), first);

    first->closeButtonPressed();
    EXPECT_EQ (main->getVfxStudioWindow(), first); // deleted from a posted call, not inside its handler
    ASSERT_TRUE (waitFor ([&] { return main->getVfxStudioWindow() == nullptr; }));
    main->showVfxStudio();
    EXPECT_NE (main->getVfxStudioWindow(), nullptr);
    quit (main); // deletes the open window before the engine
}

TEST (MainVfxStudio, LowResourceModeRefusesWithAMessageAndOpensNothing)
{
    LowResourceGuard restore;
    SettingsFolder settings ("vfx-studio-lowres");
    auto main = makeMain (settings);
    ASSERT_NE (main->getVfxEngine(), nullptr);
    settings::daZoLowResMode.store (true);
    for (int press = 0; press < 2; ++press)
    {
        SCOPED_TRACE (press);
        main->showVfxStudio();
        EXPECT_EQ (main->getVfxStudioWindow(), nullptr);
        const auto boxes = apptest::alertWindows();
        ASSERT_EQ (boxes.size(), 1);
        EXPECT_EQ (boxes[0]->getName(), "DaZO | LowRes - Mode");
        boxes[0]->exitModalState (0);
        ASSERT_TRUE (waitFor ([] { return apptest::alertWindows().isEmpty(); }));
    }
    // Applied, the mode takes the engine away; the button then does nothing at all.
    main->applyLowResourceMode();
    EXPECT_EQ (main->getVfxEngine(), nullptr);
    main->showVfxStudio();
    EXPECT_EQ (main->getVfxStudioWindow(), nullptr);
    EXPECT_TRUE (apptest::alertWindows().isEmpty());
    quit (main);
}

TEST (MainVfxStudio, SwitchingToLowResourceWithARenameDialogOpenDeletesWindowThenEngine)
{
    LowResourceGuard restore;
    SettingsFolder settings ("vfx-studio-lowres-dialog");
    auto main = makeMain (settings);
    main->showVfxStudio();
    auto* window = main->getVfxStudioWindow();
    ASSERT_NE (window, nullptr);
    auto& workspace = window->getWorkspace();
    const auto created = main->getVfxEngine()->repository->createScript ("generator", "Umbenennen-Test");
    ASSERT_TRUE (created.ok);
    workspace.showRenameDialog (created.value);
    auto boxes = apptest::alertWindows();
    ASSERT_EQ (boxes.size(), 1);
    auto* dialog = boxes[0];

    settings::daZoLowResMode.store (true);
    main->applyLowResourceMode();
    EXPECT_EQ (main->getVfxStudioWindow(), nullptr);
    EXPECT_EQ (main->getVfxEngine(), nullptr);

    // The late answer finds neither workspace nor engine (ASan would report a touch).
    ASSERT_EQ (apptest::alertWindows().size(), 1);
    dialog->getTextEditor ("n")->setText ("Neu");
    dialog->exitModalState (1);
    ASSERT_TRUE (waitFor ([] { return apptest::alertWindows().isEmpty(); }));
    quit (main);
}

TEST (MainVfxStudio, ALanguageChangeBuildsTheOpenWindowAgain)
{
    LanguageGuard restore;
    SettingsFolder settings ("vfx-studio-language");
    auto main = makeMain (settings);
    main->showVfxStudio();
    const juce::Component::SafePointer<juce::Component> first (main->getVfxStudioWindow());
    ASSERT_NE (first, nullptr);
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    ASSERT_TRUE (waitFor ([&] { return first == nullptr && main->getVfxStudioWindow() != nullptr; }));
    EXPECT_EQ (main->getVfxStudioWindow()->getName(), tr ("VFX Studio"));
    EXPECT_EQ (main->getVfxStudioWindow()->getWorkspace().takeButton.getButtonText(), tr ("▶ Übernehmen"));
    EXPECT_NE (main->getVfxStudioWindow()->getWorkspace().takeButton.getButtonText(),
               juce::String::fromUTF8 ("\xe2\x96\xb6 \xc3\x9c"
                                       "bernehmen"));

    // Closed windows are not reopened by a language change.
    main->getVfxStudioWindow()->closeButtonPressed();
    ASSERT_TRUE (waitFor ([&] { return main->getVfxStudioWindow() == nullptr; }));
    Localisation::instance().setLanguage (Localisation::germanId);
    kelvotest::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (main->getVfxStudioWindow(), nullptr);
    quit (main);
}

TEST (MainVfxStudio, TheMixersMiniPanelOpensTheStudioWhoseShowStopsWhenItCloses)
{
    SettingsFolder settings ("vfx-studio-mini-panel");
    auto main = makeMain (settings);
    auto* panel = main->getVfxMiniLivePanel();
    ASSERT_NE (panel, nullptr);
    panel->studioButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return main->getVfxStudioWindow() != nullptr; }));
    auto* window = main->getVfxStudioWindow();
    panel->studioButton.triggerClick();
    kelvotest::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (main->getVfxStudioWindow(), window) << "one window, brought to the front";

    // A show running on the studio's own tick, then the window closed: the show stops with it.
    auto& workspace = window->getWorkspace();
    auto& outputs = *main->getVfxEngine()->outputManager;
    const auto visual = main->getVfxEngine()->repository->getScripts().front().id;
    workspace.addShaderNode (visual);
    workspace.playButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return workspace.session.getCurrentItemIndex() == 0; }));
    EXPECT_TRUE (outputs.hasEnabledOutput (0));
    window->closeButtonPressed();
    ASSERT_TRUE (waitFor ([&] { return main->getVfxStudioWindow() == nullptr; }));
    EXPECT_FALSE (outputs.hasEnabledOutput (0));

    // And once more, quitting the program with the show running (ASan would report a touch).
    panel->studioButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return main->getVfxStudioWindow() != nullptr; }));
    auto& again = main->getVfxStudioWindow()->getWorkspace();
    again.addShaderNode (visual);
    again.playButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return again.session.getCurrentItemIndex() == 0; }));
    quit (main);
}
