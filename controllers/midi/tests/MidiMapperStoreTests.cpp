/*
 * Runs MidiMapper against a real settings file, a fake MIDI backend and plain XML, and checks what
 * it stores, reads back and reports. The first test follows one mapping all the way round: a
 * delivered message is learned, saved through SettingsWriter, read by a second mapper, fired and
 * removed. The next two feed XML straight in, through readUserMappings or the settings value, to
 * fix the rules for clamping, duplicates and depth. The last one saves and deletes a controller
 * profile and watches the change callback, the open outputs and the status text. Settings objects
 * are declared before the mappers that hold their raw pointer, so they outlive them.
 */
#include "controllers/midi/tests/MapperTestSupport.h"

#include "settings/SettingsWriter.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace mappertest;

namespace
{
using Profile = MidiControllerProfile;

// A negative delay switches off the timed save, so between opening and destruction the file on
// disk changes only through an explicit save. A PropertiesFile with pending changes still writes
// them in its destructor.
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // saved only when asked
    return std::make_unique<juce::PropertiesFile> (file, options);
}

// Opens the file a second time instead of asking the mapper's own settings object, so the result
// is what is on disk and not what is in memory. A missing or unparsable value gives an empty
// string, which differs from the empty table "<MIDIMAPPINGS/>".
juce::String storedMappings (const juce::File& file)
{
    settings::SettingsWriter::instance().flush(); // what was handed to the writer is on disk
    auto reread = openSettings (file);
    auto xml = reread->getXmlValue (MidiMapper::settingsKey);
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                          : juce::String();
}
} // namespace

TEST (MidiMapperStore, LearnOnTheMessageLoopIsSavedAndReadBack)
{
    const auto folder = kelvotest::freshFolder ("mapper-learn");
    const auto file = folder.getChildFile ("Kelvo Pro.settings");
    TestActions actions;
    auto settings = openSettings (file);

    {
        // The inner scope destroys this mapper before the file is opened again below, so the
        // second mapper can only know what was saved.
        MidiMapper mapper (actions.registry, settings.get());
        int changes = 0;
        mapper.onChange = [&] { ++changes; };

        // The learned message arrives on the device thread; the save runs on the message loop.
        auto fake = std::make_unique<FakeMidiBackend>();
        // attach takes over the unique_ptr, so the raw pointer is fetched first; it is how the
        // test goes on delivering messages.
        auto* backend = fake.get();
        backend->setInputs ({ device ("Test Pad", "in-1") });
        mapper.attach (std::move (fake));

        mapper.startLearn ("test.button");
        // The release and the press share channel and note. The empty listener afterwards shows
        // that neither one triggers the action while it is being learned.
        backend->deliver ("Test Pad", noteOff (2, 60));
        backend->deliver ("Test Pad", noteOn (2, 60, 100));
        ASSERT_TRUE (backend->waitUntilDelivered());
        EXPECT_TRUE (actions.listener.take().empty());

        // The file must exist and onChange must have run twice before the text is compared,
        // because the save happens only while the message loop runs.
        ASSERT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return file.existsAsFile() && changes >= 2; }, 5000));
        EXPECT_EQ (
            storedMappings (file),
            R"(<MIDIMAPPINGS><MAP device="testpad" channel="2" type="note" number="60" action="test.button"/></MIDIMAPPINGS>)");

        // A second learn on another control: still one key for the action.
        mapper.startLearn ("test.button");
        backend->deliver ("Test Pad", cc (1, 7, 127));
        ASSERT_TRUE (backend->waitUntilDelivered());
        // The file already exists from the first learn, so its existence proves nothing here. The
        // condition reads it afresh on each call until the controller entry appears; the exact
        // comparison below then shows that the note entry is gone.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] { return storedMappings (file).contains ("type=\"cc\""); }, 5000));
        EXPECT_EQ (
            storedMappings (file),
            R"(<MIDIMAPPINGS><MAP device="testpad" channel="1" type="cc" number="7" action="test.button"/></MIDIMAPPINGS>)");
    }

    // A new run reads the table from the file.
    auto again = openSettings (file);
    MidiMapper reader (actions.registry, again.get());
    const auto table = reader.getUserMappings();
    ASSERT_EQ (table.size(), 1u);
    // The third field is the note flag: false means a controller, so this is controller 7 on
    // channel 1. The device name "Test Pad" has been normalised to "testpad".
    EXPECT_EQ (table.begin()->first, (MidiMapper::MappingKey{ "testpad", 1, false, 7 }));
    EXPECT_EQ (table.begin()->second, "test.button");
    // No backend is attached to this mapper. The message is handed in directly with the device's
    // display name, which must still match the stored "testpad".
    reader.processMidiMessage (cc (1, 7, 127), "Test Pad");
    const auto events = actions.listener.take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, "test.button");

    // Removal saves at once.
    reader.removeMappingsForAction ("test.button");
    // The message loop is not run between removal and this check; flushing the writer inside
    // storedMappings is enough. The root stays, without children.
    EXPECT_EQ (storedMappings (file), "<MIDIMAPPINGS/>");
}

TEST (MidiMapperStore, ReadingStoredMappingsClampsAndKeepsTheLaterDuplicate)
{
    TestActions actions;
    // Without a settings object the mapper works in memory only, which is all this test needs.
    MidiMapper mapper (actions.registry, nullptr);
    int changes = 0;
    mapper.onChange = [&] { ++changes; };

    // The rows cover one rule each: tag names ignore case, the second channel 1 note 5 replaces
    // the first, an empty action is dropped, and missing attributes mean channel 1, controller 0.
    // Channel 0 becomes 1 and 99999999999 becomes 16, while number 200 becomes 127 and -4 becomes
    // 0.
    const auto xml = juce::parseXML (R"(<midimappings>
        <MAP channel="1" type="note" number="5" action="test.button"/>
        <map channel="1" type="note" number="5" action="test.other"/>
        <MAP channel="3" type="cc" number="9" action=""/>
        <MAP channel="0" type="cc" number="200" action="a.low"/>
        <MAP channel="99999999999" type="Note" number="-4" action="a.high"/>
        <MAP action="a.defaults"/>
        <OTHER channel="2" action="ignored"/>
      </midimappings>)");
    mapper.readUserMappings (xml.get());
    // The whole table counts as one change, however many rows it holds.
    EXPECT_EQ (changes, 1);

    std::map<MidiMapper::MappingKey, juce::String> expected{
        { { {}, 1, true, 5 }, "test.other" },
        { { {}, 1, false, 127 }, "a.low" },
        { { {}, 16, false, 0 }, "a.high" }, // "Note" is not "note"
        { { {}, 1, false, 0 }, "a.defaults" },
    };
    EXPECT_EQ (mapper.getUserMappings(), expected);

    // Other roots and no element change nothing.
    mapper.readUserMappings (nullptr);
    const auto other = juce::parseXML ("<MAPPINGS/>");
    mapper.readUserMappings (other.get());
    EXPECT_EQ (mapper.getUserMappings(), expected);

    // Written back in key order, device only when set.
    const auto written = mapper.createUserMappingsXml();
    // Keys sort by channel, then controllers before notes, then number: channel 1 has controller
    // 0, controller 127 and note 5, and channel 16 comes last. That is why child 0 is "a.defaults"
    // and child 3 is "a.high".
    ASSERT_EQ (written->getNumChildElements(), 4);
    EXPECT_EQ (
        written->getChildElement (0)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
        R"(<MAP channel="1" type="cc" number="0" action="a.defaults"/>)");
    EXPECT_EQ (written->getChildElement (3)->getStringAttribute ("action"), "a.high");
}

TEST (MidiMapperStore, StoredMappingsNestingTooDeepForTheParserAreNotRead)
{
    const juce::String map = R"(<MAP channel="1" type="note" number="5" action="test.button"/>)";
    const auto deep =
        juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
    // Both deep values start with the same usable mapping as the shallow one, yet expect zero: a
    // document that nests too far is dropped as a whole, not read up to the deep part.
    const struct
    {
        const char* name;
        juce::String value;
        size_t mappings;
    } cases[] = {
        { "shallow", "<MIDIMAPPINGS>" + map + "</MIDIMAPPINGS>", 1 },
        { "deep", "<MIDIMAPPINGS>" + map + deep + "</MIDIMAPPINGS>", 0 },
        { "deep and unclosed", "<MIDIMAPPINGS>" + map + juce::String::repeatedString ("<a>", 100000), 0 },
    };
    const auto folder = kelvotest::freshFolder ("mapper-deep");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestActions actions;
        auto settings = openSettings (folder.getChildFile ("Kelvo Pro.settings"));
        settings->setValue (MidiMapper::settingsKey, c.value);
        // Has to follow setValue, which marks the file as changed; the destructor would otherwise
        // write the value out at the end of the pass.
        settings->setNeedsToBeSaved (false); // the value is under test here, not the framework's save
        MidiMapper mapper (actions.registry, settings.get());
        EXPECT_EQ (mapper.getUserMappings().size(), c.mappings);
    }
}

TEST (MidiMapperStore, StatusSummariesAndProfileChanges)
{
    const auto folder = kelvotest::freshFolder ("mapper-status");
    auto settings = openSettings (folder.getChildFile ("Kelvo Pro.settings"));
    TestActions actions;
    MidiMapper mapper (actions.registry, settings.get());
    EXPECT_EQ (mapper.getProfileLibrary().getFolder(), folder.getChildFile ("controller-profiles"));

    auto fake = std::make_unique<FakeMidiBackend>();
    auto* backend = fake.get();
    // Three inputs carry only two different names, and the status text below counts two connected
    // devices, one of them recognised.
    backend->setInputs (
        { device ("Test Pad", "in-1"), device ("Mystery Box", "in-2"), device ("Test Pad", "in-3") });
    backend->setOutputs ({ device ("Test Pad", "out-1") });
    mapper.attach (std::move (fake));
    int changes = 0;
    mapper.onChange = [&] { ++changes; };

    // The library may already hold profiles, so later counts are measured against this number
    // instead of being fixed.
    const auto before = mapper.getProfileLibrary().countProfiles();
    auto p = profileFor ("test-pad", "Test Pad");
    // The prefix puts this profile at the front of the sorted summaries, where its text can be
    // checked by index.
    p.name = "aa Test Pad";
    p.mappings = { mapping (Profile::messageNote, 1, 1, "test.button"),
                   mapping (Profile::messageNote, 1, 2, "test.other") };
    MidiControllerProfile::FeedbackOutput light;
    light.action = "test.button";
    light.number = 1;
    p.feedback = { light };
    ASSERT_TRUE (mapper.saveControllerProfile (p).wasOk());
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (folder.getChildFile ("controller-profiles/test-pad.kelvomidi.xml").existsAsFile());
    EXPECT_EQ (mapper.countOpenOutputs(), 1); // reopened with the new profile

    const auto library = mapper.getProfileLibrary().getProfiles();
    int mappings = 0, outputs = 0;
    for (const auto& q : library)
    {
        mappings += (int)q.mappings.size();
        outputs += (int)q.feedback.size();
    }
    // The text has bytes outside ASCII (a middle dot and an umlaut), so it goes through
    // CharPointer_UTF8; a juce::String built from a plain char pointer expects ASCII.
    EXPECT_EQ (mapper.getStatusText(),
               juce::String (before + 1) + " Profile / " + juce::String (mappings) + " Zuweisungen / " +
                   juce::String (outputs) +
                   juce::String (juce::CharPointer_UTF8 (
                       " Feedbacks  \xc2\xb7  2 Ger\xc3\xa4te verbunden  \xc2\xb7  1 automatisch erkannt")));

    const auto summaries = mapper.getProfileSummaries();
    ASSERT_EQ (summaries.size(), before + 1);
    EXPECT_EQ (summaries[0], "aa Test Pad  (2)");
    for (int i = 1; i < summaries.size(); ++i)
        EXPECT_LE (summaries[i - 1].compareIgnoreCase (summaries[i]), 0);

    // A failed save changes nothing; a delete runs the profile-change steps.
    auto bad = p;
    // A profile without mappings is refused even though its feedback entry is still there, and the
    // refusal must not reach onChange.
    bad.mappings.clear();
    EXPECT_TRUE (mapper.saveControllerProfile (bad).failed());
    EXPECT_EQ (changes, 1);
    ASSERT_TRUE (mapper.deleteControllerProfile ("test-pad").wasOk());
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (mapper.countOpenOutputs(), 0);
    EXPECT_FALSE (folder.getChildFile ("controller-profiles/test-pad.kelvomidi.xml").exists());
}
