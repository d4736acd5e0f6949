// The validation rules, one table row per rule with its exact text, the known-action test of
// conditions and the id made from a name.

#include "controllers/hid/ProfileLibrary.h"
#include "controllers/hid/tests/HidTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using P = kelvo::hid::ControllerProfile;
using kelvo::hid::validateProfile;

// The whole set of actions the tests treat as existing. Ids such as "deck9.play" or "deck7.play"
// are unknown because they are not listed here, so adding one of them would turn the expected
// refusals into passes.
bool knownIds (const juce::String& id)
{
    return id == "deck1.play" || id == "deck1.loaded" || id == "deck1.sync" || id == "deck1.jog";
}

// A one-bit input: mask 0x80 picks bit 7 of byte 3 and shift 7 brings it down to 0 or 1. Fields
// not set here keep the defaults of the type, and several rows lean on them: max = 0 has to
// collide with the default min, and active = 128 has to lie just above the default max.
P::InputMapping playButton()
{
    P::InputMapping m;
    m.report = 1;
    m.offset = 3;
    m.mask = 0x80;
    m.shift = 7;
    m.action = "deck1.play";
    return m;
}

// The field sits near the end of its report on purpose: offset 79 of 81 bytes is fine, offset 81
// is the first one outside. The value on equals max, so raising it by one to 128 is enough to
// break the boolean rule.
P::OutputMapping loadedLight()
{
    P::OutputMapping m;
    m.report = 0x80;
    m.length = 81;
    m.offset = 79;
    m.on = 127;
    m.max = 127;
    m.action = "deck1.loaded";
    return m;
}

// A zero-filled report with its id in byte 0, counted in the length: report (0x80, 81) is the id
// and 80 zero bytes. The size check keeps a length of 0 from writing into an empty block.
juce::MemoryBlock report (int id, int length)
{
    juce::MemoryBlock b ((size_t)length, true);
    if (length > 0)
        b[0] = (char)id;
    return b;
}

// The starting point of each row. Its parts have to agree with each other, or rows would fail for
// a reason other than the one they change: input report 1 is declared with 22 bytes, and both the
// light and the template of output report 0x80 use 81 bytes.
P validProfile()
{
    P p;
    p.id = "valid";
    p.name = "Valid";
    p.devices.push_back ({ 0x17CC, 0x1120, -1, 0, 0, {}, {} });
    // With 22 bytes declared, 21 is the last offset an input of report 1 can use. The rows on
    // declared lengths are calculated from this number.
    p.inputReports.push_back ({ 1, 22 });
    p.inputs.push_back (playButton());
    p.outputs.push_back (loadedLight());
    // The type, the id in byte 0 and the size have to match loadedLight(), because templates are
    // compared with the mappings of the same report.
    p.outputReports.push_back ({ P::ReportType::output, report (0x80, 81) });
    p.initialiseReports.push_back ({ P::ReportType::output, report (0x80, 81) });
    p.shutdownReports.push_back ({ P::ReportType::output, report (0x80, 81) });
    return p;
}

// Decodes the escaped bytes of the literals as UTF-8, so that umlauts compare as single characters
// with the validator's message.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// One case: change is applied to a fresh valid profile and text is the complete message expected
// afterwards. The label what is printed when the case fails, since all rows run within one test.
struct Row
{
    const char* what;
    std::function<void (P&)> change;
    juce::String text; // empty: passes
};

const juce::String idText = "ID und Name sind erforderlich; die ID muss ein sicherer Dateiname sein";
const juce::String inputRange = utf8 ("Ung\xc3\xbcltiger HID-Eingabebereich");
// The literal is split after \x9f because a hex escape takes in every hex digit that follows, and
// the "e" of "erhalb" is one. Other texts here are split for the same reason.
const juce::String outputField = utf8 ("Ung\xc3\xbcltiges HID-Ausgabefeld oder Feld liegt au\xc3\x9f"
                                       "erhalb des Reports");
const juce::String badTemplate =
    utf8 ("Ung\xc3\xbcltiger HID-Ausgabe-, Initialisierungs- oder Shutdown-Report");
// Shared by a bad id, a bad length and a repeated id, so the message alone does not tell which of
// the three was hit.
const juce::String badDeclaration = utf8 ("Ung\xc3\xbcltige oder doppelte HID-Eingabereportdefinition");

// The numbers in the comments give the order in which the rules are expected to apply. A row
// should break one rule and leave the earlier ones intact, otherwise an earlier message hides the
// one being tested. Limits are mostly tested from both sides, such as 4096 bytes accepted and 4097
// refused.
std::vector<Row> rows()
{
    // Turns the light into a valid colour field: three bytes from offset 25 end before 28, well
    // inside 81. The mask has a hole and off lies far above max, which other rows show to be
    // refused for a plain field. Rows that reuse this capture it by copy, as the returned table
    // outlives this function.
    auto colour = [] (P& p)
    {
        auto& o = p.outputs[0];
        o.value = P::OutputValue::colour;
        o.width = 3;
        o.offset = 25;
        o.mask = 0x0F0F; // not looked at for colours
        o.off = 9999;    // neither is off
    };
    return {
        { "valid", [] (P&) {}, {} },
        // 1: identity
        { "empty id", [] (P& p) { p.id = ""; }, idText },
        { "blank name", [] (P& p) { p.name = "  "; }, idText },
        { "id with colon", [] (P& p) { p.id = "a:b"; }, idText },
        { "id with slash", [] (P& p) { p.id = "a/b"; }, idText },
        { "id of 129 characters", [] (P& p) { p.id = juce::String::repeatedString ("x", 129); }, idText },
        // 2, 3: devices and mappings
        { "no device", [] (P& p) { p.devices.clear(); }, "Mindestens eine VID/PID-Kennung ist erforderlich" },
        { "no mapping",
          [] (P& p)
          {
              // Both lists have to go, since one kind of mapping alone is enough, as the next two
              // rows show.
              p.inputs.clear();
              p.outputs.clear();
          },
          utf8 ("Das HID-Profil enth\xc3\xa4lt keine Ein- oder Ausgabezuweisung") },
        { "outputs only", [] (P& p) { p.inputs.clear(); }, {} },
        { "inputs only",
          [] (P& p)
          {
              p.outputs.clear();
              p.outputReports.clear();
          },
          {} },
        // 4: device matches
        { "vid 0",
          [] (P& p) {
              // Added behind a valid device, so the check has to go through the list and not stop
              // at the first entry.
              p.devices.push_back ({ 0, 1, -1, 0, 0, {}, {} });
          },
          "VID/PID darf nicht 0 sein" },
        { "pid 0", [] (P& p) { p.devices[0].pid = 0; }, "VID/PID darf nicht 0 sein" },
        { "interface -2", [] (P& p) { p.devices[0].interfaceNumber = -2; },
          "HID-Interface darf nur -1 oder positiv sein" },
        { "interface 0", [] (P& p) { p.devices[0].interfaceNumber = 0; }, {} },
        // 5: input report declarations
        { "declaration id 256",
          [] (P& p) {
              p.inputReports.push_back ({ 256, 8 });
          },
          badDeclaration },
        { "declaration id -1",
          [] (P& p) {
              p.inputReports.push_back ({ -1, 8 });
          },
          badDeclaration },
        { "declaration length 0",
          [] (P& p) {
              p.inputReports.push_back ({ 2, 0 });
          },
          badDeclaration },
        { "declaration length 4097",
          [] (P& p) {
              p.inputReports.push_back ({ 2, 4097 });
          },
          badDeclaration },
        { "declaration twice",
          [] (P& p) {
              // Same id and same length as the existing declaration: a repeated id is refused even
              // when the two do not contradict each other.
              p.inputReports.push_back ({ 1, 22 });
          },
          badDeclaration },
        { "declaration 0 and 4096",
          [] (P& p) {
              // The accepted ends of both ranges in one entry: the lowest id and the greatest
              // length.
              p.inputReports.push_back ({ 0, 4096 });
          },
          {} },
        // 6.1: width
        { "input width 3", [] (P& p) { p.inputs[0].width = 3; }, "HID-Eingabebreite muss 1, 2 oder 4 sein" },
        { "input width 0", [] (P& p) { p.inputs[0].width = 0; }, "HID-Eingabebreite muss 1, 2 oder 4 sein" },
        // 6.2: range
        { "input report 256", [] (P& p) { p.inputs[0].report = 256; }, inputRange },
        { "input report -2", [] (P& p) { p.inputs[0].report = -2; }, inputRange },
        { "input offset -1", [] (P& p) { p.inputs[0].offset = -1; }, inputRange },
        { "input offset 4096",
          [] (P& p)
          {
              // Report -1 matches no declared id, which keeps the 22-byte declaration of report 1
              // out of this case.
              p.inputs[0].report = -1;
              p.inputs[0].offset = 4096;
          },
          inputRange },
        { "input mask with a hole",
          [] (P& p)
          {
              // 0xF0F has bits 0 to 3 and 8 to 11 set and a gap between them. Width 2 makes room
              // for the mask and shift 0 fits its lowest bit, leaving the gap as the only fault.
              auto& m = p.inputs[0];
              m.width = 2;
              m.mask = 0xF0F;
              m.shift = 0;
          },
          inputRange },
        { "input mask 0x0F00 shift 8 width 2",
          [] (P& p)
          {
              // The lowest set bit of 0x0F00 is bit 8, so shift 8 yields values from 0 to 15.
              auto& m = p.inputs[0];
              m.width = 2;
              m.mask = 0x0F00;
              m.shift = 8;
          },
          {} },
        { "input mask 0x0F00 shift 4 width 2",
          [] (P& p)
          {
              // The same mask shifted by 4 would leave 0xF0, with four empty bits below the value.
              // The shift has to lead to the lowest bit of the mask.
              auto& m = p.inputs[0];
              m.width = 2;
              m.mask = 0x0F00;
              m.shift = 4;
          },
          inputRange },
        { "input max equals min", [] (P& p) { p.inputs[0].max = 0; }, inputRange },
        { "input active above max", [] (P& p) { p.inputs[0].active = 128; }, inputRange },
        { "input active at max", [] (P& p) { p.inputs[0].active = 127; }, {} },
        { "input step 0", [] (P& p) { p.inputs[0].step = 0.0f; }, inputRange },
        { "input step NaN", [] (P& p) { p.inputs[0].step = std::numeric_limits<float>::quiet_NaN(); },
          inputRange },
        { "input step infinite", [] (P& p) { p.inputs[0].step = std::numeric_limits<float>::infinity(); },
          inputRange },
        { "input wrapMax 0", [] (P& p) { p.inputs[0].wrapMax = 0; }, inputRange },
        // 6.3: declared length, in 64 bits
        { "input past declared length",
          [] (P& p)
          {
              // Four bytes from offset 20 end at 24, beyond the declared 22. The full mask and
              // shift 0 suit the width, so the range rule before this one passes.
              auto& m = p.inputs[0];
              m.offset = 20;
              m.width = 4;
              m.mask = 0xFFFFFFFF;
              m.shift = 0;
          },
          utf8 ("HID-Eingabefeld liegt au\xc3\x9f"
                "erhalb der deklarierten Reportl\xc3\xa4nge") },
        { "input past length without declaration",
          [] (P& p)
          {
              // The same field as in the row above. Without a declaration there is no length to
              // hold it against, so it passes.
              auto& m = p.inputs[0];
              m.offset = 20;
              m.width = 4;
              m.mask = 0xFFFFFFFF;
              m.shift = 0;
              p.inputReports.clear();
          },
          {} },
        { "input at the last byte", [] (P& p) { p.inputs[0].offset = 21; }, {} },
        // 6.4 to 6.7
        { "unknown input action", [] (P& p) { p.inputs[0].action = "deck9.play"; },
          "Unbekannte Aktion: deck9.play" },
        { "state variable only",
          [] (P& p)
          {
              // An input that only sets a state variable needs no action, and the empty action
              // must not be reported as unknown.
              p.inputs[0].action = "";
              p.inputs[0].setState = "shift";
          },
          {} },
        { "neither action nor state", [] (P& p) { p.inputs[0].action = ""; },
          utf8 ("HID-Eingabe ben\xc3\xb6tigt Aktion oder Zustandsvariable") },
        { "input condition with unknown action",
          [] (P& p) { p.inputs[0].when = "shift=1; !action:deck9.play"; },
          "HID-Bedingung referenziert eine unbekannte Aktion" },
        { "input condition with known action",
          [] (P& p) { p.inputs[0].when = "action:deck1.play;shift=1"; },
          {} },
        { "inputs differing in when",
          [] (P& p)
          {
              // The condition is part of what tells two inputs apart, so one button can be mapped
              // twice under different conditions.
              auto m = p.inputs[0];
              m.when = "shift=1";
              p.inputs.push_back (m);
          },
          {} },
        { "inputs differing only in min",
          [] (P& p)
          {
              // Both max and min differ from the first mapping and the copy still counts as a
              // duplicate: the value range does not tell inputs apart. The range from -5 to 200 is
              // valid in itself, so the range rule does not step in first.
              auto m = p.inputs[0];
              m.max = 200;
              m.min = -5;
              p.inputs.push_back (m);
          },
          "Doppelte HID-Eingabezuweisung" },
        // 7.1: output field
        { "output type input", [] (P& p) { p.outputs[0].type = P::ReportType::input; }, outputField },
        { "output report 256", [] (P& p) { p.outputs[0].report = 256; }, outputField },
        { "output length 1", [] (P& p) { p.outputs[0].length = 1; }, outputField },
        { "output length 4097", [] (P& p) { p.outputs[0].length = 4097; }, outputField },
        { "output offset 0", [] (P& p) { p.outputs[0].offset = 0; }, outputField },
        { "output width 3", [] (P& p) { p.outputs[0].width = 3; }, outputField },
        { "output mask with a hole", [] (P& p) { p.outputs[0].mask = 0x05; }, outputField },
        { "output max equals min", [] (P& p) { p.outputs[0].max = 0; }, outputField },
        { "output off above max", [] (P& p) { p.outputs[0].off = 128; }, outputField },
        { "boolean on above max", [] (P& p) { p.outputs[0].on = 128; }, outputField },
        { "integer on above max",
          [] (P& p)
          {
              // Only a boolean output has its on value held against max; the same 128 is refused
              // in the row above.
              p.outputs[0].value = P::OutputValue::integer;
              p.outputs[0].on = 128;
          },
          {} },
        { "rate 120", [] (P& p) { p.outputs[0].maxRateHz = 120.0; }, {} },
        { "rate 120.5", [] (P& p) { p.outputs[0].maxRateHz = 120.5; }, outputField },
        { "rate 0", [] (P& p) { p.outputs[0].maxRateHz = 0.0; }, outputField },
        { "rate NaN", [] (P& p) { p.outputs[0].maxRateHz = std::numeric_limits<double>::quiet_NaN(); },
          outputField },
        { "output past its report", [] (P& p) { p.outputs[0].offset = 81; }, outputField },
        { "output offset near the int limit",
          [] (P& p) { p.outputs[0].offset = std::numeric_limits<int>::max(); }, outputField },
        { "colour of width 3, any mask", colour, {} },
        { "colour of width 4",
          [colour] (P& p)
          {
              // This has to run before the width is set, because it sets the width to 3 itself.
              colour (p);
              p.outputs[0].width = 4;
          },
          outputField },
        { "colour past its report",
          [colour] (P& p)
          {
              // Three bytes from 79 would need byte 81, but the last byte of the report is 80. A
              // single byte at this offset is fine, as in the valid profile.
              colour (p);
              p.outputs[0].offset = 79;
          },
          outputField },
        // 7.2 to 7.4
        { "output without action", [] (P& p) { p.outputs[0].action = ""; }, "Unbekannte Feedback-Aktion: " },
        { "unknown output action", [] (P& p) { p.outputs[0].action = "deck9.loaded"; },
          "Unbekannte Feedback-Aktion: deck9.loaded" },
        { "output condition with unknown action", [] (P& p) { p.outputs[0].when = "!!action:nope"; },
          "HID-Feedbackbedingung referenziert eine unbekannte Aktion" },
        { "outputs equal but for on",
          [] (P& p)
          {
              // The copy has a valid on value of its own, yet it drives the same place for the
              // same action, which makes it a duplicate.
              auto o = p.outputs[0];
              o.on = 1;
              p.outputs.push_back (o);
          },
          "Doppelte HID-Ausgabezuweisung" },
        // 8: one length per report
        { "two lengths for output report 128",
          [] (P& p)
          {
              // Offset 2 fits into 64 bytes and differs from the first light's 79, so neither the
              // field rule nor the duplicate rule applies. What remains is report 0x80 claimed
              // with 81 and with 64 bytes. Clearing the templates leaves the contradiction to the
              // two mappings alone.
              auto o = p.outputs[0];
              o.length = 64;
              o.offset = 2;
              p.outputs.push_back (o);
              p.outputReports.clear();
          },
          utf8 ("Widerspr\xc3\xbc"
                "chliche L\xc3\xa4ngen f\xc3\xbcr denselben HID-Ausgabereport") },
        { "lengths of a feature and an output report 128",
          [] (P& p)
          {
              // Lengths are compared per type and id together, so a feature report 128 may be 64
              // bytes long next to an output report 128 of 81.
              auto o = p.outputs[0];
              o.type = P::ReportType::feature;
              o.length = 64;
              o.offset = 2;
              p.outputs.push_back (o);
          },
          {} },
        // 9: templates and fixed reports
        { "template of one byte",
          [] (P& p) {
              // One byte is only the id with no data behind it.
              p.outputReports.push_back ({ P::ReportType::feature, report (5, 1) });
          },
          badTemplate },
        { "empty shutdown report",
          [] (P& p) {
              p.shutdownReports.push_back ({ P::ReportType::output, {} });
          },
          badTemplate },
        { "initialise report of type input",
          [] (P& p) { p.initialiseReports[0].type = P::ReportType::input; }, badTemplate },
        { "initialise report of 4097 bytes",
          [] (P& p) {
              p.initialiseReports.push_back ({ P::ReportType::output, report (1, 4097) });
          },
          badTemplate },
        // 10: templates against each other and the fields
        { "two templates of one key",
          [] (P& p) {
              // Identical content does not help: a second template for the same type and id is
              // refused.
              p.outputReports.push_back ({ P::ReportType::output, report (0x80, 81) });
          },
          "Doppelte HID-Ausgabeschablone" },
        { "templates of one id, two types",
          [] (P& p) {
              p.outputReports.push_back ({ P::ReportType::feature, report (0x80, 81) });
          },
          {} },
        { "template shorter than the fields' report",
          [] (P& p) { p.outputReports[0].bytes = report (0x80, 64); },
          utf8 ("HID-Ausgabeschablone und MAP verwenden unterschiedliche L\xc3\xa4ngen") },
        { "template of a report without fields",
          [] (P& p) {
              // No mapping uses report 0x81, so there is no field length its 8 bytes could
              // contradict.
              p.outputReports.push_back ({ P::ReportType::output, report (0x81, 8) });
          },
          {} },
    };
}
} // namespace

// Each row starts from a new profile, so no change leaks into the next row. The full text is
// compared, which means that rewording a message in the validator requires the same change in this
// table.
TEST (HidProfileValidation, EveryRuleWithItsText)
{
    for (const auto& row : rows())
    {
        auto p = validProfile();
        row.change (p);
        const auto result = validateProfile (p, knownIds);
        EXPECT_EQ (result.getErrorMessage(), row.text) << row.what;
        EXPECT_EQ (result.wasOk(), row.text.isEmpty()) << row.what;
    }
}

// The faults are planted in reverse order of their rules. The message has to be that of rule 4,
// which shows that the order of the rules decides and that faults are not collected.
TEST (HidProfileValidation, FirstBrokenRuleWins)
{
    auto p = validProfile();
    p.inputs[0].width = 3;             // rule 6.1
    p.outputs[0].action = "";          // rule 7.2
    p.devices[0].interfaceNumber = -7; // rule 4
    EXPECT_EQ (validateProfile (p, knownIds).getErrorMessage(),
               "HID-Interface darf nur -1 oder positiv sein");

    // Inputs in order: the second mapping's fault is reported after the first one passes.
    auto q = validProfile();
    auto second = playButton();
    second.action = "deck7.play";
    q.inputs.push_back (second);
    EXPECT_EQ (validateProfile (q, knownIds).getErrorMessage(), "Unbekannte Aktion: deck7.play");
}

// Without a predicate, made-up names pass in all three places that refer to actions: input,
// condition and output. The same profile is then refused with knownIds, so the pass is due to the
// missing predicate.
TEST (HidProfileValidation, EmptyPredicateKnowsEveryAction)
{
    auto p = validProfile();
    p.inputs[0].action = "made.up";
    p.inputs[0].when = "action:also.made.up";
    p.outputs[0].action = "made.up.too";
    EXPECT_TRUE (validateProfile (p, nullptr).wasOk());
    EXPECT_FALSE (validateProfile (p, knownIds).wasOk());
    // An empty feedback action is refused even then.
    p.outputs[0].action = "";
    // The text ends after the colon and the space because the id it would quote is empty.
    EXPECT_EQ (validateProfile (p, nullptr).getErrorMessage(), "Unbekannte Feedback-Aktion: ");
}

// Covers how a condition is taken apart at ";". Only terms starting with "action:" in any case are
// looked up, while state variables such as "shift" pass unchecked. Negation, blanks and a
// comparison do not belong to the id: " deck1.sync = 0" still refers to deck1.sync. An "action:"
// with nothing behind it is unknown.
TEST (HidProfileValidation, ConditionsReferenceKnownActions)
{
    using kelvo::hid::conditionsReferenceKnownActions;
    const struct
    {
        const char* when;
        // The result with knownIds; without a predicate each of these conditions has to pass.
        bool known;
    } cases[] = {
        { "", true },
        { "action:deck1.play;shift=1", true },
        { "shift=1;layer=2;!fx", true },
        { "!action:deck9.play", false },
        { "!! ACTION: deck9.play =1", false },
        { "Action:deck1.sync = 0", true },
        { " ; ;action:deck1.play", true },
        { "action:", false },
        { "action:deck1.play,action:deck1.sync", false }, // "," is no separator here
        { "actionx:deck9", true },                        // a state variable
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (conditionsReferenceKnownActions (c.when, knownIds), c.known) << c.when;
        // This includes "action:" with its empty id, unlike the feedback action of an output,
        // which validateProfile refuses when empty even without a predicate.
        EXPECT_TRUE (conditionsReferenceKnownActions (c.when, nullptr)) << c.when;
    }
}

// An id is "hid-", the kept characters, "-" and the hash in hex. For "!!!" nothing is kept and the
// hash runs 33, 3366, 339999, which gives "hid--5301f". The empty name gives "hid--0". The hash
// separates names whose kept parts are equal.
TEST (HidProfileValidation, MakeProfileIdMatchesAnIndependentHash)
{
    // h = h * 101 + code point, modulo 2^64, over the unchanged name.
    auto hash = [] (const std::u32string& text)
    {
        // Unsigned, so that overflow wraps modulo 2^64 as the formula demands; a signed type would
        // make it undefined.
        std::uint64_t h = 0;
        for (auto c : text)
            h = h * 101u + (std::uint64_t)c;
        char buffer[32];
        // Lower case without leading zeros. A 64-bit value needs at most 16 digits, so the buffer
        // is large enough.
        std::snprintf (buffer, sizeof (buffer), "%llx", (unsigned long long)h);
        return juce::String (buffer);
    };
    // Longer than the 48 characters that are kept. The hash still covers all 60, so long names
    // that differ only at the end get different inputs to it.
    const std::u32string longName (60, U'a');
    const struct
    {
        juce::String name;
        // The name again as code points, so the expected hash does not depend on decoding the
        // string. "Ä" counts once as 0xC4 and not as its two UTF-8 bytes.
        std::u32string codePoints;
        // What is left for the readable part: lower-cased, with blanks, punctuation other than "-"
        // and non-ASCII letters dropped, as in "rger-box2".
        juce::String kept;
    } cases[] = {
        { "Mein Controller", U"Mein Controller", "meincontroller" },
        { utf8 ("\xc3\x84rger-Box 2!"), U"\u00c4rger-Box 2!", "rger-box2" },
        { "!!!", U"!!!", "" },
        { "", U"", "" },
        { juce::String::repeatedString ("a", 60), longName, juce::String::repeatedString ("a", 48) },
    };
    for (const auto& c : cases)
    {
        const auto id = kelvo::hid::makeProfileId (c.name);
        EXPECT_EQ (id, "hid-" + c.kept + "-" + hash (c.codePoints)) << c.name;
        // The id has to be usable as a file name as it stands, since validateProfile demands that
        // of every id.
        EXPECT_EQ (id, juce::File::createLegalFileName (id));
    }
}

// Guards the shared test profile itself. It is checked with knownIds, so an action added to that
// profile also has to be listed there. The message is printed on failure to show which rule it
// broke.
TEST (HidProfileValidation, EveryFieldProfilePasses)
{
    EXPECT_TRUE (validateProfile (hidtest::everyFieldProfile(), knownIds).wasOk())
        << validateProfile (hidtest::everyFieldProfile(), knownIds).getErrorMessage();
}
