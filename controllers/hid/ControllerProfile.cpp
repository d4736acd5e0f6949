/*
 * Turns a ControllerProfile into XML and back, and supplies number, hex and mask helpers. On
 * reading, fromXml tests the root tag and schema, fills a local profile through readDevice,
 * readInput, readOutput and readTemplates, and hands it out only if its id, name and device list
 * pass. toXml writes with the same identifiers and name tables, so a field added to one side has
 * to be added to the other. Unknown words fall back to a default and a malformed byte list drops
 * just its own report, while a bad root, id or name refuses the whole profile.
 */
#include "controllers/hid/ControllerProfile.h"

#include "controllers/midi/ControllerXml.h"

#include <array>
#include <cstdio>
#include <limits>

namespace kelvo::hid
{
namespace
{
using Profile = ControllerProfile;

constexpr int vidDigits = 4;
constexpr int maskDigits = 8;
// Digits that %g keeps, so a step of 1/127 is written as 0.00787402, a rounded value.
constexpr int significantDigits = 6;
constexpr int hexDigitsKept = 8;
constexpr int maxMaskWidth = 4;
constexpr int bitsPerByte = 8;

// These identifiers are constructed at run time during static initialisation, so fromXml and toXml
// must not be called from a static initialiser in another source file.
const juce::Identifier attrSchema ("schema");
const juce::Identifier attrId ("id");
const juce::Identifier attrName ("name");
const juce::Identifier attrManufacturer ("manufacturer");
const juce::Identifier attrSource ("source");
const juce::Identifier attrSourceLicense ("sourceLicense");
const juce::Identifier attrSupport ("support");
const juce::Identifier attrVid ("vid");
const juce::Identifier attrPid ("pid");
const juce::Identifier attrInterface ("interface");
const juce::Identifier attrUsagePage ("usagePage");
const juce::Identifier attrUsage ("usage");
const juce::Identifier attrSerial ("serial");
const juce::Identifier attrProduct ("product");
const juce::Identifier attrLength ("length");
const juce::Identifier attrReport ("report");
const juce::Identifier attrOffset ("offset");
const juce::Identifier attrWidth ("width");
const juce::Identifier attrEndian ("endian");
const juce::Identifier attrMask ("mask");
const juce::Identifier attrShift ("shift");
const juce::Identifier attrSigned ("signed");
const juce::Identifier attrMode ("mode");
const juce::Identifier attrMin ("min");
const juce::Identifier attrMax ("max");
const juce::Identifier attrActive ("active");
const juce::Identifier attrWrapMax ("wrapMax");
const juce::Identifier attrStep ("step");
const juce::Identifier attrAction ("action");
const juce::Identifier attrWhen ("when");
const juce::Identifier attrSetState ("setState");
const juce::Identifier attrStateValue ("stateValue");
const juce::Identifier attrReleaseStateValue ("releaseStateValue");
const juce::Identifier attrType ("type");
const juce::Identifier attrValue ("value");
const juce::Identifier attrColourOrder ("colourOrder");
const juce::Identifier attrOff ("off");
const juce::Identifier attrOn ("on");
const juce::Identifier attrMaxRateHz ("maxRateHz");
const juce::Identifier attrBytes ("bytes");

// The position of a word in these four tables is the numeric value of its enumerator, because the
// lookups cast straight between index and enum. Reordering one side alone would change what saved
// words mean: "grb" sits at index 2 and must stay ColourOrder::grb = 2.
constexpr std::array<const char*, 4> supportNames{ "imported", "community", "verified", "certified" };
constexpr std::array<const char*, 7> modeNames{ "button",
                                                "absolute",
                                                "inverted",
                                                "relative-twos-complement",
                                                "relative-binary-offset",
                                                "relative-signed-bit",
                                                "wrapping-counter" };
constexpr std::array<const char*, 4> valueNames{ "boolean", "continuous", "colour", "integer" };
constexpr std::array<const char*, 6> orderNames{ "rgb", "rbg", "grb", "gbr", "brg", "bgr" };

// Exact, case-sensitive lookup; an unknown name gives the first entry (every default here is 0).
template <size_t N>
int indexOfName (const std::array<const char*, N>& names, const juce::String& name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i])
            return (int)i;
    return 0;
}

// The reverse of indexOfName; an index outside the table gives the first word instead of reading
// past the array.
template <size_t N>
juce::String nameAt (const std::array<const char*, N>& names, int index)
{
    return index >= 0 && index < (int)N ? names[(size_t)index] : names[0];
}

// A value outside a field's range reads as the nearest end, never as its wrapped low bits.
template <typename T>
T clampToField (juce::int64 value)
{
    // The limits are widened to 64 bits before comparing, so T has to be a type whose whole range
    // fits in int64. For a 16-bit field 0x117CC becomes 0xFFFF, not 0x17CC, and -5 becomes 0.
    return (T)juce::jlimit ((juce::int64)std::numeric_limits<T>::min(),
                            (juce::int64)std::numeric_limits<T>::max(), value);
}

juce::String formatDecimal (double value)
{
    std::array<char, 64> text{};
    std::snprintf (text.data(), text.size(), "%.*g", significantDigits, value);
    // A locale with a decimal comma must not leak into the file.
    return juce::String (text.data()).replaceCharacter (',', '.');
}

std::uint16_t readHex16 (const juce::XmlElement& e, const juce::Identifier& name)
{
    // A missing attribute arrives as empty text and so takes the fallback 0. The prefix decides
    // the base: "0x10" is sixteen while "10" is ten.
    return clampToField<std::uint16_t> (parseNumber (e.getStringAttribute (name), 0));
}

std::uint32_t readMask (const juce::XmlElement& e, int width)
{
    // Without a mask the whole field of that width counts, for instance 0xFFFF for two bytes. An
    // attribute that is present but blank reaches the same default through the fallback below.
    if (!e.hasAttribute (attrMask))
        return defaultMask (width);
    return clampToField<std::uint32_t> (parseNumber (e.getStringAttribute (attrMask), defaultMask (width)));
}

int readInt (const juce::XmlElement& e, const juce::Identifier& name, int fallback)
{
    return controllerxml::intAttribute (e, name, fallback);
}

Profile::Device readDevice (const juce::XmlElement& e)
{
    Profile::Device d;
    d.vid = readHex16 (e, attrVid);
    d.pid = readHex16 (e, attrPid);
    d.interfaceNumber = readInt (e, attrInterface, -1);
    d.usagePage = readHex16 (e, attrUsagePage);
    d.usage = readHex16 (e, attrUsage);
    d.serial = e.getStringAttribute (attrSerial);
    d.product = e.getStringAttribute (attrProduct);
    return d;
}

// The fallbacks repeat the member initialisers of InputMapping, so a bare MAP element and a
// default-constructed mapping agree; change them together. Values are stored as read; relations
// between them, such as mask against shift, are not tested at this point.
Profile::InputMapping readInput (const juce::XmlElement& e)
{
    Profile::InputMapping m;
    m.report = readInt (e, attrReport, -1);
    m.offset = readInt (e, attrOffset, 0);
    m.width = readInt (e, attrWidth, 1);
    m.endian = Profile::endianFromName (e.getStringAttribute (attrEndian));
    // Has to follow the width, from which an absent mask is derived.
    m.mask = readMask (e, m.width);
    m.shift = readInt (e, attrShift, 0);
    m.isSigned = controllerxml::boolAttribute (e, attrSigned, false);
    m.mode = Profile::inputModeFromName (e.getStringAttribute (attrMode));
    m.min = readInt (e, attrMin, 0);
    m.max = readInt (e, attrMax, Profile::defaultInputMax);
    m.active = readInt (e, attrActive, -1);
    m.wrapMax = readInt (e, attrWrapMax, Profile::defaultWrapMax);
    m.step = (float)controllerxml::doubleAttribute (e, attrStep, (double)Profile::defaultStep);
    m.action = e.getStringAttribute (attrAction);
    m.when = e.getStringAttribute (attrWhen);
    m.setState = e.getStringAttribute (attrSetState);
    m.stateValue = e.getStringAttribute (attrStateValue, "1");
    m.releaseStateValue = e.getStringAttribute (attrReleaseStateValue);
    return m;
}

// As in readInput, the fallbacks mirror the struct's initialisers; here the report defaults to 0
// rather than -1.
Profile::OutputMapping readOutput (const juce::XmlElement& e)
{
    Profile::OutputMapping m;
    m.type = Profile::reportTypeFromName (e.getStringAttribute (attrType));
    m.report = readInt (e, attrReport, 0);
    m.length = readInt (e, attrLength, 0);
    m.offset = readInt (e, attrOffset, 0);
    m.width = readInt (e, attrWidth, 1);
    m.endian = Profile::endianFromName (e.getStringAttribute (attrEndian));
    m.mask = readMask (e, m.width);
    m.shift = readInt (e, attrShift, 0);
    m.value = Profile::outputValueFromName (e.getStringAttribute (attrValue));
    m.colourOrder = Profile::colourOrderFromName (e.getStringAttribute (attrColourOrder));
    m.off = readInt (e, attrOff, 0);
    m.on = readInt (e, attrOn, Profile::defaultOutputOn);
    m.min = readInt (e, attrMin, 0);
    m.max = readInt (e, attrMax, Profile::defaultOutputMax);
    m.maxRateHz = controllerxml::doubleAttribute (e, attrMaxRateHz, Profile::defaultMaxRateHz);
    m.action = e.getStringAttribute (attrAction);
    m.when = e.getStringAttribute (attrWhen);
    return m;
}

// Reports whose byte list is not valid are left out; a missing list is an empty report.
void readTemplates (const juce::XmlElement& root, const char* group,
                    std::vector<Profile::ReportTemplate>& out)
{
    const auto* list = controllerxml::firstChild (root, group);
    if (list == nullptr)
        return;
    for (const auto* e : list->getChildIterator())
    {
        if (!controllerxml::hasTag (*e, "REPORT"))
            continue;
        auto bytes = parseHexBytes (e->getStringAttribute (attrBytes));
        if (!bytes)
            continue;
        out.push_back (
            { Profile::reportTypeFromName (e->getStringAttribute (attrType)), std::move (*bytes) });
    }
}

void writeTemplates (juce::XmlElement& parent, const std::vector<Profile::ReportTemplate>& reports)
{
    for (const auto& r : reports)
    {
        auto* e = parent.createNewChildElement ("REPORT");
        e->setAttribute (attrType, Profile::reportTypeName (r.type));
        e->setAttribute (attrBytes, formatHexBytes (r.bytes));
    }
}

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

bool isByteSeparator (juce::juce_wchar c) noexcept
{
    // Each of these ends a piece by itself, so runs do not merge: "01, 02" contains an empty piece
    // between comma and blank and is refused by parseHexBytes, as is a list with a separator at
    // either end.
    return c == ' ' || c == ',' || c == ';' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

// ---------------------------------------------------------------------------------------------

Profile::SupportLevel ControllerProfile::supportLevelFromName (const juce::String& name)
{
    return (SupportLevel)indexOfName (supportNames, name);
}

juce::String ControllerProfile::supportLevelName (SupportLevel level)
{
    return nameAt (supportNames, (int)level);
}

Profile::InputMode ControllerProfile::inputModeFromName (const juce::String& name)
{
    return (InputMode)indexOfName (modeNames, name);
}

juce::String ControllerProfile::inputModeName (InputMode mode)
{
    return nameAt (modeNames, (int)mode);
}

Profile::OutputValue ControllerProfile::outputValueFromName (const juce::String& name)
{
    return (OutputValue)indexOfName (valueNames, name);
}

juce::String ControllerProfile::outputValueName (OutputValue value)
{
    return nameAt (valueNames, (int)value);
}

Profile::ColourOrder ControllerProfile::colourOrderFromName (const juce::String& name)
{
    return (ColourOrder)indexOfName (orderNames, name);
}

juce::String ControllerProfile::colourOrderName (ColourOrder order)
{
    return nameAt (orderNames, (int)order);
}

// The default is "output", not the first entry: only "input" and "feature" are recognised.
Profile::ReportType ControllerProfile::reportTypeFromName (const juce::String& name)
{
    if (name == "input")
        return ReportType::input;
    if (name == "feature")
        return ReportType::feature;
    return ReportType::output;
}

juce::String ControllerProfile::reportTypeName (ReportType type)
{
    switch (type)
    {
    case ReportType::input:
        return "input";
    case ReportType::feature:
        return "feature";
    case ReportType::output:
        break;
    }
    return "output";
}

Profile::Endian ControllerProfile::endianFromName (const juce::String& name)
{
    // Only the exact lower-case word selects big; "Big" or an empty text reads as little.
    return name == "big" ? Endian::big : Endian::little;
}

juce::String ControllerProfile::endianName (Endian endian)
{
    return endian == Endian::big ? "big" : "little";
}

// Fills the profile first and judges it last, so a caller gets an accepted profile or nullopt.
// Child elements with other tags are ignored, and each list keeps document order.
std::optional<ControllerProfile> ControllerProfile::fromXml (const juce::XmlElement& root)
{
    if (!controllerxml::hasTag (root, rootTag))
        return std::nullopt;
    // A missing schema attribute is accepted; a number above schemaVersion is refused, since a
    // later format could hold fields this reader would silently lose.
    if (root.hasAttribute (attrSchema) && controllerxml::intAttribute (root, attrSchema, 0) > schemaVersion)
        return std::nullopt;

    ControllerProfile p;
    p.id = root.getStringAttribute (attrId).trim();
    p.name = root.getStringAttribute (attrName);
    p.manufacturer = root.getStringAttribute (attrManufacturer);
    p.source = root.getStringAttribute (attrSource);
    p.sourceLicense = root.getStringAttribute (attrSourceLicense);
    p.support = supportLevelFromName (root.getStringAttribute (attrSupport));

    if (const auto* list = controllerxml::firstChild (root, "DEVICES"))
        for (const auto* e : list->getChildIterator())
            if (controllerxml::hasTag (*e, "DEVICE"))
                p.devices.push_back (readDevice (*e));

    if (const auto* list = controllerxml::firstChild (root, "INPUTS"))
        for (const auto* e : list->getChildIterator())
        {
            if (controllerxml::hasTag (*e, "REPORT"))
                p.inputReports.push_back ({ readInt (*e, attrId, -1), readInt (*e, attrLength, 0) });
            else if (controllerxml::hasTag (*e, "MAP"))
                p.inputs.push_back (readInput (*e));
        }

    if (const auto* list = controllerxml::firstChild (root, "OUTPUTS"))
        for (const auto* e : list->getChildIterator())
            if (controllerxml::hasTag (*e, "MAP"))
                p.outputs.push_back (readOutput (*e));
    readTemplates (root, "OUTPUTS", p.outputReports);
    readTemplates (root, "INITIALISE", p.initialiseReports);
    readTemplates (root, "SHUTDOWN", p.shutdownReports);

    // The id has to come through createLegalFileName unchanged, so it can serve as a file name as
    // it stands: "a/b" loses its slash there, no longer matches and is refused. The name is
    // trimmed just for this test and stored with its outer blanks.
    if (p.id.isEmpty() || p.id != juce::File::createLegalFileName (p.id) || p.name.trim().isEmpty() ||
        p.devices.empty())
        return std::nullopt;
    return p;
}

// Optional fields are left out where the reader's fallback restores the same value; the rest are
// written even when they equal a default, so a saved file does not depend on those defaults. The
// id, name and device rules are tested on reading, not here.
std::unique_ptr<juce::XmlElement> ControllerProfile::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute (attrSchema, schemaVersion);
    root->setAttribute (attrId, id);
    root->setAttribute (attrName, name);
    root->setAttribute (attrManufacturer, manufacturer);
    root->setAttribute (attrSource, source);
    root->setAttribute (attrSourceLicense, sourceLicense);
    root->setAttribute (attrSupport, supportLevelName (support));

    auto* deviceList = root->createNewChildElement ("DEVICES");
    for (const auto& d : devices)
    {
        auto* e = deviceList->createNewChildElement ("DEVICE");
        e->setAttribute (attrVid, formatHex (d.vid, vidDigits));
        e->setAttribute (attrPid, formatHex (d.pid, vidDigits));
        if (d.interfaceNumber >= 0)
            e->setAttribute (attrInterface, d.interfaceNumber);
        if (d.usagePage != 0)
            e->setAttribute (attrUsagePage, formatHex (d.usagePage, vidDigits));
        if (d.usage != 0)
            e->setAttribute (attrUsage, formatHex (d.usage, vidDigits));
        if (d.serial.isNotEmpty())
            e->setAttribute (attrSerial, d.serial);
        if (d.product.isNotEmpty())
            e->setAttribute (attrProduct, d.product);
    }

    auto* inputList = root->createNewChildElement ("INPUTS");
    for (const auto& r : inputReports)
    {
        auto* e = inputList->createNewChildElement ("REPORT");
        e->setAttribute (attrId, r.id);
        e->setAttribute (attrLength, r.length);
    }
    for (const auto& m : inputs)
    {
        auto* e = inputList->createNewChildElement ("MAP");
        e->setAttribute (attrReport, m.report);
        e->setAttribute (attrOffset, m.offset);
        e->setAttribute (attrWidth, m.width);
        e->setAttribute (attrEndian, endianName (m.endian));
        e->setAttribute (attrMask, formatHex (m.mask, maskDigits));
        e->setAttribute (attrShift, m.shift);
        e->setAttribute (attrSigned, m.isSigned ? "1" : "0");
        e->setAttribute (attrMode, inputModeName (m.mode));
        e->setAttribute (attrMin, m.min);
        e->setAttribute (attrMax, m.max);
        if (m.active >= 0)
            e->setAttribute (attrActive, m.active);
        e->setAttribute (attrWrapMax, m.wrapMax);
        e->setAttribute (attrStep, formatDecimal ((double)m.step));
        if (m.action.isNotEmpty())
            e->setAttribute (attrAction, m.action);
        if (m.when.isNotEmpty())
            e->setAttribute (attrWhen, m.when);
        // stateValue is saved just together with setState; without it the reader puts back "1",
        // whatever the mapping held.
        if (m.setState.isNotEmpty())
        {
            e->setAttribute (attrSetState, m.setState);
            e->setAttribute (attrStateValue, m.stateValue);
        }
        if (m.releaseStateValue.isNotEmpty())
            e->setAttribute (attrReleaseStateValue, m.releaseStateValue);
    }

    auto* outputList = root->createNewChildElement ("OUTPUTS");
    writeTemplates (*outputList, outputReports);
    for (const auto& m : outputs)
    {
        auto* e = outputList->createNewChildElement ("MAP");
        e->setAttribute (attrType, reportTypeName (m.type));
        e->setAttribute (attrReport, m.report);
        e->setAttribute (attrLength, m.length);
        e->setAttribute (attrOffset, m.offset);
        e->setAttribute (attrWidth, m.width);
        e->setAttribute (attrEndian, endianName (m.endian));
        e->setAttribute (attrMask, formatHex (m.mask, maskDigits));
        e->setAttribute (attrShift, m.shift);
        e->setAttribute (attrValue, outputValueName (m.value));
        e->setAttribute (attrColourOrder, colourOrderName (m.colourOrder));
        e->setAttribute (attrOff, m.off);
        e->setAttribute (attrOn, m.on);
        e->setAttribute (attrMin, m.min);
        e->setAttribute (attrMax, m.max);
        e->setAttribute (attrMaxRateHz, formatDecimal (m.maxRateHz));
        e->setAttribute (attrAction, m.action);
        if (m.when.isNotEmpty())
            e->setAttribute (attrWhen, m.when);
    }

    writeTemplates (*root->createNewChildElement ("INITIALISE"), initialiseReports);
    writeTemplates (*root->createNewChildElement ("SHUTDOWN"), shutdownReports);
    return root;
}

// ---------------------------------------------------------------------------------------------

juce::int64 parseNumber (const juce::String& rawText, juce::int64 fallback)
{
    const auto text = rawText.trim();
    if (text.startsWithIgnoreCase ("0x"))
    {
        std::uint32_t value = 0;
        // Shifts in four bits per digit and passes over characters that are no hex digit instead
        // of stopping, so "0x12-34" gives 0x1234 and a bare "0x" gives 0. From "0x123456789" the
        // leading 1 is shifted out.
        for (auto p = text.getCharPointer() + 2; !p.isEmpty(); ++p)
            if (const auto digit = juce::CharacterFunctions::getHexDigitValue (*p); digit >= 0)
                value = (value << 4) | (std::uint32_t)digit; // the top digit falls off: last eight kept
        static_assert (hexDigitsKept * 4 == 32, "the hex value keeps 32 bits");
        return (juce::int64)value;
    }
    // The fallback covers just blank text: letters such as "abc" or a lone sign hold no digits and
    // give 0.
    if (text.isEmpty())
        return fallback;

    // Leading sign and digits, saturating at the 64-bit limits.
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // The negative range reaches one further than the positive, to 2^63 against 2^63 - 1, so the
    // limit depends on the sign.
    const juce::uint64 cap = negative ? (juce::uint64)std::numeric_limits<juce::int64>::max() + 1
                                      : (juce::uint64)std::numeric_limits<juce::int64>::max();
    juce::uint64 magnitude = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
    {
        const auto digit = (juce::uint64) (c - '0');
        // Compares before multiplying, so the product cannot wrap. With the positive cap
        // 9223372036854775807, magnitude 922337203685477580 still takes a 7, but an 8 sets it to
        // the cap, where further digits leave it.
        magnitude = magnitude > (cap - digit) / 10 ? cap : magnitude * 10 + digit;
    }
    // A magnitude of 2^63 does not fit in int64, so the minimum is returned directly instead of by
    // negation.
    if (negative)
        return magnitude == cap ? std::numeric_limits<juce::int64>::min() : -(juce::int64)magnitude;
    return (juce::int64)magnitude;
}

juce::String formatHex (std::uint32_t value, int digits)
{
    // Widening the unsigned value to 64 bits keeps it positive, so 0xFFFFFFFF gives eight digits
    // with no sign extension. Padding is a minimum and cuts nothing: 0x0FFF with eight digits
    // gives 0x00000FFF.
    return "0x" + juce::String::toHexString ((juce::int64)value).toUpperCase().paddedLeft ('0', digits);
}

// Works in two passes, first counting pieces and then converting them; a single bad piece discards
// the whole result. "0x80 1,ff" has two separators, hence three pieces and the bytes 80 01 FF.
// Empty text yields an empty block, which callers must tell apart from nullopt.
std::optional<juce::MemoryBlock> parseHexBytes (const juce::String& text)
{
    juce::MemoryBlock bytes;
    if (text.isEmpty())
        return bytes;

    // One byte per piece between separators: sized once, since appending byte by byte copies the
    // block each time (quadratic for long reports).
    size_t pieces = 1;
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
        if (isByteSeparator (*c))
            ++pieces;
    bytes.setSize (pieces);
    auto* out = static_cast<juce::uint8*> (bytes.getData());
    size_t count = 0;

    auto p = text.getCharPointer();
    for (;;)
    {
        auto end = p;
        while (!end.isEmpty() && !isByteSeparator (*end))
            ++end;
        auto piece = juce::String (p, end).trim();
        if (piece.startsWithIgnoreCase ("0x"))
            piece = piece.substring (2);
        const auto length = piece.length();
        // Accepts one or two digits after the optional prefix, so "5" and "0x05" pass while "100"
        // and a bare "0x" fail. The check is needed because getHexValue32 skips foreign characters
        // instead of reporting them.
        if (length < 1 || length > 2 || !isHexDigit (piece[0]) || (length == 2 && !isHexDigit (piece[1])))
            return std::nullopt;
        out[count++] = (juce::uint8)piece.getHexValue32();
        if (end.isEmpty())
        {
            jassert (count == pieces);
            return bytes;
        }
        p = end + 1;
    }
}

juce::String formatHexBytes (const void* data, size_t count)
{
    if (count == 0)
        return {};
    // Groups of one byte put a single blank between pairs of digits and none at the end, as in "80
    // 00 FF", the shape parseHexBytes accepts.
    return juce::String::toHexString (data, (int)count, 1).toUpperCase();
}

juce::String formatHexBytes (const juce::MemoryBlock& bytes)
{
    return formatHexBytes (bytes.getData(), bytes.getSize());
}

std::uint32_t defaultMask (int width) noexcept
{
    // Zero and negative widths get the one-byte mask as well, and four or more the full 32 bits.
    // Spelling the cases out avoids computing 1u << 32, which is undefined.
    if (width <= 1)
        return 0xFFu;
    if (width == 2)
        return 0xFFFFu;
    if (width == 3)
        return 0xFFFFFFu;
    return 0xFFFFFFFFu;
}

// A valid mask is one unbroken run of set bits that begins exactly at shift and stays inside width
// bytes. The order of tests matters: the first bounds width and shift, which keeps the later shift
// counts below 32.
bool isValidMask (std::uint32_t mask, int shift, int width) noexcept
{
    if (width < 1 || width > maxMaskWidth || shift < 0 || shift >= bitsPerByte * width || mask == 0)
        return false;
    // Refuses bits above the field, such as 0x1FF in one byte. Four bytes skip the test, having no
    // bits above them and needing a shift by 32, which is undefined.
    if (width < maxMaskWidth && (mask >> (bitsPerByte * width)) != 0)
        return false;
    if ((mask & ((1u << shift) - 1u)) != 0)
        return false;
    // With mask 0x0FF0 and shift 4 the run is 0xFF, and 0xFF & 0x100 is 0. Shift 3 gives 0x1FE,
    // and 0x1FE & 0x1FF is not 0, so a shift below the lowest set bit fails too. A full 32-bit run
    // wraps to 0 on adding one and passes.
    const auto run = mask >> shift;
    return (run & (run + 1u)) == 0; // 0b0..01..1: adding one clears every bit
}
} // namespace kelvo::hid
