// Reading and writing the profile file format, conditions, SysEx patterns and templates, device
// matching, user ids, and the safe controller XML reader.

#include "controllers/midi/ControllerXml.h"
#include "controllers/midi/MidiControllerProfile.h"
#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "controllers/midi/tests/ProfileTestSupport.h"
#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
using P = MidiControllerProfile;

// Builds a whole profile text by plain joining, with nothing escaped. Attributes and body go in as
// raw XML, so a case can hand over duplicate elements, unknown attributes or entity references
// just as a file would hold them. The tag can be replaced to try other root names.
juce::String profileText (const juce::String& rootAttributes, const juce::String& body,
                          const juce::String& tag = "KELVOCONTROLLERPROFILE")
{
    return "<" + tag + " " + rootAttributes + ">" + body + "</" + tag + ">";
}

// The smallest root that reads as a profile in the current schema. Cases that vary something else
// build on it, so a refusal there comes from the part under test and not from the root.
const juce::String okRoot = "schema=\"2\" id=\"my-pad\" name=\"My Pad\"";
// A profile without a device is refused (see the "no device" case in RootRules), so bodies about
// mappings or feedback put this list in front.
const juce::String oneDevice = "<DEVICES><DEVICE name=\"Pad\"/></DEVICES>";

// NaN is unequal to itself, and a rate of "nan" is read as NaN. With plain equality, two readers
// that agree on such a text would be reported as different.
bool sameNumber (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}

// The start-up load reads files into a flat document: it must read every text exactly as the
// tree reader does, so every reading case below checks both.
void expectFlatReaderAgrees (const juce::String& text, const std::optional<P>& fromTree)
{
    // The flat reader takes bytes and a length, so the text is copied into a string that outlives
    // the parse.
    const auto utf8 = text.toStdString();
    std::optional<P> fromFlat;
    if (const auto doc = controllerxml::parseBytesFlat (utf8.data(), utf8.size()))
        fromFlat = P::fromXml (doc->root());
    // ASSERT leaves only this function, which has to return void for it; the caller goes on with
    // its own result. Agreement includes refusal: when the tree reader gives no profile, the flat
    // one must give none either, and there is nothing further to compare.
    ASSERT_EQ (fromFlat.has_value(), fromTree.has_value()) << text;
    if (!fromTree)
        return;
    EXPECT_EQ (MidiControllerProfileLibrary::profileFileText (*fromFlat),
               MidiControllerProfileLibrary::profileFileText (*fromTree));
    // The sizes are asserted before the loops, because the loops index both lists by the tree
    // profile's length.
    ASSERT_EQ (fromFlat->mappings.size(), fromTree->mappings.size());
    ASSERT_EQ (fromFlat->feedback.size(), fromTree->feedback.size());
    for (size_t i = 0; i < fromTree->mappings.size(); ++i)
    {
        // The writer leaves step and pickupTolerance out for a default mapping, so a difference in
        // them need not show in the file text compared above. They are therefore compared as
        // numbers.
        EXPECT_TRUE (sameNumber (fromFlat->mappings[i].step, fromTree->mappings[i].step));
        EXPECT_TRUE (
            sameNumber (fromFlat->mappings[i].pickupTolerance, fromTree->mappings[i].pickupTolerance));
    }
    for (size_t i = 0; i < fromTree->feedback.size(); ++i)
        EXPECT_TRUE (sameNumber (fromFlat->feedback[i].maxRateHz, fromTree->feedback[i].maxRateHz));
}

std::optional<P> read (const juce::String& text)
{
    // Stays empty both when the text is no XML and when the XML is no profile, so callers can't
    // tell the two apart from the result. The profile is held by value and remains usable after
    // the parsed tree is gone.
    std::optional<P> result;
    if (auto xml = controllerxml::parseText (text))
        result = P::fromXml (*xml);
    expectFlatReaderAgrees (text, result);
    return result;
}

std::optional<P::Mapping> readMap (const juce::String& attributes)
{
    // Reads one MAP row through a complete profile, so the flat reader is checked on it too. The
    // result is empty if the profile was refused and also if the row was dropped, since a dropped
    // row leaves no mapping.
    auto p = read (profileText (okRoot, oneDevice + "<MAPPINGS><MAP " + attributes + "/></MAPPINGS>"));
    if (!p || p->mappings.size() != 1)
        return std::nullopt;
    return p->mappings.front();
}

std::optional<P::FeedbackOutput> readOutput (const juce::String& attributes)
{
    // The OUTPUT counterpart of readMap: a refused profile and a dropped row both come back empty.
    auto p = read (profileText (okRoot, oneDevice + "<FEEDBACK><OUTPUT " + attributes + "/></FEEDBACK>"));
    if (!p || p->feedback.size() != 1)
        return std::nullopt;
    return p->feedback.front();
}

juce::StringArray attributeNames (const juce::XmlElement& e)
{
    // Names are collected in the order the element stores them. The writing tests compare the list
    // as a whole, so an attribute in the wrong place fails as surely as a missing one.
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}
} // namespace

TEST (MidiProfileReading, RootRules)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool readable;
        const char* id;
    };
    // A missing schema, 0, 1 and 2 are all read, while 3 is refused as newer than the reader. The
    // value beyond the range of int has to be refused as well and must not wrap round to a
    // readable number. Element names are matched without regard to case, and the id is trimmed
    // before it is stored.
    const Case cases[] = {
        { "schema 2", profileText (okRoot, oneDevice), true, "my-pad" },
        { "schema 3", profileText ("schema=\"3\" id=\"a\" name=\"A\"", oneDevice), false, "" },
        { "schema 1", profileText ("schema=\"1\" id=\"a\" name=\"A\"", oneDevice), true, "a" },
        { "schema 0", profileText ("schema=\"0\" id=\"a\" name=\"A\"", oneDevice), true, "a" },
        { "no schema", profileText ("id=\"a\" name=\"A\"", oneDevice), true, "a" },
        { "huge schema", profileText ("schema=\"99999999999\" id=\"a\" name=\"A\"", oneDevice), false, "" },
        { "lower-case root", profileText ("id=\"a\" name=\"A\"", oneDevice, "kelvocontrollerprofile"), true,
          "a" },
        { "other root", profileText ("id=\"a\" name=\"A\"", oneDevice, "KELVOHIDPROFILE"), false, "" },
        { "colon in id", profileText ("id=\"a:b\" name=\"A\"", oneDevice), false, "" },
        { "slash in id", profileText ("id=\"a/b\" name=\"A\"", oneDevice), false, "" },
        { "id trimmed", profileText ("id=\"  a  \" name=\"A\"", oneDevice), true, "a" },
        { "missing id", profileText ("name=\"A\"", oneDevice), false, "" },
        { "blank name", profileText ("id=\"a\" name=\"   \"", oneDevice), false, "" },
        { "no device", profileText ("id=\"a\" name=\"A\"", "<DEVICES/>"), false, "" },
        { "device list in lower case",
          profileText ("id=\"a\" name=\"A\"", "<devices><device name=\"X\"/></devices>"), true, "a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto p = read (c.text);
        ASSERT_EQ (p.has_value(), c.readable);
        if (p)
        {
            EXPECT_EQ (p->id, c.id);
        }
    }

    // Unknown attributes and elements are skipped. In the first DEVICES list the second "Pad" is
    // dropped as a duplicate, "pad" stays because the comparison respects case, and a DEVICE
    // without a name gives an empty entry. The second DEVICES list adds nothing, so "Second" is
    // absent.
    const auto p =
        read (profileText (okRoot + " name2=\"x\" manufacturer=\"M\" author=\"Au\" source=\"S\" "
                                    "sourceLicense=\"L\" support=\"verified\"",
                           "<DEVICES><DEVICE name=\"Pad\"/><DEVICE name=\"Pad\"/><DEVICE name=\"pad\"/>"
                           "<DEVICE/></DEVICES><DEVICES><DEVICE name=\"Second\"/></DEVICES>"
                           "<OUTPUTS><DEVICE name=\"Out\"/></OUTPUTS><UNKNOWN/>"));
    ASSERT_TRUE (p.has_value());
    EXPECT_EQ (p->devices, juce::StringArray ({ "Pad", "pad", "" }));
    EXPECT_EQ (p->outputDevices, juce::StringArray ({ "Out" }));
    EXPECT_EQ (p->manufacturer, "M");
    EXPECT_EQ (p->author, "Au");
    EXPECT_EQ (p->source, "S");
    EXPECT_EQ (p->sourceLicense, "L");
    EXPECT_EQ (p->support, P::supportVerified);
    // A name must have something besides blanks, but its own blanks are kept, unlike those round
    // an id.
    EXPECT_EQ (read (profileText ("id=\"a\" name=\" A \" support=\"Verified\"", oneDevice))->name, " A ");
    // The support word is compared with case, and a word that is not recognised counts as
    // imported, so "Verified" does not raise a profile to verified.
    EXPECT_EQ (read (profileText ("id=\"a\" name=\"A\" support=\"Verified\"", oneDevice))->support,
               P::supportImported);
}

TEST (MidiProfileReading, MappingAttributes)
{
    struct Case
    {
        const char* attributes;
        std::function<bool (const P::Mapping&)> holds;
    };
    // The first row fixes the defaults, and the later ones each change a few attributes. Channel
    // is limited to 1 to 16, number and lsb to 0 to 127. An absent lsb stays -1 for "none",
    // whereas a written "-5" becomes 0. Unknown words for mode, direction or takeover fall back to
    // the default, and so do known words in the wrong case. Unlike the address, an unreadable step
    // does not drop the row: "x" reads as 0 and "1e999" as infinity.
    const Case cases[] = {
        { "action=\"a\"",
          [] (auto& m)
          {
              return m.type == P::messageNote && m.mode == P::modeAutomatic && m.channel == 1 &&
                     m.number == 0 && m.lsb == -1 && m.step == 1.0f / 127.0f && m.pickupTolerance == 0.04f &&
                     m.stateValue == "1" && !m.prefix && m.direction == 0 && m.takeover == 0;
          } },
        { "action=\"a\" type=\"pitchwheel\"", [] (auto& m) { return m.type == P::messagePitch; } },
        { "action=\"a\" type=\"sysex\"", [] (auto& m) { return m.type == P::messageSysEx; } },
        { "action=\"a\" mode=\"rot64\"", [] (auto& m) { return m.mode == P::modeRelativeBinaryOffset; } },
        { "action=\"a\" mode=\"relative-1-127\"",
          [] (auto& m) { return m.mode == P::modeRelativeTwosComplement; } },
        { "action=\"a\" mode=\"jog-velocity\"", [] (auto& m) { return m.mode == P::modeCenteredVelocity; } },
        { "action=\"a\" mode=\"relative-signed-bit\"",
          [] (auto& m) { return m.mode == P::modeRelativeSignedBit; } },
        { "action=\"a\" mode=\"Absolute\"", [] (auto& m) { return m.mode == P::modeAutomatic; } },
        { "action=\"a\" direction=\"negative\" takeover=\"pickup\"",
          [] (auto& m) { return m.direction == 2 && m.takeover == 1; } },
        { "action=\"a\" direction=\"Positive\" takeover=\"Pickup\"",
          [] (auto& m) { return m.direction == 0 && m.takeover == 0; } },
        { "action=\"a\" channel=\"0\" number=\"200\" lsb=\"-5\"",
          [] (auto& m) { return m.channel == 1 && m.number == 127 && m.lsb == 0; } },
        { "action=\"a\" channel=\"99\" number=\"-3\" lsb=\"130\"",
          [] (auto& m) { return m.channel == 16 && m.number == 0 && m.lsb == 127; } },
        { "action=\"a\" channel=\" 7 \" number=\"+12\"",
          [] (auto& m) { return m.channel == 7 && m.number == 12; } },
        { "action=\"a\" channel=\"-2147483648\" number=\"99999999999999999999\"",
          [] (auto& m) { return m.channel == 1 && m.number == 127; } },
        { "action=\"a\" step=\"-2.5\" pickupTolerance=\"9\"",
          [] (auto& m) { return m.step == -2.5f && m.pickupTolerance == 9.0f; } },
        { "action=\"a\" step=\"x\"", [] (auto& m) { return m.step == 0.0f; } },
        { "action=\"a\" step=\"1e999\"", [] (auto& m) { return std::isinf (m.step); } },
        { "setState=\"shift\"",
          [] (auto& m) { return m.action.isEmpty() && m.setState == "shift" && m.stateValue == "1"; } },
        { "setState=\"shift\" stateValue=\"\" releaseStateValue=\"0\"",
          [] (auto& m) { return m.stateValue.isEmpty() && m.releaseStateValue == "0"; } },
        { "action=\" a \" when=\"x=1\" sysex=\"F0 01 F7\"",
          [] (auto& m) { return m.action == " a " && m.when == "x=1" && m.sysex == "F0 01 F7"; } },
        { "action=\"a\" prefix=\"  yes\"", [] (auto& m) { return m.prefix; } },
        { "action=\"a\" prefix=\"T\"", [] (auto& m) { return m.prefix; } },
        { "action=\"a\" prefix=\"0\"", [] (auto& m) { return !m.prefix; } },
        { "action=\"a\" prefix=\"no\"", [] (auto& m) { return !m.prefix; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // The readable address is what keeps these rows: an unknown type, or a channel that is no
        // whole number, would leave the optional empty and stop the test at the next line.
        const auto m = readMap (c.attributes);
        ASSERT_TRUE (m.has_value());
        EXPECT_TRUE (c.holds (*m));
    }

    // Neither action nor setState: dropped without notice, the rest stays.
    const auto p = read (
        profileText (okRoot, oneDevice + "<MAPPINGS><MAP number=\"1\"/><MAP setState=\"  \"/>"
                                         "<MAP action=\"b\" number=\"2\"/><OTHER action=\"c\"/></MAPPINGS>"));
    ASSERT_TRUE (p.has_value());
    ASSERT_EQ (p->mappings.size(), 2u);
    // The test for a missing setState looks at the raw text, so two blanks count as a state name
    // and the row stays. The row with just a number and the OTHER element are gone, which leaves
    // two mappings.
    EXPECT_EQ (p->mappings[0].setState, "  ");
    EXPECT_EQ (p->mappings[1].action, "b");
}

// A message named by a word that is no type, or numbered by text that is no whole number, would
// answer to some other control: the row is left out and counted, the rest of the profile stays.
TEST (MidiProfileReading, RowsWithoutAReadableAddressAreLeftOutAndCounted)
{
    struct Case
    {
        const char* rows;
        int mappings, outputs, unreadable;
    };
    // Message types respect case, so "CC" is no type. An empty number is unreadable, although a
    // missing one means 0. Having an action or setState is a condition for being counted: "banana"
    // without either adds nothing to the count, while "pitchwheel" with number "two" and a
    // setState adds one.
    const Case cases[] = {
        { "<MAP type=\"banana\" channel=\"abc\" number=\"-5\" action=\"a\"/>", 0, 0, 1 },
        { "<MAP type=\"cc\" channel=\"1e9000000000\" number=\"nan\" action=\"a\"/>", 0, 0, 1 },
        { "<MAP type=\"CC\" action=\"a\"/>", 0, 0, 1 },
        { "<MAP channel=\" 7xyz\" action=\"a\"/>", 0, 0, 1 },
        { "<MAP number=\"\" action=\"a\"/>", 0, 0, 1 },
        { "<MAP type=\"cc\" number=\"1\" lsb=\"x\" action=\"a\"/>", 0, 0, 1 },
        // Whole numbers out of range are limited, not refused; a row without an action is no row.
        { "<MAP type=\"cc\" channel=\"99\" number=\"-5\" action=\"a\"/>", 1, 0, 0 },
        { "<MAP type=\"banana\"/>", 0, 0, 0 },
        { "<MAP type=\"note\" action=\"a\"/><MAP type=\"pitchwheel\" number=\"two\" setState=\"s\"/>", 1, 0,
          1 },
        { "<OUTPUT type=\"pitch\" action=\"a\"/><OUTPUT channel=\"x\" action=\"a\"/>"
          "<OUTPUT type=\"cc\" number=\"3\" lsb=\"x\" action=\"a\"/>",
          0, 1, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rows);
        const juce::String rows (c.rows);
        // The first row decides which list wraps them all, so a case must not mix MAP and OUTPUT
        // rows.
        const auto body = rows.startsWith ("<OUTPUT") ? "<FEEDBACK>" + rows + "</FEEDBACK>"
                                                      : "<MAPPINGS>" + rows + "</MAPPINGS>";
        const auto text = profileText (okRoot, oneDevice + body);
        // Starts at a value no count can have, so a reader that never writes the count fails even
        // where 0 is expected.
        int unreadable = -1;
        auto xml = controllerxml::parseText (text);
        ASSERT_NE (xml, nullptr);
        const auto p = P::fromXml (*xml, &unreadable);
        ASSERT_TRUE (p.has_value());
        EXPECT_EQ ((int)p->mappings.size(), c.mappings);
        EXPECT_EQ ((int)p->feedback.size(), c.outputs);
        EXPECT_EQ (unreadable, c.unreadable);
        expectFlatReaderAgrees (text, p);
        // The comparison above passes no counter, so the flat document is parsed again here to
        // check that its own count of dropped rows is the same.
        auto doc = controllerxml::parseBytesFlat (text.toRawUTF8(), text.getNumBytesAsUTF8());
        ASSERT_TRUE (doc.has_value());
        int flatUnreadable = -1;
        ASSERT_TRUE (P::fromXml (doc->root(), &flatUnreadable).has_value());
        EXPECT_EQ (flatUnreadable, c.unreadable);
    }
}

TEST (MidiProfileReading, FeedbackAttributes)
{
    struct Case
    {
        const char* attributes;
        std::function<bool (const P::FeedbackOutput&)> holds;
    };
    // Rates are limited to 1 to 120, so "500" gives 120 and "0.2" gives 1, but NaN passes through.
    // off, on, min and max are limited to 0 to 127 one by one and are not put in order: min 500
    // and max -9 become 127 and 0, with min above max. scaleMax has a floor of 1, and 99999 passes
    // unchanged. Here lsb keeps a written -5, unlike in a mapping, and a hidden value above int
    // stops at its maximum.
    const Case cases[] = {
        { "action=\"a\"",
          [] (auto& f)
          {
              return f.type == 0 && f.value == 0 && f.channel == 1 && f.number == 0 && f.off == 0 &&
                     f.on == 127 && f.min == 0 && f.max == 127 && !f.inverted && f.maxRateHz == 30.0 &&
                     f.lsb == -1 && f.scaleMax == 127 && f.hidden == -1;
          } },
        { "action=\"a\" type=\"sysex\" value=\"colour\"",
          [] (auto& f) { return f.type == P::feedbackSysEx && f.value == P::valueColour; } },
        { "action=\"a\" value=\"Colour\"",
          [] (auto& f) { return f.type == P::feedbackNote && f.value == P::valueBoolean; } },
        { "action=\"a\" scaleMax=\"0\" maxRateHz=\"500\"",
          [] (auto& f) { return f.scaleMax == 1 && f.maxRateHz == 120.0; } },
        { "action=\"a\" scaleMax=\"99999\" maxRateHz=\"0.2\"",
          [] (auto& f) { return f.scaleMax == 99999 && f.maxRateHz == 1.0; } },
        { "action=\"a\" maxRateHz=\"inf\"", [] (auto& f) { return f.maxRateHz == 120.0; } },
        { "action=\"a\" maxRateHz=\"nan\"", [] (auto& f) { return std::isnan (f.maxRateHz); } },
        { "action=\"a\" off=\"-1\" on=\"300\" min=\"500\" max=\"-9\"",
          [] (auto& f) { return f.off == 0 && f.on == 127 && f.min == 127 && f.max == 0; } },
        { "action=\"a\" lsb=\"-5\" hidden=\"2147483648\"",
          [] (auto& f) { return f.lsb == -5 && f.hidden == std::numeric_limits<int>::max(); } },
        { "action=\"a\" inverted=\"yes\" when=\"w\" visibleWhen=\"v\" sysex=\"s\"",
          [] (auto& f) { return f.inverted && f.when == "w" && f.visibleWhen == "v" && f.sysex == "s"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto f = readOutput (c.attributes);
        ASSERT_TRUE (f.has_value());
        EXPECT_TRUE (c.holds (*f));
    }

    // The output without an action is dropped, and the second FEEDBACK list is not read, just as
    // with a second DEVICES list. That leaves "first" alone.
    const auto p = read (profileText (
        okRoot, oneDevice + "<FEEDBACK><OUTPUT number=\"1\"/><OUTPUT action=\"first\"/></FEEDBACK>"
                            "<FEEDBACK><OUTPUT action=\"second\"/></FEEDBACK>"));
    ASSERT_TRUE (p.has_value());
    ASSERT_EQ (p->feedback.size(), 1u);
    EXPECT_EQ (p->feedback[0].action, "first");
}

TEST (MidiProfileWriting, AttributesInOrderUnderTheirConditions)
{
    // The smallest profile worth writing: one device and one mapping with just an action. It shows
    // what the writer puts out when everything else has its default.
    P p;
    p.id = "my-pad";
    p.name = "My Pad";
    p.devices.add ("Pad");
    p.mappings.push_back ({});
    p.mappings.back().action = "deck1.play";

    auto xml = p.toXml();
    EXPECT_EQ (xml->getTagName(), "KELVOCONTROLLERPROFILE");
    // The root attributes are written even when empty: manufacturer, author, source and
    // sourceLicense were never set here and still appear.
    EXPECT_EQ (attributeNames (*xml), juce::StringArray ({ "schema", "id", "name", "manufacturer", "author",
                                                           "source", "sourceLicense", "support" }));
    EXPECT_EQ (xml->getStringAttribute ("schema"), "2");
    EXPECT_EQ (xml->getStringAttribute ("support"), "imported");
    // Empty lists get no element of their own, so OUTPUTS and FEEDBACK are absent and MAPPINGS
    // follows DEVICES directly.
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "DEVICES");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "MAPPINGS");
    EXPECT_EQ (attributeNames (*xml->getChildElement (1)->getChildElement (0)),
               juce::StringArray ({ "type", "channel", "number", "action", "mode" }));

    // The reference points into the vector, so nothing may be added to the mappings while it is in
    // use. Each value set below differs from the default, to bring out the attributes that the
    // writer left off before.
    auto& m = p.mappings.back();
    m.type = P::messageSysEx;
    m.lsb = 5;
    m.step = 0.5f;
    m.direction = P::directionNegative;
    m.takeover = P::takeoverPickup;
    m.when = "shift";
    m.setState = "layer";
    // An empty stateValue has to be written out together with setState. Left out, it would come
    // back as "1", because that is what a missing attribute means to the reader.
    m.stateValue = "";
    m.releaseStateValue = "0";
    m.prefix = true;
    p.outputDevices.add ("Out");
    p.feedback.push_back ({});
    // Taken after the push, since growing the vector would leave an earlier reference dangling.
    auto& f = p.feedback.back();
    f.action = "deck1.play";
    f.when = "w";
    f.lsb = 3;
    f.scaleMax = 359;
    // Zero is a real value for hidden; the default that means "not given" is -1. The attribute
    // must therefore appear here.
    f.hidden = 0;
    f.visibleWhen = "deck1.loaded";
    f.sysex = "{value}";

    xml = p.toXml();
    // OUTPUTS now stands between DEVICES and MAPPINGS, which moves the mappings from index 1 to 2
    // and puts FEEDBACK at 3.
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "OUTPUTS");
    EXPECT_EQ (xml->getChildElement (3)->getTagName(), "FEEDBACK");
    const auto* mapElement = xml->getChildElement (2)->getChildElement (0);
    // The sysex attribute is expected although the mapping's pattern was left empty, so for a
    // SysEx mapping it is not dropped for lack of text.
    EXPECT_EQ (attributeNames (*mapElement),
               juce::StringArray ({ "type", "channel", "number", "lsb", "action", "mode", "step", "direction",
                                    "takeover", "pickupTolerance", "when", "setState", "stateValue",
                                    "releaseStateValue", "sysex", "prefix" }));
    EXPECT_EQ (mapElement->getStringAttribute ("direction"), "negative");
    EXPECT_EQ (mapElement->getStringAttribute ("prefix"), "1");
    EXPECT_EQ (attributeNames (*xml->getChildElement (3)->getChildElement (0)),
               juce::StringArray ({ "type", "value", "channel", "number", "action", "when", "off", "on",
                                    "min", "max", "inverted", "maxRateHz", "lsb", "scaleMax", "hidden",
                                    "visibleWhen", "sysex" }));
}

TEST (MidiProfileWriting, EveryFieldSurvivesTheFileText)
{
    // The texts hold what XML tends to lose or must escape: outer blanks, an umlaut, an ampersand,
    // quotes, angle brackets and a line break. A field that is trimmed or escaped wrongly on the
    // way makes the comparison at the end fail.
    P p;
    p.id = "round-trip";
    p.name = "  Blanks kept ";
    p.manufacturer = juce::String::fromUTF8 ("M\xc3\xa4ker & \"Co\"");
    p.author = "<author>";
    p.source = "line\nbreak";
    p.sourceLicense = "x";
    p.support = P::supportCertified;
    p.devices = { "A", "B" };
    p.outputDevices = { "C" };
    // Four mappings take the type numbers 0 to 3, and the other fields vary with the type. The
    // steps run from 0.0015 to 0.006, small enough that rounding to few decimals would show.
    for (int type = 0; type < 4; ++type)
    {
        P::Mapping m;
        m.type = type;
        m.mode = type + 3;
        m.channel = 16;
        m.number = 100 + type;
        m.lsb = type == 1 ? 7 : -1;
        m.step = 0.0015f * (float)(type + 1);
        m.pickupTolerance = 0.123f;
        m.takeover = P::takeoverPickup;
        m.direction = type % 3;
        m.action = "act" + juce::String (type);
        m.when = "!action:deck1.play;shift=1";
        // Just one row sets a state, with an empty stateValue. The others keep "1" and an empty
        // release value, which is also what the reader fills in when the attributes are absent, so
        // they survive whether or not those attributes are written.
        m.setState = type == 2 ? "layer" : "";
        m.stateValue = type == 2 ? "" : "1";
        m.releaseStateValue = type == 2 ? "off" : "";
        m.sysex = type == 3 ? "F0 00 ?? F7" : "";
        m.prefix = type == 3;
        p.mappings.push_back (m);
    }
    // off, on, min and max get four different values, so two fields swapped in the writer or the
    // reader would not cancel out unseen.
    P::FeedbackOutput f;
    f.type = P::feedbackCc;
    f.value = P::valueInteger;
    f.channel = 3;
    f.number = 9;
    f.off = 1;
    f.on = 2;
    f.min = 3;
    f.max = 4;
    f.inverted = true;
    f.maxRateHz = 12.345;
    f.action = "a";
    f.when = "w";
    f.lsb = 41;
    f.scaleMax = 16383;
    f.hidden = 77;
    f.visibleWhen = "v";
    f.sysex = "F0 {msb} {lsb} F7";
    p.feedback.push_back (f);

    const auto text = p.toXml()->toString();
    // Reading goes through both readers, so the round trip is checked for the tree and the flat
    // document at once.
    const auto reread = read (text);
    ASSERT_TRUE (reread.has_value());
    profiletest::expectSameProfile (*reread, p);
}

TEST (MidiProfileSysEx, PatternsAndMatching)
{
    // A pattern becomes a list of data bytes, with -1 for a wildcard. F0 and F7 are dropped, even
    // in the middle as in the third row, because they only frame a message. Blanks, hyphens,
    // commas, semicolons and colons separate bytes, and a 0x in front is optional. A single bad
    // part empties the whole result: a byte above 7F, three digits, a bare "0x" or three question
    // marks.
    const std::map<juce::String, std::vector<int>> patterns = {
        { "F0 00 20 ?? 01 F7", { 0, 32, -1, 1 } },
        { "00-20-7f", { 0, 32, 127 } },
        { "0x7F,0X01;?:f0 0a", { 127, 1, -1, 10 } },
        { "00 80", {} },
        { "G1", {} },
        { "F0 F7", {} },
        { "", {} },
        { "001", {} },
        { "0x", {} },
        { "???", {} },
    };
    for (const auto& [text, bytes] : patterns)
        EXPECT_EQ (P::parseSysExPattern (text), bytes) << text;

    const juce::uint8 exact[] = { 0xf0, 0x00, 0x20, 0x33, 0x01, 0xf7 };
    const juce::uint8 longer[] = { 0xf0, 0x00, 0x20, 0x33, 0x01, 0x02, 0xf7 };
    const juce::uint8 wrong[] = { 0xf0, 0x00, 0x21, 0x33, 0x01, 0xf7 };
    P::Mapping m;
    m.type = P::messageSysEx;
    m.sysex = "00 20 ?? 01";
    const auto exactMessage = juce::MidiMessage (exact, (int)sizeof (exact));
    const auto longerMessage = juce::MidiMessage (longer, (int)sizeof (longer));
    EXPECT_TRUE (P::matchesSysExPattern (exactMessage, m));
    EXPECT_FALSE (P::matchesSysExPattern (longerMessage, m));
    EXPECT_FALSE (P::matchesSysExPattern (juce::MidiMessage (wrong, (int)sizeof (wrong)), m));
    EXPECT_FALSE (P::matchesSysExPattern (juce::MidiMessage::noteOn (1, 0, (juce::uint8)32), m));
    // With prefix set, extra bytes after the pattern are allowed, so the longer message matches
    // now. The exact one still does, since nothing has to follow.
    m.prefix = true;
    EXPECT_TRUE (P::matchesSysExPattern (longerMessage, m));
    EXPECT_TRUE (P::matchesSysExPattern (exactMessage, m));
    // An unreadable pattern parses to no bytes at all. As prefix is still on, an empty pattern
    // taken literally would be the start of every message, so it has to match nothing.
    m.sysex = "00 80";
    EXPECT_FALSE (P::matchesSysExPattern (exactMessage, m));
}

TEST (MidiProfileSysEx, Templates)
{
    // The first number fills {value}, the second is split into two 7-bit halves: 1000 is 7 * 128 +
    // 104, giving 07 for {msb} and 68 for {lsb}, and 100 is 64 in hexadecimal. The framing F0 and
    // F7 are not part of the result.
    const auto data = P::buildSysExData ("F0 00 20 {value} {msb} {lsb} F7", 100, 1000);
    EXPECT_EQ (data, (std::vector<juce::uint8>{ 0x00, 0x20, 0x64, 0x07, 0x68 }));
    // The longer placeholder names mean the same as the short ones. 16383 is the largest 14-bit
    // value, so both halves are 7F.
    EXPECT_EQ (P::buildSysExData ("{value7} {value14msb} {value14lsb}", 1, 16383),
               (std::vector<juce::uint8>{ 1, 0x7f, 0x7f }));
    // 128 does not fit into a 7-bit data byte, and the result is empty instead of a shortened
    // message. A wildcard has no value to send, so it also empties the result.
    EXPECT_TRUE (P::buildSysExData ("{value}", 128, 0).empty());
    EXPECT_TRUE (P::buildSysExData ("00 ??", 1, 0).empty());

    struct Case
    {
        const char* text;
        bool valid;
    };
    // Placeholder names respect case. A template with nothing but framing is refused because it
    // would send no data, and 80 is refused because data bytes end at 7F.
    const Case cases[] = { { "F0 00 20 {value} {msb} {lsb} F7", true },
                           { "{VALUE}", false },
                           { "F7", false },
                           { "", false },
                           { "00 ??", false },
                           { "0x7f", true },
                           { "80", false },
                           { "{value}", true } };
    for (const auto& c : cases)
        EXPECT_EQ (P::isValidSysExTemplate (c.text), c.valid) << c.text;
}

TEST (MidiProfileNames, MatchScoresAndUserIds)
{
    struct Case
    {
        const char* device;
        juce::StringArray names;
        int score;
    };
    // Names are compared after normaliseName, and the score is the length of the profile's name,
    // plus 10000 if the two are equal. "xdjazmidi1" contains "xdjaz" and gets 5; equal names get
    // 10005. Containment works both ways, so "XDJ" also scores 5. The profile's name needs at
    // least four characters: "ABC" scores 0 even against itself, "ABCD" 10004. With several names
    // the best one counts, so CDJ-3000X gets 10008 from its exact name and not 7 from the shorter
    // one.
    const Case cases[] = {
        { "XDJ-AZ MIDI 1", { "XDJ-AZ" }, 5 },
        { "XDJ-AZ", { "XDJ-AZ", "XDJAZ" }, 10005 },
        { "xdjaz", { "XDJ-AZ" }, 10005 },
        { "XDJ", { "XDJ-AZ" }, 5 },
        { "XD", { "XD" }, 0 },
        { "ABC", { "ABC" }, 0 },
        { "ABCD", { "ABCD" }, 10004 },
        { "CDJ-3000X", { "CDJ-3000", "CDJ-3000X" }, 10008 },
        { "Other", { "XDJ-AZ" }, 0 },
        { "Anything", {}, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (P::deviceMatchScore (c.device, c.names), c.score) << c.device;

    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and
    // the "d" of "di" would be read as part of it. The accented letter is dropped and not replaced
    // by a plain i, hence "mdi".
    EXPECT_EQ (P::normaliseName (juce::String::fromUTF8 ("XDJ-AZ M\xc3\xaf"
                                                         "di #1")),
               "xdjazmdi1");
    EXPECT_EQ (P::makeUserProfileId ("My Controller!"), "user-mycontroller");
    // Nothing is left of this name once it is normalised, so the id gets 32 random hexadecimal
    // digits after the five characters of "user-". A second call must give another id, or two such
    // profiles would clash.
    const auto randomId = P::makeUserProfileId ("!!! ---");
    EXPECT_TRUE (randomId.startsWith ("user-"));
    EXPECT_EQ (randomId.length(), 5 + 32);
    EXPECT_TRUE (randomId.substring (5).containsOnly ("0123456789abcdef"));
    EXPECT_NE (randomId, P::makeUserProfileId ("!!! ---"));
}

TEST (MidiProfileConditions, ClausesHoldAndReferenceActions)
{
    // These stand in for the live state. The lambda captures both by reference, so changing
    // playing between two checks changes the answer without building it anew. A layer that was
    // never set answers "0".
    std::map<juce::String, juce::String> layers{ { "shift", "1" }, { "mode", "beatloop" } };
    bool playing = false;
    auto value = [&] (const P::ConditionClause& c) -> juce::String
    {
        if (c.isAction)
            return c.actionId == "deck1.play" && playing ? "1" : "0";
        const auto it = layers.find (c.key);
        return it == layers.end() ? "0" : it->second;
    };

    struct Case
    {
        const char* condition;
        bool whileStopped;
        bool whilePlaying;
    };
    // All clauses must hold. While playing, "!action:deck1.play;shift=1" fails on its first clause
    // although shift is 1. A clause without "=" is compared with "1", so "!unset" holds because an
    // unset layer answers "0". Blanks and the case of the word "action" don't matter, but the case
    // of action ids and values does: "Deck1.play" never becomes true here. An empty condition
    // always holds.
    const Case cases[] = {
        { "", true, true },
        { "   ", true, true },
        { "!action:deck1.play;shift=1", true, false },
        { " ! ACTION: deck1.play , shift = 1 ", true, false },
        { "action:deck1.play", false, true },
        { "action:Deck1.play", false, false },
        { "action:deck1.play=0", true, false },
        { "shift", true, true },
        { "shift=0", false, false },
        { "mode=beatloop", true, true },
        { "mode=Beatloop", false, false },
        { "!unset", true, true },
        { "unset=0", true, true },
    };
    for (const auto& c : cases)
    {
        playing = false;
        EXPECT_EQ (P::conditionHolds (c.condition, value), c.whileStopped) << c.condition;
        playing = true;
        EXPECT_EQ (P::conditionHolds (c.condition, value), c.whilePlaying) << c.condition;
    }

    // Only action clauses are looked up, so layer names such as padmode1 pass unchecked. An action
    // clause with an empty id counts as unknown, and repeated negation does not hide the id. An
    // empty function turns the lookup off, which is why the unknown deck9.play passes in the last
    // line.
    const auto known = [] (const juce::String& id) { return id == "deck1.play"; };
    EXPECT_TRUE (P::conditionsReferenceKnownActions ("!!action:deck1.play=1;shift", known));
    EXPECT_TRUE (P::conditionsReferenceKnownActions ("Action: deck1.play ", known));
    EXPECT_TRUE (P::conditionsReferenceKnownActions ("shift=1,padmode1=0", known));
    EXPECT_FALSE (P::conditionsReferenceKnownActions ("shift;action:deck9.play", known));
    EXPECT_FALSE (P::conditionsReferenceKnownActions ("action:", known));
    EXPECT_TRUE (P::conditionsReferenceKnownActions ("action:deck9.play", {}));
}

TEST (ControllerXmlReader, SaturatingIntegers)
{
    // Leading blanks and one sign are accepted, then digits up to the first other character, and
    // no digits at all gives 0. Values past either end of int stop at that end and don't overflow.
    // This is more lenient than a row's address: "-7abc" gives -7 here, while a MAP with channel "
    // 7xyz" is dropped.
    const std::pair<const char*, int> cases[] = {
        { "0", 0 },
        { "  42", 42 },
        { "\t-7abc", -7 },
        { "+12", 12 },
        { "", 0 },
        { "abc", 0 },
        { "-", 0 },
        { "1.9", 1 },
        { "2147483647", std::numeric_limits<int>::max() },
        { "2147483648", std::numeric_limits<int>::max() },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "-2147483649", std::numeric_limits<int>::min() },
        { "99999999999999999999999999", std::numeric_limits<int>::max() },
        { "-99999999999999999999999999", std::numeric_limits<int>::min() },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (controllerxml::parseInt (text), value) << text;
}

TEST (ControllerXmlReader, HostileTextIsRefused)
{
    using Problem = controllerxml::Problem;
    // The body refers to an entity x, which some of the cases declare in front of it. They must be
    // refused for the declaration itself, before anything could be expanded or fetched.
    const auto body = profileText (okRoot, oneDevice + "<MAPPINGS><MAP action=\"&x;\"/></MAPPINGS>");
    const auto deep = juce::String::repeatedString ("<a>", 100000);
    // The attribute value alone has maxFileBytes characters, so the tags round it push the text
    // over the limit. It is otherwise well-formed, which leaves its size as the reason for
    // refusal.
    const juce::String oversize =
        "<a b=\"" + juce::String::repeatedString ("x", (int)controllerxml::maxFileBytes) + "\"/>";

    struct Case
    {
        const char* what;
        juce::String text;
        Problem problem;
    };
    // The reason matters as much as the refusal. The 100000 open tags are never closed, yet the
    // answer must be tooDeep and not malformed, so the depth has to be checked on the way down and
    // not after the end is reached.
    const Case cases[] = {
        { "system entity",
          "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + body,
          Problem::documentType },
        { "nested entities", "<!DOCTYPE p [<!ENTITY a \"aaaa\"><!ENTITY x \"&a;&a;&a;&a;\">]>" + body,
          Problem::documentType },
        { "lower-case doctype", "<!doctype p>" + body, Problem::documentType },
        { "entity after the root", body + "<!ENTITY x \"y\">", Problem::documentType },
        { "element declaration", "<!ELEMENT p ANY>" + body, Problem::documentType },
        { "oversize", oversize, Problem::tooLarge },
        { "deep nesting", deep, Problem::tooDeep },
        { "truncated", profileText (okRoot, oneDevice).dropLastCharacters (5), Problem::malformed },
        { "empty", "", Problem::malformed },
        { "instruction before text", "<KELVOCONTROLLERPROFILE><?x?>text", Problem::malformed },
        { "not xml", "hello", Problem::malformed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts as none, so a reader that refuses the text without giving a reason fails the
        // comparison.
        auto problem = Problem::none;
        EXPECT_EQ (controllerxml::parseText (c.text, &problem), nullptr);
        EXPECT_EQ (problem, c.problem);
        const auto utf8 = c.text.toStdString();
        auto flatProblem = Problem::none;
        EXPECT_FALSE (controllerxml::parseBytesFlat (utf8.data(), utf8.size(), &flatProblem).has_value());
        EXPECT_EQ (flatProblem, c.problem);
    }

    // Starts with an error this time, so success has to reset it to none and can't simply leave it
    // alone.
    auto problem = Problem::malformed;
    auto ok = controllerxml::parseText (profileText (okRoot, oneDevice), &problem);
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (problem, Problem::none);
    EXPECT_TRUE (P::fromXml (*ok).has_value());
}

TEST (ControllerXmlReader, BytesMustBeUtf8OrMarkedUtf16)
{
    using Problem = controllerxml::Problem;
    auto problem = Problem::none;

    // A lead byte without its continuation bytes: the framework's string stepping would run past
    // the end of the text (found by the fuzz target).
    const char broken[] = "<KELVOCONTROLLERPROFILE id=\"a\" name=\"A\" when=\"x\xf0\"/>";
    // The length is one less than the array, because the literal's closing zero byte is not part
    // of the text.
    EXPECT_EQ (controllerxml::parseBytes (broken, sizeof (broken) - 1, &problem), nullptr);
    EXPECT_EQ (problem, Problem::notUtf8);
    // Here a continuation byte stands alone with no lead byte before it, the reverse of the case
    // above.
    const char lone[] = "<a b=\"\x80\"/>";
    EXPECT_EQ (controllerxml::parseBytes (lone, sizeof (lone) - 1, &problem), nullptr);
    EXPECT_EQ (problem, Problem::notUtf8);

    // Only well-formed sequences pass. The framework's check accepts overlong forms, and its
    // string copy then writes past its buffer (the fuzz target found it through a condition).
    const struct
    {
        const char* what;
        std::string bytes;
        bool wellFormed;
    } sequences[] = {
        { "ascii", "abc", true },
        { "two bytes", "\xc3\xa4", true },
        { "three bytes", "\xe2\x82\xac", true },
        { "four bytes", "\xf0\x9f\x8e\x9b", true },
        { "last code point", "\xf4\x8f\xbf\xbf", true },
        { "overlong A", "\xc1\x81", false },
        { "overlong NUL", "\xc0\x80", false },
        { "overlong three bytes", "\xe0\x80\xaf", false },
        { "overlong four bytes", "\xf0\x8f\xbf\xbf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "lead F5", "\xf5\x80\x80\x80", false },
        { "cut sequence", "\xe2\x82", false },
        { "bad continuation", "\xe2\x28\xa1", false },
    };
    for (const auto& c : sequences)
    {
        SCOPED_TRACE (c.what);
        // The check is tried by itself first, then through both readers with the bytes inside an
        // attribute. There the cut sequence is followed by the closing quote and not by the end of
        // the text, so a reader that trusts the lead byte would swallow the quote.
        EXPECT_EQ (kelvo::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed);
        const auto text = "<KELVOCONTROLLERPROFILE id=\"a\" name=\"A\" when=\"action:" + c.bytes + "\"/>";
        auto treeProblem = Problem::none, flatProblem = Problem::none;
        EXPECT_EQ (controllerxml::parseBytes (text.data(), text.size(), &treeProblem) != nullptr,
                   c.wellFormed);
        EXPECT_EQ (controllerxml::parseBytesFlat (text.data(), text.size(), &flatProblem).has_value(),
                   c.wellFormed);
        EXPECT_EQ (treeProblem, c.wellFormed ? Problem::none : Problem::notUtf8);
        EXPECT_EQ (flatProblem, treeProblem);
    }

    const auto text = profileText (okRoot, oneDevice + "<MAPPINGS><MAP action=\"a\"/></MAPPINGS>");
    // Builds little-endian UTF-16 by hand: the mark FF FE first, then 16 bits for each character
    // with the low byte in front. The text is plain ASCII, so no character needs a surrogate pair,
    // which this loop would not produce.
    juce::MemoryOutputStream utf16;
    utf16.writeByte ((char)0xff);
    utf16.writeByte ((char)0xfe);
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        utf16.writeShort ((short)*p);
    auto xml = controllerxml::parseBytes (utf16.getData(), utf16.getDataSize(), &problem);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (P::fromXml (*xml).has_value());

    // The same text with the UTF-8 byte order mark in front, which the reader has to skip before
    // it looks for the first tag.
    const auto withMark = "\xef\xbb\xbf" + text.toStdString();
    EXPECT_NE (controllerxml::parseBytes (withMark.data(), withMark.size(), &problem), nullptr);
}

TEST (ControllerXmlReader, FilesAreCappedBeforeTheyAreRead)
{
    // Just picks a name; no file exists there until replaceWithText, so the first parse reports
    // missing. The object deletes the file when the test ends.
    juce::TemporaryFile temp (".kelvomidi.xml");
    const auto& file = temp.getFile();
    auto problem = controllerxml::Problem::none;
    EXPECT_EQ (controllerxml::parseFile (file, &problem), nullptr);
    EXPECT_EQ (problem, controllerxml::Problem::missing);

    ASSERT_TRUE (file.replaceWithText (profileText (okRoot, oneDevice)));
    EXPECT_NE (controllerxml::parseFile (file, &problem), nullptr);

    {
        // The block closes the stream before the size is looked at, so the last byte is on disk by
        // then.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // Moving to the limit and writing one byte makes the file one byte too long without
        // building a text of that size in memory.
        out.setPosition (controllerxml::maxFileBytes);
        out.writeByte (' ');
    }
    ASSERT_GT (file.getSize(), controllerxml::maxFileBytes);
    EXPECT_EQ (controllerxml::parseFile (file, &problem), nullptr);
    // The answer has to be tooLarge: the size is judged ahead of the content, which is no longer a
    // plain profile text either.
    EXPECT_EQ (problem, controllerxml::Problem::tooLarge);
}
