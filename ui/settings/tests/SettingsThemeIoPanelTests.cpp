// The theme block of page 0: saved themes by file, theme files with their render style, and the
// messages for each outcome.

#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace
{
// Drives the theme controls of a settings panel through their click handlers and checks what the
// user would notice: status text, live theme tokens, files in the themes folder and the panel's
// hooks. The fixture swaps the file chooser for a lambda that records the request and hands back a
// prepared file at once, so an export or import is finished when the click returns. Theme tokens,
// render style and themes folder are shared by the whole process, so SetUp puts them in a known
// state before the panel is built and TearDown removes the folder and applies the default theme
// after the panel is gone.
struct ThemeIo : ::testing::Test
{
    // Being the first member, it is constructed before SetUp changes any process-wide value and
    // destroyed after TearDown has run.
    ProcessValues restore;
    std::unique_ptr<SettingsPanel> panel;
    // Points into the panel, so it dangles once TearDown has reset the panel.
    SettingsPanel::ThemeIoPanel* io = nullptr;
    // The render styles handed to the panel's hook, in call order; an empty vector means the hook
    // did not fire.
    std::vector<int> styles;
    int colourCalls = 0;
    // What the chooser seam was asked, and the file it answers with.
    juce::String chooserTitle;
    // A test sets the answer before it clicks. A default-constructed file plays the part of a
    // cancelled dialog.
    juce::File chooserStart, answer;
    bool chooserSaves = false;

    void SetUp() override
    {
        ThemeManager::applyBuiltInTheme (0);
        // The folder goes before the panel is built, so the theme list starts empty and tests can
        // check when the folder is created.
        ThemeManager::themesFolder().deleteRecursively();
        settings::renderStyle.store (0);
        panel = barePanel();
        io = &panel->getThemeIoPanel();
        // Hooks are attached after construction, so the counts hold nothing that building the
        // panel may have triggered.
        panel->onRenderStyleChanged = [this] (int s) { styles.push_back (s); };
        panel->onColoursChanged = [this] { ++colourCalls; };
        // Calling take directly makes the chooser synchronous. The assertions after a click depend
        // on that, as they do not wait.
        io->chooseFile = [this] (const juce::String& title, const juce::File& start, bool save,
                                 std::function<void (const juce::File&)> take)
        {
            chooserTitle = title;
            chooserStart = start;
            chooserSaves = save;
            take (answer);
        };
    }
    void TearDown() override
    {
        // The panel is destroyed while its folder and theme still stand, so no live panel is left
        // to react to the clean-up.
        panel.reset();
        ThemeManager::themesFolder().deleteRecursively();
        ThemeManager::applyBuiltInTheme (ThemeManager::defaultThemeIndex);
    }

    // A failure is recognised by its colour. The danger token is read from the active theme on
    // each call, so the check still works after a test has switched themes.
    bool failed() const { return panel->getStatusColour() == theme::colour (theme::accentDanger); }
    juce::StringArray listed() const
    {
        // Items are collected in box order, so comparing the result checks the sorting as well as
        // the contents.
        juce::StringArray items;
        for (int i = 0; i < io->themeBox.getNumItems(); ++i)
            items.add (io->themeBox.getItemText (i));
        return items;
    }
    void select (const juce::String& text)
    {
        // Matches the label as shown, so a theme whose name occurs twice needs its file suffix
        // here. Without a match the earlier selection stays, and no change callback is sent in
        // either case.
        for (int i = 0; i < io->themeBox.getNumItems(); ++i)
            if (io->themeBox.getItemText (i) == text)
                io->themeBox.setSelectedItemIndex (i, juce::dontSendNotification);
    }
    void save (const juce::String& name)
    {
        // The name is set without a change message and the handler is called directly, so the save
        // has finished when this returns.
        io->nameEditor.setText (name, false);
        io->saveButton.onClick();
    }
};
} // namespace

TEST_F (ThemeIo, FourLinesFillTheRegisteredHeight)
{
    // The lines are 26 high with gaps of 5, so they start at 0, 31, 62 and 93. Across, 355 + 5 +
    // 240 and 410 + 5 + 90 + 5 + 90 both fill 600. The halves share 595 pixels: the left one
    // rounds down to 297 and the right one takes 298.
    io->setSize (600, SettingsPanel::themePanelHeight);
    EXPECT_EQ (io->saveButton.getBounds(), juce::Rectangle<int> (360, 0, 240, 26));
    EXPECT_EQ (io->nameEditor.getBounds(), juce::Rectangle<int> (0, 0, 355, 26));
    EXPECT_EQ (io->loadButton.getBounds(), juce::Rectangle<int> (510, 31, 90, 26));
    EXPECT_EQ (io->deleteButton.getBounds(), juce::Rectangle<int> (415, 31, 90, 26));
    EXPECT_EQ (io->themeBox.getBounds(), juce::Rectangle<int> (0, 31, 410, 26));
    EXPECT_EQ (io->exportThemeButton.getBounds(), juce::Rectangle<int> (0, 62, 297, 26));
    EXPECT_EQ (io->importThemeButton.getBounds(), juce::Rectangle<int> (302, 62, 298, 26));
    EXPECT_EQ (io->importSettingsButton.getBounds(), juce::Rectangle<int> (302, 93, 298, 26));
    // A short panel gives the last lines what is left.
    io->setSize (200, 40);
    // With a height of 40 the second line starts at 31 and keeps 9 pixels, while the third would
    // start at 62 and gets nothing.
    EXPECT_EQ (io->loadButton.getHeight(), 9);
    EXPECT_EQ (io->exportThemeButton.getHeight(), 0);
}

TEST_F (ThemeIo, SavingNeedsANameAndOverwritesATheme)
{
    // A name of blanks counts as empty and is refused before anything touches the disk, so the
    // themes folder must still be absent afterwards.
    save ("   ");
    EXPECT_EQ (panel->getStatusText(), "Bitte zuerst einen Theme-Namen eingeben.");
    EXPECT_TRUE (failed());
    EXPECT_FALSE (ThemeManager::themesFolder().exists());

    // Surrounding blanks are trimmed: the message, the list entry and the later file lookup all
    // use "Night".
    save (" Night ");
    EXPECT_EQ (panel->getStatusText(), "Theme \"Night\" gespeichert.");
    EXPECT_FALSE (failed());
    EXPECT_EQ (listed(), juce::StringArray{ "Night" });

    // Selecting first lets the test see that saving rebuilds the list: afterwards the selected id
    // is 0, which is no selection, while the typed name stays for the next save.
    select ("Night");
    theme::accentPrimary.store (0xff123456u);
    save ("Night");
    EXPECT_EQ (listed(), juce::StringArray{ "Night" });
    EXPECT_EQ (io->themeBox.getSelectedId(), 0);
    EXPECT_EQ (io->nameEditor.getText(), "Night");
    ThemeManager::Snapshot stored;
    ASSERT_TRUE (ThemeManager::loadThemeFile (ThemeManager::themeFile ("Night"), stored));
    // The snapshot stores colours by position, and accentPrimary sits at index 21. Moving that
    // token to another position means changing this number too.
    EXPECT_EQ (stored.colours[21], 0xff123456u);
}

TEST_F (ThemeIo, LoadAndDeleteActOnTheFileTheEntryCameFrom)
{
    // Two files carry the name "Alpha"; a third a name that is not its file's.
    save ("Alpha");
    const auto folder = ThemeManager::themesFolder();
    auto other = folder.getChildFile ("copy.kelvotheme");
    ASSERT_TRUE (other.replaceWithText (
        "<KelvoTheme name='Alpha'><Colour name='accentPrimary' argb='ff0000aa'/></KelvoTheme>"));
    auto renamed = folder.getChildFile ("renamed.kelvotheme");
    ASSERT_TRUE (
        renamed.replaceWithText ("<KelvoTheme name='Beta'><Colour name='accentPrimary' argb='ff00bb00'/>"
                                 "<Float name='cornerRadius' value='2.5'/></KelvoTheme>"));
    // Files written directly to disk are not in the list until it is refreshed.
    io->refreshThemeList();
    // Themes that share a name get their file name appended so they can be told apart. A unique
    // name stands alone and comes from the name attribute, hence "Beta" and not "renamed".
    EXPECT_EQ (listed(),
               (juce::StringArray{ "Alpha (Alpha.kelvotheme)", "Alpha (copy.kelvotheme)", "Beta" }));

    // Nothing selected.
    io->loadButton.onClick();
    EXPECT_EQ (panel->getStatusText(), "Kein eigenes Theme ausgewählt.");
    EXPECT_TRUE (failed());
    // The dash is a marker: if it is still there after the click, the handler set no status. With
    // nothing selected, loading complains but deleting stays silent.
    panel->setStatus ("-");
    io->deleteButton.onClick();
    EXPECT_EQ (panel->getStatusText(), "-");

    // The file whose name attribute differs loads; colours and floats, not the render style.
    settings::renderStyle.store (3);
    select ("Beta");
    io->loadButton.onClick();
    EXPECT_EQ (panel->getStatusText(), "Theme \"Beta\" geladen.");
    EXPECT_EQ (theme::accentPrimary.load(), 0xff00bb00u);
    EXPECT_FLOAT_EQ (theme::cornerRadius.load(), 2.5f);
    // The file sets a colour and a float, yet the hook fires once: it reports a load, not single
    // values.
    EXPECT_EQ (colourCalls, 1);
    EXPECT_TRUE (styles.empty());
    EXPECT_EQ (settings::renderStyle.load(), 3);

    // Deleting the second "Alpha" deletes that file only.
    select ("Alpha (copy.kelvotheme)");
    io->deleteButton.onClick();
    // The message gives the plain theme name, without the file suffix from the list.
    EXPECT_EQ (panel->getStatusText(), juce::String::fromUTF8 ("Theme \"Alpha\" gelöscht."));
    EXPECT_FALSE (other.exists());
    EXPECT_TRUE (ThemeManager::themeFile ("Alpha").existsAsFile());
    EXPECT_TRUE (renamed.existsAsFile());
    // With one "Alpha" left, the label loses its suffix again.
    EXPECT_EQ (listed(), (juce::StringArray{ "Alpha", "Beta" }));

    // A file removed meanwhile: silent, and loading it reports the failure.
    select ("Beta");
    // The file vanishes without a refresh, so the box still offers "Beta" and the handlers meet an
    // entry with nothing behind it.
    ASSERT_TRUE (renamed.deleteFile());
    panel->setStatus ("-");
    io->deleteButton.onClick();
    EXPECT_EQ (panel->getStatusText(), "-");
    // The entry is still selected after the silent delete; otherwise this click would report a
    // missing selection instead of a failed load.
    io->loadButton.onClick();
    EXPECT_EQ (panel->getStatusText(), "Theme konnte nicht geladen werden.");
}

TEST_F (ThemeIo, ExportCarriesTheRenderStyleAndImportAppliesItClamped)
{
    // An empty name offers "Kelvo-Theme" in the themes folder.
    answer = kelvotest::freshFolder ("theme-export").getChildFile ("mine.xml");
    settings::renderStyle.store (2);
    theme::accentPrimary.store (0xff445566u);
    io->exportThemeButton.onClick();
    EXPECT_TRUE (chooserSaves);
    EXPECT_EQ (chooserTitle, "Theme exportieren");
    EXPECT_EQ (chooserStart, ThemeManager::themesFolder().getChildFile ("Kelvo-Theme.kelvotheme"));
    EXPECT_EQ (panel->getStatusText(), "Theme exportiert: mine.xml");
    // The written text is checked as well as the message. The theme name in it comes from the
    // fallback for an empty name field, not from the chosen file name "mine.xml".
    const auto text = answer.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_TRUE (text.contains ("name=\"Kelvo-Theme\""));
    EXPECT_TRUE (text.contains ("renderStyle=\"2\""));

    // Back in another style and colour: the import switches both.
    ThemeManager::applyBuiltInTheme (4);
    // Box ids are the style plus one, so this shows style 0 without notifying anyone. Id 3 further
    // down can then only come from the imported style 2.
    panel->getRenderStyleBox().setSelectedId (1, juce::dontSendNotification);
    io->importThemeButton.onClick();
    EXPECT_FALSE (chooserSaves);
    EXPECT_EQ (chooserStart, ThemeManager::themesFolder());
    EXPECT_EQ (theme::accentPrimary.load(), 0xff445566u);
    // Exactly one entry shows that neither the export nor the silent change of the box reached the
    // hook.
    EXPECT_EQ (styles, std::vector<int>{ 2 });
    EXPECT_EQ (panel->getRenderStyleBox().getSelectedId(), 3);
    EXPECT_EQ (panel->getStatusText(), "Theme importiert: mine.xml");
    EXPECT_TRUE (listed().isEmpty()); // an import is not a saved theme

    // The outcome decides three things in the loop below: the message, whether it is shown as a
    // failure, and whether the colour hook fires.
    enum Outcome
    {
        imported,
        nothingUsable,
        invalid
    };
    // The styles are the expected hook calls for one import, and accent is the colour expected
    // afterwards, whether new or kept from an earlier case.
    struct Case
    {
        const char* text;
        Outcome outcome;
        std::vector<int> styles;
        std::uint32_t accent;
    };
    // The order matters because the accent carries over: the third case sets 0xff000003 and the
    // later ones must leave it alone. Render styles are clamped to 0 to 5, so 9 arrives as 5 and
    // -2 as 0. A usable render style is enough for a successful import even if the colour beside
    // it cannot be parsed.
    const Case cases[]{
        { "<KelvoTheme renderStyle='9'><Colour name='accentPrimary' argb='ff000001'/></KelvoTheme>",
          imported,
          { 5 },
          0xff000001u },
        { "<KelvoTheme renderStyle='-2'><Colour name='accentPrimary' argb='ff000002'/></KelvoTheme>",
          imported,
          { 0 },
          0xff000002u },
        { "<KelvoTheme><Colour name='accentPrimary' argb='ff000003'/></KelvoTheme>",
          imported,
          {},
          0xff000003u },
        { "<KelvoTheme renderStyle='1'><Colour name='accentPrimary' argb='nicht hex'/></KelvoTheme>",
          imported,
          { 1 },
          0xff000003u },
        // Only values that cannot be used: nothing is taken over, and the user is told so.
        { "<KelvoTheme><Colour name='accentPrimary' argb='zzzz'/><Float name='cornerRadius' value='abc'/>"
          "<Colour name='noSuchToken' argb='ff000009'/></KelvoTheme>",
          nothingUsable,
          {},
          0xff000003u },
        { "<Theme renderStyle='4'><Colour name='accentPrimary' argb='ff000004'/></Theme>",
          invalid,
          {},
          0xff000003u },
        { "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'aaaa'>]><KelvoTheme>&a;&a;</KelvoTheme>",
          nothingUsable,
          {},
          0xff000003u },
        { "kein XML", invalid, {}, 0xff000003u },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (answer.replaceWithText (c.text));
        // The recorded styles pile up across imports, so they are emptied for each case. The
        // colour calls are compared with a count taken before the click instead.
        styles.clear();
        panel->setStatus ("-");
        const int coloursBefore = colourCalls;
        io->importThemeButton.onClick();
        EXPECT_EQ (styles, c.styles) << c.text;
        EXPECT_EQ (theme::accentPrimary.load(), c.accent) << c.text;
        const juce::String expected =
            c.outcome == imported ? juce::String ("Theme importiert: mine.xml")
            : c.outcome == nothingUsable
                ? juce::String::fromUTF8 ("Das Theme enth\xc3\xa4lt keine verwendbaren Werte: mine.xml")
                : juce::String::fromUTF8 ("Keine g\xc3\xbcltige Theme-Datei.");
        EXPECT_EQ (panel->getStatusText(), expected) << c.text;
        EXPECT_EQ (failed(), c.outcome != imported) << c.text;
        EXPECT_EQ (colourCalls > coloursBefore, c.outcome == imported) << c.text;
    }

    // A cancelled chooser, a missing file or a folder is silent.
    const auto folder = answer.getParentDirectory();
    // The three files stand for a cancelled dialog, a path with nothing behind it and a directory.
    // The dash surviving shows that the import stopped before setting any status.
    for (auto file : { juce::File(), folder.getChildFile ("gone.kelvotheme"), folder })
    {
        answer = file;
        panel->setStatus ("-");
        io->importThemeButton.onClick();
        EXPECT_EQ (panel->getStatusText(), "-") << file.getFullPathName();
    }
    answer = juce::File();
    io->exportThemeButton.onClick();
    EXPECT_EQ (panel->getStatusText(), "-");
    // A target that cannot be written is reported with its reason.
    answer = kelvotest::freshFolder ("theme-export").getChildFile ("no/such/folder/x.kelvotheme");
    io->exportThemeButton.onClick();
    EXPECT_EQ (panel->getStatusText(), "Export fehlgeschlagen: Der Ordner existiert nicht.");
    EXPECT_TRUE (failed());
}

// On a fresh profile the export offers the themes folder, made for it; an export that cannot be
// written says why, and leaves nothing half-written behind.
TEST_F (ThemeIo, ExportMakesTheThemesFolderAndSaysWhyItFails)
{
    // Confirms the starting point: without it, a folder left over from before would make the
    // creation check below pass for the wrong reason.
    ASSERT_FALSE (ThemeManager::themesFolder().exists());
    const auto folder = kelvotest::freshFolder ("theme-export-faults");
    // A directory takes the very name the third case wants to write to.
    folder.getChildFile ("taken.kelvotheme").createDirectory();
    // A null reason marks a case that must succeed; otherwise it is the text expected after the
    // general failure message.
    struct Case
    {
        const char* name;
        juce::File target;
        const char* reason;
    };
    // The last name has 300 letters plus the 11 characters of the extension, 311 in all, which is
    // above the usual limit of 255 for one name.
    const Case cases[] = {
        { "into the themes folder", ThemeManager::themesFolder().getChildFile ("a.kelvotheme"), nullptr },
        { "a folder that does not exist", folder.getChildFile ("gone").getChildFile ("a.kelvotheme"),
          "Der Ordner existiert nicht." },
        { "a folder under the name", folder.getChildFile ("taken.kelvotheme"),
          "Unter diesem Namen liegt ein Ordner." },
        { "a name longer than the file system takes",
          folder.getChildFile (juce::String::repeatedString ("n", 300) + ".kelvotheme"),
          "Der Dateiname ist zu lang." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        answer = c.target;
        io->exportThemeButton.onClick();
        EXPECT_TRUE (ThemeManager::themesFolder().isDirectory());
        // The dialog starts in the themes folder whatever target is then chosen.
        EXPECT_EQ (chooserStart.getParentDirectory(), ThemeManager::themesFolder());
        if (c.reason == nullptr)
        {
            EXPECT_FALSE (failed());
            EXPECT_TRUE (c.target.loadFileAsString().contains ("name=\"Kelvo-Theme\""));
        }
        else
        {
            EXPECT_TRUE (failed());
            EXPECT_EQ (panel->getStatusText(), juce::String::fromUTF8 ("Export fehlgeschlagen: ") +
                                                   juce::String::fromUTF8 (c.reason));
        }
        // No temporary file stays beside the target.
        juce::Array<juce::File> left;
        // The search does not ask to skip hidden files, so leftovers whose names begin with a dot
        // are found too.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (f.getFileName().startsWith ("."))
                left.add (f);
        EXPECT_TRUE (left.isEmpty());
    }
    // The failed export must not have replaced the directory that held the name.
    EXPECT_TRUE (folder.getChildFile ("taken.kelvotheme").isDirectory());
}

TEST_F (ThemeIo, SettingsButtonsOnlyCallTheOwnersHooks)
{
    // The first two clicks come before any hook is set and must pass without effect, because
    // calling an empty std::function throws.
    io->exportSettingsButton.onClick();
    io->importSettingsButton.onClick();
    int exports = 0, imports = 0;
    panel->onExportSettings = [&] { ++exports; };
    panel->onImportSettings = [&] { ++imports; };
    io->exportSettingsButton.onClick();
    io->importSettingsButton.onClick();
    io->importSettingsButton.onClick();
    // Different click counts, one and two, would expose hooks that were swapped.
    EXPECT_EQ (exports, 1);
    EXPECT_EQ (imports, 2);
}
