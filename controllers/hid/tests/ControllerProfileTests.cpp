// The HID profile file format: the value helpers (numbers, hex, byte lists, masks), reading with
// its defaults, spellings and refusals, and writing with its attribute order and omissions.

#include "controllers/hid/ControllerProfile.h"
#include "controllers/hid/tests/HidTestSupport.h"
#include "controllers/midi/ControllerXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
using P = kelvo::hid::ControllerProfile;
using namespace kelvo::hid;

// Holds attributes only, so a test can append more, such as support="certified", before
// profileText closes the tag. The id here is the value the rows built from okRoot expect back.
const juce::String okRoot = "schema=\"1\" id=\"my-f1\" name=\"My F1\"";
// A profile without a device is refused, so bodies need this element even when the test is about
// inputs or outputs. The ids are in hex here, and 0x17CC reads back as 6092.
const juce::String oneDevice = "<DEVICES><DEVICE vid=\"0x17CC\" pid=\"0x1120\"/></DEVICES>";

// Pastes its arguments in unescaped, so attributes and body must already be valid XML. The tag
// parameter lets the root table try a lower-case or a foreign root element.
juce::String profileText (const juce::String& rootAttributes, const juce::String& body,
                          const juce::String& tag = "KELVOHIDPROFILE")
{
    return "<" + tag + " " + rootAttributes + ">" + body + "</" + tag + ">";
}

// Text that is not XML and a profile that fromXml refuses both end as nullopt. A row meant to test
// a refusal therefore has to be well-formed XML, or it passes without reaching fromXml.
std::optional<P> read (const juce::String& text)
{
    auto xml = controllerxml::parseText (text);
    if (xml == nullptr)
        return std::nullopt;
    return P::fromXml (*xml);
}

// Puts the body after a valid root and device, so a failure points at the body. It uses EXPECT
// because ASSERT needs a function returning void; after a failed read the caller goes on with a
// default profile.
P readOk (const juce::String& body)
{
    auto p = read (profileText (okRoot, oneDevice + body));
    EXPECT_TRUE (p.has_value());
    return p ? *p : P{};
}

// Wraps the attributes in a single MAP and goes through readOk. An empty string gives a bare MAP,
// which is how a test sees the defaults. If no mapping came back, the size check has already
// failed, and the fallback avoids calling front() on an empty vector.
P::InputMapping readInput (const juce::String& attributes)
{
    auto p = readOk ("<INPUTS><MAP " + attributes + "/></INPUTS>");
    EXPECT_EQ (p.inputs.size(), 1u);
    return p.inputs.empty() ? P::InputMapping{} : p.inputs.front();
}

// The output counterpart of readInput, with the same guard against an empty vector. The attributes
// land in OUTPUTS, where a bare MAP has other defaults, such as report 0 instead of -1.
P::OutputMapping readOutput (const juce::String& attributes)
{
    auto p = readOk ("<OUTPUTS><MAP " + attributes + "/></OUTPUTS>");
    EXPECT_EQ (p.outputs.size(), 1u);
    return p.outputs.empty() ? P::OutputMapping{} : p.outputs.front();
}

// Keeps the order in which the element holds its attributes. Comparing the result with split
// therefore checks order and omissions together: an extra, missing or moved attribute fails.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

// The empty last argument means no quote characters, so the text breaks at spaces alone. Expected
// names must be separated by one space, since a double space would add an empty entry.
juce::StringArray split (const char* names)
{
    return juce::StringArray::fromTokens (names, " ", "");
}

// Takes ints so that values such as 0x80 can be listed plainly, then narrows them to one byte. The
// append copies from the local variable, so its short life does not matter.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
    {
        const auto b = (juce::uint8)v;
        block.append (&b, 1);
    }
    return block;
}
} // namespace

// The second argument of parseNumber, 42, is the default, and only the empty and blank rows get
// it. Text that is present but has no digits, such as "abc" or a lone "0x", gives 0 instead, so
// the two cases stay apart.
TEST (HidProfileHelpers, ParseNumberTable)
{
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
    constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
    const struct
    {
        const char* text;
        // Must be 64 bits wide: 0xFFFFFFFF is expected as 4294967295, not as -1, and the overlong
        // decimals are expected at the 64-bit limits.
        juce::int64 expected;
    } cases[] = {
        { "6092", 6092 },
        { "0x17cc", 6092 },
        { "0X17CC", 6092 },
        { "  0x17Cc  ", 6092 },
        { "0x1_7-C C", 6092 },         // other characters are skipped
        { "0x123456789", 0x23456789 }, // the last eight digits stay
        { "0xFFFFFFFF", 0xFFFFFFFFLL },
        { "0x", 0 },
        { "-12", -12 },
        { "+7", 7 },
        { "12abc", 12 },
        { "abc", 0 },
        { "", 42 },
        { "   ", 42 },
        { "4294967295", 4294967295LL },
        { "99999999999999999999999", int64Max }, // saturates, never wraps
        { "-99999999999999999999999", int64Min },
        { "9223372036854775807", int64Max },
        { "-9223372036854775808", int64Min },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseNumber (c.text, 42), c.expected) << c.text;
}

TEST (HidProfileHelpers, HexFormatting)
{
    // The second argument is a minimum number of digits, padded with zeros on the left. 6092 is 1
    // * 4096 + 7 * 256 + 12 * 16 + 12, hence 17CC.
    EXPECT_EQ (formatHex (6092, 4), "0x17CC");
    EXPECT_EQ (formatHex (0, 4), "0x0000");
    EXPECT_EQ (formatHex (0xFF, 8), "0x000000FF");
    EXPECT_EQ (formatHex (0xFFFFFFFFu, 8), "0xFFFFFFFF");
    EXPECT_EQ (formatHex (0x12345u, 4), "0x12345"); // longer values keep every digit

    // Byte lists are written without the 0x prefix, in upper case, with one space between values
    // and none at the ends. That is a form parseHexBytes accepts, as it refuses doubled or
    // trailing separators.
    const auto bytes = bytesOf ({ 0x80, 0x00, 0xFF, 0x0a });
    EXPECT_EQ (formatHexBytes (bytes), "80 00 FF 0A");
    EXPECT_EQ (formatHexBytes (juce::MemoryBlock()), "");

    const struct
    {
        int width;
        // The default mask covers the whole field: 3 bytes give 24 set bits, 0xFFFFFF. Widths
        // below 1 count as 1 and widths above 4 as 4, so -3 gives 0xFF and 9 gives 0xFFFFFFFF.
        std::uint32_t mask;
    } masks[] = { { -3, 0xFF },    { 0, 0xFF },       { 1, 0xFF },      { 2, 0xFFFF },
                  { 3, 0xFFFFFF }, { 4, 0xFFFFFFFF }, { 9, 0xFFFFFFFF } };
    for (const auto& m : masks)
        EXPECT_EQ (defaultMask (m.width), m.mask) << m.width;
}

TEST (HidProfileHelpers, ParseHexBytesTable)
{
    const struct
    {
        const char* text;
        // The optional tells two results apart: an empty text is a valid list of no bytes, while
        // nullopt means the list was malformed. One bad value refuses the whole list; no partial
        // result comes back.
        std::optional<std::vector<int>> expected;
    } cases[] = {
        { "80 00 FF", std::vector<int>{ 0x80, 0x00, 0xFF } },
        { "0x80,0x00,0xff", std::vector<int>{ 0x80, 0x00, 0xFF } },
        { "1;a\tB\n0Xc\rd", std::vector<int>{ 0x01, 0x0A, 0x0B, 0x0C, 0x0D } },
        { "80\r\n00", std::nullopt }, // CR LF are two separators
        { "", std::vector<int>{} },
        { "7", std::vector<int>{ 0x07 } },
        { "80  00", std::nullopt }, // two separators in a row
        { "80 00 ", std::nullopt }, // separator at the end
        { " 80", std::nullopt },    // separator at the start
        { "800", std::nullopt },    // three digits
        { "0x", std::nullopt },     // nothing after the prefix
        { "0x0x1", std::nullopt },  // only one prefix comes off
        { "G1", std::nullopt },     // not hex
        { "1G", std::nullopt },
        { "-1", std::nullopt },
        { "+1", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto got = parseHexBytes (c.text);
        // Must be an ASSERT: once both sides agree, a parsed list guarantees that c.expected holds
        // a value and can be dereferenced below.
        ASSERT_EQ (got.has_value(), c.expected.has_value()) << c.text;
        if (got)
        {
            std::vector<int> values;
            // The block hands out char, which may be signed. Without the cast through uint8, 0xFF
            // would become -1 and not match the expected 255.
            for (size_t i = 0; i < got->getSize(); ++i)
                values.push_back ((int)(juce::uint8) (*got)[i]);
            EXPECT_EQ (values, *c.expected) << c.text;
        }
    }
}

TEST (HidProfileHelpers, ParseHexBytesTakesLongListsWhole)
{
    // A hand-made profile with 200,000 byte values: every one comes back in order, and a bad
    // value at the very end still refuses the whole list.
    constexpr int count = 200000;
    std::string built;
    for (int i = 0; i < count; ++i)
    {
        // The separator goes before a value and not after it, so the text neither starts nor ends
        // with one. Commas precede the indices divisible by 3 and spaces the rest, which mixes
        // separators within one list.
        if (i > 0)
            built += (i % 3 == 0) ? ',' : ' ';
        // The values run from 00 to FF and start again, so a lost or swapped byte shifts the
        // pattern. Padding keeps them at two digits: index 10 gives "0a", index 256 gives "00".
        built += juce::String::toHexString (i & 0xff).paddedLeft ('0', 2).toStdString();
    }
    const juce::String text (built);
    const auto got = parseHexBytes (text);
    ASSERT_TRUE (got.has_value());
    ASSERT_EQ (got->getSize(), (size_t)count);
    // Mismatches are counted and checked once, so a broken parser reports one number instead of up
    // to 200,000 failures.
    int wrong = 0;
    for (int i = 0; i < count; ++i)
        wrong += (juce::uint8) (*got)[(size_t)i] != (juce::uint8) (i & 0xff) ? 1 : 0;
    EXPECT_EQ (wrong, 0);
    // The added text has a single valid separator, so the refusal can come only from the "1G"
    // after it.
    EXPECT_FALSE (parseHexBytes (text + " 1G").has_value());
}

// A valid mask is one unbroken run of set bits that starts at the shift and stays inside the
// field. 0xF0 with shift 4 becomes 0x0F, a solid run from bit 0; with shift 3 it becomes 0x1E,
// whose bit 0 is clear, so it is refused. The width must be 1 to 4, the shift must be neither
// negative nor past the field, and the mask must not be zero.
TEST (HidProfileHelpers, IsValidMaskTable)
{
    const struct
    {
        std::uint32_t mask;
        int shift;
        int width;
        bool valid;
    } cases[] = {
        { 0xFF, 0, 1, true },         { 0x01, 0, 1, true },
        { 0x80, 7, 1, true },         { 0x0F, 0, 1, true },
        { 0xF0, 4, 1, true },         { 0xF0, 3, 1, false }, // the run does not start at the shift
        { 0xF0, 5, 1, false },                               // bit 4 lies below the shift
        { 0x0F00, 8, 2, true },       { 0x0F00, 4, 2, false },
        { 0x0F0F, 0, 2, false },                              // a hole
        { 0x0FFF, 0, 2, true },       { 0x1FF, 0, 1, false }, // above the field
        { 0x10000, 16, 2, false },    { 0xFFFFFF, 0, 3, true },
        { 0xFFFFFFFF, 0, 4, true },   { 0x80000000, 31, 4, true },
        { 0x80000000, 32, 4, false }, // shift not below 8 * width
        { 0xFF, 8, 1, false },        { 0, 0, 1, false },
        { 0xFF, -1, 1, false },       { 0xFF, 0, 0, false },
        { 0xFF, 0, 5, false },        { 0x05, 0, 1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidMask (c.mask, c.shift, c.width), c.valid)
            << std::hex << c.mask << std::dec << " shift " << c.shift << " width " << c.width;
}

// A missing, zero or negative schema is accepted, and the rows above 1 are refused, including one
// far beyond the int range. The id is trimmed before it is checked and stored, while a blank id or
// name or an empty device list makes the profile unreadable.
TEST (HidProfileReading, RootSchemaAndIdRules)
{
    // 129 and 128 characters lie on either side of the length limit: the first is refused and the
    // second accepted.
    const juce::String longId (juce::String::repeatedString ("a", 129));
    const juce::String maxId (juce::String::repeatedString ("a", 128));
    const struct
    {
        juce::String text;
        bool readable;
        // A plain pointer: the row with the longest accepted id points into maxId, so maxId must
        // be declared before the table and outlive it.
        const char* id;
    } cases[] = {
        { profileText (okRoot, oneDevice), true, "my-f1" },
        { profileText (okRoot, oneDevice, "kelvohidprofile"), true, "my-f1" },
        { profileText (okRoot, oneDevice, "KELVOCONTROLLERPROFILE"), false, "" },
        { profileText ("schema=\"2\" id=\"a\" name=\"A\"", oneDevice), false, "" },
        { profileText ("schema=\"0\" id=\"a\" name=\"A\"", oneDevice), true, "a" },
        { profileText ("schema=\"-4\" id=\"a\" name=\"A\"", oneDevice), true, "a" },
        { profileText ("id=\"a\" name=\"A\"", oneDevice), true, "a" },
        { profileText ("schema=\"99999999999999\" id=\"a\" name=\"A\"", oneDevice), false, "" },
        { profileText ("id=\" spaced id.v2 \" name=\"A\"", oneDevice), true, "spaced id.v2" },
        { profileText ("id=\"a:b\" name=\"A\"", oneDevice), false, "" },
        { profileText ("id=\"a/b\" name=\"A\"", oneDevice), false, "" },
        { profileText ("id=\"" + longId + "\" name=\"A\"", oneDevice), false, "" },
        { profileText ("id=\"" + maxId + "\" name=\"A\"", oneDevice), true, maxId.toRawUTF8() },
        { profileText ("id=\"  \" name=\"A\"", oneDevice), false, "" },
        { profileText ("id=\"a\" name=\"  \"", oneDevice), false, "" },
        { profileText ("id=\"a\" name=\"A\"", "<DEVICES/>"), false, "" },
        { profileText ("id=\"a\" name=\"A\"", ""), false, "" },
        // Only the first DEVICES is read.
        { profileText ("id=\"a\" name=\"A\"", "<DEVICES/>" + oneDevice), false, "" },
        { profileText ("id=\"a\" name=\"A\"", "<devices><device vid=\"1\" pid=\"2\"/></devices>"), true,
          "a" },
    };
    for (const auto& c : cases)
    {
        const auto p = read (c.text);
        EXPECT_EQ (p.has_value(), c.readable) << c.text;
        if (p)
        {
            EXPECT_EQ (p->id, juce::String (c.id));
        }
    }
}

TEST (HidProfileReading, DefaultsOfBareElements)
{
    // Elements without attributes are kept and filled with defaults, so the later checks can index
    // into the lists. The only values set here are the root's and those of the single device.
    const auto p = readOk ("<INPUTS><REPORT/><MAP/></INPUTS><OUTPUTS><MAP/></OUTPUTS>");
    EXPECT_EQ (p.support, P::SupportLevel::imported);
    ASSERT_EQ (p.devices.size(), 1u);
    const auto& d = p.devices[0];
    EXPECT_EQ (d.vid, 6092);
    EXPECT_EQ (d.pid, 0x1120);
    EXPECT_EQ (d.interfaceNumber, -1);
    EXPECT_EQ (d.usagePage, 0);
    EXPECT_EQ (d.usage, 0);

    ASSERT_EQ (p.inputReports.size(), 1u);
    EXPECT_EQ (p.inputReports[0].id, -1);
    EXPECT_EQ (p.inputReports[0].length, 0);

    ASSERT_EQ (p.inputs.size(), 1u);
    // An input defaults to report -1, while an output defaults to report 0. The mask default comes
    // from the default width: one byte gives 0xFF.
    const auto& in = p.inputs[0];
    EXPECT_EQ (in.report, -1);
    EXPECT_EQ (in.offset, 0);
    EXPECT_EQ (in.width, 1);
    EXPECT_EQ (in.endian, P::Endian::little);
    EXPECT_EQ (in.mask, 0xFFu);
    EXPECT_EQ (in.shift, 0);
    EXPECT_FALSE (in.isSigned);
    EXPECT_EQ (in.mode, P::InputMode::button);
    EXPECT_EQ (in.min, 0);
    EXPECT_EQ (in.max, 127);
    EXPECT_EQ (in.active, -1);
    EXPECT_EQ (in.wrapMax, 15);
    // Compares the bits of the float, so that a default off by the last digit fails too.
    // 0x3C010204 is the float nearest to 1/127, one step of a 0 to 127 range. The memcpy reads the
    // bits without breaking the aliasing rules.
    std::uint32_t stepBits = 0;
    std::memcpy (&stepBits, &in.step, sizeof (stepBits));
    EXPECT_EQ (stepBits, 0x3C010204u);
    EXPECT_EQ (in.stateValue, "1");
    EXPECT_TRUE (in.releaseStateValue.isEmpty());

    ASSERT_EQ (p.outputs.size(), 1u);
    const auto& out = p.outputs[0];
    EXPECT_EQ (out.type, P::ReportType::output);
    EXPECT_EQ (out.report, 0);
    EXPECT_EQ (out.length, 0);
    EXPECT_EQ (out.mask, 0xFFu);
    EXPECT_EQ (out.value, P::OutputValue::boolean);
    EXPECT_EQ (out.colourOrder, P::ColourOrder::rgb);
    EXPECT_EQ (out.on, 255);
    EXPECT_EQ (out.max, 255);
    EXPECT_EQ (out.maxRateHz, 30.0);
}

TEST (HidProfileReading, NumbersMasksAndFlags)
{
    for (const auto* vid : { "6092", "0x17cc", "0X17CC" })
    {
        const auto p = read (profileText (okRoot, juce::String ("<DEVICES><DEVICE vid=\"") + vid +
                                                      "\" pid=\"1\"/></DEVICES>"));
        ASSERT_TRUE (p.has_value());
        EXPECT_EQ (p->devices[0].vid, 6092) << vid;
        // Whatever spelling was read, the writer gives the id as upper-case hex with four digits.
        // Decimal 6092 therefore comes back as 0x17CC.
        EXPECT_EQ (p->toXml()->getChildByName ("DEVICES")->getChildElement (0)->getStringAttribute ("vid"),
                   "0x17CC");
    }
    // A decimal id beyond 16 bits saturates instead of wrapping into some other vendor.
    const auto big = read (profileText (okRoot, "<DEVICES><DEVICE vid=\"70000\" pid=\"-5\"/></DEVICES>"));
    ASSERT_TRUE (big.has_value());
    EXPECT_EQ (big->devices[0].vid, 0xFFFF);
    // Ids are clamped at both ends, so -5 becomes 0 and not 0xFFFB.
    EXPECT_EQ (big->devices[0].pid, 0);

    // With no mask given, the default follows the width that was read: 2 bytes give 0xFFFF. A mask
    // in the file replaces that default and may be hex or decimal, as 0xF0 and 240 show.
    EXPECT_EQ (readInput ("width=\"2\"").mask, 0xFFFFu);
    EXPECT_EQ (readInput ("width=\"4\"").mask, 0xFFFFFFFFu);
    EXPECT_EQ (readInput ("width=\"3\"").mask, 0xFFFFFFu);
    EXPECT_EQ (readInput ("width=\"2\"").width, 2);
    const auto explicitMask = readInput ("mask=\"0xF0\" shift=\"4\"");
    EXPECT_EQ (explicitMask.mask, 0xF0u);
    EXPECT_EQ (explicitMask.shift, 4);
    EXPECT_EQ (readInput ("mask=\"240\"").mask, 0xF0u);
    EXPECT_EQ (readOutput ("width=\"2\"").mask, 0xFFFFu);

    // Other integers: decimal, saturating; text without digits is 0.
    EXPECT_EQ (readInput ("offset=\"99999999999\"").offset, std::numeric_limits<int>::max());
    EXPECT_EQ (readInput ("min=\"-99999999999\"").min, std::numeric_limits<int>::min());
    EXPECT_EQ (readInput ("offset=\"x\"").offset, 0);
    // Decimal reading stops at the x, so "0x10" gives 0 and not 16. Hex is understood for the
    // device ids and masks tested above, but not for the report number.
    EXPECT_EQ (readInput ("report=\"0x10\"").report, 0);

    // Leading space and capitals are tolerated, as " T" and "Y" show. An empty value and a missing
    // attribute both read as false.
    for (const auto* yes : { "true", "yes", "1", " T", "Y" })
        EXPECT_TRUE (readInput (juce::String ("signed=\"") + yes + "\"").isSigned) << yes;
    for (const auto* no : { "no", "0", "false", "" })
        EXPECT_FALSE (readInput (juce::String ("signed=\"") + no + "\"").isSigned) << no;
    EXPECT_FALSE (readInput ("").isSigned);
}

// Enumeration names must match exactly, including case and hyphens. An unknown spelling does not
// refuse the profile; the field quietly takes its default, so "Absolute" gives button and "color"
// gives boolean.
TEST (HidProfileReading, EnumerationSpellings)
{
    const struct
    {
        const char* text;
        P::InputMode mode;
    } modes[] = {
        { "button", P::InputMode::button },
        { "absolute", P::InputMode::absolute },
        { "Absolute", P::InputMode::button },
        { "inverted", P::InputMode::inverted },
        { "relative-twos-complement", P::InputMode::relativeTwosComplement },
        { "relative-binary-offset", P::InputMode::relativeBinaryOffset },
        { "relative-signed-bit", P::InputMode::relativeSignedBit },
        { "wrapping-counter", P::InputMode::wrappingCounter },
        { "wrapping counter", P::InputMode::button },
    };
    for (const auto& m : modes)
    {
        EXPECT_EQ (readInput (juce::String ("mode=\"") + m.text + "\"").mode, m.mode) << m.text;
        // Going from mode to name and back catches a name table and a parser that disagree. For
        // the misspelt rows this only repeats the check on button.
        EXPECT_EQ (P::inputModeFromName (P::inputModeName (m.mode)), m.mode);
    }

    EXPECT_EQ (readOutput ("type=\"input\"").type, P::ReportType::input);
    EXPECT_EQ (readOutput ("type=\"feature\"").type, P::ReportType::feature);
    EXPECT_EQ (readOutput ("type=\"Feature\"").type, P::ReportType::output);
    EXPECT_EQ (readOutput ("type=\"output\"").type, P::ReportType::output);
    EXPECT_EQ (readOutput ("endian=\"big\"").endian, P::Endian::big);
    EXPECT_EQ (readOutput ("endian=\"BIG\"").endian, P::Endian::little);
    EXPECT_EQ (readOutput ("value=\"colour\" colourOrder=\"brg\"").colourOrder, P::ColourOrder::brg);
    EXPECT_EQ (readOutput ("value=\"colour\"").value, P::OutputValue::colour);
    EXPECT_EQ (readOutput ("value=\"integer\"").value, P::OutputValue::integer);
    EXPECT_EQ (readOutput ("value=\"color\"").value, P::OutputValue::boolean);

    const auto certified = read (profileText (okRoot + " support=\"certified\"", oneDevice));
    ASSERT_TRUE (certified.has_value());
    EXPECT_EQ (certified->support, P::SupportLevel::certified);
    const auto odd = read (profileText (okRoot + " support=\"Verified\"", oneDevice));
    ASSERT_TRUE (odd.has_value());
    EXPECT_EQ (odd->support, P::SupportLevel::imported);

    // Numbers outside a table give the default's name.
    EXPECT_EQ (P::supportLevelName ((P::SupportLevel)9), "imported");
    // A value of -1 lies before the table and the other casts here lie past its end, so the name
    // functions have to check both bounds before indexing.
    EXPECT_EQ (P::inputModeName ((P::InputMode)-1), "button");
    EXPECT_EQ (P::outputValueName ((P::OutputValue)4), "boolean");
    EXPECT_EQ (P::reportTypeName ((P::ReportType)7), "output");
    EXPECT_EQ (P::reportTypeName (P::ReportType::feature), "feature");
    // The order of these names must match the numbering of ColourOrder from 0 to 5, because the
    // loop uses the index as the enum value in both directions.
    const char* orders[] = { "rgb", "rbg", "grb", "gbr", "brg", "bgr" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (P::colourOrderName ((P::ColourOrder)i), orders[i]);
        EXPECT_EQ ((int)P::colourOrderFromName (orders[i]), i);
    }
}

TEST (HidProfileReading, BadReportByteListsAreDropped)
{
    const auto p = readOk ("<OUTPUTS>"
                           "<REPORT bytes=\"80 00 FF\"/>"
                           "<REPORT bytes=\"80  00\"/>"
                           "<REPORT bytes=\"80 00 \"/>"
                           "<REPORT type=\"feature\" bytes=\"0x81,0x00,0xff\"/>"
                           "<REPORT bytes=\"800\"/>"
                           "<REPORT/>"
                           "</OUTPUTS>"
                           "<INITIALISE><REPORT bytes=\"zz\"/><REPORT bytes=\"80 01\"/></INITIALISE>"
                           "<SHUTDOWN><REPORT bytes=\"\"/><MAP bytes=\"80 02\"/></SHUTDOWN>"
                           "<INPUTS><REPORT id=\"900\" length=\"-3\"/></INPUTS>");
    // Of the six reports, the first, the fourth and the bare last one remain. The double space,
    // the trailing space and the three digits "800" each drop their own report without affecting
    // the others or the profile.
    ASSERT_EQ (p.outputReports.size(), 3u);
    EXPECT_EQ (p.outputReports[0].bytes, bytesOf ({ 0x80, 0x00, 0xFF }));
    EXPECT_EQ (p.outputReports[1].type, P::ReportType::feature);
    EXPECT_EQ (p.outputReports[1].bytes, bytesOf ({ 0x81, 0x00, 0xFF }));
    EXPECT_EQ (p.outputReports[2].bytes.getSize(), 0u); // missing list: empty report, kept
    ASSERT_EQ (p.initialiseReports.size(), 1u);
    EXPECT_EQ (p.initialiseReports[0].bytes, bytesOf ({ 0x80, 0x01 }));
    // The MAP inside SHUTDOWN is ignored although its bytes are valid, because only REPORT
    // elements count there. The kept entry is the one whose list is present but empty.
    ASSERT_EQ (p.shutdownReports.size(), 1u);
    EXPECT_EQ (p.shutdownReports[0].bytes.getSize(), 0u);
    // Input declarations are taken whatever their values; validation judges them.
    ASSERT_EQ (p.inputReports.size(), 1u);
    EXPECT_EQ (p.inputReports[0].id, 900);
    EXPECT_EQ (p.inputReports[0].length, -3);
}

TEST (HidProfileWriting, AttributeOrderAndOmissions)
{
    P p;
    p.id = "x";
    p.name = "X";
    // The first device leaves the optional fields at their defaults, and the second sets all of
    // them. Its interface number 0 must be written, since the value that means unset is -1.
    p.devices.push_back ({ 6092, 0x1120, -1, 0, 0, {}, {} });
    p.devices.push_back ({ 1, 2, 0, 0x0C, 0x01, "SN", "Pad" });
    p.inputReports.push_back ({ 1, 22 });
    P::InputMapping plain;
    plain.action = "deck1.play";
    p.inputs.push_back (plain);
    P::InputMapping full;
    full.active = 3;
    full.when = "shift=1";
    full.setState = "shift";
    full.releaseStateValue = "2";
    p.inputs.push_back (full);
    // Has a release value but no setState. It shows that stateValue is written only along with
    // setState, while releaseStateValue is written whenever it is not empty.
    P::InputMapping releaseOnly;
    releaseOnly.releaseStateValue = "5";
    p.inputs.push_back (releaseOnly);
    P::OutputMapping out;
    p.outputs.push_back (out);
    p.outputReports.push_back ({ P::ReportType::feature, bytesOf ({ 1, 2 }) });

    const auto xml = p.toXml();
    // The manufacturer and source attributes are written even though they are empty here, unlike
    // the optional attributes of devices and inputs.
    EXPECT_EQ (attributeNames (*xml), split ("schema id name manufacturer source sourceLicense support"));
    EXPECT_EQ (xml->getStringAttribute ("schema"), "1");
    EXPECT_EQ (xml->getStringAttribute ("support"), "imported");

    juce::StringArray childTags;
    for (const auto* child : xml->getChildIterator())
        childTags.add (child->getTagName());
    // All five sections appear in this fixed order, even INITIALISE and SHUTDOWN, which have no
    // entries.
    EXPECT_EQ (childTags, split ("DEVICES INPUTS OUTPUTS INITIALISE SHUTDOWN"));

    const auto* devices = xml->getChildByName ("DEVICES");
    EXPECT_EQ (attributeNames (*devices->getChildElement (0)), split ("vid pid"));
    EXPECT_EQ (attributeNames (*devices->getChildElement (1)),
               split ("vid pid interface usagePage usage serial product"));
    EXPECT_EQ (devices->getChildElement (1)->getStringAttribute ("usagePage"), "0x000C");

    // Reports come before maps in a section, so child 0 is the report and children 1 to 3 are the
    // three mappings in the order they were added. The outputs work the same way, although the
    // report was added after the mapping.
    const auto* inputs = xml->getChildByName ("INPUTS");
    EXPECT_EQ (inputs->getChildElement (0)->getTagName(), "REPORT");
    EXPECT_EQ (attributeNames (*inputs->getChildElement (0)), split ("id length"));
    const auto* plainMap = inputs->getChildElement (1);
    EXPECT_EQ (attributeNames (*plainMap),
               split ("report offset width endian mask shift signed mode min max wrapMax step action"));
    EXPECT_EQ (plainMap->getStringAttribute ("mask"), "0x000000FF");
    // The default step of 1/127 is 0.0078740157..., cut to six significant digits. Leading zeros
    // do not count towards the six.
    EXPECT_EQ (plainMap->getStringAttribute ("step"), "0.00787402");
    EXPECT_EQ (plainMap->getStringAttribute ("signed"), "0");
    EXPECT_EQ (plainMap->getStringAttribute ("endian"), "little");
    EXPECT_EQ (attributeNames (*inputs->getChildElement (2)),
               split ("report offset width endian mask shift signed mode min max active wrapMax step when "
                      "setState stateValue releaseStateValue"));
    EXPECT_EQ (attributeNames (*inputs->getChildElement (3)),
               split ("report offset width endian mask shift signed mode min max wrapMax step "
                      "releaseStateValue"));

    const auto* outputs = xml->getChildByName ("OUTPUTS");
    EXPECT_EQ (outputs->getChildElement (0)->getTagName(), "REPORT");
    EXPECT_EQ (attributeNames (*outputs->getChildElement (0)), split ("type bytes"));
    EXPECT_EQ (outputs->getChildElement (0)->getStringAttribute ("bytes"), "01 02");
    const auto* outMap = outputs->getChildElement (1);
    EXPECT_EQ (attributeNames (*outMap), split ("type report length offset width endian mask shift value "
                                                "colourOrder off on min max maxRateHz action"));
    EXPECT_EQ (outMap->getStringAttribute ("maxRateHz"), "30");
    EXPECT_TRUE (outMap->hasAttribute ("action")); // even when empty
    EXPECT_EQ (xml->getChildByName ("INITIALISE")->getNumChildElements(), 0);

    // Reading the omissions back restores the defaults.
    const auto reread = P::fromXml (*xml);
    ASSERT_TRUE (reread.has_value());
    EXPECT_EQ (reread->inputs[0].active, -1);
    EXPECT_EQ (reread->inputs[0].stateValue, "1");
    EXPECT_EQ (reread->devices[0].interfaceNumber, -1);
}

TEST (HidProfileWriting, EveryFieldRoundTrips)
{
    // The fixture should differ from the defaults in its fields: a field left at its default would
    // survive the trip even if the writer omitted it.
    const auto original = hidtest::everyFieldProfile();
    const auto reread = P::fromXml (*original.toXml());
    ASSERT_TRUE (reread.has_value());
    hidtest::expectSameProfile (*reread, original);

    // Steps and rates keep six significant digits.
    auto fine = original;
    fine.inputs[0].step = 0.123456789f;
    // Rounded to six significant digits this is 30.0000, so it reads back as exactly 30.0. The
    // step likewise goes from 0.123456789 to 0.123457.
    fine.outputs[0].maxRateHz = 29.99999912;
    const auto rounded = P::fromXml (*fine.toXml());
    ASSERT_TRUE (rounded.has_value());
    EXPECT_EQ (rounded->inputs[0].step, 0.123457f);
    EXPECT_EQ (rounded->outputs[0].maxRateHz, 30.0);
}
