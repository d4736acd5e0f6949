// The built-in F1 profile against tables written out by hand from its layout: pads with their
// bits and shift layers, knobs, buttons, the encoder, pad and loaded lights, and the fixed
// reports. It validates against the real registry's ids.

#include "controllers/hid/FactoryProfiles.h"
#include "controllers/hid/ProfileLibrary.h"
#include "controllers/midi/tests/ProfileTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using P = kelvo::hid::ControllerProfile;

// Holds only what differs between input mappings. Values shared by the whole profile, such as
// report 1, little endian and wrapMax 15, are checked as constants in the loop of InputsInOrder.
struct InputRow
{
    const char* action;
    int offset;
    int width;
    // Mask and shift go together: the shift is the position of the lowest set bit. A pad at 0x40
    // has shift 6, and the 12-bit knobs use 0x0FFF with shift 0, which gives their max of 4095.
    std::uint32_t mask;
    int shift;
    P::InputMode mode;
    int max;
    // The two pad layers read the same bit and differ only here: "!shift" selects hot cues 1 to 4
    // and "shift=1" selects 5 to 8. The shift state itself is set by the row that has a setState
    // and no action.
    const char* when;
    const char* setState;
};

constexpr auto button = P::InputMode::button;
constexpr auto absolute = P::InputMode::absolute;

// clang-format off
const InputRow expectedInputs[] = {
    { "deck1.filter", 6, 2, 0x0FFF, 0, absolute, 4095, "", "" },
    { "deck1.volume", 14, 2, 0x0FFF, 0, absolute, 4095, "", "" },
    { "deck2.filter", 8, 2, 0x0FFF, 0, absolute, 4095, "", "" },
    { "deck2.volume", 16, 2, 0x0FFF, 0, absolute, 4095, "", "" },
    { "deck3.filter", 10, 2, 0x0FFF, 0, absolute, 4095, "", "" },
    { "deck3.volume", 18, 2, 0x0FFF, 0, absolute, 4095, "", "" },
    { "deck4.filter", 12, 2, 0x0FFF, 0, absolute, 4095, "", "" },
    { "deck4.volume", 20, 2, 0x0FFF, 0, absolute, 4095, "", "" },
    // Row 1: pads 0..3, byte 1 bits 7..4
    { "deck1.hotcue1", 1, 1, 0x80, 7, button, 127, "!shift", "" },
    { "deck1.hotcue5", 1, 1, 0x80, 7, button, 127, "shift=1", "" },
    { "deck2.hotcue1", 1, 1, 0x40, 6, button, 127, "!shift", "" },
    { "deck2.hotcue5", 1, 1, 0x40, 6, button, 127, "shift=1", "" },
    { "deck3.hotcue1", 1, 1, 0x20, 5, button, 127, "!shift", "" },
    { "deck3.hotcue5", 1, 1, 0x20, 5, button, 127, "shift=1", "" },
    { "deck4.hotcue1", 1, 1, 0x10, 4, button, 127, "!shift", "" },
    { "deck4.hotcue5", 1, 1, 0x10, 4, button, 127, "shift=1", "" },
    // Row 2: pads 4..7, byte 1 bits 3..0
    { "deck1.hotcue2", 1, 1, 0x08, 3, button, 127, "!shift", "" },
    { "deck1.hotcue6", 1, 1, 0x08, 3, button, 127, "shift=1", "" },
    { "deck2.hotcue2", 1, 1, 0x04, 2, button, 127, "!shift", "" },
    { "deck2.hotcue6", 1, 1, 0x04, 2, button, 127, "shift=1", "" },
    { "deck3.hotcue2", 1, 1, 0x02, 1, button, 127, "!shift", "" },
    { "deck3.hotcue6", 1, 1, 0x02, 1, button, 127, "shift=1", "" },
    { "deck4.hotcue2", 1, 1, 0x01, 0, button, 127, "!shift", "" },
    { "deck4.hotcue6", 1, 1, 0x01, 0, button, 127, "shift=1", "" },
    // Row 3: pads 8..11, byte 2 bits 7..4
    { "deck1.hotcue3", 2, 1, 0x80, 7, button, 127, "!shift", "" },
    { "deck1.hotcue7", 2, 1, 0x80, 7, button, 127, "shift=1", "" },
    { "deck2.hotcue3", 2, 1, 0x40, 6, button, 127, "!shift", "" },
    { "deck2.hotcue7", 2, 1, 0x40, 6, button, 127, "shift=1", "" },
    { "deck3.hotcue3", 2, 1, 0x20, 5, button, 127, "!shift", "" },
    { "deck3.hotcue7", 2, 1, 0x20, 5, button, 127, "shift=1", "" },
    { "deck4.hotcue3", 2, 1, 0x10, 4, button, 127, "!shift", "" },
    { "deck4.hotcue7", 2, 1, 0x10, 4, button, 127, "shift=1", "" },
    // Row 4: pads 12..15, byte 2 bits 3..0
    { "deck1.hotcue4", 2, 1, 0x08, 3, button, 127, "!shift", "" },
    { "deck1.hotcue8", 2, 1, 0x08, 3, button, 127, "shift=1", "" },
    { "deck2.hotcue4", 2, 1, 0x04, 2, button, 127, "!shift", "" },
    { "deck2.hotcue8", 2, 1, 0x04, 2, button, 127, "shift=1", "" },
    { "deck3.hotcue4", 2, 1, 0x02, 1, button, 127, "!shift", "" },
    { "deck3.hotcue8", 2, 1, 0x02, 1, button, 127, "shift=1", "" },
    { "deck4.hotcue4", 2, 1, 0x01, 0, button, 127, "!shift", "" },
    { "deck4.hotcue8", 2, 1, 0x01, 0, button, 127, "shift=1", "" },
    // Byte 3
    { "", 3, 1, 0x80, 7, button, 127, "", "shift" },
    { "browser.back", 3, 1, 0x40, 6, button, 127, "", "" },
    { "browser.filter", 3, 1, 0x20, 5, button, 127, "", "" },
    { "browser.filter", 3, 1, 0x08, 3, button, 127, "", "" },
    { "browser.activate", 3, 1, 0x04, 2, button, 127, "", "" },
    // Byte 4
    { "global.sync.all", 4, 1, 0x08, 3, button, 127, "", "" },
    { "global.quantize.all", 4, 1, 0x04, 2, button, 127, "", "" },
    { "deck1.stop", 4, 1, 0x80, 7, button, 127, "", "" },
    { "deck2.stop", 4, 1, 0x40, 6, button, 127, "", "" },
    { "deck3.stop", 4, 1, 0x20, 5, button, 127, "", "" },
    { "deck4.stop", 4, 1, 0x10, 4, button, 127, "", "" },
    // Byte 5, the browse encoder
    { "browser.move", 5, 1, 0x0F, 0, P::InputMode::wrappingCounter, 127, "", "" },
};

// Width, colour order, on and max are left out because they follow from the value kind;
// OutputsAndFixedReports derives them from it.
struct OutputRow
{
    const char* action;
    int offset;
    P::OutputValue value;
    const char* when;
};

constexpr auto colour = P::OutputValue::colour;
constexpr auto boolean = P::OutputValue::boolean;

// Pad colours take three bytes, so pad n starts at 25 + 3 * n: pad 0 at 25, pad 15 at 70. The two
// shift layers share an offset. The loaded lights take two single bytes per deck and run
// backwards, from deck 4 at 73 and 74 to deck 1 at 79 and 80, the last byte of the 81-byte report.
const OutputRow expectedOutputs[] = {
    { "deck1.hotcue1", 25, colour, "!shift" }, { "deck1.hotcue5", 25, colour, "shift=1" },
    { "deck2.hotcue1", 28, colour, "!shift" }, { "deck2.hotcue5", 28, colour, "shift=1" },
    { "deck3.hotcue1", 31, colour, "!shift" }, { "deck3.hotcue5", 31, colour, "shift=1" },
    { "deck4.hotcue1", 34, colour, "!shift" }, { "deck4.hotcue5", 34, colour, "shift=1" },
    { "deck1.hotcue2", 37, colour, "!shift" }, { "deck1.hotcue6", 37, colour, "shift=1" },
    { "deck2.hotcue2", 40, colour, "!shift" }, { "deck2.hotcue6", 40, colour, "shift=1" },
    { "deck3.hotcue2", 43, colour, "!shift" }, { "deck3.hotcue6", 43, colour, "shift=1" },
    { "deck4.hotcue2", 46, colour, "!shift" }, { "deck4.hotcue6", 46, colour, "shift=1" },
    { "deck1.hotcue3", 49, colour, "!shift" }, { "deck1.hotcue7", 49, colour, "shift=1" },
    { "deck2.hotcue3", 52, colour, "!shift" }, { "deck2.hotcue7", 52, colour, "shift=1" },
    { "deck3.hotcue3", 55, colour, "!shift" }, { "deck3.hotcue7", 55, colour, "shift=1" },
    { "deck4.hotcue3", 58, colour, "!shift" }, { "deck4.hotcue7", 58, colour, "shift=1" },
    { "deck1.hotcue4", 61, colour, "!shift" }, { "deck1.hotcue8", 61, colour, "shift=1" },
    { "deck2.hotcue4", 64, colour, "!shift" }, { "deck2.hotcue8", 64, colour, "shift=1" },
    { "deck3.hotcue4", 67, colour, "!shift" }, { "deck3.hotcue8", 67, colour, "shift=1" },
    { "deck4.hotcue4", 70, colour, "!shift" }, { "deck4.hotcue8", 70, colour, "shift=1" },
    { "deck1.loaded", 79, boolean, "" }, { "deck1.loaded", 80, boolean, "" },
    { "deck2.loaded", 77, boolean, "" }, { "deck2.loaded", 78, boolean, "" },
    { "deck3.loaded", 75, boolean, "" }, { "deck3.loaded", 76, boolean, "" },
    { "deck4.loaded", 73, boolean, "" }, { "deck4.loaded", 74, boolean, "" },
};
// clang-format on
} // namespace

TEST (HidFactoryProfile, IdentityAndDevice)
{
    const auto p = kelvo::hid::makeTraktorKontrolF1Profile();
    EXPECT_EQ (p.id, "native-instruments-traktor-kontrol-f1-hid");
    EXPECT_EQ (p.name, "Native Instruments Traktor Kontrol F1 (HID)");
    EXPECT_EQ (p.manufacturer, "Native Instruments");
    EXPECT_TRUE (p.source.isNotEmpty());
    EXPECT_TRUE (p.sourceLicense.isNotEmpty());
    EXPECT_EQ (p.support, P::SupportLevel::community);
    ASSERT_EQ (p.devices.size(), 1u);
    EXPECT_EQ (p.devices[0].vid, 0x17CC);
    EXPECT_EQ (p.devices[0].pid, 0x1120);
    // Interface -1 and usage page and usage 0 are the values a file gets when it omits those
    // attributes, so the device is described by its ids and product name alone.
    EXPECT_EQ (p.devices[0].interfaceNumber, -1);
    EXPECT_EQ (p.devices[0].usagePage, 0);
    EXPECT_EQ (p.devices[0].usage, 0);
    EXPECT_TRUE (p.devices[0].serial.isEmpty());
    EXPECT_EQ (p.devices[0].product, "Traktor Kontrol F1");
    ASSERT_EQ (p.inputReports.size(), 1u);
    EXPECT_EQ (p.inputReports[0].id, 1);
    // The length must cover the furthest field: deck 4's volume starts at offset 20 and is two
    // bytes wide, so it ends at byte 21.
    EXPECT_EQ (p.inputReports[0].length, 22);
    EXPECT_TRUE (p.outputReports.empty());

    // The list must hold this one profile, so adding another built-in profile means changing this
    // count.
    const auto all = kelvo::hid::factoryProfiles();
    ASSERT_EQ (all.size(), 1u);
    EXPECT_EQ (all[0].id, p.id);
}

TEST (HidFactoryProfile, InputsInOrder)
{
    const auto p = kelvo::hid::makeTraktorKontrolF1Profile();
    // Comparing with the table first, and stopping on a mismatch, keeps the loop from indexing
    // past the end of expectedInputs.
    ASSERT_EQ (p.inputs.size(), std::size (expectedInputs));
    // The literal count also guards the table: a mapping removed from both the profile and the
    // table would pass the line above. The 52 are 8 knobs and faders, 32 pad mappings, 5 in byte
    // 3, 6 in byte 4 and the encoder.
    ASSERT_EQ (p.inputs.size(), 52u);
    for (size_t i = 0; i < p.inputs.size(); ++i)
    {
        const auto& m = p.inputs[i];
        const auto& e = expectedInputs[i];
        // The action alone does not identify a row: browser.filter appears twice and the shift key
        // has no action. The index and the state name make the failure message point at one row.
        SCOPED_TRACE (juce::String ((int)i) + " " + e.action + e.setState);
        EXPECT_EQ (m.action, e.action);
        EXPECT_EQ (m.report, 1);
        EXPECT_EQ (m.offset, e.offset);
        EXPECT_EQ (m.width, e.width);
        EXPECT_EQ (m.mask, e.mask);
        EXPECT_EQ (m.shift, e.shift);
        EXPECT_EQ (m.mode, e.mode);
        EXPECT_EQ (m.max, e.max);
        EXPECT_EQ (m.when, e.when);
        EXPECT_EQ (m.setState, e.setState);
        EXPECT_EQ (m.endian, P::Endian::little);
        EXPECT_FALSE (m.isSigned);
        EXPECT_EQ (m.min, 0);
        EXPECT_EQ (m.active, -1);
        EXPECT_EQ (m.wrapMax, 15);
        // The encoder moves by whole steps, so its step is 1. The other mappings use the float
        // 1/127, which can be compared exactly because both sides are computed, not read from
        // text.
        if (e.mode == P::InputMode::wrappingCounter)
            EXPECT_EQ (m.step, 1.0f);
        else
            EXPECT_EQ (m.step, 1.0f / 127.0f);
        // Pressing the key stores "1" and releasing it stores "0". These must fit the conditions
        // in the table, where "shift=1" selects the second pad layer.
        if (juce::String (e.setState).isNotEmpty())
        {
            EXPECT_EQ (m.stateValue, "1");
            EXPECT_EQ (m.releaseStateValue, "0");
        }
    }
}

TEST (HidFactoryProfile, OutputsAndFixedReports)
{
    const auto p = kelvo::hid::makeTraktorKontrolF1Profile();
    ASSERT_EQ (p.outputs.size(), std::size (expectedOutputs));
    // 16 pads with two layers give 32 outputs, and two loaded lights for each of four decks give 8
    // more.
    ASSERT_EQ (p.outputs.size(), 40u);
    for (size_t i = 0; i < p.outputs.size(); ++i)
    {
        const auto& m = p.outputs[i];
        const auto& e = expectedOutputs[i];
        SCOPED_TRACE (juce::String ((int)i) + " " + e.action);
        // Colour outputs and plain lights differ in four derived values: a pad is 3 bytes in brg
        // order with a top value of 255, and a light is 1 byte with the default rgb order and a
        // top value of 127.
        const bool isColour = e.value == P::OutputValue::colour;
        EXPECT_EQ (m.action, e.action);
        EXPECT_EQ (m.offset, e.offset);
        EXPECT_EQ (m.value, e.value);
        EXPECT_EQ (m.when, e.when);
        EXPECT_EQ (m.type, P::ReportType::output);
        EXPECT_EQ (m.report, 128);
        EXPECT_EQ (m.length, 81);
        EXPECT_EQ (m.shift, 0);
        EXPECT_EQ (m.mask, 0xFFu);
        EXPECT_EQ (m.width, isColour ? 3 : 1);
        EXPECT_EQ (m.colourOrder, isColour ? P::ColourOrder::brg : P::ColourOrder::rgb);
        EXPECT_EQ (m.off, 0);
        EXPECT_EQ (m.on, isColour ? 255 : 127);
        EXPECT_EQ (m.min, 0);
        EXPECT_EQ (m.max, isColour ? 255 : 127);
        EXPECT_EQ (m.maxRateHz, 30.0);
    }

    // The second argument zeroes the block. Its 81 bytes equal the length of the output mappings,
    // and its first byte, 0x80, equals their report number 128. The cast is needed because the
    // block stores char.
    juce::MemoryBlock blank (81, true);
    blank[0] = (char)0x80;
    // Both lists must hold exactly this one report, so starting up and shutting down send the same
    // bytes with all the lights at zero.
    for (const auto* list : { &p.initialiseReports, &p.shutdownReports })
    {
        ASSERT_EQ (list->size(), 1u);
        EXPECT_EQ ((*list)[0].type, P::ReportType::output);
        EXPECT_EQ ((*list)[0].bytes, blank);
    }
}

TEST (HidFactoryProfile, ValidatesWithTheRealRegistryAndSurvivesItsFile)
{
    profiletest::RealRegistry real;
    const auto isKnown = real.predicate();
    const auto p = kelvo::hid::makeTraktorKontrolF1Profile();
    // The predicate tells the validator which action ids exist, so a misspelt action in the
    // profile fails here even if the tables above repeat the mistake.
    const auto result = kelvo::hid::validateProfile (p, isKnown);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

    // Written and read back, nothing changes but the sixth-digit step.
    auto reread = P::fromXml (*p.toXml());
    // ASSERT stops the test before the optional is dereferenced. Validating the reread copy as
    // well shows that the file form keeps within the same rules as the built-in profile.
    ASSERT_TRUE (reread.has_value());
    EXPECT_TRUE (kelvo::hid::validateProfile (*reread, isKnown).wasOk());
    EXPECT_EQ (reread->inputs.size(), 52u);
    EXPECT_EQ (reread->outputs.size(), 40u);
    // The file holds 0.00787402, about 4e-9 away from 1/127. The tolerance of 1e-8 lets that
    // rounding through, where an exact comparison would fail.
    EXPECT_NEAR (reread->inputs[0].step, 1.0f / 127.0f, 1e-8f);
}
