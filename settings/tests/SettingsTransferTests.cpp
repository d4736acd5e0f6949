// The settings file's export and import as files: which keys an import takes, which files it
// refuses, and what an export leaves out.

#include "settings/SettingsTransfer.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
juce::String propertiesText (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>";
}

juce::String value (const juce::String& key, const juce::String& val)
{
    return "<VALUE name=\"" + key + "\" val=\"" + val + "\"/>";
}
} // namespace

TEST (SettingsTransfer, ImportKeepsKeysThatChooseCodeOrPlaces)
{
    struct Case
    {
        const char* key;
        bool kept;
    };
    const Case cases[]{
        { "knownPlugins", true },
        { "fx0.pluginId", true },
        { "fx12.pluginState", true },
        { "fx0.type", false },
        { "fxA.pluginId", false },
        { "streaming.ffmpegPath", true },
        { "streaming.serverUrl", true },
        { "klipyApiKey", true },
        { "recordDir", true },
        { "recordFormat", false },
        { "jogBg2", true },
        { "jogBg", false },
        { "jogBgX", false },
        { "browserDir", true },
        { "library.sourceFolders", true },
        { "padDeck1Src_0_3", true },
        { "padDeck1Nm_0_3", false },
        { "session.deck3.file", true },
        { "session.deck3.position", false },
        { "language", false },
        { "uiFontScale", false },
        { "midiMappings", false },
        { "activeColours", false },
    };
    juce::String values;
    for (const auto& c : cases)
        values << value (c.key, "x");
    const auto imported = settings::readSettingsImportText (propertiesText (values));
    ASSERT_TRUE (imported.usable());
    for (const auto& c : cases)
    {
        EXPECT_EQ (imported.values.count (c.key) == 0, c.kept) << c.key;
        EXPECT_EQ (imported.keptKeys.contains (c.key), c.kept) << c.key;
    }
}

TEST (SettingsTransfer, ImportRefusesWhatTheStartUpWouldNotRead)
{
    const auto folder = kelvotest::freshFolder ("settings-import");
    struct Case
    {
        const char* what;
        juce::String text;
        settings::SettingsFileContents::Status status;
    };
    using Status = settings::SettingsFileContents::Status;
    const Case cases[]{
        { "not XML", "Einstellungen, aber kein XML", Status::unreadable },
        { "foreign XML", "<?xml version=\"1.0\"?><KelvoTheme name=\"x\"/>", Status::unreadable },
        { "empty", "", Status::missing },
        { "deep nesting",
          propertiesText (juce::String::repeatedString ("<a>", 5000) +
                          juce::String::repeatedString ("</a>", 5000)),
          Status::tooDeep },
        { "50 MB", propertiesText (value ("x", juce::String::repeatedString ("y", 50 * 1024 * 1024))),
          Status::tooLarge },
        { "entity bomb",
          "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
          "<PROPERTIES><VALUE name=\"k\" val=\"&b;&b;&b;\"/></PROPERTIES>",
          Status::ok },
    };
    for (const auto& c : cases)
    {
        auto file = folder.getChildFile ("import.settings");
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr)) << c.what;
        const auto imported = settings::readSettingsImport (file);
        EXPECT_EQ (imported.status, c.status) << c.what;
        EXPECT_EQ (imported.usable(), c.status == Status::ok) << c.what;
        if (!imported.usable())
            EXPECT_TRUE (imported.values.empty()) << c.what;
    }
    // Entities of a document type are not expanded: an unknown one stands for its name.
    const auto bomb = settings::readSettingsImport (folder.getChildFile ("import.settings"));
    ASSERT_EQ (bomb.values.count ("k"), 1u);
    EXPECT_EQ (bomb.values.at ("k"), "bbb");
    EXPECT_FALSE (settings::readSettingsImport (folder.getChildFile ("missing.settings")).usable());
}

TEST (SettingsTransfer, ExportLeavesOutSecretsAndReadsBackAsTheSameValues)
{
    const auto folder = kelvotest::freshFolder ("settings-export");
    juce::StringPairArray values;
    values.set ("streaming.streamKey", "live_secret_123");
    values.set ("klipyApiKey", "klipy-secret");
    values.set ("streaming.serverUrl", "rtmp://dj:hunter2@live.example.org:1935/app?x=1");
    values.set ("streaming.format", "1");
    values.set ("deckWarnSeconds", "45.0");
    values.set ("ringTextDeck0.text", "A & B <\"quoted\">");
    values.set ("midiMappings", "<MAPPINGS><MAP note=\"1\"/></MAPPINGS>");
    values.set ("notXml", "<unclosed");

    const auto target = folder.getChildFile ("export.settings");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_TRUE (settings::writeSettingsExport (values, target));
    const auto text = target.loadFileAsString();
    for (auto* secret : { "live_secret_123", "klipy-secret", "hunter2", "dj:" })
        EXPECT_FALSE (text.contains (secret)) << secret;
    EXPECT_TRUE (text.contains ("<MAPPINGS>"));

    const auto back = settings::readSettingsFile (target);
    ASSERT_EQ (back.status, settings::SettingsFileContents::Status::ok);
    EXPECT_EQ (back.values.count ("streaming.streamKey"), 0u);
    EXPECT_EQ (back.values.count ("klipyApiKey"), 0u);
    EXPECT_EQ (back.values.at ("streaming.serverUrl"), "rtmp://live.example.org:1935/app?x=1");
    EXPECT_EQ (back.values.at ("deckWarnSeconds"), "45.0");
    EXPECT_EQ (back.values.at ("ringTextDeck0.text"), "A & B <\"quoted\">");
    EXPECT_EQ (back.values.at ("notXml"), "<unclosed");
    EXPECT_TRUE (back.values.at ("midiMappings").contains ("<MAP note=\"1\"/>"));

    // A target that cannot be written fails and leaves nothing behind.
    EXPECT_FALSE (settings::writeSettingsExport (values, folder.getChildFile ("no/such/folder/x.settings")));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST (SettingsTransfer, UserInfoIsCutFromServerAddressesOnly)
{
    const std::pair<const char*, const char*> cases[]{
        { "rtmp://u:p@host/app", "rtmp://host/app" },
        { "srt://host:9000?passphrase=abc", "srt://host:9000?passphrase=abc" },
        { "icecast://source:pw@radio.example:8000/live.mp3", "icecast://radio.example:8000/live.mp3" },
        { "rtmp://host/app/user@name", "rtmp://host/app/user@name" },
        { "rtmp://a@b@host", "rtmp://host" },
        { "no scheme u:p@host", "no scheme u:p@host" },
        { "", "" },
    };
    for (auto [in, out] : cases)
        EXPECT_EQ (settings::withoutUserInfo (in), out) << in;
}

// A refused import names its reason: what the name is when it is no regular file, else why the
// reader refused the file, the limit it passed included.
TEST (SettingsTransfer, ARefusedImportSaysWhy)
{
    const auto dir = kelvotest::freshFolder ("settings-refusal");
    const auto fifo = dir.getChildFile ("pipe.settings");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = dir.getChildFile ("folder.settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto deep = dir.getChildFile ("deep.settings");
    ASSERT_TRUE (deep.replaceWithText (propertiesText (juce::String::repeatedString ("<a>", 100) +
                                                       juce::String::repeatedString ("</a>", 100))));
    const auto entities = dir.getChildFile ("entities.settings");
    ASSERT_TRUE (entities.replaceWithText (
        "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"" + juce::String::repeatedString ("a", 100) +
        "\">]><PROPERTIES>" + value ("x", juce::String::repeatedString ("&a;", 100000)) + "</PROPERTIES>"));

    const auto prefix = juce::String::fromUTF8 ("Keine gültige Einstellungsdatei, nichts importiert: ");
    struct Case
    {
        juce::File file;
        const char* reason;
    };
    const Case cases[] = {
        { fifo, "keine normale Datei, sondern ein FIFO" },
        { folder, "keine normale Datei, sondern ein Ordner" },
        { juce::File ("/dev/zero"), "keine normale Datei, sondern ein Gerät" },
        { deep, "tiefer als 64 Ebenen verschachtelt" },
    };
    for (const auto& c : cases)
    {
        const auto imported = settings::readSettingsImport (c.file);
        ASSERT_FALSE (imported.usable()) << c.reason;
        EXPECT_EQ (settings::settingsImportRefusal (c.file, imported.status),
                   prefix + juce::String::fromUTF8 (c.reason));
    }
    // A value of 100,000 entities: refused with its own reason, not as an unreadable file.
    const auto costly = settings::readSettingsImport (entities);
    if (!costly.usable())
        EXPECT_NE (settings::settingsImportRefusal (entities, costly.status),
                   prefix + juce::String::fromUTF8 ("kein lesbares Einstellungsformat"));
    // Every status the reader gives has words of its own.
    using Status = settings::SettingsFileContents::Status;
    juce::StringArray texts;
    for (const auto status : { Status::tooLarge, Status::tooManyKeys, Status::tooDeep,
                               Status::tooManyElements, Status::tooCostly, Status::unreadable })
        texts.addIfNotAlreadyThere (settings::settingsImportRefusal (deep, status));
    EXPECT_EQ (texts.size(), 6) << texts.joinIntoString ("\n");
}
