/*
 * Works the settings page for installing and uninstalling the way a user would: it presses the
 * buttons through onClick, answers the message boxes and then compares labels, button states and
 * files. The boxes appear through the message loop, so answerBox runs that loop until one box is
 * open and again until it is gone. Language and fixture are set up before the panel, which takes
 * its texts and its first status from them.
 */
#include "install/InstallPanel.h"
#include "install/tests/InstallFixture.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

#include <gtest/gtest.h>

namespace
{
// Searches JUCE's list of top-level windows, so a box can be found without the panel handing out a
// pointer. The pointers hold only until the box is closed.
juce::Array<juce::AlertWindow*> openBoxes()
{
    juce::Array<juce::AlertWindow*> boxes;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            boxes.add (box);
    return boxes;
}

// Waits for the one open box, checks its title and text and answers it with result.
void answerBox (const juce::String& expectedMessage, int result, juce::MessageBoxIconType icon)
{
    // A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([] { return openBoxes().size() == 1; }, 5000));
    auto* box = openBoxes().getFirst();
    EXPECT_EQ (box->getName(), "Kelvo Pro");
    // AlertWindow has no getter for its message, but it puts the title, a full stop and the
    // message into its accessible description.
    EXPECT_EQ (box->getDescription(), "Kelvo Pro. " + expectedMessage) << "the box text";
    EXPECT_EQ (box->getAlertType(), icon);
    // The result reaches the box's callback through the message loop, so the loop has to run again
    // before the caller can check what followed.
    box->exitModalState (result);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([] { return openBoxes().isEmpty(); }, 5000));
}

juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// For looking at by hand: KELVO_SCREENSHOT_DIR=folder keeps a picture of the page on the
// settings window's panel colour.
void keepPicture (juce::Component& page, const char* name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KELVO_SCREENSHOT_DIR", {});
    if (!juce::File::isAbsolutePath (folder))
        return;
    juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    {
        // The inner block ends the Graphics object before the image is written. The fill is needed
        // because the page is painted without the window behind it.
        juce::Graphics g (image);
        g.fillAll (theme::colour (theme::backgroundPanel));
        page.paintEntireComponent (g, true);
    }
    juce::FileOutputStream out (juce::File (folder).getChildFile (name));
    if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// Goes back to German whichever id it was given, so a test in English does not change the language
// for the next one.
struct GermanLanguage
{
    explicit GermanLanguage (int id = Localisation::germanId) { Localisation::instance().setLanguage (id); }
    ~GermanLanguage() { Localisation::instance().setLanguage (Localisation::germanId); }
};
} // namespace

TEST (InstallPanel, ShowsTheThreeStatesAndInstallsWithAnInformationBox)
{
    GermanLanguage german;
    InstallFixture fx ("panel");
    InstallPanel panel;

    EXPECT_EQ (panel.getTitleLabel().getText(), "Installation");
    EXPECT_EQ (panel.getStatusLabel().getText(), "Status: portabel (nicht installiert).");
    EXPECT_EQ (panel.getPathLabel().getText(), fx.target().getFullPathName());
    EXPECT_EQ (panel.getInstallButton().getButtonText(), "Jetzt installieren");
    EXPECT_FALSE (panel.getUninstallButton().isEnabled());
    EXPECT_TRUE (panel.getDesktopOption().getToggleState());
    EXPECT_FALSE (panel.getPinOption().getToggleState());
    EXPECT_FALSE (panel.getPinOption().isEnabled()) << "pinning is not offered here";
    EXPECT_FALSE (panel.getPinOption().isVisible()) << "nor shown";
    EXPECT_TRUE (panel.getDesktopOption().isEnabled());
    EXPECT_EQ (panel.getDesktopOption().getButtonText(), u8 ("Desktop-Verknüpfung"));
    // keepPicture takes the image size from the panel, so the panel needs a size first.
    panel.setSize (640, 300);
    keepPicture (panel, "install-page-portable.png");

    panel.getInstallButton().onClick();
    answerBox ("Installation abgeschlossen.", 0, juce::MessageBoxIconType::InfoIcon);
    EXPECT_TRUE (fx.locations.desktop.getChildFile ("kelvo-pro.desktop").existsAsFile());
    EXPECT_EQ (panel.getStatusLabel().getText(), "Status: installiert.");
    EXPECT_EQ (panel.getInstallButton().getButtonText(), "Neu installieren / aktualisieren");
    EXPECT_TRUE (panel.getUninstallButton().isEnabled());
    keepPicture (panel, "install-page-installed.png");

    // The panel is not told when the fixture changes, so the status has to be refreshed by hand.
    fx.locations.executable = fx.target().getChildFile ("KelvoPro");
    panel.refreshStatus();
    EXPECT_EQ (panel.getStatusLabel().getText(),
               u8 ("Status: installiert (läuft aus dem Installationsordner)."));

    // Without the desktop option no desktop link is written.
    fx.locations.desktop.getChildFile ("kelvo-pro.desktop").deleteFile();
    panel.getDesktopOption().setToggleState (false, juce::dontSendNotification);
    // The executable now lies in the install folder, so this second install copies the folder onto
    // itself and still reports success.
    panel.getInstallButton().onClick();
    answerBox ("Installation abgeschlossen.", 0, juce::MessageBoxIconType::InfoIcon);
    EXPECT_FALSE (fx.locations.desktop.getChildFile ("kelvo-pro.desktop").exists());
}

TEST (InstallPanel, WithoutADesktopFolderTheShortcutIsNotOfferedAndSaysWhy)
{
    GermanLanguage english (1);
    InstallFixture fx ("panel-nodesktop");
    fx.locations.desktop.deleteRecursively();
    InstallPanel panel;

    EXPECT_FALSE (panel.getDesktopOption().getToggleState());
    EXPECT_FALSE (panel.getDesktopOption().isEnabled());
    EXPECT_EQ (panel.getDesktopOption().getButtonText(), "Desktop shortcut (no desktop folder)");
}

TEST (InstallPanel, AFailedInstallShowsTheWarningWithTheUntranslatedDetail)
{
    // The second round shows that only the prefix is translated: "Installation failed: " is
    // followed by the same German detail.
    for (int language : { Localisation::germanId, 1 })
    {
        SCOPED_TRACE (language);
        GermanLanguage chosen (language);
        InstallFixture fx ("panel-failure");
        fx.locations.dataHome.createDirectory();
        fx.target().replaceWithText ("in the way");
        InstallPanel panel;

        panel.getInstallButton().onClick();
        const auto prefix = language == 1 ? "Installation failed: " : "Installation fehlgeschlagen: ";
        answerBox (prefix + juce::String ("Zielordner konnte nicht erstellt werden: ") +
                       fx.target().getFullPathName(),
                   0, juce::MessageBoxIconType::WarningIcon);
        // A failed install must leave the page in its portable state, with the button text
        // unchanged.
        EXPECT_EQ (panel.getStatusLabel().getText(), language == 1 ? "Status: portable (not installed)."
                                                                   : "Status: portabel (nicht installiert).");
        EXPECT_EQ (panel.getInstallButton().getButtonText(),
                   language == 1 ? "Install now" : "Jetzt installieren");
        EXPECT_EQ (panel.getPathLabel().getText(), fx.target().getFullPathName())
            << "the path is not translated";
    }
}

TEST (InstallPanel, UninstallAsksFirstAndCancellingChangesNothing)
{
    GermanLanguage german;
    InstallFixture fx ("panel-uninstall");
    juce::String error;
    // Installs without the panel, so the panel has to find the copy while it is being built.
    ASSERT_TRUE (appinstall::install ({ true, false }, error)) << error;
    InstallPanel panel;
    ASSERT_TRUE (panel.getUninstallButton().isEnabled());

    const auto question = u8 (
        "Installierte Kopie wirklich entfernen? Deine Einstellungen und die Bibliothek bleiben erhalten.");
    panel.getUninstallButton().onClick();
    // The buttons are counted before answerBox runs, so the wait for the box is needed here too.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([] { return openBoxes().size() == 1; }, 5000));
    EXPECT_EQ (openBoxes().getFirst()->getNumButtons(), 2);
    // Result 0 cancels: the copy stays and the status does not change.
    answerBox (question, 0, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (appinstall::isInstalled());
    EXPECT_EQ (panel.getStatusLabel().getText(), u8 ("Status: installiert."));

    panel.getUninstallButton().onClick();
    // Result 1 confirms, and only then is the copy removed.
    answerBox (question, 1, juce::MessageBoxIconType::WarningIcon);
    EXPECT_FALSE (appinstall::isInstalled());
    EXPECT_FALSE (fx.target().exists());
    EXPECT_EQ (panel.getStatusLabel().getText(), "Status: portabel (nicht installiert).");
    EXPECT_FALSE (panel.getUninstallButton().isEnabled());
}

TEST (InstallPanel, LaysOutItsRowsAndNeverGoesNegative)
{
    InstallFixture fx ("panel-layout");
    InstallPanel panel;
    panel.setSize (600, 400);
    // With a margin of 18 px on either side, 600 px leave rows of 600 - 36 = 564 px.
    EXPECT_EQ (panel.getTitleLabel().getBounds(), juce::Rectangle<int> (18, 18, 564, 26));
    EXPECT_EQ (panel.getStatusLabel().getBounds(), juce::Rectangle<int> (18, 50, 564, 22));
    EXPECT_EQ (panel.getPathLabel().getBounds(), juce::Rectangle<int> (18, 72, 564, 18));
    EXPECT_EQ (panel.getDesktopOption().getBounds(), juce::Rectangle<int> (18, 104, 564, 24));
    // The pin option keeps its row even though it is hidden; the install button starts 10 px below
    // it, at 128 + 24 + 10 = 162.
    EXPECT_EQ (panel.getPinOption().getBounds(), juce::Rectangle<int> (18, 128, 564, 24));
    EXPECT_EQ (panel.getInstallButton().getBounds(), juce::Rectangle<int> (18, 162, 240, 32));
    EXPECT_EQ (panel.getUninstallButton().getBounds(), juce::Rectangle<int> (18, 202, 160, 30));

    panel.setSize (100, 60);
    // Only 100 - 36 = 64 px are left, so the install button shrinks from its usual 240 px.
    EXPECT_EQ (panel.getInstallButton().getWidth(), 64);
    EXPECT_EQ (panel.getUninstallButton().getHeight(), 0);
    // The space inside the margins ends at 60 - 18 = 42. The uninstall button no longer fits and
    // gets a height of 0 instead of reaching beyond that line.
    EXPECT_LE (panel.getUninstallButton().getBottom(), 42);

    // Two margins need 36 px, so 10 px would give 10 - 36 = -26 without a lower limit of 0.
    panel.setSize (10, 10);
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
}
