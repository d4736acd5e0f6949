/*
 * Checks how Mixxx controller mappings turn into controller profiles, from single table lookups up
 * to a fader driven through MidiMapper. The plain tests call the mixxx functions for actions,
 * numbers and ids. The fixture tests write preset files into an input folder, import them through
 * the profile library or the mapper, and compare the report, the installed profiles and the stored
 * files. The action registry is built once and shared by the fixture's tests, while the library
 * and its folders are new for each test. Reports are compared number by number, so a new rule for
 * what converts usually changes several expected counts.
 */
#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "controllers/midi/MidiMapper.h"
#include "controllers/midi/MidiMixxxImport.h"
#include "controllers/midi/tests/ProfileTestSupport.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
using Profile = MidiControllerProfile;

// The fields are pasted into the XML as raw text, so a test can pass numbers that are empty,
// negative or too large exactly as a file would hold them.
struct Control
{
    const char* group;
    const char* key;
    const char* status;
    const char* midino;
    const char* options = ""; // inner XML of <options>
};

// A mapping file in the other program's published layout: info, controller with script files,
// controls and outputs.
juce::String presetText (const juce::String& name, const juce::String& controllerId,
                         const std::vector<Control>& controls,
                         const juce::String& root = "MixxxControllerPreset")
{
    // Nothing is escaped on the way in: names, ids and options have to be valid XML already.
    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         << "<" << root << " mixxxVersion=\"2.3.0\" schemaVersion=\"1\">\n"
         << "  <info>\n";
    // An empty name leaves the element out altogether, which lets a test reach the fallback to the
    // controller id.
    if (name.isNotEmpty())
        text << "    <name>" << name << "</name>\n";
    text << "    <author>Test Author</author>\n    <description>made by the test</description>\n  </info>\n"
         << "  <controller id=\"" << controllerId << "\">\n"
         << "    <scriptfiles><file filename=\"Pad-scripts.js\" functionprefix=\"Pad\"/></scriptfiles>\n"
         << "    <controls>\n";
    for (const auto& c : controls)
    {
        text << "      <control>\n        <group>" << c.group << "</group>\n        <key>" << c.key
             << "</key>\n        <status>" << c.status << "</status>\n        <midino>" << c.midino
             << "</midino>\n";
        text << "        <options>" << c.options << "</options>\n      </control>\n";
    }
    // Each preset carries this one output. The tests expect no feedback in the profile and no
    // extra count in the report for it.
    text << "    </controls>\n"
         << "    <outputs><output><group>[Channel1]</group><key>play_indicator</key><status>0x90</status>"
         << "<midino>0x0B</midino><on>0x7F</on><off>0x00</off><minimum>0.5</minimum></output></outputs>\n"
         << "  </controller>\n</" << root << ">\n";
    return text;
}

// A program profile of one note mapping playing deck 1, on a device of its own name.
Profile ownProfile (const juce::String& id, const juce::String& name, int number = 0)
{
    // The device list holds the profile's own name, so two profiles with different names do not
    // claim the same device.
    Profile p;
    p.id = id;
    p.name = name;
    p.devices.add (name);
    p.mappings.push_back ({});
    p.mappings.back().action = "deck1.play";
    p.mappings.back().number = number;
    return p;
}

// A converted mapping as the tests expect it.
struct MappingRow
{
    // An lsb of -1 stands for a mapping without a fine controller; otherwise it is the controller
    // number of the fine half.
    int type, channel, number, lsb, mode;
    const char* action;
};

void expectMappings (const Profile& p, const std::vector<MappingRow>& rows)
{
    // The size check guards the indexing below. ASSERT_EQ leaves only this function when it fails,
    // so the calling test carries on after it.
    ASSERT_EQ (p.mappings.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (rows[i].action);
        const auto& m = p.mappings[i];
        EXPECT_EQ (m.type, rows[i].type);
        EXPECT_EQ (m.channel, rows[i].channel);
        EXPECT_EQ (m.number, rows[i].number);
        EXPECT_EQ (m.lsb, rows[i].lsb);
        EXPECT_EQ (m.mode, rows[i].mode);
        EXPECT_EQ (m.action, rows[i].action);
    }
}

struct MixxxFixture : ::testing::Test
{
    // Shared by the whole suite, so action values set by one test are still there in the next.
    // Tests must set a value before they rely on it. It is released in TearDownTestSuite, not
    // during static destruction.
    static inline std::unique_ptr<profiletest::RealRegistry> real;
    static void SetUpTestSuite() { real = std::make_unique<profiletest::RealRegistry>(); }
    static void TearDownTestSuite() { real.reset(); }

    MidiControllerProfileLibrary library;
    // GoogleTest constructs a new fixture object for each test, so profiles and files from one
    // test are not seen by another. Profiles are stored in one folder and sources read from the
    // other, which keeps stored profiles out of folder imports.
    juce::File store = kelvotest::freshFolder ("mixxx-store");
    juce::File input = kelvotest::freshFolder ("mixxx-input");

    void SetUp() override { library.setFolder (store); }

    juce::File write (const juce::String& relative, const juce::String& text)
    {
        // The relative path may name subfolders that do not exist yet, so the parent is created
        // before the text is written.
        auto f = input.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    std::optional<Profile> installed (const juce::String& id) const
    {
        // Returns a copy, so a test can keep the result across later imports that change the
        // library.
        for (auto& p : library.getProfiles())
            if (p.id == id)
                return p;
        return std::nullopt;
    }
};
} // namespace

TEST (MixxxControlTable, GroupsAndKeysToActions)
{
    // A null third entry means that no action may come out. Groups are trimmed but compared with
    // case, keys are trimmed and compared without it. Only listed sizes and numbers convert: a
    // loop of 32 does and one of 3 does not, hotcue 3 does and hotcue 9 does not. The very long
    // channel number must not wrap round to a valid deck.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        { "[Master]", "crossfader", "global.crossfader" },
        { "[Master]", "Volume", "global.master" },
        { "[Master]", "gain", "global.master" },
        { "[Master]", "headMix", "global.monitor.mix" },
        { "[Master]", "headgain", "global.monitor.gain" },
        { "[Master]", "headVolume", "global.monitor.gain" },
        { "[Master]", "balance", nullptr },
        { "[master]", "crossfader", nullptr }, // groups compare exactly
        { "[Mixer]", "crossfader", nullptr },
        { "[Sampler1]", "play", nullptr },
        { " [Channel2] ", " Play ", "deck2.play" },
        { "[Channel1]", "play_stutter", "deck1.play" },
        { "[Channel1]", "start", "deck1.start" },
        { "[Channel1]", "cue_cdj", "deck1.cue" },
        { "[Channel1]", "cue_gotoandplay", "deck1.cue.play" },
        { "[Channel3]", "sync_enabled", "deck3.sync" },
        { "[Channel4]", "reloop_exit", "deck4.loop.toggle" },
        { "[Channel1]", "beatlooproll_activate", "deck1.loop.auto" },
        { "[Channel1]", "rate", "deck1.pitch" },
        { "[Channel1]", "playposition", "deck1.position" },
        { "[Channel1]", "pregain", "deck1.trim" },
        { "[Channel1]", "filterLowKill", "deck1.eq.low.kill" },
        { "[Channel1]", "quickeffect", "deck1.filter" },
        { "[Channel1]", "rate_temp_up_small", "deck1.nudge.up" },
        { "[Channel1]", "MyController.deck.playButton", "deck1.play" },
        { "[Channel1]", "Pad.cue.input", "deck1.cue" },
        { "[Channel1]", "pad.loopinbutton", "deck1.loop.in" },
        { "[Channel1]", "pad.reloop.input", "deck1.loop.toggle" },
        { "[Channel1]", "beatloop_0.5_toggle", "deck1.loop.0.5" },
        { "[Channel1]", "beatloop_32_toggle", "deck1.loop.32" },
        { "[Channel1]", "beatloop_3_toggle", nullptr },
        { "[Channel1]", "hotcue_3_activate", "deck1.hotcue3" },
        { "[Channel1]", "hotcue_3_goto", "deck1.hotcue3" },
        { "[Channel1]", "hotcue_3_clear", "deck1.hotcue3.clear" },
        { "[Channel1]", "hotcue_9_activate", nullptr },
        { "[Channel1]", "hotcue_3_set", nullptr },
        { "[Channel1]", "beatjump_4_backward", "deck1.jump.back4" },
        { "[Channel1]", "beatjump_1_forward", "deck1.jump.fwd1" },
        { "[Channel1]", "beatjump_8_forward", nullptr },
        { "[Channel1]", "jogwheel", nullptr },
        { "[Channel1_Stem1]", "play", "deck1.play" },
        { "[Channel5]", "play", nullptr },
        { "[Channel0]", "play", nullptr },
        { "[Channel]", "play", nullptr },
        { "[Channel99999999999999]", "play", nullptr },
    };
    // The group and key are added to each failure message, since a bare mismatch in a loop would
    // not tell which row failed.
    for (const auto& [group, key, expected] : cases)
    {
        const auto action = mixxx::controlToAction (group, key);
        if (expected == nullptr)
            EXPECT_FALSE (action.has_value())
                << group << " " << key << " gave " << action.value_or (juce::String());
        else
            EXPECT_EQ (action.value_or ("(nothing)"), juce::String (expected)) << group << " " << key;
    }

    // The key is trimmed and compared without case, and its ending decides: "pad.quantize.input"
    // counts as a button, but a further part after "input" does not.
    EXPECT_TRUE (mixxx::isButtonScriptKey (" MyController.Deck.PlayButton "));
    EXPECT_TRUE (mixxx::isButtonScriptKey ("pad.quantize.input"));
    EXPECT_FALSE (mixxx::isButtonScriptKey ("MyController.jogWheel"));
    EXPECT_FALSE (mixxx::isButtonScriptKey ("pad.play.input.extra"));
}

TEST (MixxxControlTable, NumbersSaturateAndNamesBecomeIds)
{
    constexpr auto intMax = std::numeric_limits<int>::max();
    // Blank text gives -1, so a missing number stays apart from a real 0. Hex text skips a bad
    // digit ("0x1g2" reads as 1 and 2, giving 0x12), while decimal text stops at it ("12abc" gives
    // 12). Negative input gives 0, and values too large for an int stay at its maximum instead of
    // wrapping.
    const std::vector<std::pair<const char*, int>> cases = {
        { "", -1 },
        { "   ", -1 },
        { "0x91", 0x91 },
        { " 0X7f ", 127 },
        { "0x1g2", 0x12 },
        { "0x", 0 },
        { "144", 144 },
        { "12abc", 12 },
        { "abc", 0 },
        { "-5", 0 },
        { "99999999999", intMax },
        { "0xFFFFFFFFFFFF", intMax },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (mixxx::parseNumber (text), expected) << "'" << text << "'";

    // Letters are lowered and everything but letters and digits is dropped. When nothing is left,
    // as with "---", the id falls back to "controller" after the prefix.
    EXPECT_EQ (mixxx::makeProfileId ("My Pad MK2!"), "mixxx-mypadmk2");
    EXPECT_EQ (mixxx::makeProfileId ("---"), "mixxx-controller");

    // The first child whose tag matches without regard to case is used, and text inside nested
    // tags is joined in before trimming. A missing child gives empty text, the same as an empty
    // one.
    const auto xml = juce::parseXML ("<a><B> x <i>y</i> </B><b>second</b></a>");
    EXPECT_EQ (mixxx::childText (*xml, "b"), "x y");
    EXPECT_EQ (mixxx::childText (*xml, "c"), "");
}

TEST_F (MixxxFixture, FileBecomesOneProfileWithCounts)
{
    // The upper half of the status byte gives the message type and the lower half the channel less
    // one, so 0x91 is a note on channel 2. The odd statuses are chosen to look valid if cut to one
    // byte: -112 and 0x190 both end in 0x90, a note-on for channel 1, and must still be refused.
    const auto file = write (
        "Test Pad.midi.xml",
        presetText ("Test Pad MK1", "TestPad",
                    {
                        { "[Channel2]", "Play", "0x91", "0x10" },
                        { "[Channel2]", "play", "0x81", "0x10" }, // note-off twin
                        { "[Master]", "volume", "0xB0", "0x07" },
                        { "[Channel1]", "rate", "0xB0", "0x08", "<invert/><Rot64/>" },
                        { "[Channel1]", "filter", "0xB0", "0x09", "<rot64/>" },
                        { "[Channel1]", "pregain", "0xB0", "0x0A", "<SelectKnob/>" },
                        { "[Channel1]", "filterhigh", "0xB0", "0x0B", "<rot64/><encoder/>" },
                        { "[Channel1]", "MyController.deck.playButton", "0x90", "0x20", "<Script-Binding/>" },
                        { "[Channel1]", "MyController.jogWheel", "0xB0", "0x21", "<script-binding/>" },
                        { "[Mixer]", "crossfader", "0xB0", "0x22" },
                        { "[Channel1]", "play", "0xA0", "0x23" },           // aftertouch
                        { "[Channel1]", "play", "", "0x24" },               // no status
                        { "[Channel1]", "play", "0x90", "0x80" },           // midino too big
                        { "[Channel1]", "play", "-112", "0x25" },           // negative status
                        { "[Channel1]", "play", "0x190", "0x26" },          // beyond one byte
                        { "[Channel1]", "play", "0xFFFFFFFFFFFF", "0x27" }, // saturates
                        { "[Channel1]", "cue_default", "0x90", "0x10" },    // other channel
                    }));

    const auto report = library.importMixxxMappings (file, real->predicate());
    EXPECT_EQ (report.files, 1);
    EXPECT_EQ (report.profiles, 1);
    // Each of the 17 controls lands in exactly one of the two counts: 8 converted and 9 not. The
    // <output> element adds to neither.
    EXPECT_EQ (report.mappings, 8);
    EXPECT_EQ (report.notConvertible, 9);
    EXPECT_TRUE (report.errors.isEmpty()) << report.errors.joinIntoString ("\n");

    const auto p = installed ("mixxx-testpadmk1");
    ASSERT_TRUE (p.has_value());
    EXPECT_EQ (p->name, "Test Pad MK1");
    EXPECT_EQ (p->author, "Test Author");
    // Both the preset's name and the controller id serve as device names, in that order.
    EXPECT_EQ (p->devices, juce::StringArray ("Test Pad MK1", "TestPad"));
    EXPECT_EQ (p->source, "Mixxx: Test Pad.midi.xml");
    EXPECT_EQ (p->sourceLicense, "Extern importiert; Lizenz der Quelldatei beachten");
    EXPECT_EQ (p->support, Profile::supportImported);
    EXPECT_TRUE (p->feedback.empty());

    // Rows keep the order of the controls in the file. Where two options meet, <invert/> wins over
    // <Rot64/> for the pitch, and <encoder/> wins over <rot64/> for the high EQ. Option tags are
    // matched without case.
    expectMappings (*p,
                    {
                        { Profile::messageNote, 2, 16, -1, Profile::modeAutomatic, "deck2.play" },
                        { Profile::messageCc, 1, 7, -1, Profile::modeAutomatic, "global.master" },
                        { Profile::messageCc, 1, 8, -1, Profile::modeInverted, "deck1.pitch" },
                        { Profile::messageCc, 1, 9, -1, Profile::modeRelativeBinaryOffset, "deck1.filter" },
                        { Profile::messageCc, 1, 10, -1, Profile::modeRelativeTwosComplement, "deck1.trim" },
                        { Profile::messageCc, 1, 11, -1, Profile::modeRelativeTwosComplement, "deck1.eq.hi" },
                        { Profile::messageNote, 1, 32, -1, Profile::modeAutomatic, "deck1.play" },
                        { Profile::messageNote, 1, 16, -1, Profile::modeAutomatic, "deck1.cue" },
                    });

    // Stored, and read back as the same profile.
    const auto stored = store.getChildFile ("mixxx-testpadmk1.kelvomidi.xml");
    const auto reread = MidiControllerProfileLibrary::readProfileFile (stored, real->predicate());
    ASSERT_TRUE (reread.has_value());
    profiletest::expectSameProfile (*reread, *p);

    // A second import of the same file replaces the profile and writes it again.
    const auto countBefore = library.countProfiles();
    // Deleting the stored file first makes its existence after the second import proof of a new
    // write. The profile count stays the same because the same name yields the same id.
    stored.deleteFile();
    const auto again = library.importMixxxFile (file, real->predicate());
    EXPECT_EQ (again.profiles, 1);
    EXPECT_EQ (library.countProfiles(), countBefore);
    EXPECT_TRUE (stored.existsAsFile());
}

TEST_F (MixxxFixture, NamesFallBackToControllerIdThenFileName)
{
    const std::vector<Control> one{ { "[Channel1]", "play", "0x90", "0x01" } };
    // This one also uses the other accepted root element, MixxxMIDIPreset, and has no <name>, so
    // the controller id supplies both the profile id and the device name.
    const auto byId = write ("a/ById.midi.xml", presetText ({}, "Pad Controller 7", one, "MixxxMIDIPreset"));
    const auto byFile = write ("b/Foo.midi.xml", presetText ({}, "", one));
    const auto generic = write ("c/Gen.midi.xml", presetText ("Gen Pad", " Controller ", one));

    EXPECT_EQ (library.importMixxxFile (byId, real->predicate()).profiles, 1);
    EXPECT_EQ (library.importMixxxFile (byFile, real->predicate()).profiles, 1);
    EXPECT_EQ (library.importMixxxFile (generic, real->predicate()).profiles, 1);

    ASSERT_TRUE (installed ("mixxx-padcontroller7").has_value());
    EXPECT_EQ (installed ("mixxx-padcontroller7")->devices, juce::StringArray ("Pad Controller 7"));
    // Only the last extension is removed, so "Foo.midi.xml" gives the name "Foo.midi"; the dot
    // then disappears from the id.
    const auto foo = installed ("mixxx-foomidi");
    ASSERT_TRUE (foo.has_value());
    EXPECT_EQ (foo->name, "Foo.midi");
    EXPECT_EQ (foo->devices, juce::StringArray ("Foo.midi"));
    // A controller id that normalises to "controller" is no device name.
    EXPECT_EQ (installed ("mixxx-genpad")->devices, juce::StringArray ("Gen Pad"));
}

TEST_F (MixxxFixture, FailuresGiveTheirLinesAndCounts)
{
    const auto wrongRoot = write ("x/Wrong.midi.xml", "<KELVOCONTROLLERPROFILE/>");
    const auto broken = write ("x/Broken.midi.xml", "<MixxxControllerPreset><info>");
    const auto withDoctype = write (
        "x/Doctype.midi.xml", "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><MixxxControllerPreset/>");
    const auto noController =
        write ("x/NoController.midi.xml", "<MixxxControllerPreset><info/></MixxxControllerPreset>");
    const auto noControls = write ("x/NoControls.midi.xml",
                                   "<MixxxControllerPreset><controller id=\"a\"/></MixxxControllerPreset>");
    // The preset is well formed, but its only control belongs to a sampler group, which has no
    // action. No profile is made from it, and it gets no error line either.
    const auto nothingUsable = write (
        "x/Nothing.midi.xml", presetText ("Nothing", "n", { { "[Sampler1]", "play", "0x90", "0x01" } }));

    const auto report = library.importMixxxMappings (input.getChildFile ("x"), real->predicate());
    // All six files are counted, including the refused ones. Only four give an error line: a
    // preset without controls, or with none that convert, shows up in the counts instead. The
    // lines follow the file names and not the order of writing.
    EXPECT_EQ (report.files, 6);
    EXPECT_EQ (report.profiles, 0);
    EXPECT_EQ (report.mappings, 0);
    EXPECT_EQ (report.notConvertible, 2);
    EXPECT_EQ (report.errors,
               juce::StringArray ("Broken.midi.xml: kein Mixxx-Controllerprofil",
                                  "Doctype.midi.xml: verwendet eine DTD, die nicht gelesen wird",
                                  "NoController.midi.xml: <controller> fehlt",
                                  "Wrong.midi.xml: kein Mixxx-Controllerprofil"));

    const auto missing = input.getChildFile ("not-there");
    EXPECT_EQ (library.importMixxxMappings (missing, real->predicate()).errors,
               juce::StringArray ("Datei oder Ordner nicht gefunden: " + missing.getFullPathName()));
    // A default juce::File has an empty path, so the message ends after the colon.
    EXPECT_EQ (library.importMixxxMappings (juce::File(), real->predicate()).errors,
               juce::StringArray ("Datei oder Ordner nicht gefunden: "));

    // A store that cannot be written: installed and counted, with its line.
    library.setFolder (input.getChildFile ("x/Wrong.midi.xml/sub"));
    const auto good =
        write ("y/Good.midi.xml", presetText ("Good", "g", { { "[Channel1]", "play", "0x90", "0x01" } }));
    // The store now points below Wrong.midi.xml, which is a regular file, so that folder cannot be
    // created. The failed write costs only the stored copy: the profile still counts and can be
    // used from memory.
    const auto unwritable = library.importMixxxFile (good, real->predicate());
    EXPECT_EQ (unwritable.profiles, 1);
    EXPECT_EQ (unwritable.errors,
               juce::StringArray ("Good.midi.xml: Kelvo-Profil konnte nicht gespeichert werden"));
    EXPECT_TRUE (installed ("mixxx-good").has_value());
}

TEST_F (MixxxFixture, MapperImportOfAFolderSumsBothImporters)
{
    const auto settingsFolder = kelvotest::freshFolder ("mixxx-settings");
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (settingsFolder.getChildFile ("Kelvo Pro.settings"), options);
    // This mapper has its own library, kept beside its settings file, so the fixture's library and
    // store play no part in this test.
    MidiMapper mapper (real->registry, &settings);
    int changes = 0;
    mapper.onChange = [&] { ++changes; };

    // The second control is the note-off of the first. It makes no mapping and is the single
    // non-convertible entry expected in the summed report.
    write ("Lower/Pad One.midi.xml", presetText ("Pad One", "p1",
                                                 { { "[Channel1]", "play", "0x90", "0x01" },
                                                   { "[Channel1]", "play", "0x80", "0x01" } }));
    write ("upper/Pad Two.midi.xml",
           presetText ("Pad Two", "p2", { { "[Channel2]", "sync_enabled", "0x91", "0x02" } }));
    // Ends in neither ".midi.xml" nor ".kelvomidi.xml", so neither importer picks it up and the
    // file count stays at three.
    write ("ignored.xml", presetText ("Ignored", "i", { { "[Channel2]", "sync_enabled", "0x91", "0x02" } }));

    const auto own = ownProfile ("own-pad", "Own Pad", 5);
    write ("Own Pad.kelvomidi.xml", MidiControllerProfileLibrary::profileFileText (own));

    const auto report = mapper.importControllerProfiles (input);
    EXPECT_EQ (report.files, 3) << report.summaryText(); // two mapping files and one profile file
    EXPECT_EQ (report.profiles, 3);
    EXPECT_EQ (report.mappings, 3);
    EXPECT_EQ (report.notConvertible, 1);
    // Both importers run over the folder, but the change callback comes once for the whole import.
    EXPECT_EQ (changes, 1);

    // A ".kelvomidi.xml" file goes to the profile import alone; a missing path still changes
    // profiles, and reports.
    const auto single = mapper.importControllerProfiles (input.getChildFile ("Own Pad.kelvomidi.xml"));
    EXPECT_EQ (single.files, 1);
    EXPECT_EQ (single.profiles, 1);
    EXPECT_EQ (changes, 2);
    const auto missing = mapper.importControllerProfiles (input.getChildFile ("gone"));
    EXPECT_EQ (missing.errors.size(), 1);
    EXPECT_EQ (changes, 3);

    // The imported profile drives the decks' actions through the mapper.
    EXPECT_EQ (mapper.getProfileLibrary().findProfileNameForDevice ("Pad One"), "Pad One");
    // The imported profile is stored in the mapper's profile folder next to the settings file,
    // under an id made from the preset name.
    EXPECT_TRUE (
        settingsFolder.getChildFile ("controller-profiles/mixxx-padone.kelvomidi.xml").existsAsFile());
}

// A fader sent as a coarse and a fine controller is one 14-bit mapping: read as two 7-bit
// mappings the fine half alone would set the fader (a coarse 12 with a fine 117 put it at 92 %
// instead of 10 %).
TEST_F (MixxxFixture, FourteenBitPairsBecomeOneMappingAndDriveTheFader)
{
    // The preset is read from the source tree, so the test needs the sources in place at the path
    // built into KELVO_SOURCE_DIR.
    const juce::File fixture (juce::String (KELVO_SOURCE_DIR) +
                              "/controllers/midi/tests/fixtures/FourteenBitMixer.midi.xml");
    ASSERT_TRUE (fixture.existsAsFile());
    const auto settingsFolder = kelvotest::freshFolder ("mixxx-14bit-settings");
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (settingsFolder.getChildFile ("Kelvo Pro.settings"), options);
    MidiMapper mapper (real->registry, &settings);

    const auto report = mapper.importControllerProfiles (fixture);
    EXPECT_EQ (report.profiles, 1);
    // Seven mappings: each pair counts once; the note-off twin and the control on a pair's fine
    // controller are not convertible, the fine half of a pair is no count of its own.
    EXPECT_EQ (report.mappings, 7) << report.summaryText();
    EXPECT_EQ (report.notConvertible, 2) << report.summaryText();

    // The list is held in a local because find_if needs both iterators from the same container,
    // and the found profile is used well after the search.
    const auto profiles = mapper.getProfileLibrary().getProfiles();
    const auto p = std::find_if (profiles.begin(), profiles.end(),
                                 [] (const Profile& q) { return q.id == "mixxx-fourteenbitmixer"; });
    ASSERT_NE (p, profiles.end());
    // In MIDI the fine half of controllers 0 to 31 sits 32 higher, so 0x13 pairs with 0x33 (19 and
    // 51), whichever half the file names first. 0x15 and 0x35 would fit as well, but they stand on
    // channels 3 and 4 and therefore stay two separate 7-bit mappings.
    expectMappings (*p, {
                            { Profile::messageCc, 1, 0x13, 0x33, Profile::modeAutomatic,
                              "deck1.volume" }, // pair, coarse half first
                            { Profile::messageCc, 2, 0x13, 0x33, Profile::modeAutomatic,
                              "deck2.volume" }, // pair, fine half first
                            { Profile::messageCc, 1, 0x14, -1, Profile::modeAutomatic,
                              "global.crossfader" }, // fine half missing
                            { Profile::messageCc, 3, 0x15, -1, Profile::modeAutomatic,
                              "deck3.pitch" }, // halves on two channels
                            { Profile::messageCc, 4, 0x35, -1, Profile::modeAutomatic, "deck3.pitch" },
                            { Profile::messageNote, 1, 0x0B, -1, Profile::modeAutomatic, "deck1.play" },
                            { Profile::messageCc, 1, 0x16, -1, Profile::modeAutomatic, "deck1.eq.low" },
                        });
    // The stored file keeps the pairs.
    const auto stored = MidiControllerProfileLibrary::readProfileFile (
        settingsFolder.getChildFile ("controller-profiles/mixxx-fourteenbitmixer.kelvomidi.xml"),
        real->predicate());
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->mappings[0].lsb, 0x33);

    // Driven as the controller sends them: coarse then fine.
    const juce::String device ("Fourteen Bit Mixer");
    // Goes in by device name like a real message, so the mapper has to find the imported profile
    // for that name before any action moves.
    auto send = [&] (int channel, int number, int value)
    { mapper.processMidiMessage (juce::MidiMessage::controllerEvent (channel, number, value), device); };
    // The two halves join as coarse times 128 plus fine: 12 * 128 + 117 = 1653, and 1653 / 16383
    // is about 0.101. Full scale is 127 * 128 + 127 = 16383.
    const float fine = (12.0f * 128.0f + 117.0f) / 16383.0f;
    for (int channel : { 1, 2 })
    {
        SCOPED_TRACE (channel);
        const auto action = "deck" + juce::String (channel) + ".volume";
        send (channel, 0x13, 12);
        send (channel, 0x33, 117);
        // An action without a value reads as -1, which lies outside the tolerance and so fails the
        // check.
        EXPECT_NEAR (real->registry.getValue (action).value_or (-1.0f), fine, 1.0e-3f);
        send (channel, 0x13, 127);
        send (channel, 0x33, 127);
        EXPECT_NEAR (real->registry.getValue (action).value_or (-1.0f), 1.0f, 1.0e-3f);
    }
    // The unpaired coarse half is a 7-bit fader as before.
    send (1, 0x14, 127);
    // A single 127 has to reach the end of the range. Taken as a coarse half with a fine half of
    // 0, it would give 16256 / 16383, about 0.992, which the tolerance rejects.
    EXPECT_NEAR (real->registry.getValue ("global.crossfader").value_or (-1.0f), 1.0f, 1.0e-3f);
    send (1, 0x14, 0);
    EXPECT_NEAR (real->registry.getValue ("global.crossfader").value_or (-1.0f), 0.0f, 1.0e-3f);
}

// A document type is never read (its entities could expand without bound or name other files):
// every importer refuses the file and says why, whatever the type declares and wherever it stands,
// and the files beside it still import.
TEST_F (MixxxFixture, FilesWithADocumentTypeAreRefusedWithThatReason)
{
    // The name uses the entity &n;, which only the first declaration defines. The expected message
    // is the same for all of them, so the refusal must not depend on whether the entity could be
    // resolved.
    const juce::String mixxxBody ("<MixxxControllerPreset><info><name>&n;</name></info><controller id=\"c\">"
                                  "<controls><control><group>[Channel1]</group><key>play</key>"
                                  "<status>0x90</status><midino>0x01</midino></control></controls>"
                                  "</controller></MixxxControllerPreset>");
    const auto own = ownProfile ("own-pad", "Own Pad");
    // The XML declaration is cut off because it may only stand at the very start of a document,
    // and each test file puts its document type in front of this body.
    const auto profileBody =
        MidiControllerProfileLibrary::profileFileText (own).fromFirstOccurrenceOf ("?>", false, false);
    const char* const declarations[] = {
        "<!DOCTYPE MixxxControllerPreset [<!ENTITY n \"Pad\">]>",          // internal entity
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]>",               // another file
        "<!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>", // nested
        "<!DOCTYPE MixxxControllerPreset SYSTEM \"mixxx.dtd\">",           // external subset
        "<?xml version=\"1.0\"?>\n<!-- exported -->\n<!DOCTYPE x>",        // after a comment
    };
    const juce::String ending (": verwendet eine DTD, die nicht gelesen wird");
    int n = 0;
    for (const auto* declaration : declarations)
    {
        SCOPED_TRACE (declaration);
        // Numbered file names keep the files of earlier passes in the folder, so the folder import
        // further down meets all of them at once.
        const auto name = juce::String (++n);
        const auto mixxx = write ("dtd/" + name + ".midi.xml", juce::String (declaration) + mixxxBody);
        // Inside the loop this name means the written file and hides the profile declared above.
        const auto own = write ("dtd/" + name + ".kelvomidi.xml", juce::String (declaration) + profileBody);
        const auto viaMixxx = library.importMixxxFile (mixxx, real->predicate());
        EXPECT_EQ (viaMixxx.errors, juce::StringArray (name + ".midi.xml" + ending));
        EXPECT_EQ (viaMixxx.profiles, 0);
        const auto viaProfiles = library.importProfiles (own, real->predicate());
        EXPECT_EQ (viaProfiles.errors, juce::StringArray (name + ".kelvomidi.xml" + ending));
        EXPECT_EQ (viaProfiles.profiles, 0);
    }
    EXPECT_FALSE (installed ("own-pad").has_value());

    // The same files without the declaration import.
    write ("dtd/plain.midi.xml", mixxxBody.replace ("&n;", "Plain Pad"));
    write ("dtd/plain.kelvomidi.xml", profileBody);
    // The folder now holds every refused file next to the plain ones. One profile and one error
    // per declaration show that a refusal does not stop the run, and that this importer leaves the
    // ".kelvomidi.xml" files alone.
    const auto folder = library.importMixxxMappings (input.getChildFile ("dtd"), real->predicate());
    EXPECT_EQ (folder.profiles, 1);
    EXPECT_EQ (folder.errors.size(), (int)std::size (declarations));
    EXPECT_EQ (library.importProfiles (input.getChildFile ("dtd"), real->predicate()).profiles, 1);
    EXPECT_TRUE (installed ("own-pad").has_value());
}

// The imports tell their progress before each file: files done, files in all, the next file's
// name, in the order they read them.
TEST_F (MixxxFixture, ImportsReportTheirProgressFileByFile)
{
    const std::vector<Control> one{ { "[Channel1]", "play", "0x90", "0x01" } };
    // Written out of order on purpose: the expected calls list One, Two, Three, the order of the
    // paths a, b, c.
    for (const auto* name : { "b/Two.midi.xml", "a/One.midi.xml", "c/Three.midi.xml" })
        write (juce::String ("mixxx/") + name,
               presetText (juce::File (name).getFileNameWithoutExtension(), "", one));
    auto own = ownProfile ({}, "Own");
    for (const auto* name : { "z.kelvomidi.xml", "y/x.kelvomidi.xml" })
    {
        // Each file needs an id of its own, since a profile with an id already in the library
        // replaces the earlier one. The dot is removed, so "z.kelvomidi.xml" gives
        // "own-zkelvomidi".
        own.id = juce::String ("own-") + juce::File (name).getFileNameWithoutExtension().replace (".", "");
        write (juce::String ("own/") + name, MidiControllerProfileLibrary::profileFileText (own));
    }

    using Importer = std::function<MidiControllerProfileLibrary::ImportReport (
        const juce::File&, const profilefiles::ImportProgress&)>;
    // Both lambdas bring their importer to one signature, so a single loop can test the two alike.
    const Importer mixxx = [this] (const juce::File& f, const profilefiles::ImportProgress& p)
    { return library.importMixxxMappings (f, real->predicate(), p); };
    const Importer profiles = [this] (const juce::File& f, const profilefiles::ImportProgress& p)
    { return library.importProfiles (f, real->predicate(), p); };
    // Holds the importer by reference, so the two function objects above must live as long as the
    // case table.
    struct Case
    {
        const Importer& import;
        const char* folder;
        juce::StringArray expected;
    };
    // The first number counts finished files, so it starts at 0 and the last call stays one below
    // the total. In "own", y/x comes before z because the subfolder's path sorts first. A single
    // file reports once, and a missing folder not at all.
    const Case cases[] = {
        { mixxx, "mixxx", { "0/3 One.midi.xml", "1/3 Two.midi.xml", "2/3 Three.midi.xml" } },
        { profiles, "own", { "0/2 x.kelvomidi.xml", "1/2 z.kelvomidi.xml" } },
        { profiles, "own/z.kelvomidi.xml", { "0/1 z.kelvomidi.xml" } },
        { mixxx, "missing", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        juce::StringArray calls;
        const auto report =
            c.import (input.getChildFile (c.folder), [&calls] (int done, int total, const juce::String& name)
                      { calls.add (juce::String (done) + "/" + juce::String (total) + " " + name); });
        EXPECT_EQ (calls, c.expected);
        // Ties the report to the calls: the number of files equals the number of progress calls,
        // and both are zero for the missing folder.
        EXPECT_EQ (report.files, c.expected.size());
    }
}
