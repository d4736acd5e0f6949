// The HID input decoder over a registry of recording actions: report-id repair, field decoding
// with sign extension, every mode at its edges, state variables before actions, and conditions.

#include "controllers/hid/ControllerManager.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using P = kelvo::hid::ControllerProfile;
using Manager = kelvo::hid::ControllerManager;
using Mode = P::InputMode;

// Turns each executed action into one line of text, so a test can compare whole sequences, order
// included, with plain strings.
struct Recorder : MidiActionRegistry::ExecutionListener
{
    juce::StringArray events;

    void actionExecuted (const MidiActionRegistry::ExecutionEvent& e) override
    {
        static const char* kinds[] = { "press", "release", "value", "delta" };
        // The kind is used as an index, so this order must match the registry's numbering of
        // press, release, value and delta.
        auto text = juce::String (kinds[e.kind]) + " " + e.actionId;
        // Only values and deltas carry a number. Four fixed decimals make the text predictable:
        // 0.5 is written as 0.5000.
        if (e.kind >= MidiActionRegistry::kindValue)
            text << " " << juce::String (e.value, 4);
        events.add (text);
    }

    // Empties the list as well, so each call returns only what happened since the last one.
    juce::StringArray take()
    {
        auto copy = events;
        events.clear();
        return copy;
    }
};

// Drives decodeReport directly, without a device. Control states and variables live in the fixture
// and carry over from one report to the next, which is what edges, deltas and conditions depend
// on. A test that switches to another profile clears states first, so that the old fields' history
// does not leak into the new ones.
struct DecoderTest : ::testing::Test
{
    // Declared before the manager, which is built on it, so it is also destroyed after it.
    MidiActionRegistry registry{ MidiActionTargets{} };
    std::unique_ptr<Manager> manager;
    Recorder recorder;
    std::vector<Manager::ControlState> states;
    Manager::Variables variables;

    void SetUp() override
    {
        // These three have an empty state function, which the condition table uses as the case of
        // an action without state.
        for (const auto* id : { "t.a", "t.b", "t.c" })
            registry.addAction (recordingAction (id, {}));
        registry.addAction (recordingAction ("t.on", [] { return true; }));
        registry.addAction (recordingAction ("t.off", [] { return false; }));
        registry.addExecutionListener (&recorder);
        manager = std::make_unique<Manager> (registry, nullptr);
    }

    void TearDown() override
    {
        // The registry must let go of the recorder while both still exist.
        registry.removeExecutionListener (&recorder);
        manager.reset();
    }

    // The callbacks do nothing: the test observes actions through the execution listener, not
    // through their effects. All four are set so that an action can take any kind of event.
    static MidiActionRegistry::Action recordingAction (const juce::String& id, std::function<bool()> state)
    {
        MidiActionRegistry::Action a;
        a.id = id;
        a.title = id;
        a.onPress = [] {};
        a.onRelease = [] {};
        a.onValue = [] (float) {};
        a.onDelta = [] (float) {};
        a.stateFeedback = std::move (state);
        return a;
    }

    // Feeds one report through the decoder and returns just the events it caused. The ints are
    // narrowed to bytes, so tests can write 0xFF without casts.
    juce::StringArray report (const P& profile, std::vector<int> bytes)
    {
        std::vector<juce::uint8> data (bytes.begin(), bytes.end());
        manager->decodeReport (profile, states, variables, data.data(), (int)data.size());
        return recorder.take();
    }
};

// Leaves the other members at their defaults. The tests below rely on these: no report id, so the
// field applies to any report, and a range in which 127 gives 1.0.
P::InputMapping field (int offset, Mode mode, const juce::String& action = "t.a")
{
    P::InputMapping m;
    m.offset = offset;
    m.mode = mode;
    m.action = action;
    return m;
}

P profileOf (std::vector<P::InputMapping> inputs, std::vector<P::InputReport> reports = {})
{
    P p;
    p.inputs = std::move (inputs);
    p.inputReports = std::move (reports);
    return p;
}

juce::StringArray events (std::initializer_list<const char*> items)
{
    juce::StringArray list;
    for (const auto* s : items)
        list.add (s);
    return list;
}
} // namespace

// A report that arrives without its id byte gets the id put in front when exactly one id expects a
// length one byte greater.
TEST_F (DecoderTest, ReportIdRepair)
{
    auto pressAt1 = field (1, Mode::button);
    pressAt1.report = 1;

    // One id expects 9 bytes: an 8-byte report without it gets it in front.
    const auto one = profileOf ({ pressAt1 }, { { 1, 9 } });
    // With the id in front the data is { 1, 5, 0, ... }, so the field at offset 1 reads 5 and the
    // button is pressed.
    EXPECT_EQ (report (one, { 5, 0, 0, 0, 0, 0, 0, 0 }), events ({ "press t.a" }));
    states.clear();
    // Its first byte is already the id: decoded as it came.
    EXPECT_EQ (report (one, { 1, 7, 0, 0, 0, 0, 0, 0 }), events ({ "press t.a" }));
    states.clear();
    // Two ids expect 9 bytes: left alone, and report 1's field does not apply.
    const auto two = profileOf ({ pressAt1 }, { { 1, 9 }, { 2, 9 } });
    EXPECT_EQ (report (two, { 5, 0, 0, 0, 0, 0, 0, 0 }), events ({}));

    // Expected lengths also come from the fields: report 3's field ends at byte 9.
    auto wide = field (7, Mode::absolute);
    // Offset 7 plus width 2 gives 9, so an 8-byte report is one short and gets a 3 in front. The
    // two 0xFF bytes move from 6 and 7 to 7 and 8, where the field reads 65535 of 65535.
    wide.report = 3;
    wide.width = 2;
    wide.mask = 0xFFFF;
    wide.max = 65535;
    states.clear();
    EXPECT_EQ (report (profileOf ({ wide }), { 0, 0, 0, 0, 0, 0, 0xFF, 0xFF }),
               events ({ "value t.a 1.0000" }));

    // A later declaration of one id wins; an empty report can be repaired too.
    auto idOnly = field (0, Mode::absolute);
    idOnly.report = 4;
    idOnly.max = 8;
    states.clear();
    // The second declaration sets the length to 1, so an empty report is one short and becomes { 4
    // }. The field reads the id itself: 4 of 8 is 0.5.
    EXPECT_EQ (report (profileOf ({ idOnly }, { { 4, 5 }, { 4, 1 } }), {}), events ({ "value t.a 0.5000" }));
}

// The table masks first, then shifts, then extends the sign from the top bit of the field's own
// width. 0x8F with mask 0xF0 and shift 4 gives 8; as a signed 4-bit field that is 8 - 16 = -8. A
// signed field of one bit therefore reads -1 when set.
TEST_F (DecoderTest, FieldsAndSignExtension)
{
    const struct
    {
        int width;
        std::uint32_t mask;
        int shift;
        bool isSigned;
        P::Endian endian;
        std::vector<int> bytes;
        const char* value;
    } cases[] = {
        { 1, 0xFF, 0, false, P::Endian::little, { 0xFF }, "255" },
        { 1, 0xFF, 0, true, P::Endian::little, { 0xFF }, "-1" },
        { 1, 0xFF, 0, true, P::Endian::little, { 0x7F }, "127" },
        { 1, 0xF0, 4, true, P::Endian::little, { 0x8F }, "-8" },
        { 1, 0xF0, 4, false, P::Endian::little, { 0x8F }, "8" },
        { 1, 0x01, 0, true, P::Endian::little, { 0x01 }, "-1" },
        { 2, 0xFFFF, 0, false, P::Endian::little, { 0x34, 0x12 }, "4660" },
        { 2, 0xFFFF, 0, false, P::Endian::big, { 0x12, 0x34 }, "4660" },
        { 2, 0xFFFF, 0, true, P::Endian::big, { 0x80, 0x00 }, "-32768" },
        { 2, 0xFFFF, 0, true, P::Endian::little, { 0x00, 0x80 }, "-32768" },
        { 2, 0x0F00, 8, true, P::Endian::little, { 0xFF, 0x0F }, "-1" },
        { 2, 0x0FFF, 0, false, P::Endian::little, { 0xFF, 0xFF }, "4095" },
        { 4, 0xFFFFFFFF, 0, false, P::Endian::little, { 0xFF, 0xFF, 0xFF, 0xFF }, "4294967295" },
        { 4, 0xFFFFFFFF, 0, true, P::Endian::little, { 0xFF, 0xFF, 0xFF, 0xFF }, "-1" },
        { 4, 0xFFFFFFFF, 0, true, P::Endian::big, { 0x80, 0, 0, 0 }, "-2147483648" },
        { 4, 0x80000000, 31, false, P::Endian::big, { 0x80, 0, 0, 0 }, "1" },
    };
    for (const auto& c : cases)
    {
        // Without an action the field only writes its variable, which exposes the raw number
        // before any scaling to the range.
        auto m = field (0, Mode::absolute, {});
        m.width = c.width;
        m.mask = c.mask;
        m.shift = c.shift;
        m.isSigned = c.isSigned;
        m.endian = c.endian;
        m.setState = "v";
        // Each case starts without history, or a value equal to the previous one could be skipped
        // as unchanged.
        states.clear();
        variables.clear();
        report (profileOf ({ m }), c.bytes);
        EXPECT_EQ (variables["v"], c.value) << c.width << " " << c.mask << " " << c.isSigned;
    }
}

TEST_F (DecoderTest, FieldsOutsideTheReportDoNotApply)
{
    auto late = field (3, Mode::absolute);
    auto otherReport = field (1, Mode::absolute, "t.b");
    otherReport.report = 2;
    // Offsets near the int limit: an offset + width that wrapped would read before the data.
    auto huge = field (std::numeric_limits<int>::max() - 1, Mode::absolute, "t.c");
    huge.width = 4;
    huge.mask = 0xFFFFFFFF;
    // With a report id the end of the field also counts towards that report's expected length, so
    // the huge offset reaches that sum too.
    auto hugeNumbered = huge;
    hugeNumbered.report = 1;
    auto negative = field (-1, Mode::absolute, "t.c");
    const auto p = profileOf ({ late, otherReport, huge, hugeNumbered, negative });
    // Three bytes end at offset 2, so the field at offset 3 lies just past the end; one more byte
    // brings it in.
    EXPECT_EQ (report (p, { 1, 127, 0 }), events ({}));
    EXPECT_EQ (report (p, { 1, 127, 0, 127 }), events ({ "value t.a 1.0000" }));
    // The field of t.a applies here as well, but it reads 127 again, and an unchanged value runs
    // nothing.
    EXPECT_EQ (report (p, { 2, 127, 0, 127 }), events ({ "value t.b 1.0000" }));
    EXPECT_EQ (report (p, {}), events ({}));
}

TEST_F (DecoderTest, ButtonsPressOnTheEdgeAndReleaseWhenPressed)
{
    const auto p = profileOf ({ field (0, Mode::button) });
    // The first report shows a button at rest, which must not count as a release.
    EXPECT_EQ (report (p, { 0 }), events ({}));
    EXPECT_EQ (report (p, { 1 }), events ({ "press t.a" }));
    EXPECT_EQ (report (p, { 1 }), events ({}));
    // One pressed value to another (a pressure-sensitive pad): no second press.
    EXPECT_EQ (report (p, { 2 }), events ({}));
    EXPECT_EQ (report (p, { 127 }), events ({}));
    EXPECT_EQ (report (p, { 0 }), events ({ "release t.a" }));
    EXPECT_EQ (report (p, { 0 }), events ({}));

    // Pressed already in the first report.
    states.clear();
    EXPECT_EQ (report (p, { 9 }), events ({ "press t.a" }));

    // An explicit active value: only it is pressed.
    auto exact = field (0, Mode::button);
    exact.active = 3;
    exact.min = 1;
    const auto q = profileOf ({ exact });
    states.clear();
    // Only 3 is pressed now, so 0 is a released value although min is 1.
    EXPECT_EQ (report (q, { 0 }), events ({}));
    EXPECT_EQ (report (q, { 3 }), events ({ "press t.a" }));
    EXPECT_EQ (report (q, { 1 }), events ({ "release t.a" }));
    // min is not the released value once active is set: 0 and 1 are both released.
    EXPECT_EQ (report (q, { 0 }), events ({}));
}

// The condition is checked at the moment of the press. Whether the press ran is remembered, and
// the release follows that memory, so an action gets a release only after its press.
TEST_F (DecoderTest, APressWhoseConditionFailsIsNeverReleased)
{
    auto gated = field (0, Mode::button);
    gated.when = "shift=1";
    const auto p = profileOf ({ gated });
    // No variable is set yet, so shift=1 does not hold and the press is dropped, but the button
    // still counts as down.
    EXPECT_EQ (report (p, { 1 }), events ({}));
    // Shift comes on while held: still no press, since the button was already down.
    variables["shift"] = "1";
    // Sends 2 instead of 1, so the raw value changes and the field is really looked at again.
    EXPECT_EQ (report (p, { 2 }), events ({}));
    // Released without an event, since no press had run; this also re-arms the button for the next
    // report.
    EXPECT_EQ (report (p, { 0 }), events ({}));
    EXPECT_EQ (report (p, { 1 }), events ({ "press t.a" }));
    // The release needs no condition.
    variables["shift"] = "0";
    EXPECT_EQ (report (p, { 0 }), events ({ "release t.a" }));
}

// Both modes scale the raw value to 0 to 1, and inverted then gives 1 minus that. Two fields read
// the same byte, and their events come in profile order.
TEST_F (DecoderTest, AbsoluteAndInverted)
{
    auto knob = field (0, Mode::absolute);
    auto reversed = field (0, Mode::inverted, "t.b");
    const auto p = profileOf ({ knob, reversed });
    // The first value runs at once.
    EXPECT_EQ (report (p, { 0 }), events ({ "value t.a 0.0000", "value t.b 1.0000" }));
    EXPECT_EQ (report (p, { 0 }), events ({}));
    EXPECT_EQ (report (p, { 127 }), events ({ "value t.a 1.0000", "value t.b 0.0000" }));
    // The check for a change uses the raw value: 127 and 200 both end up at 1.0, yet the event
    // runs again.
    EXPECT_EQ (report (p, { 200 }), events ({ "value t.a 1.0000", "value t.b 0.0000" })); // clamped

    // A range of 0 divides by 1.
    auto flat = field (0, Mode::absolute);
    // With min equal to max, 4 gives (4 - 5) / 1 = -1, clamped to 0, and 6 gives (6 - 5) / 1 = 1.
    // The clamp comes after the division; limiting 6 to 5 first would give 0.
    flat.min = 5;
    flat.max = 5;
    const auto q = profileOf ({ flat });
    states.clear();
    EXPECT_EQ (report (q, { 4 }), events ({ "value t.a 0.0000" }));
    EXPECT_EQ (report (q, { 6 }), events ({ "value t.a 1.0000" }));

    auto gated = field (0, Mode::absolute);
    gated.when = "!shift";
    variables["shift"] = "1";
    states.clear();
    EXPECT_EQ (report (profileOf ({ gated }), { 64 }), events ({}));
}

// In 7 bits, two's complement reads 65 as 65 - 128 = -63, binary offset reads 65 as 65 - 64 = 1,
// and signed bit takes 64 as the sign, so 65 is -1. Two's complement expects nothing for 64, the
// value halfway between the directions, and the other two expect nothing because 64 means no
// movement. The counter takes the shorter way round its 16 steps: 15 to 0 is +1, 15 to 3 is +4,
// and 5 to 13, exactly half way, counts as +8.
TEST_F (DecoderTest, RelativeModesAtTheirEdges)
{
    const struct
    {
        Mode mode;
        std::vector<int> values; // the first seeds
        // One entry fewer than values, as the first value causes no event; nullptr stands for a
        // report without one.
        std::vector<const char*> expected;
    } cases[] = {
        { Mode::relativeTwosComplement,
          { 0, 1, 63, 64, 65, 127 },
          { "delta t.a 1.0000", "delta t.a 63.0000", nullptr, "delta t.a -63.0000", "delta t.a -1.0000" } },
        { Mode::relativeBinaryOffset,
          { 0, 64, 65, 63, 127 },
          { nullptr, "delta t.a 1.0000", "delta t.a -1.0000", "delta t.a 63.0000" } },
        { Mode::relativeSignedBit,
          { 0, 65, 1, 64, 127 },
          { "delta t.a -1.0000", "delta t.a 1.0000", nullptr, "delta t.a -63.0000" } },
        { Mode::wrappingCounter,
          { 15, 0, 15, 3, 5, 13 },
          { "delta t.a 1.0000", "delta t.a -1.0000", "delta t.a 4.0000", "delta t.a 2.0000",
            "delta t.a 8.0000" } },
    };
    for (const auto& c : cases)
    {
        auto m = field (0, c.mode);
        m.step = 1.0f;
        const auto p = profileOf ({ m });
        states.clear();
        // The first report only sets the starting point. The counter begins at 15 and must not
        // report that as a movement.
        EXPECT_EQ (report (p, { c.values[0] }), events ({})) << (int)c.mode << " seeds only";
        for (size_t i = 1; i < c.values.size(); ++i)
        {
            // Shifted by one against values, because the seed has no entry.
            const auto* e = c.expected[i - 1];
            EXPECT_EQ (report (p, { c.values[i] }), e == nullptr ? events ({}) : events ({ e }))
                << (int)c.mode << " value " << c.values[i];
        }
    }
}

TEST_F (DecoderTest, DeltaScalesByStepAndCounterWrapsAtWrapMax)
{
    auto encoder = field (0, Mode::wrappingCounter);
    encoder.mask = 0x0F;
    encoder.step = 0.5f;
    const auto p = profileOf ({ encoder });
    report (p, { 0xF3 });                                              // seeds 3
    EXPECT_EQ (report (p, { 0xA5 }), events ({ "delta t.a 1.0000" })); // 3 to 5: +2 x 0.5
    EXPECT_EQ (report (p, { 0x05 }), events ({}));                     // masked bits alone
    auto wide = field (0, Mode::wrappingCounter);
    wide.wrapMax = 255;
    wide.step = 1.0f;
    states.clear();
    report (profileOf ({ wide }), { 250 });
    // 256 steps in all, so 250 to 4 is 6 steps up to the wrap and 4 beyond it: +10, shorter than
    // 246 down. The profile is built anew for each call, but the last value is kept in states.
    EXPECT_EQ (report (profileOf ({ wide }), { 4 }), events ({ "delta t.a 10.0000" }));
    EXPECT_EQ (report (profileOf ({ wide }), { 250 }), events ({ "delta t.a -10.0000" }));
}

// Variables are written in a first pass over all fields and actions run in a second, so a
// condition sees this report's values wherever its field stands in the profile.
TEST_F (DecoderTest, ConditionsSeeVariablesOfTheSameReport)
{
    // The pads come before the shift button in the profile; pass 1 still writes shift first.
    auto unshifted = field (0, Mode::button, "t.a");
    // Both pads read the same bit and differ only in their condition, so one press must reach
    // exactly one of them.
    unshifted.mask = 0x01;
    unshifted.when = "!shift";
    auto shifted = field (0, Mode::button, "t.b");
    shifted.mask = 0x01;
    shifted.when = "shift=1";
    auto shift = field (0, Mode::button, {});
    shift.mask = 0x80;
    shift.shift = 7;
    shift.setState = "shift";
    auto layer = field (1, Mode::absolute, {});
    layer.setState = "layer";
    auto onLayer = field (2, Mode::button, "t.c");
    onLayer.when = "layer=2";
    const auto p = profileOf ({ unshifted, shifted, onLayer, shift, layer });

    // 0x81 sets the pad bit and the shift bit together. Shift becomes 1 and layer 2 before the
    // pads are judged, so t.b and t.c run and t.a does not.
    EXPECT_EQ (report (p, { 0x81, 2, 1 }), events ({ "press t.b", "press t.c" }));
    EXPECT_EQ (variables["shift"], "1");
    EXPECT_EQ (variables["layer"], "2");
    // Shift is already 0 when the pad is let go, yet t.b gets its release, and t.a, which was not
    // pressed, gets none.
    EXPECT_EQ (report (p, { 0x00, 2, 0 }), events ({ "release t.b", "release t.c" }));
    EXPECT_EQ (variables["shift"], "0");
    // Layer is now 3, so the field of t.c is pressed without running its action.
    EXPECT_EQ (report (p, { 0x01, 3, 1 }), events ({ "press t.a" }));

    // releaseStateValue and stateValue are written as given.
    auto custom = shift;
    custom.stateValue = "on";
    custom.releaseStateValue = "off";
    states.clear();
    report (profileOf ({ custom }), { 0x80 });
    EXPECT_EQ (variables["shift"], "on");
    report (profileOf ({ custom }), { 0x00 });
    EXPECT_EQ (variables["shift"], "off");
}

// Terms are split at semicolons, trimmed, and must all hold; empty ones are skipped. A leading
// exclamation mark negates the whole term, so !shift=0 holds while shift is 1. A missing variable,
// an unknown action and an action without state each compare as 0. Variable values are
// case-sensitive, but the action prefix is not.
TEST_F (DecoderTest, EvaluateConditionTable)
{
    variables = { { "shift", "1" }, { "layer", "2" }, { "name", "Abc" } };
    const struct
    {
        const char* when;
        bool holds;
    } cases[] = {
        { "", true },
        { " ; ;  ", true },
        { "shift", true },
        { "shift=1", true },
        { " shift = 1 ", true },
        { "layer=2", true },
        { "layer", false }, // without "=" the expected text is 1
        { "!layer", true },
        { "missing=0", true },
        { "missing", false },
        { "!missing", true },
        { "name=Abc", true },
        { "name=abc", false },
        { "action:t.on", true },
        { "ACTION: t.on = 1", true },
        { "action:t.off", false },
        { "action:t.off=0", true },
        { "!action:t.off", true },
        { "!action:t.a", true }, // an action without state
        { "!action:no.such.action", true },
        { "action:no.such.action=0", true },
        { "shift=1;layer=2", true },
        { "shift=1;layer=3", false },
        { "shift=1,layer=2", false }, // "," is part of the expected text here
        { " ! shift ", false },
        { "!shift=0", true },
    };
    // The condition text is printed in quotes, so a failure in a row made of blanks can still be
    // told apart.
    for (const auto& c : cases)
        EXPECT_EQ (manager->evaluateCondition (variables, c.when), c.holds) << "'" << c.when << "'";
}
