// The HID profile library in a real temporary folder: the written file, loading with factory
// overrides, saving, deleting and importing (hostile files and linked folders too).

#include "controllers/hid/FactoryProfiles.h"
#include "controllers/hid/ProfileLibrary.h"
#include "controllers/hid/tests/HidTestSupport.h"
#include "controllers/midi/ControllerXml.h"
#include "testing/HostileFiles.h"
#include "testing/HostileNames.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using P = kelvo::hid::ControllerProfile;
using Library = kelvo::hid::ProfileLibrary;

// Written out rather than read from the factory profile, so a changed id there makes these tests
// fail.
const juce::String f1Id = "native-instruments-traktor-kontrol-f1-hid";

// Stands in for a registry and looks at the prefix only: "deck1.nothing" passes. Tests that want
// an unknown action refused bring their own predicate.
bool knownIds (const juce::String& id)
{
    return id.startsWith ("deck") || id.startsWith ("browser.") || id.startsWith ("global.");
}

// The number of buttons is also the number of mappings the profile adds to countMappings. Offsets
// start at 1 and differ, so the mappings read separate bytes.
P makeProfile (const juce::String& id, const juce::String& name, int buttons = 1)
{
    P p;
    p.id = id;
    p.name = name;
    p.devices.push_back ({ 0x1234, 0x5678, -1, 0, 0, {}, {} });
    for (int i = 0; i < buttons; ++i)
    {
        P::InputMapping m;
        m.offset = 1 + i;
        m.action = "deck1.play";
        p.inputs.push_back (m);
    }
    return p;
}

juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray list;
    for (const auto& s : items)
        list.add (s);
    return list;
}

// Keeps the library's order, so comparing the result checks the position of each profile as well
// as its presence.
juce::StringArray ids (const std::vector<P>& profiles)
{
    juce::StringArray list;
    for (const auto& p : profiles)
        list.add (p.id);
    return list;
}

// Gives each test its own root folder and a library pointed at a profile folder inside it. No
// profiles are loaded: a test that does not call loadStoredProfiles works on an empty list,
// without the factory profile.
struct HidLibraryTest : ::testing::Test
{
    juce::File root;
    juce::File folder;
    Library library;

    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kelvo-hid", "");
        ASSERT_TRUE (root.createDirectory().wasOk());
        // Only named here, not created, so the first save has to make the folder itself.
        folder = root.getChildFile (Library::folderName);
        library.setFolder (folder);
    }

    void TearDown() override { root.deleteRecursively(); }

    void writeFile (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        // The last argument turns off line ending conversion, so the file holds exactly the given
        // text, and no byte order mark is written.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    void writeProfile (const juce::File& file, const P& p) { writeFile (file, Library::profileFileText (p)); }
};
} // namespace

TEST_F (HidLibraryTest, SavedFileIsTheFrameworkTextWithCrLfAndReadsBack)
{
    const auto original = hidtest::everyFieldProfile();
    ASSERT_TRUE (library.saveProfile (original, knownIds).wasOk());

    const auto file = folder.getChildFile ("every-field.kelvohid.xml");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KELVOHIDPROFILE"));
    EXPECT_TRUE (text.contains ("\r\n  <DEVICES>\r\n"));
    // With all CR LF pairs removed, any line feed left over would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (text, original.toXml()->toString());
    // No hidden temporary file is left beside it.
    EXPECT_EQ (
        folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
        folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories));

    // A second library on the same folder has nothing in memory, so what it lists was read from
    // the file.
    Library fresh (folder);
    fresh.loadStoredProfiles (knownIds);
    const auto loaded = fresh.getProfiles();
    ASSERT_EQ (ids (loaded), strings ({ f1Id, "every-field" }));
    hidtest::expectSameProfile (loaded[1], original);
}

TEST_F (HidLibraryTest, SaveMakesTrimsAndRefuses)
{
    auto unnamed = makeProfile ("", "  Mein Controller ");
    // An empty id is allowed when there is a name: the id is then made from the trimmed name,
    // which is why makeProfileId is given the name without its spaces to find the file.
    ASSERT_TRUE (library.saveProfile (unnamed, knownIds).wasOk());
    const auto made = kelvo::hid::makeProfileId ("Mein Controller");
    EXPECT_TRUE (made.startsWith ("hid-meincontroller-"));
    EXPECT_TRUE (folder.getChildFile (made + ".kelvohid.xml").existsAsFile());
    ASSERT_EQ (library.countProfiles(), 1);
    EXPECT_EQ (library.getProfiles()[0].name, "Mein Controller");

    ASSERT_TRUE (library.saveProfile (makeProfile (" spaced ", "Spaced"), knownIds).wasOk());
    // The id is trimmed before it becomes a file name, and the later save under "spaced" meets the
    // same profile.
    EXPECT_TRUE (folder.getChildFile ("spaced.kelvohid.xml").existsAsFile());

    auto unknown = makeProfile ("unknown", "Unknown");
    unknown.inputs[0].action = "deck1.nothing";
    // Validation runs before anything is written, so a refused profile leaves no file.
    EXPECT_EQ (library.saveProfile (unknown, [] (const juce::String& id) { return id == "deck1.play"; })
                   .getErrorMessage(),
               "Unbekannte Aktion: deck1.nothing");
    EXPECT_FALSE (folder.getChildFile ("unknown.kelvohid.xml").exists());
    // A null predicate means no check of action ids, and the same profile is stored.
    EXPECT_TRUE (library.saveProfile (unknown, nullptr).wasOk());

    // Saving again replaces in place.
    auto changed = makeProfile ("spaced", "Spaced again", 3);
    ASSERT_TRUE (library.saveProfile (changed, knownIds).wasOk());
    EXPECT_EQ (ids (library.getProfiles()), strings ({ made, "spaced", "unknown" }));
    // The replaced profile counts with its new 3 mappings, not with the old one added.
    EXPECT_EQ (library.countMappings(), 1 + 3 + 1);

    // A folder that cannot be made: nothing stored, list unchanged.
    const auto blocker = root.getChildFile ("blocker");
    // A regular file where a parent folder should be stops the folder from being made for any
    // user, root included, unlike a permission bit.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    library.setFolder (blocker.getChildFile ("sub"));
    EXPECT_EQ (library.saveProfile (makeProfile ("other", "Other"), knownIds).getErrorMessage(),
               "Profil konnte nicht gespeichert werden");
    // Changing the folder does not empty the list: the three profiles saved before are still
    // there.
    EXPECT_EQ (library.countProfiles(), 3);
}

TEST_F (HidLibraryTest, HostileFilesInTheProfileFolderAreSkippedWithoutBlocking)
{
    writeProfile (folder.getChildFile ("real.kelvohid.xml"), makeProfile ("real", "Real"));
    // One file of each kind, with the kind's number in its name to keep them apart. All carry the
    // profile suffix, so the name alone does not rule them out.
    for (auto kind : kelvotest::hostileFiles())
        ASSERT_TRUE (kelvotest::plantHostileFile (
            folder.getChildFile ("x" + juce::String ((int)kind) + ".kelvohid.xml"), kind,
            controllerxml::maxFileBytes, "<KELVOHIDPROFILE id=\"x\""))
            << kelvotest::hostileFileName (kind);

    // A named object, so that it stays alive to the end of the test and covers the load. A
    // temporary would be gone before the load began.
    const kelvotest::Watchdog watchdog ("loading hostile HID profiles", 60000);
    library.loadStoredProfiles (knownIds);
    EXPECT_EQ (ids (library.getProfiles()), strings ({ f1Id, "real" }));
}

TEST_F (HidLibraryTest, LoadOrderAndOverrides)
{
    auto overridden = kelvo::hid::makeTraktorKontrolF1Profile();
    overridden.name = "My F1";
    // The file name sorts last, yet the profile comes first in the list: a factory profile is
    // replaced by its id, at its own place.
    writeProfile (folder.getChildFile ("zz-f1.kelvohid.xml"), overridden);
    writeProfile (folder.getChildFile ("a/nested.kelvohid.xml"),
                  makeProfile ("nested", "Nested")); // not searched
    // Two files with the same id: the one read later wins but keeps the place of the first. The
    // order ignores case; by plain byte values "B" would come before "a" and the name would end up
    // as "From a".
    writeProfile (folder.getChildFile ("B-one.kelvohid.xml"), makeProfile ("same", "From B"));
    writeProfile (folder.getChildFile ("a-one.kelvohid.xml"), makeProfile ("same", "From a"));
    writeProfile (folder.getChildFile ("c.kelvohid.xml"), makeProfile ("c", "C"));
    // From here on each file breaks one rule and must vanish without stopping the load: truncated
    // XML, a different root element, an invalid field width, a suffix that is not searched, and a
    // document type in front of a profile that is otherwise valid.
    writeFile (folder.getChildFile ("broken.kelvohid.xml"), "<KELVOHIDPROFILE id=");
    writeFile (folder.getChildFile ("midi.kelvohid.xml"), "<KELVOCONTROLLERPROFILE id=\"m\" name=\"M\"/>");
    auto invalid = makeProfile ("invalid", "Invalid");
    invalid.inputs[0].width = 3;
    writeProfile (folder.getChildFile ("invalid.kelvohid.xml"), invalid);
    writeProfile (folder.getChildFile ("other.xml"), makeProfile ("other", "Other"));
    writeFile (folder.getChildFile ("doctype.kelvohid.xml"),
               "<!DOCTYPE x [<!ENTITY e \"deck1.play\">]>" +
                   Library::profileFileText (makeProfile ("dt", "DT")));

    library.loadStoredProfiles (knownIds);
    const auto loaded = library.getProfiles();
    // Factory first (replaced in place), then the stored files by path; "B-one" sorts after "a-one".
    ASSERT_EQ (ids (loaded), strings ({ f1Id, "same", "c" }));
    EXPECT_EQ (loaded[0].name, "My F1");
    EXPECT_EQ (loaded[1].name, "From B");

    // A registry without the F1's actions drops the factory profile at load.
    library.loadStoredProfiles ([] (const juce::String& id) { return id == "deck1.play"; });
    // The stored "My F1" goes as well, because it uses the same actions. The other two need only
    // "deck1.play" and stay.
    EXPECT_EQ (ids (library.getProfiles()), strings ({ "same", "c" }));

    // An empty predicate knows everything; a missing folder leaves the factory profile alone.
    library.setFolder (root.getChildFile ("missing"));
    library.loadStoredProfiles (nullptr);
    EXPECT_EQ (ids (library.getProfiles()), strings ({ f1Id }));
    // Only the factory profile is listed at this point, so 92 is its own number of mappings.
    // DeletingAReplacementBringsTheFactoryProfileBack counts on the same number.
    EXPECT_EQ (library.countMappings(), 92);
}

TEST_F (HidLibraryTest, DeleteRules)
{
    library.loadStoredProfiles (knownIds);
    ASSERT_TRUE (library.saveProfile (makeProfile ("mine", "Mine"), knownIds).wasOk());
    ASSERT_EQ (library.countProfiles(), 2);

    // The id becomes part of a path, so one with a separator is refused before any file is
    // touched. An id of spaces alone is empty once trimmed and gets the same message.
    EXPECT_EQ (library.deleteProfile ("a/b").getErrorMessage(),
               "Profil-ID fehlt oder ist kein sicherer Dateiname");
    EXPECT_EQ (library.deleteProfile ("  ").getErrorMessage(),
               "Profil-ID fehlt oder ist kein sicherer Dateiname");

    // Trimmed like the id in a save, so the spaces do not stop it from finding the profile.
    EXPECT_TRUE (library.deleteProfile (" mine ").wasOk());
    EXPECT_FALSE (folder.getChildFile ("mine.kelvohid.xml").exists());

    // The factory id has no file: the delete succeeds and a reload brings it back.
    EXPECT_TRUE (library.deleteProfile (f1Id).wasOk());
    // Deleting the untouched factory profile takes it off the list until the next load. That
    // differs from deleting a replacement, where the factory profile returns at once.
    EXPECT_EQ (library.countProfiles(), 0);
    library.loadStoredProfiles (knownIds);
    EXPECT_EQ (ids (library.getProfiles()), strings ({ f1Id }));

    // A file that cannot be deleted keeps its profile.
    ASSERT_TRUE (library.saveProfile (makeProfile ("kept", "Kept"), knownIds).wasOk());
    // On POSIX, removing a file needs write permission on its folder, not on the file, so the
    // folder loses it.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0500), 0);
    // The result is kept and checked only after the mode is restored, because TearDown cannot
    // clear a folder it may not write to.
    const auto refused = library.deleteProfile ("kept");
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    if (::geteuid() != 0) // root may delete anyway
    {
        EXPECT_EQ (refused.getErrorMessage(),
                   juce::String::fromUTF8 ("Profildatei konnte nicht gel\xc3\xb6scht werden"));
        // The factory profile and "kept" are both still listed: a profile leaves the list only
        // when its file is really gone.
        EXPECT_EQ (library.countProfiles(), 2);
    }
}

// A profile saved under the factory F1's id takes its place; deleting it gives the place back to
// the factory F1 at once, also after a load read the stored file.
TEST_F (HidLibraryTest, DeletingAReplacementBringsTheFactoryProfileBack)
{
    library.loadStoredProfiles (knownIds);
    const auto factoryName = library.getProfiles().front().name;
    // A second profile behind the F1 shows whether the returning factory profile takes its old
    // first place or is added at the end.
    ASSERT_TRUE (library.saveProfile (makeProfile ("mine", "Mine"), knownIds).wasOk());
    // The second round starts where the first ended, with the factory profile back in place. With
    // reloaded set, the replacement comes from the file and not from the save, so the library must
    // know the factory profile in both cases.
    for (const bool reloaded : { false, true })
    {
        SCOPED_TRACE (reloaded ? "after a load" : "right after the save");
        ASSERT_TRUE (library.saveProfile (makeProfile (f1Id, "My F1"), knownIds).wasOk());
        if (reloaded)
            library.loadStoredProfiles (knownIds);
        ASSERT_EQ (ids (library.getProfiles()), strings ({ f1Id, "mine" }));
        ASSERT_EQ (library.getProfiles().front().name, "My F1");
        ASSERT_TRUE (library.deleteProfile (f1Id).wasOk());
        EXPECT_EQ (ids (library.getProfiles()), strings ({ f1Id, "mine" }));
        EXPECT_EQ (library.getProfiles().front().name, factoryName);
        // The replacement had a single mapping. The count is back to the factory's 92 plus the one
        // of "mine".
        EXPECT_EQ (library.countMappings(), 92 + 1);
    }
}

TEST_F (HidLibraryTest, ImportMixedFolderWithReportAndSummary)
{
    const auto source = root.getChildFile ("source");
    writeProfile (source.getChildFile ("good.kelvohid.xml"), makeProfile ("good", "Good", 2));
    writeFile (source.getChildFile ("sub/broken.kelvohid.xml"), "<KELVOHIDPROFILE <<");
    writeFile (
        source.getChildFile ("sub/midi.kelvohid.xml"),
        "<KELVOCONTROLLERPROFILE schema=\"2\" id=\"m\" name=\"M\"><DEVICES><DEVICE name=\"X\"/></DEVICES>"
        "</KELVOCONTROLLERPROFILE>");
    // A valid profile without the profile suffix: a folder import does not pick it up, so it
    // appears neither in the totals nor among the errors.
    writeProfile (source.getChildFile ("ignored.xml"), makeProfile ("ignored", "Ignored"));

    // The callback gets the number of files already done, so it starts at 0 and never reports 3 of
    // 3 here.
    juce::StringArray progress;
    const auto report = library.importProfiles (
        source, knownIds,
        [&progress] (int done, int total, const juce::String& name)
        { progress.add (juce::String (done) + "/" + juce::String (total) + " " + name); });
    // Told before each file, in the order the files are read.
    EXPECT_EQ (progress,
               strings ({ "0/3 good.kelvohid.xml", "1/3 broken.kelvohid.xml", "2/3 midi.kelvohid.xml" }));
    // Files that fail still count as files; profiles and mappings come from the good one alone,
    // which has two buttons.
    EXPECT_EQ (report.files, 3);
    EXPECT_EQ (report.profiles, 1);
    EXPECT_EQ (report.mappings, 2);
    EXPECT_EQ (report.errors,
               strings ({ "broken.kelvohid.xml: XML unlesbar", "midi.kelvohid.xml: kein Kelvo-HID-Profil" }));
    EXPECT_EQ (report.summaryText(), "1 HID-Profile, 2 Zuweisungen, 2 Fehler");
    EXPECT_TRUE (folder.getChildFile ("good.kelvohid.xml").existsAsFile());
    // The factory profile is missing because this test never loads, so an import only adds what it
    // stored.
    EXPECT_EQ (ids (library.getProfiles()), strings ({ "good" }));

    // With no errors the summary leaves the error part out instead of saying 0.
    Library::ImportReport clean;
    clean.profiles = 2;
    clean.mappings = 90;
    EXPECT_EQ (clean.summaryText(), "2 HID-Profile, 90 Zuweisungen");
}

TEST_F (HidLibraryTest, ImportSingleFilesAndFailures)
{
    const auto missing = root.getChildFile ("nothing-here");
    const auto none = library.importProfiles (missing, knownIds);
    EXPECT_EQ (none.files, 0);
    EXPECT_EQ (none.errors, strings ({ "Datei oder Ordner nicht gefunden: " + missing.getFullPathName() }));
    // An empty File is reported as one error as well and does not start a search somewhere else.
    EXPECT_EQ (library.importProfiles (juce::File(), knownIds).errors.size(), 1);

    // Any name serves for a single file; the stored copy is named after the id.
    const auto odd = root.getChildFile ("export.txt");
    // The suffix matters only when a folder is searched. The id has spaces around it, and the
    // stored file is named after the trimmed form.
    writeProfile (odd, makeProfile (" odd ", "Odd"));
    const auto imported = library.importProfiles (odd, knownIds);
    EXPECT_EQ (imported.profiles, 1);
    EXPECT_TRUE (imported.errors.isEmpty());
    EXPECT_TRUE (folder.getChildFile ("odd.kelvohid.xml").existsAsFile());

    auto invalid = makeProfile ("invalid", "Invalid");
    invalid.inputs[0].action = "deck1.unknown";
    const auto bad = root.getChildFile ("invalid.kelvohid.xml");
    writeProfile (bad, invalid);
    // The predicate knows a single action, since knownIds would accept "deck1.unknown" by its
    // prefix.
    const auto refused =
        library.importProfiles (bad, [] (const juce::String& id) { return id == "deck1.play"; });
    EXPECT_EQ (refused.errors, strings ({ "invalid.kelvohid.xml: Unbekannte Aktion: deck1.unknown" }));
    // A profile that fails validation adds nothing to the mappings, in contrast to the one below
    // that passes and then cannot be stored.
    EXPECT_EQ (refused.mappings, 0);

    // Validated but not writable: counted mappings, an error, nothing in the list.
    const auto blocker = root.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    library.setFolder (blocker.getChildFile ("sub"));
    const auto unwritable = library.importProfiles (odd, knownIds);
    EXPECT_EQ (unwritable.profiles, 0);
    EXPECT_EQ (unwritable.mappings, 1);
    EXPECT_EQ (unwritable.errors, strings ({ "export.txt: nicht speicherbar" }));
    // The one profile is "odd" from the successful import above; the failed second import neither
    // removes nor doubles it.
    EXPECT_EQ (library.countProfiles(), 1);

    // Outside files are read by the capped reader without a document type, which is refused
    // with that reason whatever it declares.
    library.setFolder (folder);
    const auto hostile = root.getChildFile ("hostile.kelvohid.xml");
    // Nested entities, an external entity and a bare document type all have to give the same
    // message, so the refusal does not depend on what is declared.
    for (const char* declaration :
         { "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>",
           "<!DOCTYPE r [<!ENTITY b SYSTEM \"/etc/passwd\">]>", "<!DOCTYPE KELVOHIDPROFILE>" })
    {
        SCOPED_TRACE (declaration);
        writeFile (hostile, juce::String (declaration) + "<KELVOHIDPROFILE id=\"&b;\" name=\"x\"/>");
        EXPECT_EQ (library.importProfiles (hostile, knownIds).errors,
                   strings ({ "hostile.kelvohid.xml: verwendet eine DTD, die nicht gelesen wird" }));
    }
    const auto huge = root.getChildFile ("huge.kelvohid.xml");
    // Comments after the root element leave the XML well formed, so only the size can be at fault:
    // 300000 times 16 characters are 4.8 million bytes.
    writeFile (huge, Library::profileFileText (makeProfile ("huge", "Huge")) +
                         juce::String::repeatedString ("<!-- padding -->", 300000));
    EXPECT_EQ (library.importProfiles (huge, knownIds).errors,
               strings ({ "huge.kelvohid.xml: XML unlesbar" }));
}

// A profile whose name on disk is not UTF-8 is named with the reason the FILES tab gives, not as
// unreadable XML; the plain one beside it imports.
TEST_F (HidLibraryTest, ImportNamesProfilesWhoseNamesAreNotUtf8WithTheFilesTabsReason)
{
    // All files carry the same valid text, so the name is the only thing that can make one of them
    // fail.
    const auto source = root.getChildFile ("stick");
    const auto text = Library::profileFileText (makeProfile ("plain", "Plain"));
    writeFile (source.getChildFile ("plain.kelvohid.xml"), text);
    kelvotest::PlantedNames planted (source);
    // The names are planted by a helper because a juce::String holds Unicode text and is no way to
    // write a name that is not UTF-8.
    ASSERT_TRUE (planted.plantEach (".kelvohid.xml", text.toStdString()));

    const auto report = library.importProfiles (source, knownIds);
    const auto odd = (int)kelvotest::hostileNames().size();
    // Files with unreadable names are counted and reported one by one; none is passed over
    // silently.
    EXPECT_EQ (report.files, 1 + odd);
    EXPECT_EQ (report.profiles, 1);
    EXPECT_EQ (report.errors.size(), odd) << report.errors.joinIntoString ("\n");
    // Checks the wording and not just the number of errors, so a general message about unreadable
    // XML would fail here.
    EXPECT_EQ (kelvotest::linesNamingUnreadableFiles (
                   report.errors, "Dateiname nicht lesbar (kein UTF-8), bitte umbenennen: ", ".kelvohid.xml"),
               odd)
        << report.errors.joinIntoString ("\n");
}

TEST_F (HidLibraryTest, RecursiveImportDoesNotFollowLinksIntoCycles)
{
    const auto source = root.getChildFile ("linked");
    writeProfile (source.getChildFile ("inner/one.kelvohid.xml"), makeProfile ("one", "One"));
    // inner/loop points back at its own ancestor: following it would never end.
    ASSERT_TRUE (source.createSymbolicLink (source.getChildFile ("inner/loop"), true));

    // The link sits beside the one real profile. Were it followed even once, "one" would be found
    // again through inner/loop/inner and the file count would exceed 1.
    const auto report = library.importProfiles (source, knownIds);
    EXPECT_EQ (report.files, 1);
    EXPECT_EQ (report.profiles, 1);
    EXPECT_TRUE (report.errors.isEmpty());
}
