// The main window switched between languages at run time. The translator reads its tables once,
// when it is first used, so this program hands it small fixture tables under the embedded names
// before any test runs (other names still come from the embedded resources); the fixtures stand
// in for tables of these languages whether or not those are embedded yet.

#include "app/AppStartup.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "settings/EmbeddedResources.h"
#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// German text → the text each fixture table gives it. pt-BR holds only what differs from pt.
const juce::String libraryTab = "BIBLIOTHEK";
const juce::String settingsButton = "EINSTELLUNGEN";

struct Fixture
{
    const char* resource;
    const char* json;
};
// pt-BR holds only what differs from pt, as its embedded table does.
const Fixture tables[] = {
    { "pt_json", R"({"BIBLIOTHEK": "BIBLIOTECA", "EINSTELLUNGEN": "DEFINIÇÕES", "Abbrechen": "Cancelar",
                    "Öffnen": "Abrir", "Neuer Ordner": "Nova pasta", "Datei:": "Ficheiro:"})" },
    { "ptBR_json", R"({"EINSTELLUNGEN": "CONFIGURAÇÕES", "Datei:": "Arquivo:"})" },
    { "th_json", R"({"BIBLIOTHEK": "คลังเพลง", "EINSTELLUNGEN": "การตั้งค่า", "Abbrechen": "ยกเลิก",
                    "Öffnen": "เปิด", "Neuer Ordner": "โฟลเดอร์ใหม่", "Datei:": "ไฟล์:"})" },
    { "zhTW_json", R"({"BIBLIOTHEK": "音樂庫", "EINSTELLUNGEN": "設定", "Abbrechen": "取消",
                      "Öffnen": "開啟", "Neuer Ordner": "新增資料夾", "Datei:": "檔案:"})" },
};

const char* fixtureOrEmbedded (const char* name, int& size)
{
    for (const auto& t : tables)
        if (name != nullptr && std::strcmp (name, t.resource) == 0)
        {
            size = (int)std::strlen (t.json);
            return t.json;
        }
    return findEmbeddedResource (name, size);
}

class FixtureTables : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE (Localisation::setInstanceResourceLookup (fixtureOrEmbedded))
            << "the translator was built before the fixture tables were in place";
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment (new FixtureTables);

using MainWindow = KelvoApplication::MainWindow;

struct LanguageRestorer
{
    ~LanguageRestorer() { Localisation::instance().setLanguage (Localisation::germanId); }
};

// The texts a user reads: from the rebuilt panels and from the framework's file chooser.
struct Shown
{
    juce::String tab, settings, file;
    juce::StringArray chooserButtons;
};

void collectButtonTexts (juce::Component& root, juce::StringArray& texts)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());
        collectButtonTexts (*child, texts);
    }
}

Shown shownIn (MainComponent& main)
{
    Shown shown;
    shown.tab = main.getLibraryTabs()->getTabNames()[0];
    shown.settings = main.getStatusBar()->getSettingsButton().getButtonText();

    // A chooser built now, as the program's non-native choosers are.
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode |
                                            juce::FileBrowserComponent::canSelectFiles,
                                        kelvotest::temporaryHome(), nullptr, nullptr);
    juce::FileChooserDialogBox box ("chooser", {}, browser, false, juce::Colours::black);
    collectButtonTexts (box, shown.chooserButtons);
    for (auto* child : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getName() == "f")
            shown.file = label->getText();
    return shown;
}
} // namespace

TEST (MainLanguage, PanelsAndTheChooserFollowEachSwitchAndGermanComesBack)
{
    LanguageRestorer restore;
    auto options = appstartup::settingsFileOptions();
    options.folderName = kelvotest::freshFolder ("language window").getFullPathName();
    juce::ApplicationProperties properties;
    properties.setStorageParameters (options);
    properties.getUserSettings()->setValue ("firstRunComplete", true);
    properties.getUserSettings()->setValue ("language", "de");

    MainWindow window ("Kelvo Pro", properties, true);
    auto* main = window.getMainComponent();
    ASSERT_NE (main, nullptr);
    ASSERT_EQ (Localisation::instance().getLanguage(), Localisation::germanId);

    struct Case
    {
        const char* code;
        Shown expected;
    };
    const auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const Shown german{ libraryTab, settingsButton, "Datei:", { u ("Öffnen"), "Abbrechen", "Neuer Ordner" } };
    const Case cases[] = {
        // BIBLIOTHEK and the chooser's buttons are only in pt: they show through pt-BR.
        { "pt-BR", { "BIBLIOTECA", u ("CONFIGURAÇÕES"), "Arquivo:", { "Abrir", "Cancelar", "Nova pasta" } } },
        { "th", { u ("คลังเพลง"), u ("การตั้งค่า"), u ("ไฟล์:"), { u ("เปิด"), u ("ยกเลิก"), u ("โฟลเดอร์ใหม่") } } },
        { "zh-TW", { u ("音樂庫"), u ("設定"), u ("檔案:"), { u ("開啟"), u ("取消"), u ("新增資料夾") } } },
        { "de", german },
    };

    // German first, so each switch below is seen to change something.
    {
        const auto shown = shownIn (*main);
        EXPECT_EQ (shown.tab, german.tab);
        EXPECT_EQ (shown.settings, german.settings);
        EXPECT_EQ (shown.chooserButtons, german.chooserButtons);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const int builds = main->getBuildCount();
        Localisation::instance().setLanguage (Localisation::languageIdForCode (c.code));
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return main->getBuildCount() > builds; }, 10000))
            << "the panels were not rebuilt";
        EXPECT_EQ (properties.getUserSettings()->getValue ("language"), c.code);

        const auto shown = shownIn (*main);
        EXPECT_EQ (shown.tab, c.expected.tab);
        EXPECT_EQ (shown.settings, c.expected.settings);
        EXPECT_EQ (shown.file, c.expected.file);
        // Open, Cancel and New Folder, in the order the dialog box adds them.
        EXPECT_EQ (shown.chooserButtons.joinIntoString (" | "),
                   c.expected.chooserButtons.joinIntoString (" | "));
    }
}
