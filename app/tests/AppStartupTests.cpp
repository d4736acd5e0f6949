/*
 * Checks the start-up helpers against real files in a temporary home: where the settings live, how
 * look values are limited, what happens to settings files that cannot be read, how the log is
 * trimmed, who may enter the data folder, and how signals reach the message thread. Most tests
 * write a file into a fresh folder, call one appstartup function and then look at the returned
 * value, the files left behind and the captured log. Look values, the language, environment
 * variables and the current logger belong to the whole process, so tests that change them put them
 * back.
 */
#include "app/AppStartup.h"
#include "app/tests/HostileSettingsFiles.h"
#include "audio/Recorder.h"
#include "core/Utf8.h"
#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "settings/PropertiesFileGuard.h"
#include "settings/Settings.h"
#include "settings/SettingsFileReader.h"
#include "settings/ThemeManager.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace
{
// Collects log lines written while it is the current logger.
struct CapturingLogger : juce::Logger
{
    // Makes itself the current logger for its lifetime. The destructor sets no logger instead of
    // an earlier one, so two of these must not overlap.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// Opens "Kelvo Pro.settings" in the folder, loading it if it is there, and sets the values on top.
// They stay in memory until the object is saved or destroyed, so a test that needs them on disk at
// once calls save().
std::unique_ptr<juce::PropertiesFile> propertiesIn (const juce::File& folder,
                                                    const juce::StringPairArray& values)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelvo Pro";
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    auto props = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("Kelvo Pro.settings"), options);
    for (auto& key : values.getAllKeys())
        props->setValue (key, values[key]);
    return props;
}

// The look settings are process-wide, so a test that left its own behind would change the starting
// point of the next one.
void resetLookValues()
{
    settings::daZoLowResMode = false;
    settings::renderStyle = 0;
    settings::compactLayout = 0;
    Localisation::setUiFontScale (1.0);
    ThemeManager::applyBuiltInTheme (ThemeManager::defaultThemeIndex);
}
} // namespace

TEST (AppStartup, SettingsFileLivesInTheXdgDataFolder)
{
    const auto expectedFolder = kelvotest::temporaryHome().getChildFile (".config/KelvoPro");
    EXPECT_EQ (appstartup::userDataFolder(), expectedFolder);

    const auto options = appstartup::settingsFileOptions();
    EXPECT_EQ (options.getDefaultFile(), expectedFolder.getChildFile ("Kelvo Pro.settings"));
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);

    // The all-users fallback must be a different file, or it would shadow the user's own.
    auto common = options;
    // Only this flag differs between the two sets of options, so a difference in path comes from
    // it alone.
    common.commonToAllUsers = true;
    EXPECT_NE (common.getDefaultFile(), options.getDefaultFile());
}

// Sets the variable to a folder inside the home, with a space in its name, and to one beside the
// home; both must be taken as they are. The old value is put back at the end because other tests
// resolve their data folder from the same variable.
TEST (AppStartup, SettingsFileFollowsAnAbsoluteXdgConfigHome)
{
    const juce::String saved = juce::String::fromUTF8 (std::getenv ("XDG_CONFIG_HOME"));
    const auto insideHome = kelvotest::freshFolder ("xdg config");
    // Picks an unused name without creating a folder.
    const auto outsideHome = kelvotest::temporaryHome().getParentDirectory().getNonexistentChildFile (
        "kelvo-xdg-config", {}, false);
    for (const auto& configHome : { insideHome, outsideHome })
    {
        SCOPED_TRACE (configHome.getFullPathName());
        ::setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
        const auto expectedFolder = configHome.getChildFile ("KelvoPro");
        EXPECT_EQ (appstartup::userDataFolder(), expectedFolder);
        EXPECT_EQ (appstartup::settingsFileOptions().getDefaultFile(),
                   expectedFolder.getChildFile ("Kelvo Pro.settings"));
    }
    ::setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
    outsideHome.deleteRecursively();
}

// Feeds values too high, too low, in range and unreadable through the settings file and checks
// what reaches the live settings.
TEST (AppStartup, LookSettingsAreClampedFromTheFile)
{
    struct Case
    {
        const char* renderStyle;
        const char* compactLayout;
        const char* uiFontScale;
        const char* themeIndex;
        int expectedStyle, expectedLayout;
        float expectedScale;
        int expectedTheme;
    };
    // The rows give the limits: render style 0 to 5 (9 becomes 5, -4 becomes 0), layout 0 to 2,
    // font scale 0.85 to 1.35, theme 0 to 22. The third row passes through unchanged. The last
    // holds text that is no number: the integers become 0, and "nan" must give the scale 1.0,
    // since a plain comparison with the limits would let it through.
    const Case cases[] = {
        { "9", "-1", "3.0", "99", 5, 0, 1.35f, 22 },
        { "-4", "7", "0.1", "-3", 0, 2, 0.85f, 0 },
        { "3", "1", "1.1", "4", 3, 1, 1.1f, 4 },
        { "abc", "", "nan", "", 0, 0, 1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("renderStyle=") + c.renderStyle);
        // Each row starts from the same values, so a setting that was never applied cannot pass on
        // what the row before it left.
        resetLookValues();
        juce::StringPairArray values;
        values.set ("renderStyle", c.renderStyle);
        values.set ("compactLayout", c.compactLayout);
        values.set ("uiFontScale", c.uiFontScale);
        values.set ("themeIndex", c.themeIndex);
        auto props = propertiesIn (kelvotest::freshFolder ("look"), values);

        appstartup::applyLookSettings (props.get(), {});

        EXPECT_EQ (settings::renderStyle.load(), c.expectedStyle);
        EXPECT_EQ (settings::compactLayout.load(), c.expectedLayout);
        EXPECT_FLOAT_EQ (Localisation::getUiFontScale(), c.expectedScale);
        EXPECT_EQ (ThemeManager::currentBuiltInTheme(), c.expectedTheme);
    }
    resetLookValues();
}

TEST (AppStartup, MissingLookKeysGiveTheDefaults)
{
    resetLookValues();
    // A value other than the 0 set by resetLookValues(), so the check below tells "left as it was"
    // from "set to 0".
    settings::compactLayout = 2; // "compactLayout" defaults to the current value
    auto props = propertiesIn (kelvotest::freshFolder ("empty"), {});

    appstartup::applyLookSettings (props.get(), {});

    EXPECT_EQ (settings::renderStyle.load(), 0);
    EXPECT_EQ (settings::compactLayout.load(), 2);
    EXPECT_FLOAT_EQ (Localisation::getUiFontScale(), 1.0f);
    EXPECT_EQ (ThemeManager::currentBuiltInTheme(), ThemeManager::defaultThemeIndex);
    EXPECT_FALSE (settings::daZoLowResMode.load());
    resetLookValues();
}

// The switch can come from the command line or from the file. Either way the live values must
// become the low-resource ones although the file asks for style 2, layout 0 and theme 3.
TEST (AppStartup, LowResourceSwitchForcesTheFlatLookButLeavesTheFileAlone)
{
    for (const bool fromCommandLine : { true, false })
    {
        SCOPED_TRACE (fromCommandLine ? "--nofx" : "daZoLowResMode");
        resetLookValues();
        juce::StringPairArray values;
        values.set ("renderStyle", "2");
        values.set ("compactLayout", "0");
        values.set ("themeIndex", "3");
        values.set ("daZoLowResMode", fromCommandLine ? "0" : "1");
        auto props = propertiesIn (kelvotest::freshFolder ("nofx"), values);

        // The option stands after another one, so it has to be found within the text and not just
        // as the whole of it.
        appstartup::applyLookSettings (props.get(), fromCommandLine ? "--decks=4 --nofx" : "");

        EXPECT_TRUE (settings::daZoLowResMode.load());
        EXPECT_EQ (ThemeManager::currentBuiltInTheme(), ThemeManager::lowResourceThemeIndex);
        EXPECT_EQ (settings::renderStyle.load(), settings::lowResourceRenderStyle);
        EXPECT_EQ (settings::compactLayout.load(), settings::lowResourceCompactLayout);
        // The command-line round stores "0" and must still read "0" afterwards: the option holds
        // for this run and is not written into the user's settings.
        EXPECT_EQ (props->getValue ("daZoLowResMode"), fromCommandLine ? "0" : "1");
    }
    resetLookValues();
}

// A settings file that cannot be parsed would otherwise be replaced by the next save, and the
// user's values with it. The test checks that its text survives under another name and that usable
// files are not moved.
TEST (AppStartup, UnreadableSettingsAreSetAsideBeforeAnythingOverwritesThem)
{
    struct Case
    {
        const char* name;
        const char* content;
        bool setAside;
    };
    // "wrong root" is well-formed XML and still counts as unreadable, because its root is not the
    // one settings use. An empty file holds nothing worth keeping and stays in place.
    const Case cases[] = {
        { "not xml", "this is not a settings file", true },
        { "truncated",
          "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"themeIndex\" val=\"3\"/>\n  <VAL", true },
        { "wrong root", "<?xml version=\"1.0\"?><SOMETHING/>", true },
        { "control bytes", "\x01\x02\x03 garbage", true },
        { "valid", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>", false },
        { "empty", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto folder = kelvotest::freshFolder ("aside");
        auto file = folder.getChildFile ("Kelvo Pro.settings");
        // Written with plain line feeds and no byte order mark, so the text can be compared with
        // the literal later.
        ASSERT_TRUE (file.replaceWithText (c.content, false, false, "\n"));

        CapturingLogger log;
        const auto aside = appstartup::setAsideUnreadableSettings (file);

        if (c.setAside)
        {
            EXPECT_TRUE (aside.existsAsFile());
            EXPECT_EQ (aside.loadFileAsString(), juce::String (c.content));
            EXPECT_FALSE (file.exists());
            // One line for one file moved, and it must name the new file, so that the user can
            // find it from the log.
            ASSERT_EQ (log.lines.size(), 1);
            EXPECT_TRUE (log.lines[0].contains (aside.getFileName()));

            // A properties file opened afterwards starts empty and writes a fresh file.
            auto props = propertiesIn (folder, {});
            props->setValue ("themeIndex", 4);
            ASSERT_TRUE (props->save());
            EXPECT_EQ (aside.loadFileAsString(), juce::String (c.content));
        }
        else
        {
            // An empty File is the answer for "nothing was set aside".
            EXPECT_EQ (aside, juce::File());
            EXPECT_TRUE (file.existsAsFile());
            EXPECT_TRUE (log.lines.isEmpty());
        }
    }
}

// Both files break under the same name, so the second move meets the first one's kept copy and
// must choose another name.
TEST (AppStartup, SecondUnreadableFileDoesNotReplaceTheFirstOneSetAside)
{
    auto folder = kelvotest::freshFolder ("twice");
    auto file = folder.getChildFile ("Kelvo Pro.settings");
    CapturingLogger log;

    ASSERT_TRUE (file.replaceWithText ("first broken", false, false, "\n"));
    const auto first = appstartup::setAsideUnreadableSettings (file);
    ASSERT_TRUE (file.replaceWithText ("second broken", false, false, "\n"));
    const auto second = appstartup::setAsideUnreadableSettings (file);

    EXPECT_NE (first, second);
    EXPECT_EQ (first.loadFileAsString(), "first broken");
    EXPECT_EQ (second.loadFileAsString(), "second broken");
}

// Bad starts one after another: each file set aside gets the next free name after
// "Kelvo Pro.settings.unlesbar", none replaces one kept before (a file the user put under a
// number included), and each run's notice names the file that run kept.
TEST (AppStartup, EachSettingsFileSetAsideGetsTheNextFreeNameAndItsNotice)
{
    const auto folder = kelvotest::freshFolder ("aside-names");
    const auto file = folder.getChildFile ("Kelvo Pro.settings");
    // Occupies the second name in the series, which is why the expected names go from no number
    // straight to 3 and 4.
    const auto users = folder.getChildFile ("Kelvo Pro.settings.unlesbar-2");
    ASSERT_TRUE (users.replaceWithText ("kept by the user"));
    auto options = appstartup::settingsFileOptions();
    // An absolute folder name replaces the framework's default place, so the settings file lies
    // directly in the test's folder.
    options.folderName = folder.getFullPathName();

    const char* const expectedNames[] = { "Kelvo Pro.settings.unlesbar", "Kelvo Pro.settings.unlesbar-3",
                                          "Kelvo Pro.settings.unlesbar-4" };
    juce::StringArray kept;
    for (const auto* name : expectedNames)
    {
        SCOPED_TRACE (name);
        // The number of files kept so far goes into the text (0, 1, 2), so each broken file can be
        // told from the others when the kept ones are compared at the end.
        const auto broken = "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"run\" val=\"" +
                            juce::String (kept.size()) + "\"/>\n  <VAL";
        ASSERT_TRUE (file.replaceWithText (broken, false, false, "\n"));
        // A new object in each round stands for a new start of the program; one that already held
        // an open file would not read the broken one.
        juce::ApplicationProperties properties;
        properties.setStorageParameters (options);
        CapturingLogger log;
        ASSERT_NE (appstartup::openUserSettings (properties), nullptr);
        const auto aside = appstartup::settingsSetAsideThisRun();
        EXPECT_EQ (aside, folder.getChildFile (name));
        EXPECT_EQ (aside.loadFileAsString(), broken);
        EXPECT_TRUE (appstartup::settingsSetAsideNotice (aside).contains (aside.getFullPathName()));
        EXPECT_TRUE (
            log.lines.joinIntoString ("\n").contains ("beiseitegelegt als " + aside.getFullPathName()));
        kept.add (broken);
    }
    // Looked at again after the last round, since a later round could have replaced a file that
    // was right when its own round checked it.
    for (int i = 0; i < kept.size(); ++i)
        EXPECT_EQ (folder.getChildFile (expectedNames[i]).loadFileAsString(), kept[i]);
    EXPECT_EQ (users.loadFileAsString(), "kept by the user");
}

// Opens the same written settings in four states. The good file and the one under its waiting name
// must give back their values with the file's text unchanged; the two that nest too deep must be
// set aside whole and give no values.
TEST (AppStartup, OpeningTheUserSettingsHandsOverTheValuesReadByTheBoundedReader)
{
    struct Case
    {
        const char* name;
        bool leftUnderWaitingName; // a run that ended while the file was out of the way
        juce::String overLimit;    // put in at the start of the values
    };
    const Case cases[] = {
        { "good file", false, {} },
        { "left under its waiting name", true, {} },
        { "nested too deep", false,
          "<VALUE name=\"deep\">" + juce::String::repeatedString ("<a>", 100000) +
              juce::String::repeatedString ("</a>", 100000) + "</VALUE>" },
        // Text the framework's XML parser would nest as deep when the value is written again.
        { "a value nesting too deep as text", false,
          "<VALUE name=\"deep\" val=\"" + juce::String::repeatedString ("&lt;a&gt;", 100000) + "\"/>" },
    };

    // 12 characters repeated 20000 times make 240000, full of characters that XML has to escape,
    // so both length and escaping are tested in one value.
    const auto escaped = juce::String::repeatedString ("a < b & \"c\" ", 20000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto folder = kelvotest::freshFolder ("open-settings");
        auto options = appstartup::settingsFileOptions();
        options.folderName = folder.getFullPathName();
        const auto file = options.getDefaultFile();
        // The name a settings file bears while it is out of the way during opening; none may be
        // left once openUserSettings() has returned.
        const auto waiting = file.getSiblingFile (file.getFileName() + ".laden");

        {
            // The inner block destroys this object before the file is opened again, so two objects
            // never work on it at once.
            juce::PropertiesFile props (file, options);
            props.setValue ("themeIndex", 4);
            props.setValue ("activeColours", ThemeManager::activeColoursText());
            props.setValue ("escaped", escaped);
            ASSERT_TRUE (props.save());
        }
        if (c.overLimit.isNotEmpty())
        {
            ASSERT_TRUE (file.replaceWithText (
                file.loadFileAsString().replace ("<PROPERTIES>", "<PROPERTIES>" + c.overLimit)));
        }
        // Read before the move below, so the comparison after opening covers a file that was moved
        // back too.
        const auto written = file.loadFileAsString();
        if (c.leftUnderWaitingName)
        {
            // Leaves no file under the proper name; opening must find the waiting one and put it
            // back.
            ASSERT_TRUE (file.moveFileTo (waiting));
        }

        juce::ApplicationProperties properties;
        properties.setStorageParameters (options);
        CapturingLogger log;
        auto* user = appstartup::openUserSettings (properties);
        ASSERT_NE (user, nullptr);
        EXPECT_EQ (user->getFile(), file);
        EXPECT_FALSE (waiting.exists());

        if (c.overLimit.isNotEmpty())
        {
            EXPECT_FALSE (file.exists());
            // The values behind the over-deep one are gone as well, themeIndex included: a file
            // over the limit is refused as a whole, not read in part.
            EXPECT_EQ (user->getAllProperties().size(), 0);
            ASSERT_EQ (log.lines.size(), 1);
            EXPECT_TRUE (log.lines[0].startsWith (
                juce::String::fromUTF8 ("Einstellungen: Datei über der Grenze (tiefer als "
                                        "64 Ebenen verschachtelt), beiseitegelegt als ")))
                << log.lines[0];
            continue;
        }

        EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
        // Opening must neither rewrite the file nor mark the values as changed; otherwise a mere
        // start of the program would cause a save.
        EXPECT_EQ (file.loadFileAsString(), written);
        EXPECT_EQ (user->getIntValue ("themeIndex"), 4);
        EXPECT_EQ (user->getValue ("activeColours"), ThemeManager::activeColoursText());
        EXPECT_EQ (user->getValue ("escaped"), escaped);
        EXPECT_FALSE (user->needsToBeSaved());

        // Writing afterwards keeps what was read.
        user->setValue ("renderStyle", 2);
        ASSERT_TRUE (user->save());
        const auto again = settings::readSettingsFile (file);
        ASSERT_EQ (again.status, settings::SettingsFileContents::Status::ok);
        EXPECT_EQ (again.values.at ("escaped"), escaped);
        EXPECT_EQ (again.values.at ("renderStyle"), "2");
        // The three values written at the top and the renderStyle just added; nothing was lost or
        // doubled on the way.
        EXPECT_EQ (again.values.size(), 4u);
    }
}

// Starts a logger on a file that is over the size limit and checks three things: the newest old
// lines are kept, the oldest are gone, and the banner and new messages follow them.
TEST (AppStartup, LogIsTrimmedToItsTailAndGetsTheBanner)
{
    auto folder = kelvotest::freshFolder ("log");
    auto logFile = folder.getChildFile (appstartup::logFileName);

    // 3000 numbered lines of 60 bytes: well over the limit.
    juce::String old;
    // Six digits, 53 letters and a line break make 60 bytes, so the file has 180000. The text is
    // plain ASCII, so its length in characters can be compared with the limit in bytes.
    for (int i = 0; i < 3000; ++i)
        old << juce::String (i).paddedLeft ('0', 6) << juce::String::repeatedString ("x", 53) << "\n";
    ASSERT_GT (old.length(), appstartup::logSizeLimitBytes);
    ASSERT_TRUE (logFile.replaceWithText (old, false, false, "\n"));

    {
        // The inner block ends the logger before the file is read.
        auto logger = appstartup::createLogger (folder, "1.7.7");
        logger->logMessage (juce::String::fromUTF8 ("AudioEngine: Gerät gestoppt"));
    }

    const auto text = logFile.loadFileAsString();
    auto lines = juce::StringArray::fromLines (text);

    // The kept tail starts after a line break, so its first line is a whole old line.
    lines.removeEmptyStrings (false);
    // 60 bytes less the line break. A tail cut in the middle of a line would give a shorter first
    // line.
    EXPECT_EQ (lines[0].length(), 59);
    EXPECT_TRUE (lines[0].endsWith (juce::String::repeatedString ("x", 53)));
    EXPECT_TRUE (text.contains ("002999" + juce::String::repeatedString ("x", 53)));
    EXPECT_FALSE (text.contains ("000000x"));

    // The banner's row of stars is searched for, because how many old lines come before it depends
    // on the limit.
    const auto bannerAt = lines.indexOf (juce::String::repeatedString ("*", 58));
    ASSERT_GE (bannerAt, 0);
    EXPECT_EQ (lines[bannerAt + 1], "Kelvo Pro 1.7.7 gestartet");
    EXPECT_TRUE (lines[bannerAt + 2].startsWith ("Log started: "));
    EXPECT_TRUE (text.trimEnd().endsWith (juce::String::fromUTF8 ("AudioEngine: Gerät gestoppt")));
    // The limit applies to the old text that is kept; the 512 bytes leave room for the banner and
    // the one message after it.
    EXPECT_LE (logFile.getSize(), appstartup::logSizeLimitBytes + 512);
}

// A settings file that cannot be read is set aside once, and the notice says so in the
// interface's language: that it was unreadable, where the old file is, that defaults apply.
TEST (AppStartup, SettingsSetAsideAreToldWithTheKeptFileAndTheDefaults)
{
    const auto folder = kelvotest::freshFolder ("told-aside");
    const auto file = folder.getChildFile ("Kelvo Pro.settings");
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VAL"));
    auto options = appstartup::settingsFileOptions();
    options.folderName = folder.getFullPathName();

    juce::ApplicationProperties properties;
    properties.setStorageParameters (options);
    CapturingLogger log;
    ASSERT_NE (appstartup::openUserSettings (properties), nullptr);
    const auto aside = appstartup::settingsSetAsideThisRun();
    ASSERT_TRUE (aside.existsAsFile());
    EXPECT_EQ (aside.getParentDirectory(), folder);
    EXPECT_TRUE (aside.getFileName().startsWith ("Kelvo Pro.settings.unlesbar"));

    // A second opening in the same run finds a usable file and keeps the first answer.
    ASSERT_NE (appstartup::openUserSettings (properties), nullptr);
    // The second opening moves nothing, yet the answer must still name the file from the first
    // one, so that a notice shown later in the run has it.
    EXPECT_EQ (appstartup::settingsSetAsideThisRun(), aside);

    // Puts German back in its destructor, because a failing ASSERT leaves the test early and would
    // skip a plain call at the end.
    struct Restore
    {
        ~Restore() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    const struct
    {
        const char* code;
        const char* unreadable;
        const char* defaults;
    } languages[] = {
        { "de", "Die Einstellungen konnten nicht gelesen werden. Die alte Datei wurde aufbewahrt als: ",
          "Es gelten die Standardeinstellungen." },
        { "en",
          "The settings could not be read. The old file was kept as: ", "The default settings are in use." },
    };
    for (const auto& l : languages)
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (l.code));
        // The notice is worded at the time of the call: the same kept file gives German or English
        // text according to the language now set.
        EXPECT_EQ (appstartup::settingsSetAsideNotice (aside), juce::String::fromUTF8 (l.unreadable) +
                                                                   aside.getFullPathName() + "\n" +
                                                                   juce::String::fromUTF8 (l.defaults));
    }
}

TEST (AppStartup, UnwritableDataFolderGivesAClearMessage)
{
    // A plain file stands where the parent folder should be, so creating the folder fails for any
    // user. Permission bits alone would not stop a test run as root.
    auto blocker = kelvotest::freshFolder ("blocked").getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto folder = blocker.getChildFile ("KelvoPro");

    const auto message = appstartup::prepareDataFolder (folder);
    EXPECT_TRUE (message.contains (folder.getFullPathName()));
    // The first line is compared through tr(), but the words in the loop below are German, so this
    // part needs German as the current language.
    EXPECT_TRUE (message.startsWith (tr ("Der Datenordner ist nicht beschreibbar: ")));
    // Everything the folder would hold is named, the library too, which then shows no tracks.
    for (const char* part : { "Einstellungen", "Log", "Bibliothek", "Analysen", "leer" })
        EXPECT_TRUE (message.fromFirstOccurrenceOf ("\n", false, false).contains (part))
            << part << ": " << message;

    // Worded again once the interface's language is known.
    {
        struct Restore
        {
            ~Restore() { Localisation::instance().setLanguage (Localisation::germanId); }
        } restore;
        Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
        EXPECT_EQ (appstartup::dataFolderNotice (folder),
                   "The data folder is not writable: " + folder.getFullPathName() +
                       "\nSettings, log, library and analyses are not saved in this session; the library may "
                       "appear empty.");
    }

    // The log still comes up and simply writes nothing.
    auto logger = appstartup::createLogger (folder, "1.7.7");
    logger->logMessage ("nothing to see");
    EXPECT_FALSE (folder.getChildFile (appstartup::logFileName).exists());

    // The other side of the check: a folder that does not exist yet but can be created gives an
    // empty message.
    EXPECT_TRUE (
        appstartup::prepareDataFolder (kelvotest::freshFolder ("fine").getChildFile ("KelvoPro")).isEmpty());
}

// Covers a folder that prepareDataFolder() has to create and one that already exists with wider
// rights; both must end with access for the owner alone.
TEST (AppStartup, DataFolderIsTheOwnersOnly)
{
    // New, and one left open by an earlier version.
    const auto parent = kelvotest::freshFolder ("owner-only");
    const auto fresh = parent.getChildFile ("KelvoPro");
    const auto open = parent.getChildFile ("Open");
    ASSERT_TRUE (open.createDirectory());
    ::chmod (open.getFullPathName().toRawUTF8(), 0755);
    for (const auto& folder : { fresh, open })
    {
        EXPECT_TRUE (appstartup::prepareDataFolder (folder).isEmpty());
        struct stat info
        {
        };
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        // The mask drops the file type bits from st_mode. 0755 must have become 0700, and the new
        // folder must have the same rights whatever the process's umask.
        EXPECT_EQ (info.st_mode & 0777, 0700u) << folder.getFullPathName();
    }
}

// A picture run works on a copy of the data folder; the list of open recordings stays behind
// with the caches and the log, so that such a run neither finishes nor lists the user's takes.
TEST (AppStartup, ThePrivateCopyOfAPictureRunLeavesTheOpenRecordingsBehind)
{
    // Works in the real data folder of the temporary home, since the function under test takes its
    // source from there and not from a parameter.
    const auto data = appstartup::userDataFolder();
    ASSERT_TRUE (data.createDirectory().wasOk());
    ASSERT_TRUE (data.getChildFile ("Kelvo Pro.settings").replaceWithText ("<PROPERTIES/>"));
    ASSERT_TRUE (data.getChildFile (Recorder::journalFileName).replaceWithText ("{\"takes\": []}"));
    ASSERT_TRUE (data.getChildFile (appstartup::logFileName).replaceWithText ("log"));
    // Read before the call and set again right after it, ahead of the first ASSERT, so that a
    // failure cannot leave later tests pointing at the private copy.
    const auto previous = kelvo::environmentText ("XDG_CONFIG_HOME");
    const auto home = appstartup::usePrivateDataFolderCopy();
    ::setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    ASSERT_TRUE (home.isDirectory());
    const auto copy = home.getChildFile (settings::dataFolderName);
    EXPECT_TRUE (copy.getChildFile ("Kelvo Pro.settings").existsAsFile());
    EXPECT_FALSE (copy.getChildFile (Recorder::journalFileName).exists());
    EXPECT_FALSE (copy.getChildFile (appstartup::logFileName).exists());
    // The journal is left out of the copy but must not be removed from the source, where the
    // user's next normal run needs it.
    EXPECT_TRUE (data.getChildFile (Recorder::journalFileName).existsAsFile());
    home.deleteRecursively();
}

// A signal reaches the message thread by itself, with no timer polling for it: each handler
// wakes the message loop, which then runs the watcher's callback once for each signal taken.
TEST (AppStartup, QuitAndRaiseSignalsWakeTheMessageThread)
{
    CapturingLogger logger;
    int quits = 0, raises = 0;
    // Runs the message loop in short turns until the condition holds or 5 seconds have passed. The
    // callbacks run on this thread, so they could not arrive while it merely slept.
    auto waitUntil = [] (const std::function<bool()>& done)
    {
        const auto until = juce::Time::getMillisecondCounter() + 5000;
        while (!done() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    };
    {
        appstartup::QuitSignalWatcher watcher ([&] { ++quits; }, [&] { ++raises; });
        // Each round sends a raise signal and then a quit signal, SIGTERM first and SIGINT second.
        // In round 1 the raise must give raises 1 with quits still 0, and the quit then gives
        // quits 1 with raises still 1. The counts show that neither callback fires for the other's
        // signal or twice for one.
        for (int round = 1; round <= 2; ++round)
        {
            ASSERT_EQ (std::raise (appstartup::QuitSignalWatcher::raiseSignal), 0);
            ASSERT_TRUE (waitUntil ([&] { return raises == round; }));
            EXPECT_EQ (quits, round - 1);
            // Sent while the watcher lives; without a handler either signal would end the test
            // program.
            ASSERT_EQ (std::raise (round == 1 ? SIGTERM : SIGINT), 0);
            ASSERT_TRUE (waitUntil ([&] { return quits == round; }));
            EXPECT_EQ (raises, round);
        }
    }
    EXPECT_TRUE (logger.lines.contains ("KelvoApplication: Signal " + juce::String (SIGTERM) + ", beende"));
    EXPECT_TRUE (logger.lines.contains ("KelvoApplication: Signal " + juce::String (SIGINT) + ", beende"));

    // A second watcher of the same run takes signals through the same pipe.
    appstartup::QuitSignalWatcher again ([&] { ++quits; });
    ASSERT_EQ (std::raise (SIGTERM), 0);
    EXPECT_TRUE (waitUntil ([&] { return quits == 3; }));
    EXPECT_EQ (raises, 2);
}

namespace
{
// Points the all-users folder at a folder of the test while it lives.
struct AllUsersFolder
{
    // The variable is set before any path is worked out and removed at the end, so other tests get
    // the usual all-users place. Declared first in its round, the object outlives the properties
    // opened after it.
    AllUsersFolder() : folder (kelvotest::freshFolder ("all-users"))
    {
        ::setenv (settings::allUsersFolderVariable, folder.getFullPathName().toRawUTF8(), 1);
    }
    ~AllUsersFolder() { ::unsetenv (settings::allUsersFolderVariable); }
    juce::File folder;
};

} // namespace

// The all-users file the framework opens beside the user's own is read through the bounded
// reader: a good one gives the fallback values; a hostile one gives none, is named on the log,
// stays where and as it is, and the user's own values are all there.
TEST (AppStartup, TheAllUsersSettingsFileIsReadOnlyThroughTheBoundedReader)
{
    constexpr int openWithinMs = 30000;
    struct Case
    {
        juce::String name;
        std::function<bool (const juce::File&)> plant;
        // Empty for the good file; otherwise the status with which the reader must refuse the
        // planted one.
        std::optional<hostilesettings::Status> refused;
    };
    // The good file creates its own folder and holds two values: themeIndex, which the user's file
    // has too, and renderStyle, which it lacks. The refused files and their expected status come
    // from the shared list.
    std::vector<Case> cases{ { "a good file",
                               [] (const juce::File& at)
                               {
                                   at.getParentDirectory().createDirectory();
                                   return at.replaceWithText (hostilesettings::settingsDocument (
                                       "  <VALUE name=\"themeIndex\" val=\"9\"/>\n"
                                       "  <VALUE name=\"renderStyle\" val=\"3\"/>\n"));
                               },
                               std::nullopt } };
    for (const auto& planted : hostilesettings::all())
        cases.push_back ({ planted.name, planted.plant, planted.status });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const AllUsersFolder allUsers;
        const auto userFolder = kelvotest::freshFolder ("user-beside-all-users");
        auto options = appstartup::settingsFileOptions();
        // Relative to the home on purpose: an absolute folder name would override the home and the
        // all-users root alike, and both settings files would get the same path.
        options.folderName = userFolder.getRelativePathFrom (kelvotest::temporaryHome());
        const auto userFile = options.getDefaultFile();
        ASSERT_EQ (userFile.getParentDirectory(), userFolder);
        // The framework's place for it, with the all-users folder in place of "/var".
        const auto commonFile =
            allUsers.folder.getChildFile (options.folderName).getChildFile (userFile.getFileName());

        ASSERT_TRUE (userFile.replaceWithText (
            hostilesettings::settingsDocument ("  <VALUE name=\"themeIndex\" val=\"4\"/>\n")));
        const auto userText = userFile.loadFileAsString();
        ASSERT_TRUE (c.plant (commonFile));
        // Taken after planting and compared after opening, to show that the file was neither
        // changed nor replaced.
        const hostilesettings::Identity before (commonFile);

        CapturingLogger log;
        juce::ApplicationProperties properties;
        properties.setStorageParameters (options);
        juce::PropertiesFile* user = nullptr;
        {
            // The inner block limits the watch to the opening itself; the checks after it do not
            // count towards the time.
            const kelvotest::Watchdog watchdog ("opening the settings beside " + c.name.toStdString(),
                                                openWithinMs);
            user = appstartup::openUserSettings (properties);
        }
        ASSERT_NE (user, nullptr);
        // false asks for the all-users file itself; with true the framework may hand back the
        // user's settings when the common file is read-only.
        auto* common = properties.getCommonSettings (false);
        ASSERT_NE (common, nullptr);
        EXPECT_EQ (common->getFile(), commonFile);

        EXPECT_EQ (user->getIntValue ("themeIndex"), 4);
        EXPECT_EQ (userFile.loadFileAsString(), userText);
        EXPECT_FALSE (user->needsToBeSaved());
        EXPECT_FALSE (common->needsToBeSaved());
        EXPECT_TRUE (hostilesettings::Identity (commonFile) == before);
        // Neither a kept copy nor a waiting name may appear beside it: unlike the user's own file,
        // this one is not moved when it is refused.
        EXPECT_TRUE (commonFile.getParentDirectory()
                         .findChildFiles (juce::File::findFilesAndDirectories, false, "Kelvo Pro.settings.*")
                         .isEmpty());

        if (!c.refused)
        {
            // themeIndex is 9 here and 4 for the user, so the user's own value wins; renderStyle
            // is missing there, so 3 comes through as the fallback.
            EXPECT_EQ (common->getIntValue ("themeIndex"), 9);
            EXPECT_EQ (user->getIntValue ("renderStyle"), 3); // the fallback
            EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
            continue;
        }
        EXPECT_EQ (common->getAllProperties().size(), 0);
        // With the all-users file refused there is no fallback either, so the key is absent
        // altogether.
        EXPECT_FALSE (user->containsKey ("renderStyle"));
        const auto expected =
            juce::String::fromUTF8 ("Einstellungen: Datei für alle Benutzer nicht gelesen (") +
            settings::describeSettingsStatus (*c.refused) + "): " + commonFile.getFullPathName();
        EXPECT_TRUE (log.lines.contains (expected)) << log.lines.joinIntoString ("\n");
    }
}
