// The settings file's export and import through the theme block's buttons in the running main
// component: a round trip into a fresh profile, and imports of hostile files, which are refused
// or filtered and never cost the old file.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"
#include "testing/FileDialogDriver.h"
#include "testing/HostileNames.h"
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

// Every group back at its built-in values, so that the next test starts as a fresh run would.
void loadBuiltIns()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "builtins";
    juce::PropertiesFile builtIns (juce::File(), options);
    waveprofile::applyBuiltInDefaults();
    for (auto* profile : { &waveprofile::beatProfile, &waveprofile::deckProfile,
                           &waveprofile::deckOverviewProfile, &waveprofile::miniProfile })
        profile->save (&builtIns);
    settings::saveBuiltInDefaults (&builtIns);
    settings::loadAllGroups (&builtIns);
}

// The file as the next start would read it, without what the running session writes on its own.
std::map<juce::String, juce::String> settingValues (const juce::File& file)
{
    auto values = settings::readSettingsFile (file).values;
    for (auto it = values.begin(); it != values.end();)
        it = it->first.startsWith ("session.") ? values.erase (it) : std::next (it);
    return values;
}

struct Guard
{
    ~Guard()
    {
        loadBuiltIns();
        settings::daZoLowResMode.store (false);
        settings::renderStyle.store (0);
        settings::compactLayout.store (0);
        Localisation::setUiFontScale (1.0);
        Localisation::instance().setLanguage (0);
        ThemeManager::applyBuiltInTheme (ThemeManager::defaultThemeIndex);
    }
};

class SettingsTransfer : public ::testing::Test
{
protected:
    void start (SettingsFolder& folder)
    {
        MainComponent::Options options;
        options.analyser = &quickAnalysis;
        main = std::make_unique<MainComponent> (folder.get(), std::move (options));
        ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
        main->chooseSettingsFile =
            [this] (bool save, const juce::File& start, std::function<void (const juce::File&)> take)
        {
            asked.push_back ({ save, start });
            take (answer);
        };
    }

    SettingsPanel::ThemeIoPanel& themeBlock()
    {
        main->getStatusBar()->getSettingsButton().triggerClick();
        EXPECT_TRUE (waitFor ([&] { return main->getSettingsPanel() != nullptr; }));
        return main->getSettingsPanel()->getThemeIoPanel();
    }

    juce::String status() { return main->getSettingsPanel()->getStatusText(); }
    bool failed()
    {
        return main->getSettingsPanel()->getStatusColour() == theme::colour (theme::accentDanger);
    }

    // A settings folder that outlives the main component using it.
    SettingsFolder& newFolder (const juce::String& name)
    {
        folders.push_back (std::make_unique<SettingsFolder> (name));
        return *folders.back();
    }

    Guard guard;
    std::vector<std::unique_ptr<SettingsFolder>> folders;
    std::unique_ptr<MainComponent> main;
    std::vector<std::pair<bool, juce::File>> asked;
    juce::File answer;
};
} // namespace

TEST_F (SettingsTransfer, ExportAndReimportThroughTheThemeBlockIntoAFreshProfile)
{
    const auto exported = kelvotest::freshFolder ("settings-transfer").getChildFile ("mine.settings");
    {
        auto& first = newFolder ("settings-transfer-a");
        first.user().setValue ("streaming.streamKey", "live_secret_123");
        first.user().setValue ("streaming.serverUrl", "rtmp://dj:hunter2@example.org/app");
        first.user().setValue ("klipyApiKey", "klipy-secret");
        first.user().setValue ("recordDir", "/somewhere/recordings");
        start (first);
        settings::deckWarnSeconds.store (77.0);
        settings::saveDeckWarnSeconds (&first.user());
        deckdispopts::jogVisualOptions (2).audioView.store (4);
        settings::jogRingText (3).text = "RING 4";
        settings::jogFx (2).displayType.store (1);
        deckdispopts::saveAll (&first.user());
        settings::saveJogRingText (&first.user());
        settings::saveJogFx (&first.user());

        answer = exported;
        themeBlock().exportSettingsButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return exported.existsAsFile(); }));
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_TRUE (asked[0].first);
        EXPECT_EQ (asked[0].second.getFileName(), "Kelvo-Einstellungen.settings");
        // The test account has no documents folder: the chooser starts in one that exists.
        ASSERT_FALSE (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).isDirectory());
        EXPECT_TRUE (asked[0].second.getParentDirectory().isDirectory()) << asked[0].second.getFullPathName();
        EXPECT_EQ (status(), "Einstellungen exportiert: mine.settings");
        const auto text = exported.loadFileAsString();
        for (auto* secret : { "live_secret_123", "hunter2", "klipy-secret" })
            EXPECT_FALSE (text.contains (secret)) << secret;
        main.reset();
    }

    // A fresh profile on a fresh run.
    loadBuiltIns();
    auto& second = newFolder ("settings-transfer-b");
    start (second);
    EXPECT_EQ (settings::deckWarnSeconds.load(), 30.0);
    answer = exported;
    asked.clear();
    themeBlock().importSettingsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return settings::deckWarnSeconds.load() == 77.0; }));
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_FALSE (asked[0].first);
    EXPECT_TRUE (status().startsWith ("Einstellungen importiert: mine.settings")) << status();
    EXPECT_FALSE (failed());
    EXPECT_EQ (deckdispopts::jogVisualOptions (2).audioView.load(), 4);
    EXPECT_EQ (settings::jogRingText (3).text, "RING 4");
    EXPECT_EQ (settings::jogFx (2).displayType.load(), 1);
    EXPECT_EQ (settings::jogFx (1).displayType.load(), 0);

    // On disk, read as the next start reads it; the exported places stayed out.
    auto onDisk = settings::readSettingsFile (second.user().getFile()).values;
    EXPECT_EQ (onDisk["deckWarnSeconds"].getDoubleValue(), 77.0);
    EXPECT_EQ (onDisk["ringTextDeck3.text"], "RING 4");
    EXPECT_EQ (onDisk["ddJogAudioViewDeck3"], "4");
    EXPECT_EQ (onDisk["recordDir"], "");
    EXPECT_EQ (onDisk.count ("streaming.serverUrl"), 0u);
    EXPECT_EQ (onDisk.count ("klipyApiKey"), 0u);
}

TEST_F (SettingsTransfer, HostileImportsAreRefusedOrFilteredAndTheOldFileSurvives)
{
    auto& folder = newFolder ("settings-transfer-hostile");
    auto& user = folder.user();
    user.setValue ("recordDir", "/home/dj/recordings");
    user.setValue ("fx0.pluginId", "good-plugin");
    user.setValue ("knownPlugins", "known");
    user.setValue ("streaming.ffmpegPath", "/usr/bin/ffmpeg");
    user.setValue ("deckWarnSeconds", 40.0);
    ASSERT_TRUE (user.save());
    start (folder);
    auto& block = themeBlock();
    const auto settingsFile = user.getFile();
    const auto dir = kelvotest::freshFolder ("settings-transfer-files");

    auto properties = [] (const juce::String& values)
    { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>"; };
    auto value = [] (const char* key, const juce::String& val)
    { return "<VALUE name=\"" + juce::String (key) + "\" val=\"" + val + "\"/>"; };

    struct Case
    {
        const char* what;
        juce::String text;
        bool taken;
        std::vector<std::pair<const char*, const char*>> onDisk; // key, value after the import
        const char* reason = nullptr; // of a refused file, after the report's first words
    };
    const Case cases[]{
        { "plug-in keys",
          properties (value ("knownPlugins", "evil") + value ("fx0.pluginId", "evil-plugin") +
                      value ("fx1.pluginState", "AAAA")),
          true,
          { { "knownPlugins", "known" }, { "fx0.pluginId", "good-plugin" }, { "fx1.pluginState", "" } } },
        { "encoder path",
          properties (value ("streaming.ffmpegPath", "/tmp/evil")),
          true,
          { { "streaming.ffmpegPath", "/usr/bin/ffmpeg" } } },
        { "recording folder",
          properties (value ("recordDir", "/tmp/evil") + value ("jogBg1", "/tmp/x.gif")),
          true,
          { { "recordDir", "/home/dj/recordings" }, { "jogBg1", "" } } },
        { "not a number",
          properties (value ("deckWarnSeconds", "nan") + value ("uiFontScale", "nan")),
          true,
          { { "deckWarnSeconds", "30.0" }, { "uiFontScale", "1.0" } } },
        { "out of range",
          properties (value ("deckWarnSeconds", "1000") + value ("themeIndex", "99") +
                      value ("uiFontScale", "9") + value ("renderStyle", "-5") +
                      value ("audioMonitorGainDb", "50") + value ("ddJogAudioViewDeck2", "42")),
          true,
          { { "deckWarnSeconds", "120.0" },
            { "themeIndex", "22" },
            { "uiFontScale", "1.35" },
            { "renderStyle", "0" },
            { "audioMonitorGainDb", "6.0" },
            { "ddJogAudioViewDeck2", "6" } } },
        { "foreign XML",
          "<?xml version=\"1.0\"?><KelvoTheme name=\"x\"/>",
          false,
          {},
          "kein lesbares Einstellungsformat" },
        { "entities",
          "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\">]><PROPERTIES>" +
              value ("ringTextDeck0.text", "&a;&a;") + "</PROPERTIES>",
          true,
          { { "ringTextDeck0.text", "aa" } } }, // not expanded: an unknown entity is its name
        { "deep nesting",
          properties (juce::String::repeatedString ("<a>", 10000) +
                      juce::String::repeatedString ("</a>", 10000)),
          false,
          {},
          "tiefer als 64 Ebenen verschachtelt" },
        { "50 MB",
          properties (value ("x", juce::String::repeatedString ("y", 50 * 1024 * 1024))),
          false,
          {},
          "größer als 4 MB" },
        { "not XML", "deckWarnSeconds=90", false, {}, "kein lesbares Einstellungsformat" },
    };
    for (const auto& c : cases)
    {
        answer = dir.getChildFile ("import.settings");
        ASSERT_TRUE (answer.replaceWithText (c.text, false, false, nullptr)) << c.what;
        settings::SettingsWriter::instance().flush();
        user.saveIfNeeded();
        const auto before = settingValues (settingsFile);
        main->getSettingsPanel()->setStatus ("-");
        block.importSettingsButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return status() != "-"; })) << c.what;
        EXPECT_EQ (failed(), !c.taken) << c.what << ": " << status();
        if (!c.taken)
        {
            // The reason is shown, not only written to the log.
            EXPECT_EQ (status(),
                       juce::String::fromUTF8 ("Keine gültige Einstellungsdatei, nichts importiert: ") +
                           juce::String::fromUTF8 (c.reason));
            // The old file still reads, with every value an import could have touched as it was
            // (the running program writes its own session and layout keys meanwhile).
            const auto after = settings::readSettingsFile (settingsFile);
            EXPECT_EQ (after.status, settings::SettingsFileContents::Status::ok) << c.what;
            for (auto* key : { "recordDir", "fx0.pluginId", "knownPlugins", "streaming.ffmpegPath",
                               "deckWarnSeconds", "themeIndex", "uiFontScale", "x" })
            {
                const auto was = before.find (key);
                const auto now = after.values.find (key);
                EXPECT_EQ (was != before.end(), now != after.values.end()) << c.what << " " << key;
                if (was != before.end() && now != after.values.end())
                    EXPECT_EQ (now->second, was->second) << c.what << " " << key;
            }
            continue;
        }
        // What the next start would read.
        const auto onDisk = settings::readSettingsFile (settingsFile);
        ASSERT_EQ (onDisk.status, settings::SettingsFileContents::Status::ok) << c.what;
        for (auto [key, expected] : c.onDisk)
        {
            const auto found = onDisk.values.find (key);
            const auto actual = found != onDisk.values.end() ? found->second : juce::String();
            if (juce::String (expected).containsOnly ("0123456789.") &&
                juce::String (expected).containsChar ('.'))
                EXPECT_NEAR (actual.getDoubleValue(), juce::String (expected).getDoubleValue(), 1e-3)
                    << c.what << " " << key << " = " << actual;
            else
                EXPECT_EQ (actual, juce::String::fromUTF8 (expected)) << c.what << " " << key;
        }
    }
    // What is in effect follows the clamped file.
    EXPECT_EQ (settings::deckWarnSeconds.load(), 120.0);
    EXPECT_EQ (settings::recordDir, "/home/dj/recordings");
    EXPECT_EQ (main->getThemeIndex(), 22);
    EXPECT_FLOAT_EQ (Localisation::getUiFontScale(), 1.35f);
}

// The import's own dialog as a user works it, in a folder of settings files whose names are not
// UTF-8 beside one that imports. A name that is not UTF-8 picked after that file is never taken in
// its place: the dialog says why, its button stays off, nothing is imported and the status line
// stays as it was. The plain file picked again imports.
TEST_F (SettingsTransfer, TheImportDialogTakesNoNameThatIsNotUtf8InPlaceOfTheFileChosenBefore)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop helper program would show the dialog, not the framework";
    auto& folder = newFolder ("settings-transfer-dialog");
    start (folder);
    main->chooseSettingsFile = nullptr;

    // The test account has no documents folder: the dialog starts in the home folder.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto stick = home.getNonexistentChildFile ("Stick", "");
    ASSERT_TRUE (stick.createDirectory());
    struct Remove
    {
        juce::File folder;
        ~Remove() { folder.deleteRecursively(); }
    } remove{ stick };
    const auto properties = [] (int seconds)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"deckWarnSeconds\" "
               "val=\"" +
               juce::String (seconds) + "\"/></PROPERTIES>";
    };
    const auto good = stick.getChildFile ("Good.settings");
    ASSERT_TRUE (good.replaceWithText (properties (77)));
    kelvotest::PlantedNames planted (stick);
    ASSERT_TRUE (planted.plantEach (".settings", properties (99).toStdString()));
    ASSERT_EQ (settings::deckWarnSeconds.load(), 30.0);

    auto& block = themeBlock();
    main->getSettingsPanel()->setStatus ("-");
    block.importSettingsButton.triggerClick();
    kelvotest::PeerMouse mouse;
    kelvotest::FileDialogDriver files (mouse);
    ASSERT_TRUE (files.attach());
    ASSERT_TRUE (files.waitUntilListed (home));
    files.doubleClickRow (files.rowOf (stick));
    ASSERT_TRUE (files.waitUntilListed (stick));
    const auto odd = files.rowsWithReplacedNames();
    ASSERT_EQ (odd.size(), kelvotest::hostileNames().size());

    EXPECT_EQ (files.oddPicksNotRefused (good, "Dateiname nicht lesbar (kein UTF-8), bitte umbenennen: "),
               juce::StringArray());
    ASSERT_TRUE (files.isOpen());
    EXPECT_EQ (settings::deckWarnSeconds.load(), 30.0);
    EXPECT_EQ (status(), "-");

    files.clickRow (files.rowOf (good));
    EXPECT_EQ (files.reason(), "");
    files.clickActionButton();
    ASSERT_TRUE (waitFor ([&] { return settings::deckWarnSeconds.load() == 77.0; }));
    EXPECT_FALSE (files.isOpen());
    EXPECT_TRUE (status().startsWith ("Einstellungen importiert: Good.settings")) << status();
}
