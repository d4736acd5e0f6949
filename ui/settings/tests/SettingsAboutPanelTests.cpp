// The about page: the agreement by language, the credits or the licence file beside the program,
// the button that opens that file through the desktop, and the layout.

#include "settings/Localisation.h"
#include "testing/FakeDesktop.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace
{
struct Language
{
    explicit Language (const char* code)
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
    }
    ~Language() { Localisation::instance().setLanguage (0); }
};

// The licence file beside the test program, put back as it was.
struct LicenceFile
{
    juce::File file = SettingsPanel::AboutPanel::licenceFile();
    LicenceFile() { file.deleteRecursively(); }
    ~LicenceFile() { file.deleteRecursively(); }
};

// The page's texts as they arrive once it is shown.
juce::String shownText (SettingsPanel::AboutPanel& about)
{
    about.setVisible (true);
    EXPECT_TRUE (waitFor ([&] { return about.hasTexts(); }));
    return about.getViewerText();
}

juce::AlertWindow* openAlert()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            return alert;
    return nullptr;
}
} // namespace

// One test for everything that depends on the licence file beside the test program, which
// tests running at the same time would otherwise share: the agreement and credits by language,
// the texts read only once the page is shown, and the open button.
TEST (SettingsAboutPanel, AgreementCreditsAndOpenButtonFollowTheLanguageAndTheLicenceFile)
{
    LicenceFile licences;
    const auto rule = juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x95\x90"), 58);
    struct Case
    {
        const char* language;
        const char* agreementStart;
        const char* creditsStart;
    };
    const Case cases[]{
        { "de", "Kelvo Pro \xe2\x80\x94 Endnutzer-Lizenzvertrag (EULA)", "Kelvo Pro verwendet folgende" },
        { "en", "Kelvo Pro \xe2\x80\x94 End User License Agreement (EULA)", "Kelvo Pro uses the following" },
        { "fr", "Kelvo Pro \xe2\x80\x94 Contrat de licence utilisateur final",
          "Kelvo Pro verwendet folgende" },
    };
    for (const auto& c : cases)
    {
        Language language (c.language);
        SettingsPanel::AboutPanel about;
        const auto text = shownText (about);
        EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 (c.agreementStart))) << c.language;
        EXPECT_TRUE (text.contains ("\n\n" + rule + "\n\n" + juce::String::fromUTF8 (c.creditsStart)))
            << c.language;
        const auto agreement = SettingsPanel::AboutPanel::agreementText();
        const auto lines = juce::StringArray::fromLines (agreement);
        ASSERT_GT (lines.size(), 4) << c.language;
        EXPECT_TRUE (lines[1].containsChar ('1')) << c.language; // the version line
        EXPECT_EQ (lines[2], juce::String::repeatedString ("=", 58)) << c.language;
        EXPECT_TRUE (lines[3].isEmpty()) << c.language;
        EXPECT_TRUE (lines[4].startsWith ("1. ")) << c.language;
        EXPECT_TRUE (agreement.contains ("Kelvo Pro")) << c.language;
    }

    // Building the page (the settings window builds every page when it opens) reads no text; the
    // texts come once the page is shown, the message thread never waiting for the licence file.
    {
    juce::String big;
        for (int i = 0; i < 6000; ++i)
            big << "Licence line " << i << " of a large file beside the program.\n";
        ASSERT_TRUE (licences.file.replaceWithText (big, false, false, "\n"));

        SettingsPanel::AboutPanel about; // built hidden, as the window builds its pages
        about.setVisible (false);
        about.setSize (600, 500);
        EXPECT_FALSE (about.hasTexts());
        EXPECT_TRUE (about.getViewerText().isEmpty());

        about.setVisible (true);
        EXPECT_FALSE (about.hasTexts()); // not within the call that showed the page
        ASSERT_TRUE (waitFor ([&] { return about.hasTexts(); }));
        EXPECT_TRUE (about.getViewerText().endsWith (big));
        EXPECT_GE (about.document.getNumLines(), 6000);

    }

    // A licence file beside the program replaces the built-in credits; a folder of that name does not.
    ASSERT_TRUE (licences.file.replaceWithText ("LICENCES OF THIS BUILD"));
    {
        SettingsPanel::AboutPanel about;
        EXPECT_TRUE (shownText (about).endsWith (rule + "\n\nLICENCES OF THIS BUILD"));
    }
    ASSERT_TRUE (licences.file.deleteFile() && licences.file.createDirectory());
    {
        Language english ("en");
        EXPECT_TRUE (SettingsPanel::AboutPanel::creditsText().startsWith ("Kelvo Pro uses the following"));
        EXPECT_TRUE (SettingsPanel::AboutPanel::creditsText().contains ("JUCE 7.0.5"));
    }
    ASSERT_TRUE (licences.file.deleteRecursively());

    kelvotest::FakeFileManager desktop (kelvotest::freshFolder ("about-desktop"));
    SettingsPanel::AboutPanel about;
    EXPECT_EQ (about.title.getText(), "Kelvo Pro  1.0.0");

    // Missing (and a folder of the name): the warning, and nothing started.
    for (bool folder : { false, true })
    {
        if (folder)
            ASSERT_TRUE (licences.file.createDirectory());
        about.openButton.triggerClick();
        ASSERT_TRUE (waitFor ([] { return openAlert() != nullptr; }));
        auto* alert = openAlert();
        EXPECT_EQ (alert->getName(), "Datei nicht gefunden");
        alert->exitModalState (0);
        delete alert;
    }
    EXPECT_TRUE (desktop.records.findChildFiles (juce::File::findFiles, false).isEmpty());

    ASSERT_TRUE (licences.file.deleteRecursively());
    ASSERT_TRUE (licences.file.replaceWithText ("licences"));
    about.openButton.triggerClick();
    // The click arrives through the message loop; the stand-in records the call it got.
    ASSERT_TRUE (
        waitFor ([&] { return !desktop.records.findChildFiles (juce::File::findFiles, false).isEmpty(); }));
    EXPECT_EQ (desktop.waitForCall(), juce::StringArray{ licences.file.getFullPathName() });
}

TEST (SettingsAboutPanel, LayoutKeepsTheLogoInsideItsAreaAndNeverEnlargesIt)
{
    SettingsPanel::AboutPanel about;
    ASSERT_TRUE (about.logo.isValid());
    EXPECT_EQ (about.logo.getBounds(), juce::Rectangle<int> (0, 0, 1529, 308));

    about.setSize (600, 500);
    EXPECT_EQ (about.logoArea, juce::Rectangle<int> (10, 10, 580, 60));
    EXPECT_EQ (about.title.getBounds(), juce::Rectangle<int> (10, 76, 580, 30));
    EXPECT_EQ (about.viewer.getBounds(), juce::Rectangle<int> (10, 116, 580, 336));
    EXPECT_EQ (about.openButton.getBounds(), juce::Rectangle<int> (10, 460, 240, 30));

    // Painted narrow: every drawn pixel lies inside the logo area.
    for (int width : { 60, 2000 })
    {
        about.setSize (width, 300);
        juce::Image image (juce::Image::ARGB, width, 300, true);
        {
            juce::Graphics g (image);
            about.paint (g);
        }
        int inside = 0, outside = 0;
        juce::Rectangle<int> drawn;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    (about.logoArea.contains (x, y) ? inside : outside)++;
                    drawn =
                        drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });
                }
        EXPECT_GT (inside, 0) << width;
        EXPECT_EQ (outside, 0) << width;
        // Never wider than the picture's own size at this height (60 px high: at most 298 wide).
        EXPECT_LE (drawn.getWidth(), 1529 * 60 / 308 + 1) << width;
    }
}
