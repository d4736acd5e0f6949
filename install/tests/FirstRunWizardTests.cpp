/*
 * Creates the first-run wizard without a user and checks its texts, defaults, layout and the
 * choices it reports through onFinished, then how WizardDialog closes. The wizard changes the
 * program-wide language, so each test holds a LanguageRestorer. Clicks are imitated by synchronous
 * notifications or by calling onClick directly, so their effect can be checked on the next line
 * without running a message loop. Where install locations matter, an InstallFixture is built
 * before the wizard, whose constructor already depends on them.
 */
#include "install/FirstRunWizard.h"
#include "install/WizardDialog.h"
#include "install/tests/InstallFixture.h"
#include "settings/ThemeManager.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// German is set at both ends: at the start so that the wizard's switch to English can be seen, at
// the end so that later tests find the language they expect. Declared first in a test, it is
// destroyed last, after the wizard.
struct LanguageRestorer
{
    LanguageRestorer() { Localisation::instance().setLanguage (Localisation::germanId); }
    ~LanguageRestorer() { Localisation::instance().setLanguage (Localisation::germanId); }
};

// Item ids are the table index plus one, because a juce::ComboBox uses 0 for no selection. The
// code at index 2 therefore has id 3, and an unknown code gives 0.
int itemIdForCode (const char* code)
{
    const auto& table = Localisation::languages();
    for (size_t i = 0; i < table.size(); ++i)
        if (juce::String (table[i].code) == code)
            return (int)i + 1;
    return 0;
}

// Switching a button on turns off the others in its radio group. setToggleState does nothing when
// the state is already right, so the direct call makes sure that onClick runs then too. On a real
// change the handler can run twice and has to bear that.
void clickChoice (juce::ToggleButton& choice)
{
    choice.setToggleState (true, juce::sendNotificationSync);
    if (choice.onClick)
        choice.onClick();
}
} // namespace

TEST (FirstRunWizard, OpensInEnglishWithTheInstallDefaults)
{
    LanguageRestorer restore;
    InstallFixture fx ("wizard");
    FirstRunWizard wizard;

    // The restorer has just set German, so English can only come from the wizard's constructor.
    EXPECT_EQ (Localisation::instance().getLanguage(), 1) << "a German program switches to English";
    EXPECT_EQ (wizard.getLanguageChoice().getText(), "English");
    EXPECT_EQ (wizard.selectedLanguageId(), 1);
    EXPECT_EQ (wizard.getLanguageChoice().getNumItems(), (int)Localisation::languages().size());
    EXPECT_EQ (wizard.getTitleLabel().getText(), "Welcome! Quick setup.");
    EXPECT_EQ (wizard.getLanguageCaption().getText(), "Language:");
    EXPECT_EQ (wizard.getInstallChoice().getButtonText(), "Install (recommended)");
    EXPECT_TRUE (wizard.getInstallChoice().getToggleState());
    EXPECT_FALSE (wizard.getPortableChoice().getToggleState());
    EXPECT_TRUE (wizard.getDesktopOption().getToggleState());
    EXPECT_TRUE (wizard.getDesktopOption().isEnabled());
    EXPECT_FALSE (wizard.getPinOption().getToggleState());
    EXPECT_FALSE (wizard.getPinOption().isEnabled()) << "pinning is not offered here";
    EXPECT_FALSE (wizard.getPinOption().isVisible()) << "nor shown";
    EXPECT_EQ (wizard.getDesktopOption().getButtonText(), "Desktop shortcut");
    // The test sets no size itself; the wizard has to bring its own, because the rows below are
    // computed from it.
    EXPECT_EQ (wizard.getWidth(), 500);
    EXPECT_EQ (wizard.getHeight(), 512);

    // Rows from the top inside 24 px; the finish button in the bottom-right corner.
    EXPECT_EQ (wizard.getTitleLabel().getBounds(), juce::Rectangle<int> (24, 60, 452, 22));
    EXPECT_EQ (wizard.getLanguageChoice().getBounds(), juce::Rectangle<int> (24, 146, 260, 30));
    EXPECT_EQ (wizard.getInstallChoice().getBounds(), juce::Rectangle<int> (24, 214, 452, 26));
    EXPECT_EQ (wizard.getDesktopOption().getBounds(), juce::Rectangle<int> (24, 308, 452, 22));
    // The button ends at 276 + 200 = 476 and 454 + 34 = 488, which leaves 24 px to the right and
    // bottom edges of 500 by 512.
    EXPECT_EQ (wizard.getFinishButton().getBounds(), juce::Rectangle<int> (276, 454, 200, 34));
}

TEST (FirstRunWizard, WithoutADesktopFolderTheShortcutIsNeitherTickedNorOfferedAndSaysWhy)
{
    LanguageRestorer restore;
    InstallFixture fx ("wizard-nodesktop");
    // The folder has to go before the wizard is built, since the option's state and text are
    // checked without a refresh.
    fx.locations.desktop.deleteRecursively();
    FirstRunWizard wizard;
    // Both options start as true, so the false values at the end can only come from the callback.
    appinstall::Options options{ true, true };
    wizard.onFinished = [&] (const juce::String&, bool, const appinstall::Options& o) { options = o; };

    EXPECT_FALSE (wizard.getDesktopOption().getToggleState());
    EXPECT_FALSE (wizard.getDesktopOption().isEnabled());
    EXPECT_EQ (wizard.getDesktopOption().getButtonText(), "Desktop shortcut (no desktop folder)");

    clickChoice (wizard.getPortableChoice());
    clickChoice (wizard.getInstallChoice());
    EXPECT_FALSE (wizard.getDesktopOption().isEnabled()) << "choosing install again does not offer it";

    // Translating replaces the button text, and the reason in brackets has to come along in the
    // new language.
    wizard.getLanguageChoice().setSelectedId (itemIdForCode ("de"), juce::sendNotificationSync);
    EXPECT_EQ (wizard.getDesktopOption().getButtonText(),
               juce::String::fromUTF8 ("Desktop-Verknüpfung (kein Desktop-Ordner)"));

    wizard.getFinishButton().onClick();
    EXPECT_FALSE (options.desktopShortcut);
    EXPECT_FALSE (options.pinToTaskbar);
}

TEST (FirstRunWizard, PortableGreysTheOptionsAndInstallRestoresThem)
{
    LanguageRestorer restore;
    InstallFixture fx ("wizard-portable");
    FirstRunWizard wizard;
    // The option is ticked by default. Clearing it first lets the last check tell a kept state
    // from a reset to the default.
    wizard.getDesktopOption().setToggleState (false, juce::dontSendNotification);

    clickChoice (wizard.getPortableChoice());
    EXPECT_FALSE (wizard.getInstallChoice().getToggleState()) << "the two choices are a radio pair";
    EXPECT_FALSE (wizard.getDesktopOption().isEnabled());
    EXPECT_FALSE (wizard.getPinOption().isEnabled());

    clickChoice (wizard.getInstallChoice());
    EXPECT_FALSE (wizard.getPortableChoice().getToggleState());
    EXPECT_TRUE (wizard.getDesktopOption().isEnabled());
    EXPECT_FALSE (wizard.getDesktopOption().getToggleState()) << "the earlier state is kept";
}

TEST (FirstRunWizard, ALanguageChangeTranslatesAtOnceAndFinishReportsTheChoices)
{
    LanguageRestorer restore;
    InstallFixture fx ("wizard-language");
    FirstRunWizard wizard;
    juce::String code;
    // These values are the opposite of what the callback should report, so a callback that left
    // one out would be noticed.
    bool install = true;
    appinstall::Options options{ false, true };
    int calls = 0;
    wizard.onFinished = [&] (const juce::String& c, bool i, const appinstall::Options& o)
    {
        code = c;
        install = i;
        options = o;
        ++calls;
    };

    wizard.getLanguageChoice().setSelectedId (itemIdForCode ("de"), juce::sendNotificationSync);
    EXPECT_EQ (Localisation::instance().getLanguage(), Localisation::germanId);
    EXPECT_EQ (wizard.getTitleLabel().getText(), "Willkommen! Kurze Einrichtung.");
    EXPECT_EQ (wizard.getInstallChoice().getButtonText(), "Installieren (empfohlen)");
    EXPECT_EQ (wizard.getLanguageCaption().getText(), "Sprache:");

    wizard.getLanguageChoice().setSelectedId (itemIdForCode ("es-AR"), juce::sendNotificationSync);
    // This is the language's own id from Localisation, not the item id in the combo box that
    // itemIdForCode works out.
    EXPECT_EQ (Localisation::instance().getLanguage(), Localisation::languageIdForCode ("es-AR"));
    clickChoice (wizard.getPortableChoice());
    wizard.getFinishButton().onClick();
    EXPECT_EQ (calls, 1);
    // The language is reported by its code, not by either of the two ids.
    EXPECT_EQ (code, "es-AR");
    EXPECT_FALSE (install);
    EXPECT_TRUE (options.desktopShortcut) << "the options are read also when disabled";
    EXPECT_FALSE (options.pinToTaskbar);
}

TEST (WizardDialog, ClosesOnceThroughEitherPathAndIgnoresEscape)
{
    LanguageRestorer restore;
    WizardDialog dialog;
    // The dialog takes ownership of the wizard and deletes it. The second argument makes the
    // window fit the size of its content.
    dialog.setContentOwned (new FirstRunWizard(), true);
    dialog.setVisible (true);
    int closes = 0;
    dialog.onClose = [&] { ++closes; };

    EXPECT_EQ (dialog.getName(), "Kelvo Pro");
    EXPECT_TRUE (dialog.isOnDesktop());
    EXPECT_NE (dialog.getWizard(), nullptr);
    EXPECT_EQ (dialog.getCloseButton() != nullptr, true);
    EXPECT_EQ (dialog.getMinimiseButton(), nullptr);
    EXPECT_EQ (dialog.getMaximiseButton(), nullptr);

    // The result false says that the dialog did not use the key.
    EXPECT_FALSE (
        static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (dialog.isVisible()) << "Escape leaves the wizard in place";
    EXPECT_EQ (closes, 0);

    // Three requests through two methods have to end in a single onClose, so the dialog must
    // remember that it has already closed.
    dialog.userTriedToCloseWindow();
    dialog.closeButtonPressed();
    dialog.userTriedToCloseWindow();
    EXPECT_EQ (closes, 1);
}

TEST (FirstRunWizard, PaintsTheHeadingOnTheBackground)
{
    LanguageRestorer restore;
    FirstRunWizard wizard;
    // The snapshot paints into an image without a window. At scale 1 an image pixel is a component
    // coordinate, so the positions below can be read off the layout.
    const auto image = wizard.createComponentSnapshot (wizard.getLocalBounds(), true, 1.0f);
    const auto background = theme::colour (theme::backgroundPrimary);
    EXPECT_EQ (image.getPixelAt (5, 5), background);

    int headingPixels = 0;
    // The area is 136 by 30 px, 4080 in all, and ends above the title label at y = 60. Asking for
    // just over 100 changed pixels keeps the check independent of the font.
    for (int y = 24; y < 54; ++y)
        for (int x = 24; x < 160; ++x)
            headingPixels += image.getPixelAt (x, y) != background ? 1 : 0;
    EXPECT_GT (headingPixels, 100) << "\"Kelvo Pro\" is drawn in the heading row";

    // For looking at by hand: KELVO_SCREENSHOT_DIR=folder keeps the picture.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KELVO_SCREENSHOT_DIR", {});
    // juce::File expects an absolute path, so with any other value nothing is written.
    if (juce::File::isAbsolutePath (folder))
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("first-run-wizard.png"));
        // A FileOutputStream opens an existing file at its end. Going back to the start and
        // truncating replaces an earlier picture instead of adding to it.
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
