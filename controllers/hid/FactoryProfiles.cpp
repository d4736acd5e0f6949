/*
 * Builds in code one ready-made profile, the same kind of value fromXml produces from a file. The
 * helpers button, withCondition and light return mappings by value, and the builder adjusts each
 * copy before appending it. One button sets the state variable that the conditions on the pads and
 * pad lights name. Knob, pad and light positions are computed from deck, row and column, and
 * factoryProfiles returns the result in a list, built afresh on each call.
 */
#include "controllers/hid/FactoryProfiles.h"

namespace kelvo::hid
{
namespace
{
using Profile = ControllerProfile;

constexpr int numDecks = 4;
constexpr int padRows = 4;
constexpr int padColumns = 4;
constexpr int bitsPerByte = 8;
constexpr int shiftedCueOffset = 4; // shift turns hot cue n into hot cue n + 4

constexpr std::uint16_t f1Vid = 0x17CC;
constexpr std::uint16_t f1Pid = 0x1120;
constexpr int inputReportId = 1;
constexpr int inputReportLength = 22;

// Four two-byte filters fill bytes 6 to 13 and four volumes 14 to 21, which ends exactly at the
// 22-byte report length.
constexpr int firstFilterOffset = 6;
constexpr int firstVolumeOffset = 14;
constexpr int knobWidth = 2;
constexpr std::uint32_t knobMask = 0x0FFF;
constexpr int knobMax = 4095;

constexpr int firstPadByte = 1;
constexpr int buttonByte = 3;
constexpr int stopByte = 4;
constexpr int encoderByte = 5;
constexpr std::uint32_t encoderMask = 0x0F;
constexpr int encoderWrapMax = 15;
constexpr float encoderStep = 1.0f;

constexpr int outputReportId = 0x80;
constexpr int outputReportLength = 81;
// Sixteen pads of three bytes occupy 25 to 72; the loaded lights follow from 73 to 80, the last
// byte of the report.
constexpr int firstPadLightOffset = 25;
constexpr int colourWidth = 3;
constexpr int loadedLightOn = 127;
constexpr int loadedLightMax = 127;

// The shift button stores "1" or "0" under this name and the two texts below refer to it, so the
// name and the value 1 have to match in all of them.
const char* const shiftVariable = "shift";
const char* const unshifted = "!shift";
const char* const shifted = "shift=1";

juce::String deckAction (int deck, const juce::String& what)
{
    return "deck" + juce::String (deck) + "." + what;
}

juce::String hotCueAction (int deck, int cue)
{
    return deckAction (deck, "hotcue" + juce::String (cue));
}

// Mask and shift both come from bit, 0 to 7 within one byte: bit 6 gives mask 0x40 and shift 6, a
// pair isValidMask accepts.
Profile::InputMapping button (int byte, int bit, const juce::String& action)
{
    Profile::InputMapping m;
    m.report = inputReportId;
    m.offset = byte;
    m.width = 1;
    m.mask = 1u << bit;
    m.shift = bit;
    m.mode = Profile::InputMode::button;
    m.action = action;
    return m;
}

Profile::InputMapping withCondition (Profile::InputMapping m, const char* when)
{
    m.when = when;
    return m;
}

// Leaves width 1, boolean value, off 0 and on 255 at the struct defaults; callers override what
// differs.
Profile::OutputMapping light (int offset, const juce::String& action)
{
    Profile::OutputMapping m;
    m.type = Profile::ReportType::output;
    m.report = outputReportId;
    m.length = outputReportLength;
    m.offset = offset;
    m.shift = 0;
    m.mask = 0xFF;
    m.action = action;
    return m;
}

juce::MemoryBlock blankOutputReport()
{
    // The length counts the report id in byte 0, so 80 zero bytes follow it. The true argument
    // clears the block, whose content would otherwise be undefined.
    juce::MemoryBlock bytes ((size_t)outputReportLength, true);
    bytes[0] = (char)outputReportId;
    return bytes;
}
} // namespace

ControllerProfile makeTraktorKontrolF1Profile()
{
    Profile p;
    // Has to come through createLegalFileName unchanged, or fromXml would refuse the profile once
    // saved.
    p.id = "native-instruments-traktor-kontrol-f1-hid";
    p.name = "Native Instruments Traktor Kontrol F1 (HID)";
    p.manufacturer = "Native Instruments";
    p.source = "Kelvo Pro project: action layout and report description written for this project";
    p.sourceLicense = "Action layout and report description by the Kelvo Pro project, part of Kelvo Pro";
    p.support = Profile::SupportLevel::community;

    Profile::Device device;
    device.vid = f1Vid;
    device.pid = f1Pid;
    device.product = "Traktor Kontrol F1";
    p.devices.push_back (device);
    p.inputReports.push_back ({ inputReportId, inputReportLength });

    for (int deck = 1; deck <= numDecks; ++deck)
        for (const auto& [offset, what] :
             { std::pair (firstFilterOffset, "filter"), std::pair (firstVolumeOffset, "volume") })
        {
            Profile::InputMapping m;
            m.report = inputReportId;
            // The volume of deck 3, for example, sits at 14 + 2 * 2 = 18.
            m.offset = offset + knobWidth * (deck - 1);
            m.width = knobWidth;
            m.mask = knobMask;
            m.mode = Profile::InputMode::absolute;
            m.max = knobMax;
            m.action = deckAction (deck, what);
            p.inputs.push_back (m);
        }

    // Pads 0..7 are bits 7..0 of byte 1, pads 8..15 those of byte 2.
    for (int row = 0; row < padRows; ++row)
        for (int column = 0; column < padColumns; ++column)
        {
            // Row 2, column 1 is pad 9: byte 2, bit 6, deck 2, with cue 3 unshifted and cue 7
            // shifted.
            const int pad = padColumns * row + column;
            const int bit = bitsPerByte - 1 - pad % bitsPerByte;
            const auto pressed = button (firstPadByte + pad / bitsPerByte, bit, {});
            const int deck = column + 1;
            const int cue = row + 1;
            auto plain = withCondition (pressed, unshifted);
            plain.action = hotCueAction (deck, cue);
            p.inputs.push_back (plain);
            auto withShift = withCondition (pressed, shifted);
            withShift.action = hotCueAction (deck, cue + shiftedCueOffset);
            p.inputs.push_back (withShift);
        }

    // Has an empty action and works through state alone, with a release value in place of the
    // default empty text.
    auto shiftButton = button (buttonByte, 7, {});
    shiftButton.setState = shiftVariable;
    shiftButton.stateValue = "1";
    shiftButton.releaseStateValue = "0";
    p.inputs.push_back (shiftButton);
    p.inputs.push_back (button (buttonByte, 6, "browser.back"));
    p.inputs.push_back (button (buttonByte, 5, "browser.filter"));
    p.inputs.push_back (button (buttonByte, 3, "browser.filter"));
    p.inputs.push_back (button (buttonByte, 2, "browser.activate"));

    p.inputs.push_back (button (stopByte, 3, "global.sync.all"));
    p.inputs.push_back (button (stopByte, 2, "global.quantize.all"));
    // Decks 1 to 4 take bits 7 down to 4, clear of bits 3 and 2 used above.
    for (int deck = 1; deck <= numDecks; ++deck)
        p.inputs.push_back (button (stopByte, bitsPerByte - deck, deckAction (deck, "stop")));

    Profile::InputMapping encoder;
    encoder.report = inputReportId;
    encoder.offset = encoderByte;
    encoder.width = 1;
    encoder.mask = encoderMask;
    encoder.mode = Profile::InputMode::wrappingCounter;
    // Equals the largest value the four-bit mask can give, 0x0F = 15; mask and limit have to
    // change together.
    encoder.wrapMax = encoderWrapMax;
    encoder.step = encoderStep;
    encoder.action = "browser.move";
    p.inputs.push_back (encoder);

    for (int row = 0; row < padRows; ++row)
        for (int column = 0; column < padColumns; ++column)
        {
            auto pad = light (firstPadLightOffset + colourWidth * (padColumns * row + column), {});
            pad.width = colourWidth;
            pad.value = Profile::OutputValue::colour;
            pad.colourOrder = Profile::ColourOrder::brg;
            // Both copies address the same three bytes, so they need opposite conditions.
            auto plain = pad;
            plain.when = unshifted;
            plain.action = hotCueAction (column + 1, row + 1);
            p.outputs.push_back (plain);
            auto withShift = pad;
            withShift.when = shifted;
            withShift.action = hotCueAction (column + 1, row + 1 + shiftedCueOffset);
            p.outputs.push_back (withShift);
        }

    // Two bytes per deck, counted back from the end: deck 1 has 79 and 80, deck 4 has 73 and 74.
    for (int deck = 1; deck <= numDecks; ++deck)
        for (const int offset : { outputReportLength - 2 * deck, outputReportLength + 1 - 2 * deck })
        {
            auto loaded = light (offset, deckAction (deck, "loaded"));
            loaded.on = loadedLightOn;
            loaded.max = loadedLightMax;
            p.outputs.push_back (loaded);
        }

    p.initialiseReports.push_back ({ Profile::ReportType::output, blankOutputReport() });
    p.shutdownReports.push_back ({ Profile::ReportType::output, blankOutputReport() });
    return p;
}

std::vector<ControllerProfile> factoryProfiles()
{
    return { makeTraktorKontrolF1Profile() };
}
} // namespace kelvo::hid
