/*
 * Opens the real main window inside the test process and checks its size limits, stored bounds,
 * dim layer, first-run wizard and live resizing, plus the shutdown request of the main component.
 * A test that opens a window first builds a settings file in a fresh folder and hands it in, so
 * that a second window on the same file plays the next program start. Without the firstRunComplete
 * mark the wizard is brought up by a posted call, so it appears once the message loop runs; tests
 * on other subjects set the mark before creating the window. The language and JUCE's list of
 * top-level windows are shared by the whole process, so tests that change them put them back
 * before they end.
 */
#include "app/AppStartup.h"
#include "app/DimOverlay.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/tests/MainComponentTestSupport.h"
#include "install/FirstRunWizard.h"
#include "install/WizardDialog.h"
#include "install/tests/InstallFixture.h"
#include "settings/SettingsWriter.h"
#include "testing/NoticeCapture.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Only stops a hung test: every wait is for a state that comes.
constexpr int waitMs = 20000;

// Application properties in a fresh folder, as the application object configures them.
struct PropertiesFixture
{
    // Takes the program's own options and changes just the folder, so the file has the same name
    // and format as in a real run and can be opened a second time with the same options.
    PropertiesFixture()
    {
        auto options = appstartup::settingsFileOptions();
        // An absolute path as folder name replaces the usual settings location, which keeps the
        // tests away from the real settings.
        options.folderName = kelvotest::freshFolder ("window").getFullPathName();
        properties.setStorageParameters (options);
    }

    // ApplicationProperties opens the file on the first request, using the options set in the
    // constructor, so the reference is valid as long as the fixture lives.
    juce::PropertiesFile& user() { return *properties.getUserSettings(); }

    juce::ApplicationProperties properties;
};

using MainWindow = KelvoApplication::MainWindow;

// The condition stays false, so the message loop runs for the full 50 ms. Use it before checking
// that something did not happen: posted calls and short timers get their chance to run first.
void settle()
{
    kelvotest::runMessageLoopUntil ([] { return false; }, 50);
}
} // namespace

TEST (MainWindow, OpensWithTheMainComponentAndRespectsSizeLimits)
{
    PropertiesFixture fx;
    fx.user().setValue ("firstRunComplete", true);
    MainWindow window ("Kelvo Pro", fx.properties, true);

    ASSERT_NE (window.getMainComponent(), nullptr);
    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 30);
    EXPECT_EQ (window.getMainComponent()->getWidth(), MainComponent::initialWidth);

    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    // A size below the minimum is raised to 1280 x 800, one above the maximum is cut to 10000 on
    // both sides, and 1500 x 900 lies between and stays.
    for (auto c :
         { Case{ 100, 100, 1280, 800 }, Case{ 20000, 30000, 10000, 10000 }, Case{ 1500, 900, 1500, 900 } })
    {
        auto bounds = juce::Rectangle<int> (0, 0, c.w, c.h);
        // The four false flags say that no edge is being dragged, so the limits act on the size
        // alone. The position is not compared.
        window.getConstrainer().checkBounds (bounds, window.getBounds(), {}, false, false, false, false);
        EXPECT_EQ (bounds.getWidth(), c.expectedW);
        EXPECT_EQ (bounds.getHeight(), c.expectedH);
    }
}

TEST (MainWindow, BoundsShrinkToTheScreenButNeverBelowTheMinimum)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* what;
        R wanted, area, expected;
    };
    // A rectangle that fits keeps its position; otherwise each side is cut to the area, then
    // raised to the minimum, and the result is centred in the area. On 1366 x 768 the size 1442 x
    // 932 becomes 1366 x 768, then 1366 x 800, and y is (768 - 800) / 2 = -16. In the area
    // starting at y = 24 the height 900 fits into 1000, so y is 24 + (1000 - 900) / 2 = 74. An
    // empty area changes nothing.
    const Case cases[] = {
        { "fits", R (240, 90, 1442, 932), R (0, 0, 1920, 1080), R (240, 90, 1442, 932) },
        { "first size on the smallest screen", R (-81, -66, 1442, 932), R (0, 0, 1280, 800),
          R (0, 0, 1280, 800) },
        { "stored on a larger screen", R (559, 254, 1442, 932), R (0, 0, 1366, 768), R (0, -16, 1366, 800) },
        { "too wide only", R (0, 0, 2000, 900), R (0, 24, 1600, 1000), R (0, 74, 1600, 900) },
        { "no free area known", R (5, 5, 1442, 932), R(), R (5, 5, 1442, 932) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (MainWindow::boundsWithin (c.wanted, c.area), c.expected);
    }
}

TEST (MainWindow, StoresAndRestoresItsWindowState)
{
    PropertiesFixture fx;
    fx.user().setValue ("firstRunComplete", true);
    // Above the 1280 x 800 minimum, so the limits leave it alone, and of another width than a
    // window that restores nothing, which the snapshot part below depends on.
    const juce::Rectangle<int> placed (40, 60, 1300, 850);

    {
        MainWindow window ("Kelvo Pro", fx.properties, true);
        window.setBounds (placed);
    }
    // Read after the block has destroyed the window, so a state stored as late as the destructor
    // counts too.
    const auto stored = fx.user().getValue ("windowState");
    ASSERT_TRUE (stored.isNotEmpty());

    {
        MainWindow window ("Kelvo Pro", fx.properties, true);
        EXPECT_EQ (window.getBounds().getWidth(), placed.getWidth());
        EXPECT_EQ (window.getBounds().getHeight(), placed.getHeight());
    }

    // A snapshot run neither restores nor stores the state.
    fx.user().setValue ("windowState", stored);
    {
        // The false makes this the snapshot run. The value was put back just before because the
        // second window may have stored its own on closing.
        MainWindow window ("Kelvo Pro", fx.properties, false);
        EXPECT_NE (window.getBounds().getWidth(), placed.getWidth());
        // Bounds unlike the stored ones, so that storing them by mistake would show in the last
        // comparison.
        window.setBounds (10, 10, 1400, 1000);
    }
    EXPECT_EQ (fx.user().getValue ("windowState"), stored);
}

TEST (MainWindow, UnparsableWindowStateLeavesTheContentSize)
{
    PropertiesFixture fx;
    fx.user().setValue ("firstRunComplete", true);
    fx.user().setValue ("windowState", "garbage that is no window state");

    MainWindow window ("Kelvo Pro", fx.properties, true);
    // Compares the content, not the window, whose size also includes the frame and title bar.
    EXPECT_EQ (window.getMainComponent()->getWidth(), MainComponent::initialWidth);
    EXPECT_EQ (window.getMainComponent()->getHeight(), MainComponent::initialHeight);
}

TEST (MainWindow, DimOverlayIsCreatedOnceAndCoversTheContent)
{
    PropertiesFixture fx;
    fx.user().setValue ("firstRunComplete", true);
    MainWindow window ("Kelvo Pro", fx.properties, true);
    auto* content = window.getMainComponent();

    window.showDimOverlay();
    auto* overlay = window.getDimOverlay();
    ASSERT_NE (overlay, nullptr);
    // The second call has to find the existing overlay. The pointer alone would not reveal an
    // extra one left among the children, so they are counted as well.
    window.showDimOverlay();
    EXPECT_EQ (window.getDimOverlay(), overlay);

    int overlays = 0;
    for (auto* child : content->getChildren())
        overlays += dynamic_cast<DimOverlay*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (overlays, 1);
    EXPECT_EQ (overlay->getBounds(), content->getLocalBounds());
    // Only the always-on-top tooltip window may lie above it.
    juce::Component* topmost = nullptr;
    // JUCE keeps children ordered from back to front, so the last one that is not a tooltip window
    // is the topmost.
    for (auto* child : content->getChildren())
        if (dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
            topmost = child;
    EXPECT_EQ (topmost, overlay);

    // The overlay has to follow the content when the window is resized while dimmed.
    window.setSize (1600, 1000);
    EXPECT_EQ (overlay->getBounds(), content->getLocalBounds());

    // It paints black at alpha 0x8C over whatever lies below.
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        overlay->paint (g);
    }
    // 0x8C is 140, so white turns into 255 * (1 - 140 / 255) = 115 in each colour channel; the
    // tolerance of 1 allows for rounding in the blend.
    const auto expected = juce::Colours::white.interpolatedWith (juce::Colours::black, 0x8C / 255.0f);
    EXPECT_NEAR (image.getPixelAt (1, 1).getRed(), expected.getRed(), 1);
}

namespace
{
// Item ids are table positions plus one, because a JUCE combo box reserves 0 for no selection. An
// unknown code therefore gives 0.
int languageItem (const char* code)
{
    const auto& table = Localisation::languages();
    for (size_t i = 0; i < table.size(); ++i)
        if (juce::String (table[i].code) == code)
            return (int)i + 1;
    return 0;
}

// Returns null when no wizard came up in time, so callers must assert on the result before using
// it.
FirstRunWizard* waitForWizard (MainWindow& window)
{
    kelvotest::runMessageLoopUntil ([&] { return window.getWizardDialog() != nullptr; }, waitMs);
    return window.getWizardDialog() != nullptr ? window.getWizardDialog()->getWizard() : nullptr;
}

// Looks through the list for the whole process, so a box left open by one test would be counted in
// the next. Call it again after running the message loop instead of keeping the pointers.
juce::Array<juce::AlertWindow*> openBoxes()
{
    juce::Array<juce::AlertWindow*> boxes;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            boxes.add (box);
    return boxes;
}

// Declared first in a test, it is destroyed last, after the window. As a destructor it also runs
// when a failed ASSERT leaves the test early.
struct LanguageRestorer
{
    ~LanguageRestorer() { Localisation::instance().setLanguage (Localisation::germanId); }
};
} // namespace

TEST (MainWindow, FirstRunWizardFinishedPortableStoresLanguageAndMarkAtOnce)
{
    LanguageRestorer restore;
    // Starting in German proves that the switch to English further down comes from the wizard.
    Localisation::instance().setLanguage (Localisation::germanId);
    PropertiesFixture fx;
    apptest::LogLines log;

    {
        MainWindow window ("Kelvo Pro", fx.properties, true);
        auto* wizard = waitForWizard (window);
        ASSERT_NE (wizard, nullptr);
        auto* dialog = window.getWizardDialog();
        EXPECT_NE (window.getDimOverlay(), nullptr);
        EXPECT_EQ (dialog->getName(), "Kelvo Pro");
        EXPECT_TRUE (dialog->isVisible());
        EXPECT_TRUE (dialog->isAlwaysOnTop());
        EXPECT_FALSE (dialog->isResizable());
        EXPECT_EQ (dialog->getContentComponent()->getWidth(), FirstRunWizard::wizardWidth);
        EXPECT_EQ (Localisation::instance().getLanguage(), 1) << "the wizard opens in English";

        // Synchronous notification runs the listeners before the call returns, so finish() already
        // sees both choices.
        wizard->getLanguageChoice().setSelectedId (languageItem ("es-AR"), juce::sendNotificationSync);
        wizard->getPortableChoice().setToggleState (true, juce::sendNotificationSync);
        wizard->finish();

        // Written to disk at once, not after the settings file's save delay.
        settings::SettingsWriter::instance().flush(); // what was handed to the writer is on disk
        // A second object on the same file reads what is on disk, whereas fx.user() would answer
        // from memory.
        juce::PropertiesFile onDisk (fx.user().getFile(), appstartup::settingsFileOptions());
        EXPECT_EQ (onDisk.getValue ("language"), "es-AR");
        EXPECT_TRUE (onDisk.getBoolValue ("firstRunComplete", false));
        EXPECT_EQ (Localisation::instance().getLanguage(), Localisation::languageIdForCode ("es-AR"));

        // The wizard and the dim layer go away after finish() has returned, so the message loop
        // has to run first.
        ASSERT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return window.getDimOverlay() == nullptr; }, waitMs));
        EXPECT_EQ (window.getWizardDialog(), nullptr);
        EXPECT_EQ (log.count ("Install:"), 0) << "portable installs nothing";
        EXPECT_TRUE (openBoxes().isEmpty());
    }

    MainWindow again ("Kelvo Pro", fx.properties, true);
    settle();
    EXPECT_EQ (again.getWizardDialog(), nullptr);
    EXPECT_EQ (again.getDimOverlay(), nullptr);
}

TEST (MainWindow, AFailedWizardInstallIsLoggedAndShownAfterTheWizardClosed)
{
    LanguageRestorer restore;
    PropertiesFixture fx;
    InstallFixture install ("window-install");
    install.locations.dataHome.createDirectory();
    // A plain file in the place of the install folder makes creating that folder fail.
    install.target().replaceWithText ("in the way");
    apptest::LogLines log;

    MainWindow window ("Kelvo Pro", fx.properties, true);
    auto* wizard = waitForWizard (window);
    ASSERT_NE (wizard, nullptr);
    wizard->finish();

    // No message loop has run since finish(), so the mark and the log line must have been written
    // inside that call, and the box must still be waiting.
    EXPECT_TRUE (fx.user().getBoolValue ("firstRunComplete", false))
        << "a failed install still ends the first run";
    EXPECT_EQ (log.count ("Install: FEHLER Zielordner konnte nicht erstellt werden: " +
                          install.target().getFullPathName()),
               1);
    EXPECT_TRUE (openBoxes().isEmpty()) << "no box while the wizard is still up";
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !openBoxes().isEmpty(); }, waitMs));
    EXPECT_EQ (window.getWizardDialog(), nullptr);
    // The lead-in follows the wizard's English, while the reason after it stays German.
    EXPECT_TRUE (openBoxes().getFirst()->getDescription().contains ("Installation failed: Zielordner"));
    // Closes the box and waits until it has left the list, since later tests expect to find no box
    // open.
    openBoxes().getFirst()->exitModalState (0);
    kelvotest::runMessageLoopUntil ([] { return openBoxes().isEmpty(); }, waitMs);
}

// The failed install reaches the user the one way failures do, not through a box of its own.
TEST (MainWindow, AFailedWizardInstallIsAFailureNotice)
{
    LanguageRestorer restore;
    PropertiesFixture fx;
    InstallFixture install ("window-install-notice");
    install.locations.dataHome.createDirectory();
    install.target().replaceWithText ("in the way");
    // Must exist before finish() so that it receives the notice. With it in place no alert box
    // opens, which the last check confirms.
    kelvotest::NoticeCapture notices;

    MainWindow window ("Kelvo Pro", fx.properties, true);
    auto* wizard = waitForWizard (window);
    ASSERT_NE (wizard, nullptr);
    wizard->finish();

    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !notices.notices.empty(); }, waitMs));
    ASSERT_EQ (notices.notices.size(), 1u);
    EXPECT_EQ (notices.notices[0].title, "Kelvo Pro");
    EXPECT_TRUE (notices.notices[0].text.contains ("Installation failed: Zielordner"))
        << notices.notices[0].text;
    EXPECT_TRUE (openBoxes().isEmpty());
}

TEST (MainWindow, ClosingTheWizardRemovesItAndItShowsAgainAtTheNextStart)
{
    LanguageRestorer restore;
    PropertiesFixture fx;
    {
        MainWindow window ("Kelvo Pro", fx.properties, true);
        ASSERT_NE (waitForWizard (window), nullptr);
        auto* dialog = window.getWizardDialog();

        // Escape neither hides the wizard nor lifts the dim layer.
        static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        // Closing could be posted instead of done at once, so the loop runs before the checks.
        settle();
        EXPECT_TRUE (dialog->isVisible());
        EXPECT_NE (window.getDimOverlay(), nullptr);

        // The dialog pointer must not be used once the loop has run, because the window gives up
        // its dialog.
        dialog->closeButtonPressed();
        ASSERT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return window.getWizardDialog() == nullptr; }, waitMs));
        EXPECT_EQ (window.getDimOverlay(), nullptr);
        EXPECT_FALSE (fx.user().getBoolValue ("firstRunComplete", false));
    }

    MainWindow again ("Kelvo Pro", fx.properties, true);
    EXPECT_NE (waitForWizard (again), nullptr);
}

TEST (MainWindow, WindowDeletedBeforeThePostedWizardCallIsSafe)
{
    PropertiesFixture fx;
    {
        // The block ends without running the message loop, so the posted wizard call is delivered
        // in settle(), when its window is already gone.
        MainWindow window ("Kelvo Pro", fx.properties, true);
    }
    settle();
    EXPECT_FALSE (fx.user().getBoolValue ("firstRunComplete", false));
}

TEST (MainWindow, LiveResizeLaysOutAtMostOncePer16MsAndOnceMoreWhenTheDragEnds)
{
    PropertiesFixture fx;
    fx.user().setValue ("firstRunComplete", true);
    MainWindow window ("Kelvo Pro", fx.properties, true);
    auto* main = window.getMainComponent();

    window.getConstrainer().resizeStart();
    EXPECT_TRUE (main->isLiveResizing());
    // Taken after the start, so a layout done by resizeStart() itself would not be counted.
    const auto before = main->getFullLayoutCount();

    window.getConstrainer().resizeStart(); // a repeated start changes nothing
    const auto started = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 20; ++i)
        window.setSize (1500 + i, 950 + i);
    const auto elapsed = (int)(juce::Time::getMillisecondCounter() - started);
    const auto during = main->getFullLayoutCount() - before;
    EXPECT_GE (during, 1) << "the first step of a live resize lays out at once";
    // One layout at once plus one for each full interval that passed: with 16 ms and 40 ms elapsed
    // that is 1 + 40 / 16 = 3 at most for the 20 steps.
    EXPECT_LE (during, 1 + elapsed / MainComponent::liveResizeIntervalMs);

    // The steps in between collapse into one deferred layout of the last size.
    kelvotest::runMessageLoopUntil (
        [&] { return main->getLastLayout().statusBar.getWidth() == main->getWidth(); }, 1000);
    // The result of the wait is not looked at, so this check is what reports a missing deferred
    // layout.
    EXPECT_EQ (main->getLastLayout().statusBar.getWidth(), main->getWidth());
    settle();
    const auto settled = main->getFullLayoutCount();
    EXPECT_LE (settled - before, during + 1);

    window.getConstrainer().resizeEnd();
    EXPECT_FALSE (main->isLiveResizing());
    // The end of the drag lays out exactly once more, even though the last size is already in
    // place; a second end without a start adds nothing.
    EXPECT_EQ (main->getFullLayoutCount(), settled + 1);

    window.getConstrainer().resizeEnd();
    EXPECT_EQ (main->getFullLayoutCount(), settled + 1);
}

TEST (MainComponent, QuitRequestIsTakenOverOnce)
{
    PropertiesFixture fx;
    MainComponent main (fx.properties);
    int done = 0;

    EXPECT_TRUE (main.requestShutdown ([&] { ++done; }));
    // The second request is accepted as well, yet the shared counter must stop at 1. The settle()
    // below gives a second callback time to show up.
    EXPECT_TRUE (main.requestShutdown ([&] { ++done; }));
    EXPECT_TRUE (main.isShuttingDown());
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done > 0; }, waitMs));
    settle();
    EXPECT_EQ (done, 1);
}
