// The emulator on the F1 factory profile through the fake HID back end, the factory MIDI
// profiles through the real mapper, its helpers, and its isolation from live controllers.

#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "controllers/hid/ControllerEmulator.h"
#include "controllers/hid/FactoryProfiles.h"
#include "controllers/hid/tests/ManagerTestSupport.h"
#include "controllers/midi/MidiFactoryProfiles.h"
#include "testing/TestAudioDevice.h"

#include <thread>

using namespace hidtest;
using namespace kelvo::hardware;

namespace
{
using In = P::InputMapping;

// Builds the engine, registry, mapper and HID manager afresh for each test, so a learned mapping,
// a deck count or a dry-run flag can't leak into the next one. The manager reaches a FakeHid
// instead of real hardware, and settings go to a temporary folder.
struct EmulatorFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    // Set in SetUp from the engine's device manager and not deleted here. Tests that need audio to
    // advance call process() on it by hand, one block at a time.
    kelvotest::TestAudioDevice* device = nullptr;
    // Used as a unique path; SetUp creates a folder there rather than a file.
    juce::TemporaryFile tempFolder;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<MidiActionRegistry> registry;
    std::unique_ptr<MidiMapper> mapper;
    // Shared with the back end that the manager owns, so the fixture can keep hold of the fake
    // device.
    std::shared_ptr<FakeHid> hid = std::make_shared<FakeHid>();
    std::unique_ptr<Manager> manager;
    hidtest::Recorder recorder;

    // The order follows the references: the registry takes the targets, then the mapper and the
    // manager both take the registry and the settings. The ASSERTs stop a test before it works
    // with a missing folder or device.
    void SetUp() override
    {
        ASSERT_TRUE (tempFolder.getFile().createDirectory());
        properties = std::make_unique<juce::PropertiesFile> (
            tempFolder.getFile().getChildFile ("settings.xml"), juce::PropertiesFile::Options{});
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256, 44100.0 });
        ASSERT_NE (device, nullptr);
        auto targets = makeMidiTargets (engine);
        // There is no browser in this fixture, so browsing and loading get empty handlers to call.
        // Tests can then trigger those actions without any effect outside the registry.
        targets.browserMove = [] (int) {};
        targets.browserActivate = [] {};
        targets.browserBack = [] {};
        targets.browserFilter = [] {};
        targets.browserTag = [] {};
        targets.loadSelectedTrack = [] (int) {};
        targets.loadAdjacentTrack = [] (int, int) {};
        registry = std::make_unique<MidiActionRegistry> (targets);
        registry->addExecutionListener (&recorder);
        mapper = std::make_unique<MidiMapper> (*registry, properties.get());
        Manager::Options options;
        // Without the manager's own thread the HID work stays on the test thread, and the fixed
        // clock gives the same time on each call, so results don't depend on how fast a machine
        // runs.
        options.startThread = false;
        options.clock = [] { return 10000.0; };
        manager = std::make_unique<Manager> (*registry, properties.get(),
                                             std::make_unique<FakeHidBackend> (hid), std::move (options));
    }

    // Reverse of SetUp: the manager and the mapper were built on the registry and must go before
    // it. The recorder is unregistered while the registry still exists.
    void TearDown() override
    {
        manager.reset();
        mapper.reset();
        registry->removeExecutionListener (&recorder);
        registry.reset();
        // Recursive because the settings and export files lie inside; TemporaryFile's own clean-up
        // can't remove a folder that still has content.
        tempFolder.getFile().deleteRecursively();
    }
};

} // namespace

// Pins the exact number of checks, so a row added to or dropped from the factory profile shows up
// here. The second argument selects a dry run, in which the handlers behind the actions don't run.
TEST_F (EmulatorFixture, F1InFourDecksPassesEveryCheckAndLeavesNoState)
{
    ControllerEmulator emulator (*mapper, manager.get());
    const auto f1 = kelvo::hid::makeTraktorKontrolF1Profile();
    const auto report = emulator.testHidProfile (f1, true);

    EXPECT_EQ (report.checks.size(), 53u);
    EXPECT_EQ (report.passed, 53);
    EXPECT_EQ (report.failed, 0);
    EXPECT_TRUE (report.success());
    EXPECT_EQ (report.summaryLine(),
               "BESTANDEN · 53 bestanden · 0 fehlgeschlagen · 0 uebersprungen · 100.0% pruefbar");
    // All feedback fields share one check, the last of the report: 40 fields are encoded into a
    // single HID report.
    const auto& feedback = report.checks.back();
    EXPECT_EQ (feedback.category, "Ausgabe");
    EXPECT_EQ (feedback.control, "40 Feedbackfelder");
    EXPECT_EQ (feedback.detail, "1 HID-Reports kodiert");
    bool sawLayer = false;
    // An input row without an action just sets a layer state, so its check can't wait for an
    // action and reports the decoded state instead.
    for (const auto& c : report.checks)
        if (c.action.isEmpty() && c.category == "Eingabe")
            sawLayer = c.detail == "Layerzustand dekodiert";
    EXPECT_TRUE (sawLayer);
    // The totals above give a number; this loop names the control and the reason when a check
    // fails.
    for (const auto& c : report.checks)
        EXPECT_NE (c.status, CheckStatus::fail) << c.control << " " << c.detail;

    EXPECT_FALSE (registry->isDryRun());

    // The opposite case: the flag is on beforehand and the test itself runs without a dry run. A
    // test that simply switched the flag off at its end would pass the check above but not this
    // one.
    registry->setDryRun (true);
    emulator.testHidProfile (f1, false);
    EXPECT_TRUE (registry->isDryRun()) << "a test restores the flag it found";
}

// Rows the two-deck view cannot reach are skipped with the reason, on both transports; the rest
// of the profile still passes.
TEST_F (EmulatorFixture, InTwoDecksTheDeckThreeAndFourRowsAreSkippedNotFailed)
{
    registry->setDeckCount (2);
    ControllerEmulator emulator (*mapper, manager.get());
    // Copies the profile out of the library by its id. An unknown id gives an empty profile, which
    // the ASSERT below catches before anything is tested with it.
    const auto cdj = [this]
    {
        for (const auto& p : mapper->getProfileLibrary().getProfiles())
            if (p.id == factoryprofiles::cdj3000XId)
                return p;
        return MidiControllerProfile{};
    }();
    ASSERT_FALSE (cdj.mappings.empty());
    const auto reports = { emulator.testHidProfile (kelvo::hid::makeTraktorKontrolF1Profile(), true),
                           emulator.testMidiProfile (cdj, true) };
    for (const auto& report : reports)
    {
        SCOPED_TRACE (report.profileName.toStdString());
        int unreachable = 0;
        for (const auto& c : report.checks)
        {
            // The expectation comes from the registry, not from deck numbers in the action names,
            // so it follows the same availability rule in both profiles.
            const bool upper = !registry->isAvailable (c.action);
            unreachable += upper ? 1 : 0;
            // Comparing two booleans checks both directions: an unreachable row must be skipped,
            // and a reachable one must not be.
            EXPECT_EQ (c.status == CheckStatus::skip, upper) << c.action << " " << c.detail;
            EXPECT_NE (c.status, CheckStatus::fail) << c.action << " " << c.detail;
            if (upper)
                EXPECT_EQ (c.detail, juce::String::fromUTF8 ("In der 2-Deck-Ansicht nicht verf\xc3\xbcgbar"));
        }
        // Without at least one unreachable row the loop above would prove nothing about skipping.
        EXPECT_GT (unreachable, 0);
        EXPECT_EQ (report.skipped, unreachable);
        EXPECT_TRUE (report.success()) << report.summaryLine();
        // Skipped checks count in the total but not as testable, so any skip pulls the coverage
        // below 100.
        EXPECT_LT (report.coveragePercent(), 100.0);
    }

    // In four decks the same rows run and pass.
    registry->setDeckCount (4);
    const auto full = emulator.testMidiProfile (cdj, true);
    EXPECT_EQ (full.skipped, 0);
    EXPECT_EQ (full.failed, 0) << full.fullText();
}

// Two different faults: with no manager the report has a single System check and no rows, while a
// manager that doesn't know the profile's id fails each check with the same reason.
TEST_F (EmulatorFixture, HidWithoutManagerOrUnknownProfileFails)
{
    ControllerEmulator none (*mapper, nullptr);
    const auto f1 = kelvo::hid::makeTraktorKontrolF1Profile();
    const auto r = none.testHidProfile (f1, true);
    ASSERT_EQ (r.checks.size(), 1u);
    EXPECT_EQ (r.checks[0].category, "System");
    EXPECT_EQ (r.checks[0].detail, "HID-Manager ist nicht aktiv");

    ControllerEmulator emulator (*mapper, manager.get());
    // The content stays that of the F1; the changed id alone is enough to make the lookup fail, so
    // profiles are found by id and not by their rows.
    auto unsaved = f1;
    unsaved.id = "hid-not-stored";
    const auto u = emulator.testHidProfile (unsaved, true);
    EXPECT_EQ (u.failed, static_cast<int> (u.checks.size()));
    for (const auto& c : u.checks)
        EXPECT_EQ (c.detail, "HID-Profil nicht gefunden");
}

// Dry run and state overrides belong to the thread that set them. Real input arriving on another
// thread during a test must still reach its handler and see the true state.
TEST_F (EmulatorFixture, DryRunTestDoesNotSwallowOrCountALiveThreadsActions)
{
    int handled = 0;
    MidiActionRegistry::Action live;
    live.id = "t.live";
    live.onPress = [&handled] { ++handled; };
    // The real state is false and the override below is true, so the value returned tells which of
    // the two answered.
    live.stateFeedback = [] { return false; };
    registry->addAction (live);
    ControllerEmulator emulator (*mapper, manager.get());
    registry->setDryRun (true);
    registry->setStateOverride ("t.live", true);
    emulator.clearObserved();

    std::optional<bool> liveState;
    std::thread input (
        [&]
        {
            registry->executePress ("t.live");
            liveState = registry->getState ("t.live");
        });
    // The join makes the plain int and the optional safe to read here: the other thread has
    // finished writing them.
    input.join();
    EXPECT_EQ (handled, 1) << "the live press runs";
    EXPECT_EQ (liveState, std::optional<bool> (false)) << "no override on the live thread";
    EXPECT_EQ (registry->getState ("t.live"), std::optional<bool> (true));
    // The same call that ran its handler on the other thread leaves the count at 1 here, since
    // this thread has the dry run on.
    registry->executePress ("t.live");
    EXPECT_EQ (handled, 1) << "dry run on the setting thread";
    EXPECT_FALSE (emulator.hasObserved ("t.live")) << "nothing recorded outside a test";
    // Both are cleared so that the fixture is taken down with the registry in its normal state.
    registry->clearStateOverrides();
    registry->setDryRun (false);
}

// The harder form of the test above: the live thread presses the very action that all rows of the
// profile expect, for as long as the test runs. Counting those presses as answers to the
// emulator's own messages would turn failures into passes.
TEST_F (EmulatorFixture, ALiveThreadDuringADryRunTestRunsAndEarnsNoPass)
{
    // Atomic because the input thread increments it while this thread polls it.
    std::atomic<int> handled{ 0 };
    MidiActionRegistry::Action live;
    live.id = "t.live";
    live.onPress = [&handled] { ++handled; };
    registry->addAction (live);

    // Not installed, so the mapper answers none of its messages: only a counted live press could
    // make a check pass.
    MidiControllerProfile profile;
    profile.id = "live-test";
    profile.name = "Live Test";
    // Notes 0 to 63 all lead to the same action, which gives 64 chances for a live press to be
    // counted by mistake.
    for (int i = 0; i < 64; ++i)
    {
        MidiControllerProfile::Mapping m;
        m.number = i;
        m.action = "t.live";
        profile.mappings.push_back (m);
    }

    ControllerEmulator emulator (*mapper, manager.get());
    std::atomic<bool> stop{ false };
    std::thread input (
        [&]
        {
            while (!stop.load())
                registry->executePress ("t.live");
        });
    // The test must not begin before the live thread is really pressing, or the two might not
    // overlap.
    while (handled.load() == 0)
        std::this_thread::yield();
    const auto report = emulator.testMidiProfile (profile, true);
    // The live input still runs after the test.
    const int before = handled.load();
    // Waits for one more press after the test. If the test had left the action blocked for other
    // threads, this loop would not end.
    while (handled.load() == before)
        std::this_thread::yield();
    stop = true;
    input.join();

    // 64 rows fail for want of an answer and the feedback check passes, 65 checks in all.
    EXPECT_EQ (report.failed, 64);
    EXPECT_EQ (report.passed, 1) << "only the feedback check";
}

TEST_F (EmulatorFixture, FactoryMidiProfilesThroughTheRealMapper)
{
    ControllerEmulator emulator (*mapper, manager.get());
    for (const auto& profile :
         { makeFactoryCdj3000Profile (false), makeFactoryCdj3000Profile (true), makeFactoryXdjAzProfile() })
    {
        const auto report = emulator.testMidiProfile (profile, true);
        // One check for each mapping, in profile order, plus the feedback check at the end.
        EXPECT_EQ (report.checks.size(), profile.mappings.size() + 1);
        EXPECT_FALSE (report.hid);
        // Collects all failing rows of all three profiles in one run instead of stopping at the
        // first.
        for (const auto& c : report.checks)
            if (c.status == CheckStatus::fail)
                ADD_FAILURE() << profile.name << ": " << c.control << " -> " << c.action << " · " << c.detail;
        EXPECT_FALSE (registry->isDryRun());
    }
}

// A control the user learned for another action is taken by that mapping before the profile's
// row: the row is skipped and its check names the user's action; the other rows still pass.
TEST_F (EmulatorFixture, ARowAUserMappingReplacesIsSkippedAndSaysSo)
{
    ControllerEmulator emulator (*mapper, manager.get());
    const auto profile = makeFactoryCdj3000Profile (false);
    const auto device = profile.devices[0];
    size_t row = 0;
    // Looks for the first note row that a single press can trigger: no layer condition, and an
    // action other than deck2.play, because otherwise the user's mapping and the profile's row
    // would name the same action and the check could not tell them apart.
    while (row < profile.mappings.size() &&
           (profile.mappings[row].type != MidiControllerProfile::messageNote ||
            profile.mappings[row].when.isNotEmpty() || profile.mappings[row].action == "deck2.play"))
        ++row;
    ASSERT_LT (row, profile.mappings.size());
    const auto& m = profile.mappings[row];
    // The next message after startLearn is bound to the action, so this note-on creates the user
    // mapping. The lookup that follows uses velocity 100 instead of 127, as the binding depends on
    // the note and not on how hard it was hit.
    mapper->startLearn ("deck2.play");
    mapper->processMidiMessage (juce::MidiMessage::noteOn (m.channel, m.number, (juce::uint8)127), device);
    ASSERT_EQ (
        mapper->userMappingFor (juce::MidiMessage::noteOn (m.channel, m.number, (juce::uint8)100), device),
        juce::String ("deck2.play"));

    const auto report = emulator.testMidiProfile (profile, true);
    ASSERT_EQ (report.checks.size(), profile.mappings.size() + 1);
    // Checks lie in the order of the mappings, so the row's index also finds its check.
    const auto& check = report.checks[row];
    EXPECT_EQ (check.status, CheckStatus::skip);
    EXPECT_EQ (check.action, m.action);
    EXPECT_EQ (check.detail, "Eigene Zuweisung ersetzt diese Zeile: deck2.play");
    EXPECT_EQ (report.failed, 0);
    EXPECT_GE (report.skipped, 1);
    EXPECT_TRUE (report.success());
}

// A real device gets one profile per name (the later of equal matches). A profile that loses
// every one of its names to another cannot be reached: its rows are skipped, and the report says
// which profile a device of that name gets. A profile with a name of its own is tested under it.
TEST_F (EmulatorFixture, RowsOfAProfileThatLosesItsDeviceNameAreSkippedAndNameTheWinner)
{
    auto& library = mapper->getProfileLibrary();
    // The same two notes on each profile, for the deck of its own.
    auto pad = [] (const juce::String& id, const juce::String& name, juce::StringArray devices, int deck)
    {
        MidiControllerProfile p;
        p.id = id;
        p.name = name;
        p.devices = std::move (devices);
        // The first element spells out std::pair so that the list's element type can be deduced;
        // the second pair of braces is then converted to it.
        for (auto [number, action] : { std::pair{ 1, ".play" }, { 2, ".cue" } })
        {
            MidiControllerProfile::Mapping m;
            m.number = number;
            m.action = "deck" + juce::String (deck) + action;
            p.mappings.push_back (m);
        }
        return p;
    };
    const auto loser = pad ("mixxx-pad-a", "Pad A", { "Pad MK2" }, 1);
    const auto winner = pad ("mixxx-pad-b", "Pad B", { "Pad MK2" }, 2);
    const auto ownName = pad ("mixxx-pad-c", "Pad C", { "Pad MK2", "Pad C Port" }, 3);
    const auto notInstalled = pad ("mixxx-pad-d", "Pad D", { "Pad D Port" }, 4);
    // The order matters: winner goes in last and so takes the name shared by all three. The fourth
    // profile is left out on purpose, for the case of one that the library doesn't hold.
    for (const auto& p : { loser, ownName, winner })
        library.upsertProfile (p);
    // The cases below rest on this, so the test stops here if the name goes to another profile.
    ASSERT_EQ (library.findProfileIdForDevice ("Pad MK2"), winner.id);

    struct Case
    {
        // Refers to the profiles above, which must outlive the table.
        const MidiControllerProfile& profile;
        int passed, failed, skipped;
        const char* systemDetail; // the check naming the winner, or none
    };
    // Each profile has two rows and a feedback check, which passes in all cases. For the loser a
    // System check comes on top, and it is skipped together with both rows: 1 passed, 3 skipped.
    // The winner and the profile with its own port pass all 3. Without an installed profile both
    // rows fail: 1 passed, 2 failed.
    const Case cases[] = {
        { loser, 1, 0, 3, "Ein Ger\xc3\xa4t dieses Namens erh\xc3\xa4lt das Profil Pad B" },
        { winner, 3, 0, 0, nullptr },
        { ownName, 3, 0, 0, nullptr },
        // Not installed at all: no profile answers, which is a fault of the set-up, not a loss.
        { notInstalled, 1, 2, 0, nullptr },
    };
    ControllerEmulator emulator (*mapper, manager.get());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.profile.name);
        const auto report = emulator.testMidiProfile (c.profile, true);
        EXPECT_EQ (report.passed, c.passed);
        EXPECT_EQ (report.failed, c.failed);
        EXPECT_EQ (report.skipped, c.skipped);
        // Tests for an empty list first, since front() on an empty vector is undefined.
        const bool named = !report.checks.empty() && report.checks.front().category == "System";
        EXPECT_EQ (named, c.systemDetail != nullptr);
        if (named && c.systemDetail != nullptr)
        {
            EXPECT_EQ (report.checks.front().control, "Pad MK2");
            EXPECT_EQ (report.checks.front().detail, juce::String::fromUTF8 (c.systemDetail));
            // Runs over the rows alone, leaving out the System check at the front and the feedback
            // check at the end. Writing i + 1 < size() avoids subtracting from an unsigned size.
            for (size_t i = 1; i + 1 < report.checks.size(); ++i)
                EXPECT_EQ (report.checks[i].detail,
                           juce::String::fromUTF8 ("Ein anderes Profil bedient dieses Ger\xc3\xa4t"));
        }
    }
}

TEST_F (EmulatorFixture, MidiTestCancelsAPendingLearn)
{
    ControllerEmulator emulator (*mapper, manager.get());
    const auto before = tempFolder.getFile().getChildFile ("settings.xml").loadFileAsString();
    mapper->startLearn ("deck1.play");
    emulator.testMidiProfile (makeFactoryXdjAzProfile(), true);
    EXPECT_TRUE (mapper->getLearnTarget().isEmpty());
    EXPECT_TRUE (mapper->getUserMappings().empty());
    EXPECT_FALSE (mapper->hasMappingForAction ("deck1.play"));
    // Forces out any change still held in memory; without it the file could look untouched
    // although a mapping was about to be saved.
    properties->saveIfNeeded();
    EXPECT_EQ (tempFolder.getFile().getChildFile ("settings.xml").loadFileAsString(), before);
}

TEST (EmulatorHelpers, ConditionTermsRawValuesFieldsAndTexts)
{
    struct TermCase
    {
        const char* when;
        std::vector<std::tuple<const char*, const char*, bool>> terms;
    };
    // Terms are split at semicolons and commas and trimmed, and empty ones are dropped. A name
    // without a value means "1", while "a=" keeps an empty value. Just one exclamation mark is
    // taken as negation: "! ! x" is the negated name "! x".
    for (const auto& tc : std::vector<TermCase>{
             { "", {} },
             { " shift ", { { "shift", "1", false } } },
             { "!shift; mode = 2 ,action:deck1.loaded",
               { { "shift", "1", true }, { "mode", "2", false }, { "action:deck1.loaded", "1", false } } },
             { "! ! x", { { "! x", "1", true } } },
             { ";;a=;", { { "a", "", false } } } })
    {
        const auto terms = parseConditionTerms (tc.when);
        // Stops here on a wrong count, because the loop indexes the expected terms by the parsed
        // size.
        ASSERT_EQ (terms.size(), tc.terms.size()) << tc.when;
        for (size_t i = 0; i < terms.size(); ++i)
        {
            EXPECT_EQ (terms[i].name, std::get<0> (tc.terms[i])) << tc.when;
            EXPECT_EQ (terms[i].value, std::get<1> (tc.terms[i])) << tc.when;
            EXPECT_EQ (terms[i].negated, std::get<2> (tc.terms[i])) << tc.when;
        }
    }

    struct RawCase
    {
        P::InputMode mode;
        int min, max, active, expected;
    };
    // An active value of 0 or more is used as it stands, so 0 is a real value and -1 means none is
    // set. A button without one gives 1, or 5 when its range is 5..5. Absolute takes three
    // quarters of the range: 4095 * 3 / 4 = 3071. The relative modes give a single step forward,
    // which is 65 in binary offset, where 64 means no movement.
    for (const auto& rc : std::vector<RawCase>{ { P::InputMode::button, 0, 127, -1, 1 },
                                                { P::InputMode::button, 0, 1, -1, 1 },
                                                { P::InputMode::button, 5, 5, -1, 5 },
                                                { P::InputMode::button, 0, 127, 0, 0 },
                                                { P::InputMode::button, 0, 127, 64, 64 },
                                                { P::InputMode::absolute, 0, 4095, -1, 3071 },
                                                { P::InputMode::inverted, 0, 1, -1, 0 },
                                                { P::InputMode::relativeBinaryOffset, 0, 127, -1, 65 },
                                                { P::InputMode::relativeTwosComplement, 0, 127, -1, 1 },
                                                { P::InputMode::wrappingCounter, 0, 15, -1, 1 } })
    {
        In m;
        m.mode = rc.mode;
        m.min = rc.min;
        m.max = rc.max;
        m.active = rc.active;
        EXPECT_EQ (activeRawValue (m), rc.expected) << (int)rc.mode << " " << rc.min << ".." << rc.max;
    }

    In nibble;
    nibble.offset = 1;
    nibble.width = 2;
    nibble.mask = 0x0F00;
    nibble.shift = 8;
    std::vector<std::uint8_t> buf{ 0x01, 0xFF, 0xF0, 0x00 };
    // Bytes 1 and 2 read as 0xF0FF in little endian. The mask clears bits 8 to 11 and 0x5 << 8
    // fills them, giving 0xF5FF, stored as FF F5. Bits outside the mask must survive, since other
    // controls share those bytes.
    writeFieldValue (buf, nibble, 0x5);
    EXPECT_EQ (buf, (std::vector<std::uint8_t>{ 0x01, 0xFF, 0xF5, 0x00 }))
        << "little endian, bits 8..11 only";
    nibble.endian = P::Endian::big;
    buf = { 0x01, 0xF0, 0xFF, 0x00 };
    // The same word 0xF0FF with the high byte first: 0xA << 8 gives 0xFAFF, stored as FA FF, so
    // now byte 1 changes instead of byte 2.
    writeFieldValue (buf, nibble, 0xA);
    EXPECT_EQ (buf, (std::vector<std::uint8_t>{ 0x01, 0xFA, 0xFF, 0x00 })) << "big endian";

    P lengths;
    lengths.inputReports = { { 2, 9 } };
    In a;
    a.report = 1;
    a.offset = 5;
    a.width = 2;
    In b;
    b.report = -1;
    b.offset = 3;
    lengths.inputs = { a, b };
    // Report 2 has a declared length of 9. Report 1 has none, so the end of its furthest field
    // counts: 5 + 2 = 7. Report 3 has neither and gets the minimum of 1; the row with report -1
    // doesn't count for it. Asked for -1 itself, that row gives 3 + 1 = 4 with the default width.
    EXPECT_EQ (emulatedReportLength (lengths, 2), 9);
    EXPECT_EQ (emulatedReportLength (lengths, 1), 7);
    EXPECT_EQ (emulatedReportLength (lengths, 3), 1);
    EXPECT_EQ (emulatedReportLength (lengths, -1), 4);

    using Bytes8 = std::vector<std::uint8_t>;
    EXPECT_EQ (sysExStimulusBytes ("F0 7E ?? 06 F7"), (Bytes8{ 0x7E, 0x01, 0x06 }));
    EXPECT_EQ (sysExStimulusBytes ("f0,0x7e;*:-05"), (Bytes8{ 0x7E, 0x01, 0x05 }));
    // One bad token rejects the whole pattern; a partly parsed message is not returned.
    EXPECT_TRUE (sysExStimulusBytes ("F0 7E zz F7").empty());
    EXPECT_TRUE (sysExStimulusBytes ("F0 123 F7").empty());

    using M = MidiControllerProfile;
    // Compares raw bytes, so status, channel and data are all checked and not just what the
    // message class reports.
    auto bytesOf = [] (const std::vector<juce::MidiMessage>& ms)
    {
        std::vector<Bytes8> out;
        for (const auto& m : ms)
            out.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
        return out;
    };
    M::Mapping note;
    note.channel = 0;
    // Out-of-range fields must still give a valid message: channel 0 becomes the first channel
    // (status 0x90), and of 0x80 + 36 the low seven bits remain, which is note 36.
    note.number = 0x80 + 36;
    EXPECT_EQ (bytesOf (midiStimulusMessages (note, true)), (std::vector<Bytes8>{ { 0x90, 36, 127 } }));
    EXPECT_EQ (bytesOf (midiStimulusMessages (note, false)), (std::vector<Bytes8>{ { 0x80, 36, 0 } }));
    M::Mapping cc;
    cc.type = M::messageCc;
    // The upper end of the same rule: channel 17 becomes 16, status 0xBF.
    cc.channel = 17;
    cc.number = 7;
    cc.mode = M::modeRelativeTwosComplement;
    EXPECT_EQ (bytesOf (midiStimulusMessages (cc, true)), (std::vector<Bytes8>{ { 0xBF, 7, 1 } }));
    // A relative control has no released position, so the release sends the same step as the
    // press.
    EXPECT_EQ (bytesOf (midiStimulusMessages (cc, false)), (std::vector<Bytes8>{ { 0xBF, 7, 1 } }));
    cc.mode = M::modeRelativeBinaryOffset;
    EXPECT_EQ (bytesOf (midiStimulusMessages (cc, true)), (std::vector<Bytes8>{ { 0xBF, 7, 65 } }));
    cc.mode = M::modeCenteredVelocity;
    // In this mode 64 is the rest position, so that is what a release sends.
    EXPECT_EQ (bytesOf (midiStimulusMessages (cc, false)), (std::vector<Bytes8>{ { 0xBF, 7, 64 } }));
    cc.mode = M::modeAbsolute;
    cc.lsb = 39;
    // With an lsb set, one value needs two messages, the high part on controller 7 first and the
    // low part on 39. 64 and 0 make 64 * 128 = 8192, half of the 14-bit range.
    EXPECT_EQ (bytesOf (midiStimulusMessages (cc, true)),
               (std::vector<Bytes8>{ { 0xBF, 7, 64 }, { 0xBF, 39, 0 } }));
    EXPECT_EQ (bytesOf (midiStimulusMessages (cc, false)),
               (std::vector<Bytes8>{ { 0xBF, 7, 0 }, { 0xBF, 39, 0 } }));
    M::Mapping pitch;
    pitch.type = M::messagePitch;
    // Pitch bend carries its low seven bits first: 96 * 128 = 12288 is above the centre, and the
    // release goes back to 64 * 128 = 8192, the centre itself, not to zero.
    EXPECT_EQ (bytesOf (midiStimulusMessages (pitch, true)), (std::vector<Bytes8>{ { 0xE0, 0, 96 } }));
    EXPECT_EQ (bytesOf (midiStimulusMessages (pitch, false)), (std::vector<Bytes8>{ { 0xE0, 0, 64 } }));
    M::Mapping sysex;
    sysex.type = M::messageSysEx;
    sysex.sysex = "F0 7E ?? 06 F7";
    // The bytes from the pattern get their F0 and F7 back when the message is built.
    EXPECT_EQ (bytesOf (midiStimulusMessages (sysex, true)),
               (std::vector<Bytes8>{ { 0xF0, 0x7E, 0x01, 0x06, 0xF7 } }));
    sysex.sysex = "F0 7E xx F7";
    EXPECT_TRUE (midiStimulusMessages (sysex, true).empty());

    In described;
    described.report = 1;
    described.offset = 3;
    described.mask = 0x80;
    EXPECT_EQ (describeHidInput (described), "Report 1 · Byte 3 · Maske 0x80");
    cc.channel = 1;
    EXPECT_EQ (describeMidiMapping (cc), "CC CH 1 #7");
    EXPECT_EQ (describeMidiMapping (sysex), "SysEx CH 1 #0");

    CertificationReport r;
    // Ten passes, two failures and four checks with an unknown status, which count as skipped.
    // Coverage is the share that could be tested at all, (10 + 2) / 16 = 75 percent, so failures
    // lower the result but not the coverage.
    for (int i = 0; i < 10; ++i)
        r.addCheck ({ CheckStatus::pass, "Eingabe", "c", {}, {} });
    r.addCheck ({ CheckStatus::fail, "Eingabe", "c", "a", "d" });
    r.addCheck ({ CheckStatus::fail, "Eingabe", "c", {}, {} });
    for (int i = 0; i < 4; ++i)
        r.addCheck ({ static_cast<CheckStatus> (7), "Eingabe", "c", {}, {} });
    EXPECT_EQ (r.skipped, 4);
    EXPECT_DOUBLE_EQ (r.coveragePercent(), 75.0);
    EXPECT_EQ (r.summaryLine(),
               "NICHT BESTANDEN · 10 bestanden · 2 fehlgeschlagen · 4 uebersprungen · 75.0% pruefbar");
    // The action and the detail are left out together with their separators when they are empty,
    // as the second line shows.
    EXPECT_TRUE (r.fullText().contains ("\n[FAIL] Eingabe · c -> a · d\n[FAIL] Eingabe · c\n"));
    EXPECT_EQ (checkStatusName (9), "SKIP");
    CertificationReport allSkipped;
    allSkipped.addCheck ({ CheckStatus::skip, "Eingabe", "c", {}, {} });
    // A report without failures is still no success when nothing passed.
    EXPECT_FALSE (allSkipped.success());
    EXPECT_TRUE (allSkipped.summaryLine().startsWith ("NICHT BESTANDEN"));
    // An empty report must give 0 and not a division by zero.
    EXPECT_DOUBLE_EQ (CertificationReport{}.coveragePercent(), 0.0);
}

TEST_F (EmulatorFixture, HidConditionsFromTheSameReportOnly)
{
    P profile;
    In shift;
    shift.report = 1;
    shift.offset = 1;
    shift.mask = 0x01;
    shift.setState = "shift";
    // Same byte and bit as shift but in report 2, so a mix-up of the two reports would set the
    // same bit and show up here.
    In other = shift;
    other.report = 2;
    other.setState = "mode";
    profile.inputs = { shift, other };
    std::vector<std::uint8_t> report (4, 0);
    juce::String error;
    // Terms are applied from left to right on the same buffer: the first clears the bit, the
    // second sets it again.
    EXPECT_TRUE (applyHidConditions (profile, "!shift, shift", 1, report, error));
    EXPECT_EQ (report[1], 0x01) << "the term after the comma presses shift";
    // The emulator sends one report at a time, so a layer whose control lies in report 2 can't be
    // held down while report 1 is built.
    EXPECT_FALSE (applyHidConditions (profile, "mode", 1, report, error));
    EXPECT_EQ (error, "Layer mode=1 liegt nicht im selben HID-Report");
    // An action's state isn't a field of a report, so no bytes can make it true. The prefix is
    // matched without regard to case, and the message repeats the term as written.
    EXPECT_FALSE (applyHidConditions (profile, "ACTION:deck1.loaded", 1, report, error));
    EXPECT_EQ (error, "Laufzeitbedingung benoetigt einen konkreten App-Zustand: ACTION:deck1.loaded");
    // A negated layer from another report needs no bytes in this one, so it succeeds where the
    // plain term failed.
    EXPECT_TRUE (applyHidConditions (profile, "!mode", 1, report, error));
}

TEST_F (EmulatorFixture, JsonExportIsOneOrderedLineAndKeepsTheOldFileOnFailure)
{
    ControllerEmulator emulator (*mapper, manager.get());
    const auto report = emulator.testHidProfile (kelvo::hid::makeTraktorKontrolF1Profile(), true);
    const auto file = tempFolder.getFile().getChildFile ("f1.json");
    ASSERT_TRUE (report.writeJsonFile (file));
    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const char* order[] = { "\"schema\": 1,",
                            "\"profileId\"",
                            "\"profileName\"",
                            "\"transport\": \"hid\"",
                            "\"timestampMs\"",
                            "\"passed\": 53",
                            "\"failed\": 0",
                            "\"skipped\": 0",
                            "\"coveragePercent\"",
                            "\"success\": true",
                            "\"checks\": [{\"status\": \"pass\", \"category\"" };
    // Each key must lie after the one before it. Starting at -1 also catches a missing first key,
    // because indexOf returns -1 for it and that isn't greater.
    int last = -1;
    for (const auto* key : order)
    {
        const int at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }
    EXPECT_FALSE (text.contains ("\"PASS\""));
    // Reading the text back proves that it is valid JSON and that schema is a number and not a
    // quoted string.
    const auto parsed = juce::JSON::parse (text);
    EXPECT_TRUE (parsed["schema"].isInt());
    EXPECT_EQ (parsed["checks"].size(), 53);
    EXPECT_EQ (parsed["checks"][0]["action"].toString(), report.checks[0].action);

    // A target that cannot be replaced (a folder of that name; CI runs as root, so permissions
    // would not stop it) fails and stays as it was.
    const auto blocked = tempFolder.getFile().getChildFile ("blocked.json");
    ASSERT_TRUE (blocked.createDirectory());
    // A file inside keeps the folder from being removed as if it were empty, and its text later
    // shows that nothing in there was touched.
    ASSERT_TRUE (blocked.getChildFile ("old").replaceWithText ("old"));
    EXPECT_FALSE (report.writeJsonFile (blocked));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (blocked.getChildFile ("old").loadFileAsString(), "old");
    EXPECT_FALSE (tempFolder.getFile().getChildFile ("missing").getChildFile ("x.json").exists());
    // Here the parent is the regular file written above, so the target can neither exist nor be
    // created.
    EXPECT_FALSE (
        report.writeJsonFile (tempFolder.getFile().getChildFile ("f1.json").getChildFile ("x.json")));
}

// With the dry run off, the emulated reports go through the real handlers to the engine. Two
// results are read back: a hot cue set at the play position and a fader that moves a channel's
// volume.
TEST_F (EmulatorFixture, WithoutDryRunTheF1DrivesARealEngine)
{
    constexpr double rate = 44100.0;
    auto& deck = engine.getDeck (0);
    deck.installTrack (kelvotest::makeToneTrack (30.0, 0.0, 0.5f, rate));
    deck.setBeatgrid (120.0, 0.0, 0.0, 0.0);
    device->process();
    // Half of the 30 second tone puts the deck at 15 seconds, where the cue is expected below. The
    // blocks that follow give the engine time to carry out the seek.
    registry->executeValue ("deck1.position", 0.5f);
    for (int i = 0; i < 4; ++i)
        device->process();
    const double cueBefore = deck.published.hotCues[0].load();
    // Starts from silence, so a higher volume seen by the probe can't be the value from before the
    // test.
    engine.getChannelStrip (0).volume.store (0.0f);

    // Every check starts from an idle report, so the faders end at zero; the channel is read
    // when the fader's action is reported, after its handler ran.
    struct FaderProbe : MidiActionRegistry::ExecutionListener
    {
        ChannelStrip& strip;
        // Keeps the peak, since the last value seen could be the fader's return to zero.
        float highest = 0.0f;
        explicit FaderProbe (ChannelStrip& s) : strip (s) {}
        void actionExecuted (const MidiActionRegistry::ExecutionEvent& e) override
        {
            if (e.actionId == "deck1.volume")
                highest = std::max (highest, strip.volume.load());
        }
    } probe (engine.getChannelStrip (0));
    registry->addExecutionListener (&probe);
    ControllerEmulator emulator (*mapper, manager.get());
    const auto report = emulator.testHidProfile (kelvo::hid::makeTraktorKontrolF1Profile(), false);
    // The probe is a local object, so it must leave the registry before the function ends and the
    // registry is used again.
    registry->removeExecutionListener (&probe);
    // The cue is read from the deck's published state, so a few blocks are run to let the engine
    // bring that up to date.
    for (int i = 0; i < 4; ++i)
        device->process();
    EXPECT_EQ (report.failed, 0);
    EXPECT_NE (deck.published.hotCues[0].load(), cueBefore);
    EXPECT_NEAR (deck.published.hotCues[0].load(), 15.0, 0.05);
    EXPECT_GT (probe.highest, 0.5f) << "the emulated fader moved deck 1's channel";
}
