// The profile library in a real temporary folder: loading with factory overrides, saving with
// every check, deleting, importing outside files (hostile ones too) and the mapper's queries.

#include "controllers/midi/ControllerXml.h"
#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "controllers/midi/MidiFactoryProfiles.h"
#include "controllers/midi/tests/ProfileTestSupport.h"
#include "testing/HostileFiles.h"
#include "testing/HostileNames.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using P = MidiControllerProfile;
using Library = MidiControllerProfileLibrary;

// Sets channel, number and action and leaves the other fields at their defaults. The default type
// answers to note messages, as the query test shows, so callers that want CC, pitch or SysEx
// change type on the returned copy.
P::Mapping noteMapping (int number, const juce::String& action, int channel = 1)
{
    P::Mapping m;
    m.channel = channel;
    m.number = number;
    m.action = action;
    return m;
}

// Gives the smallest profile that a save accepts: a name, one device and one mapping, here note 1
// on channel 1. Tests then break or extend one part of it. An empty id is allowed and makes
// saveProfile derive one from the name.
P makeProfile (const juce::String& id, const juce::String& name, const juce::String& device)
{
    P p;
    p.id = id;
    p.name = name;
    p.devices.add (device);
    p.mappings.push_back (noteMapping (1, "deck1.play"));
    return p;
}

// Takes juce::String items, so entries of factoryIds and plain literals can stand side by side in
// one expected list.
juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray list;
    for (const auto& s : items)
        list.add (s);
    return list;
}

// The expected German texts spell their umlauts as UTF-8 byte escapes. They have to be decoded
// explicitly, because juce::String's plain const char* constructor is meant for ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// googletest builds a new fixture object for each test, so every test starts with an empty library
// and a temporary root of its own. Only the action registry is shared between them.
struct LibraryFixture : ::testing::Test
{
    // Built once before the first test of the suite and released after the last. SetUp reads it
    // through the pointer, so it has to exist before any test body runs.
    static inline std::unique_ptr<profiletest::RealRegistry> real;
    static void SetUpTestSuite() { real = std::make_unique<profiletest::RealRegistry>(); }
    static void TearDownTestSuite() { real.reset(); }

    juce::File root;
    juce::File folder;
    Library library;
    P::KnownActionPredicate isKnown;

    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kelvo-profiles", "");
        ASSERT_TRUE (root.createDirectory().wasOk());
        // This is a path only; nothing creates the folder here. Tests rely on that: a refused save
        // must leave it missing, and a successful save has to create it.
        folder = root.getChildFile (Library::folderName);
        library.setFolder (folder);
        isKnown = real->predicate();
    }

    // Without an argument JUCE does not follow symbolic links here, so the loop planted by the
    // import test is removed as a link instead of being walked.
    void TearDown() override { root.deleteRecursively(); }

    // The result starts as a failure. If saveProfile returned without setting it, a test would see
    // "not called" and not a success that nobody reported.
    juce::Result save (const P& p)
    {
        auto result = juce::Result::fail ("not called");
        library.saveProfile (result, p, isKnown);
        return result;
    }

    // Keeps the library's order, since the position of a profile is part of what the tests check:
    // a replacement must stand where the replaced one stood.
    juce::StringArray ids() const
    {
        juce::StringArray list;
        for (const auto& p : library.getProfiles())
            list.add (p.id);
        return list;
    }

    // Creates missing parent folders, so dir need not exist yet. The checks are EXPECT and not
    // ASSERT because a googletest ASSERT can only be used in a function that returns void.
    juce::File writeFile (const juce::File& dir, const juce::String& name, const juce::String& text)
    {
        auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Turns a profile into file text without the checks of a save. That is how tests get unknown
    // actions and duplicate sources into files, which saveProfile would refuse to write.
    static juce::String fileText (const P& p) { return Library::profileFileText (p); }
};

// The order matters as much as the ids: it is the order in which a load installs the factory
// profiles. Tests therefore use index 0 to 2 for these and index 3 for the first user profile.
const juce::StringArray factoryIds{ factoryprofiles::cdj3000Id, factoryprofiles::cdj3000XId,
                                    factoryprofiles::xdjAzId };
} // namespace

TEST_F (LibraryFixture, HostileFilesInTheProfileFolderAreSkippedWithoutBlocking)
{
    // One good file among the others proves that the load carries on past each bad entry and does
    // not give up at the first.
    writeFile (folder, "real.kelvomidi.xml", fileText (makeProfile ("real", "Real", "Pad")));
    // Each planted entry carries the profile suffix, so its name alone gives the loader no reason
    // to pass over it. The kind's number keeps the names distinct.
    for (auto kind : kelvotest::hostileFiles())
        ASSERT_TRUE (kelvotest::plantHostileFile (
            folder.getChildFile ("x" + juce::String ((int)kind) + ".kelvomidi.xml"), kind,
            controllerxml::maxFileBytes, "<KELVOCONTROLLERPROFILE id=\"x\""))
            << kelvotest::hostileFileName (kind);

    // Has to be alive before the load starts. If the loader hung on one of the planted entries,
    // the expectation below would never be reached and could not report anything.
    const kelvotest::Watchdog watchdog ("loading hostile MIDI profiles", 60000);
    library.loadStoredProfiles (isKnown);
    auto expected = factoryIds;
    expected.add ("real");
    EXPECT_EQ (ids(), expected);
}

// Each case damages a fresh valid profile and expects one exact text. Where a case breaks two
// rules, the text shows which check comes first. A refusal must also leave the installed list and
// the disk as they were.
TEST_F (LibraryFixture, SaveChecksInOrderWithTheirTexts)
{
    struct Case
    {
        const char* what;
        std::function<void (P&)> change;
        juce::String text;
    };
    // Channel 3 and number 5 keep these rows apart from the note on channel 1, number 1 that
    // makeProfile adds, so a duplicate can only arise between two rows built here. Both numbers
    // reappear in the expected duplicate text.
    auto sysexMapping = [] (const juce::String& pattern)
    {
        P::Mapping m;
        m.type = P::messageSysEx;
        m.sysex = pattern;
        m.channel = 3;
        m.number = 5;
        m.action = "deck1.play";
        return m;
    };
    // Everything but the action stays at its default, so each feedback case fails only through the
    // field it changes afterwards.
    auto output = []
    {
        P::FeedbackOutput f;
        f.action = "deck1.play";
        return f;
    };
    const Case cases[] = {
        { "blank name", [] (P& p) { p.name = "   "; }, "Profilname fehlt" },
        { "unsafe id", [] (P& p) { p.id = "a/b"; }, "Profil-ID muss ein sicherer Dateiname sein" },
        { "name before id",
          [] (P& p)
          {
              // Both fields are wrong here, and the text for the name is expected: the name is
              // checked before the id.
              p.id = "a/b";
              p.name = {};
          },
          "Profilname fehlt" },
        { "blank devices",
          [] (P& p) {
              // Two entries, but both are blank once trimmed, so the list counts as having no
              // device at all.
              p.devices = { " ", "" };
          },
          utf8 ("Mindestens ein MIDI-Ger\xc3\xa4tename fehlt") },
        { "no mappings", [] (P& p) { p.mappings.clear(); },
          utf8 ("Das Profil enth\xc3\xa4lt keine Zuweisungen") },
        { "bad pattern", [&] (P& p) { p.mappings.push_back (sysexMapping ("F0 80 F7")); },
          "SysEx-Zuweisung enthaelt kein gueltiges Muster" },
        { "lsb is number", [] (P& p) { p.mappings[0].lsb = 1; },
          utf8 ("14-Bit-MSB und LSB m\xc3\xbcssen verschiedene Controller sein") },
        { "lsb clamped onto number",
          [] (P& p)
          {
              // The raw values 127 and 400 differ. Limited to the MIDI range, 400 becomes 127 and
              // meets the number, so the comparison has to run on the limited values.
              p.mappings[0].number = 127;
              p.mappings[0].lsb = 400;
          },
          utf8 ("14-Bit-MSB und LSB m\xc3\xbcssen verschiedene Controller sein") },
        { "unknown condition action", [] (P& p) { p.mappings[0].when = "shift;!action:deck1.nope"; },
          "MIDI-Bedingung referenziert eine unbekannte Kelvo-Aktion" },
        { "unknown action", [] (P& p) { p.mappings.push_back (noteMapping (2, " deck9.play ")); },
          "Unbekannte Kelvo-Aktion: deck9.play" },
        { "neither action nor state",
          [] (P& p)
          {
              // Both fields hold blanks and are not empty strings, so the check has to trim them
              // before it decides that nothing is set.
              p.mappings.push_back (noteMapping (2, "  "));
              p.mappings.back().setState = " ";
          },
          utf8 ("Zuweisung enth\xc3\xa4lt weder Aktion noch Layer-Zustand") },
        { "pitch and sysex share a source",
          [&] (P& p)
          {
              // A save treats pitch and SysEx rows on the same channel and number as one source,
              // although their types differ. The second row's empty pattern does not matter once
              // its type is pitch. Loading is more lenient: the load test below keeps such a pair.
              p.mappings.push_back (sysexMapping ("00"));
              auto pitch = sysexMapping ({});
              pitch.type = P::messagePitch;
              p.mappings.push_back (pitch);
          },
          "Doppelte MIDI-Quelle in Kanal 3, Nummer 5" },
        { "source after clamping",
          [] (P& p)
          {
              // Channel 0 becomes 1 and number 300 becomes 127, which is the source of the next
              // row. The rows differ as written, so the duplicate only shows after limiting, and
              // the text names the limited values.
              p.mappings.push_back (noteMapping (300, "deck1.play", 0));
              p.mappings.push_back (noteMapping (127, "deck1.play", 1));
          },
          "Doppelte MIDI-Quelle in Kanal 1, Nummer 127" },
        { "feedback without action",
          [&] (P& p)
          {
              // The blank action is trimmed before it goes into the text, which is why the
              // expected message ends right after the colon and its space.
              p.feedback.push_back (output());
              p.feedback.back().action = " ";
          },
          "Unbekannte Feedback-Aktion: " },
        { "unknown feedback action",
          [&] (P& p)
          {
              p.feedback.push_back (output());
              p.feedback.back().action = "x.y";
          },
          "Unbekannte Feedback-Aktion: x.y" },
        { "unknown visibility",
          [&] (P& p)
          {
              p.feedback.push_back (output());
              p.feedback.back().visibleWhen = "deck1.nope";
          },
          "Unbekannte Feedback-Sichtbarkeitsaktion: deck1.nope" },
        { "minimum above maximum",
          [&] (P& p)
          {
              // Even if 200 were first limited to 127 it would still lie above 100, so this case
              // holds whether the limits or the comparison come first.
              p.feedback.push_back (output());
              p.feedback.back().min = 200;
              p.feedback.back().max = 100;
          },
          utf8 ("Feedback-Minimum liegt \xc3\xbc"
                "ber dem Maximum") },
        { "feedback lsb is number",
          [&] (P& p)
          {
              p.feedback.push_back (output());
              // The output never sets its number, so an lsb of 0 collides with the default number
              // 0. The case depends on that default.
              p.feedback.back().lsb = 0;
          },
          utf8 ("Feedback-MSB und LSB m\xc3\xbcssen verschiedene Controller sein") },
        { "unknown feedback condition",
          [&] (P& p)
          {
              p.feedback.push_back (output());
              p.feedback.back().when = "action:none";
          },
          "Feedback-Bedingung referenziert eine unbekannte Kelvo-Aktion" },
        { "bad template",
          [&] (P& p)
          {
              p.feedback.push_back (output());
              p.feedback.back().type = P::feedbackSysEx;
              p.feedback.back().sysex = "{VALUE}";
          },
          "SysEx-Feedback enthaelt kein gueltiges Template" },
    };
    // Puts the factory profiles in place first, so that the loop can show a refused save leaves an
    // existing list unchanged.
    library.loadStoredProfiles (isKnown);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeProfile ("checked", "Checked", "Pad");
        c.change (p);
        const auto result = save (p);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), c.text);
        EXPECT_EQ (ids(), factoryIds);
        // Holds after every case, so the checks run before the library creates its folder, not
        // just before it writes the file.
        EXPECT_FALSE (folder.exists());
    }
}

// Follows one untidy profile through a save: out-of-range values are brought into range and the
// result is written and installed. Later saves then show that an id already in the list keeps its
// place.
TEST_F (LibraryFixture, SaveNormalisesWritesAndReplacesInPlace)
{
    library.loadStoredProfiles (isKnown);
    // The id is empty, so it is built from the name: "  My Pad " loses its blanks, turns to lower
    // case and gets a prefix, giving "user-mypad". That id is also the file name.
    auto p = makeProfile ({}, "  My Pad ", " XDJ-AZ ");
    // Of the four device entries two survive. The empty one and the second "XDJ-AZ" go, while
    // "xdj-az" stays, because duplicates are compared with case.
    p.devices.add ("");
    p.devices.add ("XDJ-AZ");
    p.devices.add ("xdj-az");
    auto& m = p.mappings[0];
    // These values are repaired, not refused: channel 0 becomes 1, number 500 becomes 127, lsb -7
    // becomes -1, the NaN step becomes the default step, and a tolerance of 9 becomes 0.5.
    m.channel = 0;
    m.number = 500;
    m.lsb = -7;
    m.step = std::numeric_limits<float>::quiet_NaN();
    m.pickupTolerance = 9.0f;
    m.takeover = P::takeoverPickup;
    m.action = " deck1.play ";
    // The first row's number 500 is limited to 127 and its channel 0 to 1, so both rows end up on
    // channel 1, number 127. The save succeeds only because their message classes differ.
    p.mappings.push_back (noteMapping (127, "deck1.play"));
    p.mappings.back().type = P::messageCc; // same numbers, another message class
    P::FeedbackOutput f;
    f.action = " deck1.play ";
    // Feedback fields are limited in the same way: the rate 1000 becomes 120, scaleMax 0 becomes
    // 1, on 300 becomes 127, and the negative lsb and hidden both become -1.
    f.maxRateHz = 1000.0;
    f.scaleMax = 0;
    f.lsb = -3;
    f.on = 300;
    f.hidden = -9;
    p.feedback.push_back (f);

    ASSERT_TRUE (save (p).wasOk());
    const auto file = folder.getChildFile ("user-mypad.kelvomidi.xml");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // Line ends are plain line feeds on every platform, so the same profile gives the same file
    // everywhere.
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<KELVOCONTROLLERPROFILE"));
    // Counts every entry, hidden ones and folders included. A temporary file left behind by the
    // write would make this 2.
    EXPECT_EQ (
        folder
            .findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no)
            .size(),
        1);

    // Reads the file back through the library's own reader, so the values below come from the disk
    // and not from the copy held in memory.
    const auto stored = Library::readProfileFile (file, isKnown);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->id, "user-mypad");
    EXPECT_EQ (stored->name, "My Pad");
    EXPECT_EQ (stored->devices, juce::StringArray ({ "XDJ-AZ", "xdj-az" }));
    const auto& sm = stored->mappings[0];
    EXPECT_EQ (sm.channel, 1);
    EXPECT_EQ (sm.number, 127);
    EXPECT_EQ (sm.lsb, -1);
    // Exact comparison is right for these floats: the repaired values are the default constant and
    // limits such as 0.5, not results of arithmetic.
    EXPECT_EQ (sm.step, P::defaultStep);
    EXPECT_EQ (sm.pickupTolerance, 0.5f);
    EXPECT_EQ (sm.action, "deck1.play");
    ASSERT_EQ (stored->feedback.size(), 1u);
    EXPECT_EQ (stored->feedback[0].maxRateHz, 120.0);
    EXPECT_EQ (stored->feedback[0].scaleMax, 1);
    EXPECT_EQ (stored->feedback[0].on, 127);
    EXPECT_EQ (stored->feedback[0].lsb, -1);
    EXPECT_EQ (stored->feedback[0].hidden, -1);
    EXPECT_EQ (stored->feedback[0].action, "deck1.play");

    // What is installed is what the file holds.
    ASSERT_EQ (library.countProfiles(), 4);
    profiletest::expectSameProfile (library.getProfiles()[3], *stored);

    // Saved again (the editor keeps no id for it): replaced in place, not appended.
    auto second = makeProfile ({}, "My Pad", "Other");
    // The second profile has no id either, but its name leads to "user-mypad" again and matches
    // the stored name, so the save updates that entry. The device list is replaced, not merged.
    ASSERT_TRUE (save (second).wasOk());
    EXPECT_EQ (ids(), strings ({ factoryIds[0], factoryIds[1], factoryIds[2], "user-mypad" }));
    EXPECT_EQ (library.getProfiles()[3].devices, juce::StringArray ({ "Other" }));

    // A user profile with a factory id takes the factory profile's place.
    auto override = makeProfile (factoryprofiles::cdj3000XId, "Mine", "CDJ-3000X");
    ASSERT_TRUE (save (override).wasOk());
    EXPECT_EQ (ids()[1], factoryprofiles::cdj3000XId);
    EXPECT_EQ (library.getProfiles()[1].name, "Mine");
    // A load rebuilds the list from the factory set and the files. This shows that the replacement
    // reached the disk and keeps its place without the history of saves.
    library.loadStoredProfiles (isKnown);
    EXPECT_EQ (ids(), strings ({ factoryIds[0], factoryIds[1], factoryIds[2], "user-mypad" }));
    EXPECT_EQ (library.getProfiles()[1].name, "Mine");
}

// All three names reduce to "mypad", so the id alone cannot tell whether a save means an existing
// profile. The exact name decides: a new name gets the next free suffix, a known name updates its
// own entry.
TEST_F (LibraryFixture, NamesThatReduceToOneIdKeepBothProfiles)
{
    library.loadStoredProfiles (isKnown);
    ASSERT_TRUE (save (makeProfile ({}, "My Pad", "A")).wasOk());
    ASSERT_TRUE (save (makeProfile ({}, "MyPad!", "B")).wasOk());
    ASSERT_TRUE (save (makeProfile ({}, "my-pad", "C")).wasOk());
    EXPECT_EQ (ids().joinIntoString (","),
               factoryIds.joinIntoString (",") + ",user-mypad,user-mypad-2,user-mypad-3");
    // Saving "MyPad!" again finds the entry "user-mypad-2" by its name. The count stays at 3
    // factory plus 3 user profiles, and index 4 is the second user profile.
    ASSERT_TRUE (save (makeProfile ({}, "MyPad!", "D")).wasOk());
    EXPECT_EQ (library.countProfiles(), 6);
    EXPECT_EQ (library.getProfiles()[4].devices[0], "D");

    // A stored file that did not load (here: not a profile) is not written over.
    Library fresh;
    // This library has not loaded anything, so its list cannot show that the id is taken. Only the
    // file on disk can, and the save has to look there as well.
    fresh.setFolder (folder);
    writeFile (folder, "user-other.kelvomidi.xml", "<broken");
    auto result = juce::Result::ok();
    fresh.saveProfile (result, makeProfile ({}, "Other", "E"), isKnown);
    ASSERT_TRUE (result.wasOk());
    EXPECT_EQ (fresh.getProfiles().back().id, "user-other-2");
    EXPECT_EQ (folder.getChildFile ("user-other.kelvomidi.xml").loadFileAsString(), "<broken");

    library.loadStoredProfiles (isKnown);
    // Three factory profiles, three variants of "mypad" and "user-other-2" make 7. The broken file
    // adds nothing.
    EXPECT_EQ (library.countProfiles(), 7);
}

// Nothing is loaded beforehand, so a count of 0 proves that a save whose write failed installs
// nothing in memory either.
TEST_F (LibraryFixture, SaveThatCannotWriteReportsIt)
{
    // The folder's place is taken by a file, then the target's place by a folder.
    ASSERT_TRUE (folder.replaceWithText ("x"));
    EXPECT_EQ (save (makeProfile ("p", "P", "A")).getErrorMessage(),
               "Profildatei konnte nicht gespeichert werden");
    EXPECT_EQ (library.countProfiles(), 0);

    ASSERT_TRUE (folder.deleteFile());
    // The target's place is taken by a folder that is not empty, so writing the profile over it
    // cannot succeed, although the library folder itself is usable this time.
    ASSERT_TRUE (folder.getChildFile ("p.kelvomidi.xml").getChildFile ("inside").createDirectory().wasOk());
    EXPECT_EQ (save (makeProfile ("p", "P", "A")).getErrorMessage(),
               "Profildatei konnte nicht gespeichert werden");
    EXPECT_EQ (library.countProfiles(), 0);
    // Looks for names that begin with a dot. A failed write must not leave a hidden temporary file
    // beside its target.
    EXPECT_EQ (
        folder.findChildFiles (juce::File::findFiles, false, ".*", juce::File::FollowSymlinks::no).size(), 0);
}

TEST_F (LibraryFixture, WithoutAFolderProfilesLiveOnlyInMemory)
{
    // An empty juce::File means that there is no folder. Saving still runs and installs the
    // profile, but nothing reaches the disk, so the next load is back to the factory set.
    library.setFolder ({});
    library.loadStoredProfiles (isKnown);
    ASSERT_TRUE (save (makeProfile ({}, "Pad", "A")).wasOk());
    EXPECT_EQ (library.countProfiles(), 4);
    EXPECT_FALSE (folder.exists());
    library.loadStoredProfiles (isKnown);
    EXPECT_EQ (ids(), factoryIds);
}

TEST_F (LibraryFixture, DeleteRemovesFileAndProfile)
{
    // Deleting works on two levels, the file and the list entry. The steps below go from refused
    // ids through user profiles to a factory profile, and the order counts, since the last
    // deletion needs the replacement gone already.
    library.loadStoredProfiles (isKnown);
    EXPECT_EQ (library.deleteProfile ("  ").getErrorMessage(), "Profil-ID fehlt");
    // An id that is not a plain file name gets the same answer as a missing one, so it is refused
    // before it could be turned into a path outside the folder.
    EXPECT_EQ (library.deleteProfile ("../x").getErrorMessage(), "Profil-ID fehlt");

    ASSERT_TRUE (save (makeProfile ("mine", "Mine", "A")).wasOk());
    ASSERT_TRUE (save (makeProfile (factoryprofiles::xdjAzId, "My AZ", "XDJ-AZ")).wasOk());
    // The id is trimmed before the lookup, so the padded form finds both the file and the entry.
    EXPECT_TRUE (library.deleteProfile (" mine ").wasOk());
    EXPECT_FALSE (folder.getChildFile ("mine.kelvomidi.xml").exists());
    // Deleting the profile that replaced a factory profile brings the factory one back at once.
    EXPECT_TRUE (library.deleteProfile (factoryprofiles::xdjAzId).wasOk());
    EXPECT_EQ (ids(), factoryIds);
    EXPECT_EQ (library.getProfiles()[2].name, "AlphaTheta XDJ-AZ (MIDI)");
    // Deleting an id that does not exist counts as success: the wanted state is already reached.
    EXPECT_TRUE (library.deleteProfile ("never-there").wasOk());

    // The factory profile itself goes until the next load.
    EXPECT_TRUE (library.deleteProfile (factoryprofiles::xdjAzId).wasOk());
    // No file stood behind the profile this time, so the deletion only shortened the list in
    // memory. The load below starts from the factory set again and restores it.
    EXPECT_EQ (ids(), strings ({ factoryIds[0], factoryIds[1] }));
    library.loadStoredProfiles (isKnown);
    EXPECT_EQ (ids(), factoryIds);
    EXPECT_EQ (library.getProfiles()[2].name, "AlphaTheta XDJ-AZ (MIDI)");
}

// An imported or stored profile under a factory id takes the factory profile's place; deleting it
// gives the place back to the factory profile at once, also after a restart loaded the file.
TEST_F (LibraryFixture, DeletingAReplacementBringsTheFactoryProfileBackInItsPlace)
{
    library.loadStoredProfiles (isKnown);
    // Taken as a copy before the import changes the list, so that names and mapping counts can be
    // compared with the untouched factory state later.
    const auto factory = library.getProfiles();
    auto mine = makeProfile (factoryprofiles::cdj3000Id, "My CDJ", "CDJ-3000");
    const auto file = writeFile (root.getChildFile ("import"), "mine.kelvomidi.xml", fileText (mine));
    const auto report = library.importProfiles (file, isKnown);
    ASSERT_EQ (report.profiles, 1);
    ASSERT_EQ (report.replaced.size(), 1u);
    EXPECT_EQ (ids(), factoryIds);
    EXPECT_EQ (library.getProfiles()[0].name, "My CDJ");
    // The imported profile brings 1 mapping in place of those of the first factory profile. Adding
    // the other two shows that the replaced mappings no longer count.
    EXPECT_EQ (library.countMappings(), (int)(1 + factory[1].mappings.size() + factory[2].mappings.size()));

    // The first pass deletes what the import has just installed, the second what a load has read
    // from disk. Both must be able to bring back a factory profile that is no longer in the list.
    for (const bool restarted : { false, true })
    {
        SCOPED_TRACE (restarted ? "after a load" : "right after the import");
        if (restarted)
        {
            // The previous pass removed both file and profile, so the import has to run again
            // before there is anything to load.
            ASSERT_TRUE (library.importProfiles (file, isKnown).profiles == 1);
            library.loadStoredProfiles (isKnown);
            ASSERT_EQ (library.getProfiles()[0].name, "My CDJ");
        }
        ASSERT_TRUE (library.deleteProfile (factoryprofiles::cdj3000Id).wasOk());
        EXPECT_FALSE (
            folder.getChildFile (factoryprofiles::cdj3000Id + juce::String (P::fileSuffix)).exists());
        EXPECT_EQ (ids(), factoryIds);
        EXPECT_EQ (library.getProfiles()[0].name, factory[0].name);
        EXPECT_EQ (library.countMappings(), (int)(factory[0].mappings.size() + factory[1].mappings.size() +
                                                  factory[2].mappings.size()));
        // The lookup by device has to follow too; a restored entry in the list is not enough if
        // the device still led to the deleted profile.
        EXPECT_EQ (library.findProfileNameForDevice ("CDJ-3000"), factory[0].name);
    }
}

TEST_F (LibraryFixture, LoadTakesFactoryThenSortedFilesAndDropsBadRows)
{
    // Ends up with five rows, of which three survive the load. The pitch and SysEx rows share
    // channel 3 and number 5 but are both kept. The repeated note 1 goes, and so does the row
    // whose lsb equals its number 9.
    auto withDuplicates = makeProfile ("b-dups", "Dups", "Pad");
    auto pitch = noteMapping (5, "deck1.pitch", 3);
    pitch.type = P::messagePitch;
    auto sysex = pitch;
    sysex.type = P::messageSysEx;
    sysex.sysex = "00 01";
    withDuplicates.mappings.push_back (pitch);
    withDuplicates.mappings.push_back (sysex);
    withDuplicates.mappings.push_back (noteMapping (1, "deck1.play")); // an exact duplicate of the first
    auto fourteenBit = noteMapping (9, "deck1.cue");
    fourteenBit.lsb = 9;
    withDuplicates.mappings.push_back (fourteenBit);

    auto az = makeProfile (factoryprofiles::xdjAzId, "Stored AZ", "XDJ-AZ");
    // The capital letter tests the sorting. A case-sensitive order would put "B-dups" before
    // "a-first", but the expected list has them the other way round.
    writeFile (folder, "B-dups.kelvomidi.xml", fileText (withDuplicates));
    writeFile (folder, "a-first.kelvomidi.xml", fileText (makeProfile ("a-first", "First", "Pad")));
    // The file is called "z" but holds the factory id. The id inside the file decides, so the
    // profile takes the third factory place instead of going to the end.
    writeFile (folder, "z.kelvomidi.xml", fileText (az));
    writeFile (folder, "broken.kelvomidi.xml", "<KELVOCONTROLLERPROFILE");
    // Has a valid profile inside but lacks the full suffix, so the load passes it by. The next
    // file has the suffix but lies in a subfolder, which a load does not search.
    writeFile (folder, "other.xml", fileText (makeProfile ("other", "Other", "Pad")));
    writeFile (folder.getChildFile ("sub"), "deep.kelvomidi.xml",
               fileText (makeProfile ("deep", "Deep", "Pad")));
    // With its single action unknown, no mapping is left, and a profile without mappings is not
    // installed at all.
    writeFile (folder, "unknown-only.kelvomidi.xml",
               []
               {
                   auto p = makeProfile ("unknown-only", "U", "Pad");
                   p.mappings[0].action = "deck9.play";
                   return fileText (p);
               }());

    library.loadStoredProfiles (isKnown);
    EXPECT_EQ (ids(),
               strings ({ factoryIds[0], factoryIds[1], factoryprofiles::xdjAzId, "a-first", "b-dups" }));
    EXPECT_EQ (library.getProfiles()[2].name, "Stored AZ");
    const auto dups = library.getProfiles()[4];
    ASSERT_EQ (dups.mappings.size(), 3u);
    EXPECT_EQ (dups.mappings[1].type, P::messagePitch);
    EXPECT_EQ (dups.mappings[2].type, P::messageSysEx);
    // The first two factory profiles bring 328 and 352 mappings, the stored XDJ-AZ 1, "a-first" 1
    // and "b-dups" 3, together 685.
    EXPECT_EQ (library.countMappings(), 328 + 352 + 1 + 1 + 3);
    // The stored XDJ-AZ file has no outputs and replaces the factory profile that does, so none
    // are left in the whole list.
    EXPECT_EQ (library.countFeedbackOutputs(), 0);
}

// A profile whose name on disk is not UTF-8 is named with the reason the FILES tab gives, not as
// broken XML: its listed name leads to no file. The plain one beside it imports.
TEST_F (LibraryFixture, ImportNamesProfilesWhoseNamesAreNotUtf8WithTheFilesTabsReason)
{
    library.loadStoredProfiles (isKnown);
    const auto source = root.getChildFile ("stick");
    const auto text = fileText (makeProfile ("plain", "Plain", "Pad"));
    writeFile (source, "plain.kelvomidi.xml", text);
    kelvotest::PlantedNames planted (source);
    // Every planted file gets the same valid text as the plain one. The name is the only
    // difference, so a refusal can come from nothing else.
    ASSERT_TRUE (planted.plantEach (".kelvomidi.xml", text.toStdString()));

    const auto report = library.importProfiles (source, isKnown);
    const auto odd = (int)kelvotest::hostileNames().size();
    // Files with unreadable names still count as files found. Each must also give exactly one
    // error line, so none drops out of the report silently.
    EXPECT_EQ (report.files, 1 + odd);
    EXPECT_EQ (report.profiles, 1);
    EXPECT_EQ (report.errors.size(), odd) << report.errors.joinIntoString ("\n");
    EXPECT_EQ (
        kelvotest::linesNamingUnreadableFiles (
            report.errors, "Dateiname nicht lesbar (kein UTF-8), bitte umbenennen: ", ".kelvomidi.xml"),
        odd)
        << report.errors.joinIntoString ("\n");
}

// Keeps three outcomes apart: an unreadable file is an error, a row with an unknown action is not
// convertible, and a profile left without mappings is simply not counted as a profile.
TEST_F (LibraryFixture, ImportReportsFilesProfilesAndLines)
{
    library.loadStoredProfiles (isKnown);
    const auto source = root.getChildFile ("import");
    auto good = makeProfile ("good", "Good", "Pad");
    // This row, the output whose visibility action is unknown, and the single row of "no-known"
    // are the three entries reported as not convertible. The rows for deck1.play and deck1.cue are
    // the two mappings.
    good.mappings.push_back (noteMapping (2, "deck1.nope"));
    good.mappings.push_back (noteMapping (3, "deck1.cue"));
    P::FeedbackOutput unknownVisibility;
    unknownVisibility.action = "deck1.play";
    unknownVisibility.visibleWhen = "nope";
    good.feedback.push_back (unknownVisibility);
    writeFile (source, "good.kelvomidi.xml", fileText (good));
    writeFile (source.getChildFile ("Sub"), "broken.kelvomidi.xml", "<KELVOCONTROLLERPROFILE id=");
    writeFile (source, "no-known.kelvomidi.xml",
               []
               {
                   auto p = makeProfile ("no-known", "N", "Pad");
                   p.mappings[0].action = "deck9.play";
                   return fileText (p);
               }());
    writeFile (source, "ignored.txt", "x");
    // A link back up the tree must not send the walk round in circles.
    ASSERT_TRUE (source.createSymbolicLink (source.getChildFile ("Sub").getChildFile ("loop"), true));

    const auto report = library.importProfiles (source, isKnown);
    // The import walks subfolders, unlike a load, and so finds good, no-known and Sub/broken. The
    // text file does not count, and following the link would have found the same files again and
    // raised the number.
    EXPECT_EQ (report.files, 3);
    EXPECT_EQ (report.profiles, 1);
    EXPECT_EQ (report.mappings, 2);
    EXPECT_EQ (report.notConvertible, 3);
    EXPECT_EQ (report.errors, juce::StringArray ({ utf8 ("broken.kelvomidi.xml: ung\xc3\xbcltiges XML") }));
    EXPECT_EQ (report.summaryText(), "1 Profile, 2 Zuweisungen, 3 nicht konvertierbar, 1 Fehler");
    EXPECT_TRUE (folder.getChildFile ("good.kelvomidi.xml").existsAsFile());
    EXPECT_EQ (ids().joinIntoString (","), factoryIds.joinIntoString (",") + ",good");

    // One file by its path, whatever its name; a missing path gives an empty report.
    const auto notProfile = writeFile (source, "plain.xml", "<OTHER id=\"x\" name=\"y\"/>");
    const auto single = library.importProfiles (notProfile, isKnown);
    EXPECT_EQ (single.files, 1);
    EXPECT_EQ (single.errors, juce::StringArray ({ "plain.xml: kein Kelvo-Controllerprofil" }));
    // The part about entries that are not convertible is left out when their number is 0, while
    // profiles and mappings are given even at 0.
    EXPECT_EQ (single.summaryText(), "0 Profile, 0 Zuweisungen, 1 Fehler");
    const auto none = library.importProfiles (root.getChildFile ("missing"), isKnown);
    EXPECT_EQ (none.files + none.profiles + none.mappings + none.notConvertible + none.errors.size(), 0);
    EXPECT_EQ (library.importProfiles ({}, isKnown).files, 0);

    // A failed write still installs and counts the profile.
    Library unwritable;
    const auto blocked = root.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    unwritable.setFolder (blocked);
    // Differs from saveProfile, which installs nothing when its write fails. An import keeps the
    // profile in memory and reports the failed write as an error beside it.
    const auto written = unwritable.importProfiles (source.getChildFile ("good.kelvomidi.xml"), isKnown);
    EXPECT_EQ (written.profiles, 1);
    EXPECT_EQ (written.errors,
               juce::StringArray ({ "good.kelvomidi.xml: Profil konnte nicht gespeichert werden" }));
    EXPECT_EQ (unwritable.countProfiles(), 1);

    // A profile that takes an installed one's place is named, a factory profile too.
    EXPECT_TRUE (report.replaced.empty());
    // Records name and mapping count of the factory profile before the next import replaces it.
    // Should the id be missing, the count is 0 and the check for more than 100 below fails.
    const auto factoryCount = [this]
    {
        for (const auto& p : library.getProfiles())
            if (p.id == factoryprofiles::cdj3000Id)
                return std::make_pair (p.name, (int)p.mappings.size());
        return std::make_pair (juce::String(), 0);
    }();
    auto over = makeProfile (factoryprofiles::cdj3000Id, "My CDJ", "CDJ");
    writeFile (source, "over.kelvomidi.xml", fileText (over));
    const auto again = library.importProfiles (source, isKnown);
    ASSERT_EQ (again.replaced.size(), 2u);
    EXPECT_EQ (again.replaced[0].name, "Good");
    EXPECT_EQ (again.replaced[0].mappings, 2);
    EXPECT_FALSE (again.replaced[0].factory);
    EXPECT_EQ (again.replaced[1].name, factoryCount.first);
    EXPECT_GT (factoryCount.second, 100);
    // The count describes the profile that was replaced, not the new one, which has a single
    // mapping.
    EXPECT_EQ (again.replaced[1].mappings, factoryCount.second);
    EXPECT_TRUE (again.replaced[1].factory);
}

// A profile file of a later schema is told apart from a file that is no profile: it was made by
// a newer version of the program.
TEST_F (LibraryFixture, AProfileOfANewerSchemaSaysSo)
{
    library.loadStoredProfiles (isKnown);
    auto text = fileText (makeProfile ("later", "Later", "Pad"));
    text = text.replace ("schema=\"2\"", "schema=\"99\"");
    // Makes sure that the replacement above really found its text. Otherwise the file would keep
    // its current schema and import normally, and the test would fail for a misleading reason.
    ASSERT_TRUE (text.contains ("schema=\"99\""));
    const auto dir = root.getChildFile ("newer");
    writeFile (dir, "later.kelvomidi.xml", text);
    // Carries the same high schema number under another root element. The element has to be
    // checked first, or this file would be taken for a newer profile.
    writeFile (dir, "other.kelvomidi.xml", "<SOMETHINGELSE schema=\"99\"/>");
    const auto report = library.importProfiles (dir, isKnown);
    EXPECT_EQ (report.profiles, 0);
    EXPECT_EQ (report.errors, strings ({ "later.kelvomidi.xml: mit einer neueren Kelvo-Version erstellt",
                                         "other.kelvomidi.xml: kein Kelvo-Controllerprofil" }));
}

TEST_F (LibraryFixture, HostileFilesAreRefusedOrSanitised)
{
    // Holds one good mapping, so an accepted case reports at least 1 mapping. Where a case adds
    // one bad row, the expected pair is 1 not convertible and 1 mapping: the bad row goes and the
    // good one stays.
    const juce::String head = "<KELVOCONTROLLERPROFILE schema=\"2\" id=\"h\" name=\"H\"><DEVICES><DEVICE "
                              "name=\"Pad\"/></DEVICES><MAPPINGS>"
                              "<MAP type=\"note\" number=\"1\" action=\"deck1.play\"/>";
    const juce::String tail = "</MAPPINGS></KELVOCONTROLLERPROFILE>";
    const auto invalid = utf8 ("h.kelvomidi.xml: ung\xc3\xbcltiges XML");
    // A document type is refused with its own reason, whatever it declares.
    const auto documentType = utf8 ("h.kelvomidi.xml: verwendet eine DTD, die nicht gelesen wird");

    struct Case
    {
        const char* what;
        juce::String text;
        // Empty means that the file is accepted. Otherwise this is the one error line expected,
        // and both counts are 0 because nothing from the file is installed.
        juce::String errorLine;
        int notConvertible;
        int mappings;
    };
    // Import is stricter than a save with steps and tolerances: a NaN step drops the row here,
    // while a save replaces it with the default. Integers far out of range are still accepted, as
    // "extreme integers" expects both mappings, but words in place of numbers drop the row.
    const Case cases[] = {
        { "system entity",
          "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/hostname\">]>" + head +
              "<MAP number=\"2\" action=\"&e;\"/>" + tail,
          documentType, 0, 0 },
        { "nested entities",
          "<!DOCTYPE x [<!ENTITY a \"deck1.play\"><!ENTITY b \"&a;&a;\">]>" + head +
              "<MAP number=\"2\" action=\"&b;\"/>" + tail,
          documentType, 0, 0 },
        { "oversize",
          head + "<MAP number=\"2\" action=\"deck1.cue\" when=\"" +
              juce::String::repeatedString ("x", (int)controllerxml::maxFileBytes) + "\"/>" + tail,
          invalid, 0, 0 },
        { "truncated", (head + tail).dropLastCharacters (10), invalid, 0, 0 },
        { "NaN step",
          head + "<MAP type=\"cc\" number=\"2\" action=\"deck1.jog\" step=\"nan\"/>" + tail,
          {},
          1,
          1 },
        { "infinite step",
          head + "<MAP type=\"cc\" number=\"2\" action=\"deck1.jog\" step=\"1e999\"/>" + tail,
          {},
          1,
          1 },
        { "negative step",
          head + "<MAP type=\"cc\" number=\"2\" action=\"deck1.jog\" step=\"-1\"/>" + tail,
          {},
          1,
          1 },
        { "zero step",
          head + "<MAP type=\"cc\" number=\"2\" action=\"deck1.jog\" step=\"0\"/>" + tail,
          {},
          1,
          1 },
        { "infinite tolerance",
          head +
              "<MAP type=\"cc\" number=\"2\" action=\"deck1.pitch\" takeover=\"pickup\" "
              "pickupTolerance=\"-inf\"/>" +
              tail,
          {},
          1,
          1 },
        { "NaN rate",
          head + tail.replace ("</KELVOCONTROLLERPROFILE>",
                               "<FEEDBACK><OUTPUT action=\"deck1.play\" "
                               "maxRateHz=\"NaN\"/></FEEDBACK></KELVOCONTROLLERPROFILE>"),
          {},
          1,
          1 },
        { "extreme integers",
          head +
              "<MAP type=\"cc\" channel=\"-2147483648\" number=\"2147483648\" lsb=\"-99999999999\" "
              "action=\"deck1.pitch\"/>" +
              tail,
          {},
          0,
          2 },
        { "unknown id", head + "<MAP number=\"2\" action=\"deck1.launch\"/>" + tail, {}, 1, 1 },
        // Words where a message type or a number belongs would land on some other control.
        { "type and numbers as words",
          head + "<MAP type=\"banana\" channel=\"abc\" number=\"-5\" action=\"deck1.cue\"/>" + tail,
          {},
          1,
          1 },
        { "numbers in other notations",
          head + "<MAP type=\"cc\" channel=\"1e9000000000\" number=\"nan\" action=\"deck1.pitch\"/>" + tail,
          {},
          1,
          1 },
        { "lsb as a word",
          head + "<MAP type=\"cc\" number=\"3\" lsb=\"thirty\" action=\"deck1.pitch\"/>" + tail,
          {},
          1,
          1 },
        { "output type and number as words",
          head + tail.replace ("</KELVOCONTROLLERPROFILE>",
                               "<FEEDBACK><OUTPUT type=\"led\" action=\"deck1.play\"/><OUTPUT "
                               "number=\"x1\" action=\"deck1.cue\"/></FEEDBACK></KELVOCONTROLLERPROFILE>"),
          {},
          2,
          1 },
        { "bad pattern",
          head + "<MAP type=\"sysex\" sysex=\"F0 GG F7\" action=\"deck1.cue\"/>" + tail,
          {},
          1,
          1 },
        { "unknown condition",
          head + "<MAP number=\"2\" action=\"deck1.cue\" when=\"action:deck1.launch\"/>" + tail,
          {},
          1,
          1 },
        { "lsb on number",
          head + "<MAP type=\"cc\" number=\"2\" lsb=\"2\" action=\"deck1.pitch\"/>" + tail,
          {},
          1,
          1 },
        { "bad template",
          head + tail.replace ("</KELVOCONTROLLERPROFILE>",
                               "<FEEDBACK><OUTPUT type=\"sysex\" sysex=\"{x}\" "
                               "action=\"deck1.play\"/></FEEDBACK></KELVOCONTROLLERPROFILE>"),
          {},
          1,
          1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears what the previous case stored, and the load that follows drops it from memory.
        // Without both, a refused file would be compared with leftovers of the case before.
        folder.deleteRecursively();
        library.loadStoredProfiles (isKnown);
        const auto file = writeFile (root.getChildFile ("hostile"), "h.kelvomidi.xml", c.text);
        const auto report = library.importProfiles (file, isKnown);
        EXPECT_EQ (report.files, 1);
        EXPECT_EQ (report.errors,
                   c.errorLine.isEmpty() ? juce::StringArray() : juce::StringArray (c.errorLine));
        EXPECT_EQ (report.notConvertible, c.notConvertible);
        EXPECT_EQ (report.mappings, c.mappings);

        // Installed now is exactly what the next start loads.
        const auto installed = library.getProfiles();
        // A second library on the same folder stands for the next start. After a refused file both
        // lists hold just the factory profiles; after an accepted one they must also agree on the
        // imported rows.
        Library next;
        next.setFolder (folder);
        next.loadStoredProfiles (isKnown);
        const auto loaded = next.getProfiles();
        ASSERT_EQ (installed.size(), loaded.size());
        for (size_t i = 0; i < installed.size(); ++i)
            profiletest::expectSameProfile (installed[i], loaded[i]);
        // Runs over the factory profiles as well, so the rule that steps are finite and above zero
        // is checked for everything a load can install from here.
        for (const auto& p : loaded)
        {
            for (const auto& m : p.mappings)
                EXPECT_TRUE (std::isfinite (m.step) && m.step > 0.0f && std::isfinite (m.pickupTolerance));
            for (const auto& f : p.feedback)
                EXPECT_TRUE (std::isfinite (f.maxRateHz));
        }
    }

    // Broken UTF-8 is refused before any string function steps over it.
    const char broken[] = "<KELVOCONTROLLERPROFILE id=\"h\" name=\"H\"><DEVICES><DEVICE name=\"P\xe2\x82\"/>"
                          "</DEVICES></KELVOCONTROLLERPROFILE>";
    const auto file = root.getChildFile ("hostile").getChildFile ("h.kelvomidi.xml");
    // Written as raw bytes, since the device name ends in a three-byte UTF-8 sequence that lacks
    // its last byte and has to reach the file unchanged. The size is reduced by 1 to leave out the
    // literal's terminating zero.
    ASSERT_TRUE (file.replaceWithData (broken, sizeof (broken) - 1));
    EXPECT_EQ (library.importProfiles (file, isKnown).errors, juce::StringArray (invalid));
}

TEST_F (LibraryFixture, QueriesFindTheBestProfileAndItsMappings)
{
    library.setFolder ({});
    library.loadStoredProfiles (isKnown);
    auto later = makeProfile ("later-az", "Later AZ", "XDJ-AZ");
    // A reference into later, kept so that the loop below can compare each hit with the row at the
    // same index. Index 0 is the note, 1 the CC pair, 2 pitch, 3 and 4 the SysEx rows, 5 a second
    // row for note 10.
    auto& m = later.mappings;
    m.clear();
    m.push_back (noteMapping (10, "deck1.play", 2));
    auto cc = noteMapping (20, "deck1.pitch", 2);
    cc.type = P::messageCc;
    cc.lsb = 52;
    cc.mode = P::modeAbsolute;
    m.push_back (cc);
    auto pitch = noteMapping (0, "deck1.pitch", 2);
    pitch.type = P::messagePitch;
    m.push_back (pitch);
    auto sysex = noteMapping (0, "deck1.cue", 1);
    sysex.type = P::messageSysEx;
    sysex.sysex = "00 ?? 7F";
    m.push_back (sysex);
    auto sysexOnChannel2 = sysex;
    // Same pattern as the row before, but on channel 2. The SysEx case expects index 3 alone: such
    // a message carries no channel, and it is matched as if it came on channel 1.
    sysexOnChannel2.channel = 2;
    m.push_back (sysexOnChannel2);
    m.push_back (noteMapping (10, "deck1.cue", 2));
    // Goes straight into the list without the checks of a save. That is needed here, because rows
    // 0 and 5 share note 10 on channel 2, which saveProfile would refuse as a duplicate source.
    library.upsertProfile (later);

    // Equal scores: the later profile serves the device.
    EXPECT_EQ (library.findProfileNameForDevice ("XDJ-AZ"), "Later AZ");
    // This device name also contains "CDJ-3000", which the first factory profile serves. The more
    // exact match has to win.
    EXPECT_EQ (library.findProfileNameForDevice ("CDJ-3000X MIDI"), "AlphaTheta CDJ-3000X (MIDI)");
    EXPECT_EQ (library.findProfileNameForDevice ("Some Keyboard"), "");
    // Only profiles with feedback drive feedback.
    ASSERT_TRUE (library.findFeedbackProfile ("XDJ-AZ").has_value());
    // The same device now leads to two profiles: "later-az" handles its input, but has no outputs,
    // so feedback comes from the factory profile behind it.
    EXPECT_EQ (library.findFeedbackProfile ("XDJ-AZ")->id, factoryprofiles::xdjAzId);
    EXPECT_FALSE (library.findFeedbackProfile ("CDJ-3000").has_value());

    const juce::uint8 sysexBytes[] = { 0xf0, 0x00, 0x42, 0x7f, 0xf7 };
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        std::vector<size_t> indexes;
    };
    // Two rows on one source both answer, in list order. Either half of the 14-bit pair, 20 or 52,
    // finds row 1, but a note 52 does not. Aftertouch and program change find nothing, although
    // their channel 2 and number 10 equal those of the note rows.
    const Case cases[] = {
        { "note on", juce::MidiMessage::noteOn (2, 10, (juce::uint8)100), { 0, 5 } },
        { "note off", juce::MidiMessage::noteOff (2, 10), { 0, 5 } },
        { "note on another channel", juce::MidiMessage::noteOn (3, 10, (juce::uint8)100), {} },
        { "cc msb", juce::MidiMessage::controllerEvent (2, 20, 1), { 1 } },
        { "cc lsb", juce::MidiMessage::controllerEvent (2, 52, 1), { 1 } },
        { "note on the lsb number", juce::MidiMessage::noteOn (2, 52, (juce::uint8)1), {} },
        { "pitch bend", juce::MidiMessage::pitchWheel (2, 9000), { 2 } },
        { "sysex", juce::MidiMessage (sysexBytes, (int)sizeof (sysexBytes)), { 3 } },
        { "aftertouch", juce::MidiMessage::aftertouchChange (2, 10, 5), {} },
        { "program change", juce::MidiMessage::programChange (2, 10), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<size_t> indexes;
        // The port name is longer than the profile's device name and still matches. Hits come from
        // the best profile alone, so no row of the factory XDJ-AZ profile may appear among them.
        for (const auto& hit : library.findMappings ("XDJ-AZ MIDI 1", c.message))
        {
            EXPECT_EQ (hit.profileId, "later-az");
            EXPECT_EQ (hit.profileName, "Later AZ");
            EXPECT_EQ (hit.action, m[hit.mappingIndex].action);
            EXPECT_EQ (hit.mode, m[hit.mappingIndex].mode);
            EXPECT_EQ (hit.mapping.number, m[hit.mappingIndex].number);
            indexes.push_back (hit.mappingIndex);
        }
        EXPECT_EQ (indexes, c.indexes);
    }
    EXPECT_TRUE (
        library.findMappings ("Unknown", juce::MidiMessage::noteOn (2, 10, (juce::uint8)100)).empty());

    // Factory rows are found by the factory device.
    const auto hits = library.findMappings ("CDJ-3000", juce::MidiMessage::noteOn (1, 54, (juce::uint8)127));
    // Stops the test unless there is exactly one hit, since the next line reads the first element.
    ASSERT_EQ (hits.size(), 1u);
    EXPECT_EQ (hits[0].action, "deck1.jump.fwd16");
}
