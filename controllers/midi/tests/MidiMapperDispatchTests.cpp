/*
 * Feeds MIDI messages straight into a MidiMapper and compares the action events that come out, as
 * text, with hand-written lists. Each test installs a profile, in some cases adds user mappings
 * read from XML or learnt from a control, and then plays a table of steps through the fixture's
 * run() and send(). Events travel from the mapper through the action registry to a listener, which
 * is emptied after every message. The mapper, the manual clock and the fake action states live as
 * long as one test, so held presses, layer variables, takeover state and stored values carry over
 * from step to step, and the order of the steps matters.
 */
#include "controllers/midi/tests/MapperTestSupport.h"

#include <gtest/gtest.h>

using namespace mappertest;

namespace
{
using Profile = MidiControllerProfile;

// Default device of send() and run(). Conditions and mapping keys name the same device "testpad",
// in lower case and without the space.
constexpr const char* padName = "Test Pad";

// One message and the exact events it must cause, in order. An empty list is a real check: the
// message must cause nothing.
struct Step
{
    juce::MidiMessage message;
    std::vector<juce::String> expected;
};

// Turns an event into comparable text. Four decimals absorb float noise, so 100/127 can be written
// as 0.7874 in the tables.
juce::String describe (const Event& e)
{
    // Indexed by e.kind, so the order must match the numeric values of the event kinds. Values and
    // deltas come last because the comparison with kindValue decides whether a number is appended.
    static const char* kinds[] = { "press", "release", "value", "delta" };
    auto text = juce::String (kinds[e.kind]) + " " + e.id;
    if (e.kind >= MidiActionRegistry::kindValue)
        text << " " << juce::String (e.value, 4);
    return text;
}

struct DispatchFixture : ::testing::Test
{
    TestActions actions;
    ManualClock clock;
    // Declared after the registry and the clock it uses: members are destroyed in reverse order,
    // so the mapper goes first.
    MidiMapper mapper{ actions.registry, nullptr };

    // Time moves only through clock.advance(), which makes the time-dependent deltas exact.
    void SetUp() override { mapper.setClock (clock.clock()); }

    void install (Profile p) { mapper.getProfileLibrary().upsertProfile (std::move (p)); }

    // Reads the listener right after the call, so an event has to be raised inside
    // processMidiMessage() to be counted for this message.
    std::vector<juce::String> send (const juce::MidiMessage& m, const juce::String& device = padName)
    {
        mapper.processMidiMessage (m, device);
        std::vector<juce::String> out;
        for (const auto& e : actions.listener.take())
            out.push_back (describe (e));
        return out;
    }

    // Plays the steps on the same mapper without resetting anything. A mismatch does not stop the
    // loop, so one wrong step can make later ones fail too; look at the first failure.
    void run (const std::vector<Step>& steps, const juce::String& device = padName)
    {
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const auto& s = steps[i];
            // Adds the step index and the raw bytes to a failure, since the loop gives every step
            // the same source line.
            SCOPED_TRACE (
                "step " + std::to_string (i) + ": " +
                juce::String::toHexString (s.message.getRawData(), s.message.getRawDataSize()).toStdString());
            EXPECT_EQ (send (s.message, device), s.expected);
        }
    }

    // A CC mapping on channel 1 whose step scales each tick. With a step of 1.0 in binary offset
    // mode, 66 is 66 - 64 = 2 ticks and gives a delta of 2.0.
    static Profile::Mapping rel (int number, int mode, const juce::String& action, float step,
                                 int direction = Profile::directionBoth)
    {
        auto m = mapping (Profile::messageCc, 1, number, action, mode);
        m.step = step;
        m.direction = direction;
        return m;
    }
};
} // namespace

// One profile holds a mapping for each combination, and the numbers keep them apart. Several rows
// share test.fader, so a relative row starts from whatever the row before it left there.
TEST_F (DispatchFixture, ProfileMappingsByMessageModeAndDirection)
{
    auto p = profileFor ("pad", padName);
    p.mappings = {
        mapping (Profile::messageNote, 1, 1, "test.button"),
        mapping (Profile::messageNote, 1, 2, "test.fader"),
        mapping (Profile::messageCc, 1, 3, "test.button"),
        rel (4, Profile::modeRelativeBinaryOffset, "test.jog", 1.0f),
        rel (5, Profile::modeRelativeTwosComplement, "test.jog", 1.0f),
        rel (6, Profile::modeRelativeSignedBit, "test.jog", 1.0f),
        rel (7, Profile::modeRelativeBinaryOffset, "test.jog", 1.0f, Profile::directionPositive),
        rel (8, Profile::modeRelativeBinaryOffset, "test.jog", 1.0f, Profile::directionNegative),
        mapping (Profile::messageCc, 1, 9, "test.fader", Profile::modeInverted),
        rel (10, Profile::modeRelativeBinaryOffset, "test.fader", 0.1f),
        rel (11, Profile::modeRelativeBinaryOffset, "test.button", 1.0f),
        rel (12, Profile::modeRelativeBinaryOffset, "test.pressonly", 1.0f),
        mapping (Profile::messagePitch, 1, 0, "test.fader"),
        rel (15, Profile::modeRelativeBinaryOffset, "test.blind", 0.1f),
    };
    auto fourteen = mapping (Profile::messageCc, 1, 13, "test.fader");
    // Pairs CC 13 as the upper seven bits with CC 45 as the lower seven.
    fourteen.lsb = 45;
    p.mappings.push_back (fourteen);
    install (p);

    // Order matters for the rows that depend on earlier ones. CC 9 at 0 leaves the fader at 1.0,
    // so CC 10 at 63 gives 1.0 - 0.1 = 0.9, and 66 gives 0.9 + 0.2, limited to 1.0. For the 14-bit
    // pair, 32 and 0 make 32 * 128 = 4096, and 4096 / 16383 is 0.2500. After that value both
    // halves are awaited again: LSB 127 alone is silent, and MSB 127 completes 16383, which is
    // 1.0.
    run ({
        // Velocity 0 is a note-off; a release only follows a delivered press.
        { noteOn (1, 1, 100), { "press test.button" } },
        { noteOn (1, 1, 0), { "release test.button" } },
        { noteOn (1, 1, 0), {} },
        { noteOff (1, 1), {} },
        { noteOn (1, 2, 127), { "value test.fader 1.0000" } },
        { noteOn (1, 2, 0), { "value test.fader 0.0000" } },
        { cc (1, 3, 64), { "press test.button" } },
        { cc (1, 3, 63), { "release test.button" } },
        // Relative forms.
        { cc (1, 4, 65), { "delta test.jog 1.0000" } },
        { cc (1, 4, 63), { "delta test.jog -1.0000" } },
        { cc (1, 4, 64), {} },
        { cc (1, 5, 1), { "delta test.jog 1.0000" } },
        { cc (1, 5, 127), { "delta test.jog -1.0000" } },
        { cc (1, 6, 0x41), { "delta test.jog -1.0000" } },
        { cc (1, 6, 0x01), { "delta test.jog 1.0000" } },
        { cc (1, 7, 63), {} },
        { cc (1, 7, 66), { "delta test.jog 2.0000" } },
        { cc (1, 8, 65), {} },
        { cc (1, 8, 62), { "delta test.jog -2.0000" } },
        // Inverted absolute.
        { cc (1, 9, 127), { "value test.fader 0.0000" } },
        { cc (1, 9, 0), { "value test.fader 1.0000" } },
        // Relative on an absolute action: from its current value (1.0), within 0..1.
        { cc (1, 10, 63), { "value test.fader 0.9000" } },
        { cc (1, 10, 66), { "value test.fader 1.0000" } },
        // Without a value to read: from 0.5, then from the stored value.
        { cc (1, 15, 65), { "value test.blind 0.6000" } },
        { cc (1, 15, 65), { "value test.blind 0.7000" } },
        { cc (1, 15, 63), { "value test.blind 0.6000" } },
        // Relative on a button without a delta handler: each step presses and releases.
        { cc (1, 11, 66),
          { "press test.button", "release test.button", "press test.button", "release test.button" } },
        { cc (1, 11, 63), { "press test.button", "release test.button" } },
        { cc (1, 12, 66), { "press test.pressonly", "press test.pressonly" } },
        // Pitch bend.
        { pitch (1, 16383), { "value test.fader 1.0000" } },
        { pitch (1, 0), { "value test.fader 0.0000" } },
        // 14-bit: MSB, MSB, LSB gives one value from the second MSB; the next needs both halves.
        { cc (1, 13, 64), {} },
        { cc (1, 13, 32), {} },
        { cc (1, 45, 0), { "value test.fader 0.2500" } },
        { cc (1, 45, 127), {} },
        { cc (1, 13, 127), { "value test.fader 1.0000" } },
    });

    // Nothing reaches profiles without a device name or from a device no profile serves.
    EXPECT_TRUE (send (noteOn (1, 1, 100), {}).empty());
    EXPECT_TRUE (send (noteOn (1, 1, 100), "Unknown Box").empty());
    // Messages of other kinds are ignored.
    EXPECT_TRUE (send (juce::MidiMessage::programChange (1, 3)).empty());
    EXPECT_TRUE (send (juce::MidiMessage::channelPressureChange (1, 3)).empty());
}

// The delta is deflection * step * seconds, so the step of 6.0 is the speed per second at full
// deflection. The first event has no predecessor and uses 1/120 s: 6.0 / 120 = 0.05.
TEST_F (DispatchFixture, CentredVelocityScalesByTheTimeBetweenEvents)
{
    auto p = profileFor ("pad", padName);
    p.mappings = { rel (16, Profile::modeCenteredVelocity, "test.jog", 6.0f) };
    install (p);

    // First event: 1/120 s; then the clamped time since the last event.
    run ({ { cc (1, 16, 127), { "delta test.jog 0.0500" } } });
    // 10 ms at full negative deflection: -1 * 6.0 * 0.010 = -0.06.
    clock.advance (10.0);
    run ({ { cc (1, 16, 0), { "delta test.jog -0.0600" } } });
    // The elapsed time is capped at 50 ms, so a long pause causes no jump: 6.0 * 0.050 = 0.3. The
    // next event arrives with no time passed and gets the lower limit of 1 ms: 6.0 * 0.001 =
    // 0.006.
    clock.advance (500.0);
    run ({ { cc (1, 16, 127), { "delta test.jog 0.3000" } } });
    run ({ { cc (1, 16, 127), { "delta test.jog 0.0060" } } });
    // Half deflection: (32 - 64) / 64 = -0.5, and -0.5 * 6.0 * 0.020 = -0.06.
    clock.advance (20.0);
    run ({ { cc (1, 16, 32), { "delta test.jog -0.0600" } } });
}

// With pickup, a control stays silent until it comes close to the action's current value or passes
// over it. Once caught it follows freely until something else changes that value.
TEST_F (DispatchFixture, SoftTakeoverCatchesAndLosesTheTarget)
{
    auto p = profileFor ("pad", padName);
    // Two controls on the same action. CC 18 is first moved in the last part, so it begins there
    // without a catch left over from CC 17.
    for (int number : { 17, 18 })
    {
        auto m = mapping (Profile::messageCc, 1, number, "test.fader", Profile::modeAbsolute);
        m.takeover = Profile::takeoverPickup;
        p.mappings.push_back (m);
    }
    auto blind = mapping (Profile::messageCc, 1, 19, "test.blind", Profile::modeAbsolute);
    blind.takeover = Profile::takeoverPickup;
    p.mappings.push_back (blind);
    install (p);

    actions.fader = 0.8f;
    // 100/127 = 0.7874 is 0.013 from the target and catches it. The next value, 0.7087, is 0.079
    // away from that, more than the catch distance, yet it passes because the control already
    // holds the target.
    run ({
        { cc (1, 17, 25), {} },                             // 0.20: far from 0.8
        { cc (1, 17, 50), {} },                             // 0.39
        { cc (1, 17, 100), { "value test.fader 0.7874" } }, // within 0.04: caught
        { cc (1, 17, 90), { "value test.fader 0.7087" } },
    });
    // Something else moves the target: the fader must catch it again.
    actions.fader = 0.2f;
    // 91/127 = 0.7165 is far from 0.2, so the earlier catch no longer counts. 30/127 = 0.2362 is
    // 0.036 away and catches again.
    run ({
        { cc (1, 17, 91), {} },
        { cc (1, 17, 30), { "value test.fader 0.2362" } },
    });

    // Passing over the target catches it too.
    actions.fader = 0.5f;
    // 13/127 = 0.10 lies below 0.5 and 120/127 = 0.94 above it. Neither is near the target; the
    // catch comes from the two positions lying on either side of it.
    run ({
        { cc (1, 18, 13), {} },
        { cc (1, 18, 120), { "value test.fader 0.9449" } },
    });

    // An action without a value to compare against is driven directly.
    run ({ { cc (1, 19, 0), { "value test.blind 0.0000" } } });
}

TEST_F (DispatchFixture, ShiftLayerIsSeenByItsOwnMessageAndReleasesFollowPresses)
{
    auto p = profileFor ("pad", padName);
    // Has no action: the note only writes the layer variable, "1" on press and "0" on release.
    auto shift = mapping (Profile::messageNote, 1, 20, {});
    shift.setState = "shift";
    shift.stateValue = "1";
    shift.releaseStateValue = "0";
    auto sameNote = mapping (Profile::messageNote, 1, 20, "test.other");
    sameNote.when = "shift";
    auto shifted = mapping (Profile::messageNote, 1, 21, "test.button");
    shifted.when = "shift";
    auto plain = mapping (Profile::messageNote, 1, 21, "test.pressonly");
    plain.when = "!shift";
    // sameNote stands before shift on purpose. It still sees the layer set by its own message, so
    // variables must be written before any condition of that message is checked.
    p.mappings = { sameNote, shift, shifted, plain };
    install (p);

    run ({
        { noteOn (1, 20, 127), { "press test.other" } },
        { noteOn (1, 21, 127), { "press test.button" } },
    });
    // Layer variables belong to one device and one profile: changing either name reads an unset
    // variable.
    EXPECT_TRUE (mapper.evaluateCondition ("testpad", "pad", "shift"));
    EXPECT_FALSE (mapper.evaluateCondition ("otherpad", "pad", "shift"));
    EXPECT_FALSE (mapper.evaluateCondition ("testpad", "other", "shift"));

    // Releasing note 20 sets shift back to "0" first. The releases of test.other and test.button
    // therefore depend on the remembered presses; checking "when" again would leave both actions
    // held. The new press of note 21 does check it and reaches the "!shift" mapping.
    run ({
        // The condition fails now, but the delivered presses are released.
        { noteOff (1, 20), { "release test.other" } },
        { noteOff (1, 21), { "release test.button" } },
        { noteOn (1, 21, 127), { "press test.pressonly" } },
    });
}

TEST_F (DispatchFixture, ConditionTerms)
{
    auto p = profileFor ("pad", padName);
    auto layer = mapping (Profile::messageNote, 1, 30, {});
    layer.setState = "mode";
    layer.stateValue = "loop";
    p.mappings = { layer };
    install (p);
    send (noteOn (1, 30, 127));
    actions.buttonState = false;

    // Terms are separated by semicolons or commas and must all hold; empty terms are skipped. A
    // leading "!" negates the whole comparison, so "! mode=loop" is false while mode is "loop".
    // Spaces are trimmed and values are case-sensitive, but the "action:" prefix is not. An
    // unknown action reads as "0", like an unset variable.
    const std::vector<std::pair<const char*, bool>> cases = {
        { "", true },
        { "  ", true },
        { ";;, ", true },
        { "shift", false }, // unset variables read "0"
        { "!shift", true },
        { "shift=0", true },
        { "mode=loop", true },
        { " mode = loop ", true },
        { "mode=Loop", false },
        { "mode=loop; !shift", true },
        { "mode=loop,shift", false },
        { "! mode=loop", false },
        { "action:test.button", false },
        { "!action:test.button", true },
        { "ACTION: test.button =0", true },
        { "action:missing", false },
        { "action:missing=0", true },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (mapper.evaluateCondition ("testpad", "pad", text), expected) << text;

    // The action's state is read at each evaluation, so the change shows without any new message.
    actions.buttonState = true;
    EXPECT_TRUE (mapper.evaluateCondition ("testpad", "pad", "action:test.button;mode=loop"));
}

TEST_F (DispatchFixture, UserMappingsByActionFormAndDevice)
{
    auto p = profileFor ("pad", padName);
    p.mappings = { mapping (Profile::messageNote, 2, 5, "test.button"),
                   mapping (Profile::messageNote, 1, 13, "test.button") };
    install (p);

    // A MAP without a device applies to any device, and "Test Pad" and "testpad" name the same
    // one. Note 11 appears twice to check which entry wins, and note 5 on channel 2 collides with
    // the profile.
    const auto xml = juce::parseXML (R"(<MIDIMAPPINGS>
        <MAP device="testpad" channel="1" type="note" number="10" action="test.button"/>
        <MAP channel="1" type="cc" number="20" action="test.fader"/>
        <MAP channel="1" type="cc" number="21" action="test.button"/>
        <MAP channel="1" type="note" number="12" action="test.fader"/>
        <MAP device="Test Pad" channel="1" type="note" number="11" action="test.other"/>
        <MAP channel="1" type="note" number="11" action="test.button"/>
        <MAP channel="2" type="note" number="5" action="missing.action"/>
      </MIDIMAPPINGS>)");
    mapper.readUserMappings (xml.get());

    // User mappings remember no press: velocity 0 and the following note-off each cause a release,
    // where a profile mapping drops the second one. An entry whose action is unknown still claims
    // its key, so the profile does not step in.
    run ({
        { noteOn (1, 10, 100), { "press test.button" } },
        { noteOn (1, 10, 0), { "release test.button" } },
        { noteOff (1, 10), { "release test.button" } },
        { cc (1, 20, 127), { "value test.fader 1.0000" } },
        { cc (1, 20, 0), { "value test.fader 0.0000" } },
        { cc (1, 21, 64), { "press test.button" } },
        { cc (1, 21, 63), { "release test.button" } },
        { noteOn (1, 12, 127), { "value test.fader 1.0000" } },
        { noteOff (1, 12), { "value test.fader 0.0000" } },
        { noteOn (1, 11, 127), { "press test.other" } },  // the device's own mapping first
        { noteOn (2, 5, 127), {} },                       // hides the profile though its action is gone
        { noteOn (1, 13, 127), { "press test.button" } }, // no user mapping: the profile
    });
    run (
        {
            { noteOn (1, 11, 127), { "press test.button" } }, // any-device fallback
            { noteOn (1, 10, 127), {} },                      // device-specific mapping of another device
        },
        "Other Pad");
}

TEST_F (DispatchFixture, SystemExclusiveBypassesLearnAndUserMappings)
{
    auto p = profileFor ("pad", padName);
    auto sx = mapping (Profile::messageSysEx, 1, 0, "test.other");
    sx.sysex = "F0 7E ?? F7";
    auto wrongChannel = mapping (Profile::messageSysEx, 2, 0, "test.pressonly");
    wrongChannel.sysex = "7E ??";
    p.mappings = { sx, wrongChannel };
    install (p);

    // The key every SysEx message would otherwise land on.
    const auto xml = juce::parseXML (
        R"(<MIDIMAPPINGS><MAP channel="1" type="cc" number="0" action="test.button"/></MIDIMAPPINGS>)");
    mapper.readUserMappings (xml.get());

    run ({
        { sysEx ({ 0x7e, 0x01 }), { "press test.other" } },
        { sysEx ({ 0x7e, 0x01, 0x02 }), {} }, // exact length unless prefix
        { cc (1, 0, 127), { "press test.button" } },
    });

    // Learning stays armed across the SysEx message: the profile action runs, the target is kept
    // and nothing is stored.
    mapper.startLearn ("test.fader");
    run ({ { sysEx ({ 0x7e, 0x05 }), { "press test.other" } } });
    EXPECT_EQ (mapper.getLearnTarget(), "test.fader");
    EXPECT_FALSE (mapper.hasMappingForAction ("test.fader"));
}

TEST_F (DispatchFixture, LearnSwallowsNoteOffAndStoresTheNextControl)
{
    auto p = profileFor ("pad", padName);
    p.mappings = { mapping (Profile::messagePitch, 1, 0, "test.fader"),
                   mapping (Profile::messageNote, 1, 40, "test.other") };
    install (p);
    int changes = 0;
    // Starting to learn must report a change at once, before any message arrives.
    mapper.onChange = [&] { ++changes; };

    mapper.startLearn ("test.button");
    EXPECT_EQ (changes, 1);
    // The note-off is swallowed so that letting go of a control cannot become the mapping. Pitch
    // bend cannot be learnt here, so it goes on to the profile.
    run ({
        { noteOff (1, 40), {} },                             // swallowed
        { pitch (1, 16383), { "value test.fader 1.0000" } }, // pitch bend still plays
        { noteOn (1, 40, 127), {} },                         // becomes the mapping, not executed
    });
    EXPECT_TRUE (mapper.getLearnTarget().isEmpty());
    EXPECT_TRUE (mapper.hasMappingForAction ("test.button"));
    EXPECT_EQ (mapper.describeMappingForAction ("test.button"),
               juce::String (juce::CharPointer_UTF8 ("Kanal 1 \xc2\xb7 Note 40 \xc2\xb7 testpad")));
    // The learnt mapping now hides the profile's test.other on the same note.
    run ({ { noteOn (1, 40, 127), { "press test.button" } } });

    // Learning the action again moves it; one key per action.
    mapper.startLearn ("test.button");
    run ({ { cc (3, 41, 127), {} } });
    auto table = mapper.getUserMappings();
    ASSERT_EQ (table.size(), 1u);
    // The key is device, channel, note flag and number; false means a CC. The single entry shows
    // that the old key for note 40 is gone.
    EXPECT_EQ (table.begin()->first, (MidiMapper::MappingKey{ "testpad", 3, false, 41 }));

    // Another action learnt on the same control takes it over.
    mapper.startLearn ("test.other");
    run ({ { cc (3, 41, 100), {} } });
    EXPECT_FALSE (mapper.hasMappingForAction ("test.button"));
    EXPECT_TRUE (mapper.hasMappingForAction ("test.other"));
    EXPECT_EQ (mapper.getUserMappings().size(), 1u);

    mapper.startLearn ("test.fader");
    mapper.cancelLearn();
    EXPECT_TRUE (mapper.getLearnTarget().isEmpty());
    // Note 40 reaches the profile again because its user mapping moved to CC 41 and the cancelled
    // learn stored nothing.
    run ({ { noteOn (1, 40, 127), { "press test.other" } } });
}

TEST_F (DispatchFixture, ProfileChoiceFollowsLibraryChanges)
{
    auto first = profileFor ("first", padName);
    first.mappings = { mapping (Profile::messageNote, 1, 1, "test.button") };
    install (first);
    // Plays a message before the second profile exists, so the mapper has already chosen the first
    // one and must give that choice up when the library changes.
    run ({ { noteOn (1, 1, 127), { "press test.button" } } });

    // An equal score from a later profile wins, at once.
    auto second = profileFor ("second", padName);
    second.mappings = { mapping (Profile::messageNote, 1, 1, "test.other") };
    install (second);
    run ({ { noteOn (1, 1, 127), { "press test.other" } } });

    // Deleting the winner must also take effect with the next message and bring the first profile
    // back.
    ASSERT_TRUE (mapper.deleteControllerProfile ("second").wasOk());
    run ({ { noteOn (1, 1, 127), { "press test.button" } } });
}
