/*
 * Turns a controller profile document into a MidiControllerProfile and back, and interprets the
 * profile's text fields at run time: SysEx bytes, conditions and device names. Both fromXml
 * overloads end in one templated readProfile, which reaches either document form through small
 * overloaded accessors, so a rule changed there holds for both. Words and numbers are exchanged
 * through shared name tables in both directions. Conditions and SysEx text are stored as written
 * and parsed again at each call, so a malformed one shows up when used and does not stop the
 * profile from loading.
 */
#include "controllers/midi/MidiControllerProfile.h"

#include "controllers/midi/ControllerXml.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int minChannel = 1;
constexpr int maxChannel = 16;
constexpr int maxDataByte = 127;
// deviceMatchScore counts containment as a match, so very short names are shut out: a two-letter
// name would be found inside many unrelated ones.
constexpr int minNormalisedDeviceLength = 3;
constexpr int minNormalisedProfileDeviceLength = 4;
// Far above the length of an ordinary name, so an exact match wins over containment: a four-letter
// exact match scores 10004, a thirty-letter partial one 30.
constexpr int exactMatchBonus = 10000;
// Must stay the length of the literal in startsWithActionPrefix; callers cut the action id out of
// a key at this offset.
constexpr int actionPrefixLength = 7; // "action:"

const juce::Identifier attrSchema{ "schema" }, attrId{ "id" }, attrName{ "name" },
    attrManufacturer{ "manufacturer" }, attrAuthor{ "author" }, attrSource{ "source" },
    attrSourceLicense{ "sourceLicense" }, attrSupport{ "support" }, attrType{ "type" }, attrMode{ "mode" },
    attrDirection{ "direction" }, attrTakeover{ "takeover" }, attrChannel{ "channel" },
    attrNumber{ "number" }, attrLsb{ "lsb" }, attrStep{ "step" }, attrPickupTolerance{ "pickupTolerance" },
    attrAction{ "action" }, attrWhen{ "when" }, attrSetState{ "setState" }, attrStateValue{ "stateValue" },
    attrReleaseStateValue{ "releaseStateValue" }, attrSysex{ "sysex" }, attrPrefix{ "prefix" },
    attrValue{ "value" }, attrOff{ "off" }, attrOn{ "on" }, attrMin{ "min" }, attrMax{ "max" },
    attrInverted{ "inverted" }, attrMaxRateHz{ "maxRateHz" }, attrScaleMax{ "scaleMax" },
    attrHidden{ "hidden" }, attrVisibleWhen{ "visibleWhen" };

// The numbers repeat the enum values in the header and have to change together with them. Row
// order matters as well, because the first row doubles as the fallback in both directions.
struct NamedValue
{
    const char* name;
    int value;
};

// The first row is the written name of each value; further rows are accepted aliases.
constexpr NamedValue messageTypeNames[] = {
    { "note", 0 }, { "cc", 1 }, { "pitch", 2 }, { "pitchwheel", 2 }, { "sysex", 3 }
};
// An alias is understood on reading but lost on saving: "rot64" reads as 3, and 3 is written as
// "relative-binary-offset".
constexpr NamedValue valueModeNames[] = { { "automatic", 0 },
                                          { "absolute", 1 },
                                          { "inverted", 2 },
                                          { "relative-binary-offset", 3 },
                                          { "rot64", 3 },
                                          { "relative-twos-complement", 4 },
                                          { "relative-1-127", 4 },
                                          { "relative-signed-bit", 5 },
                                          { "centered-velocity", 6 },
                                          { "jog-velocity", 6 } };
// A missing or unknown word falls back to the first row, so it can't raise a profile above
// "imported".
constexpr NamedValue supportNames[] = {
    { "imported", 0 }, { "community", 1 }, { "verified", 2 }, { "certified", 3 }
};
constexpr NamedValue feedbackTypeNames[] = { { "note", 0 }, { "cc", 1 }, { "sysex", 2 } };
constexpr NamedValue feedbackValueNames[] = {
    { "boolean", 0 }, { "continuous", 1 }, { "colour", 2 }, { "integer", 3 }
};

// Tells a known word from one that merely fell back to the first row, which valueFromName can't
// show. Case counts: "cc" is found, "CC" is not.
template <size_t n>
bool isNameIn (const NamedValue (&table)[n], const juce::String& name)
{
    for (const auto& row : table)
        if (name == row.name)
            return true;
    return false;
}

// Falls back to the first row for an unknown or empty word, so a missing attribute needs no
// special case in the readers.
template <size_t n>
int valueFromName (const NamedValue (&table)[n], const juce::String& name)
{
    for (const auto& row : table)
        if (name == row.name)
            return row.value;
    return table[0].value;
}

// Stops at the first row with the value, which is why the written name has to stand before its
// aliases.
template <size_t n>
juce::String nameOfValue (const NamedValue (&table)[n], int value)
{
    for (const auto& row : table)
        if (row.value == value)
            return row.name;
    return table[0].name;
}

bool isBlank (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isWhitespace (c);
}

// Splits at any of the separators (and blanks when asked), trimming and dropping empty tokens.
juce::StringArray splitTokens (const juce::String& text, const char* separators, bool blanksSeparate)
{
    juce::StringArray tokens;
    // The lower bound matters: strchr also finds the terminating zero of its string, so a zero
    // character would count as a separator. The upper bound keeps characters outside ASCII away
    // from the byte search.
    auto isSeparator = [&] (juce::juce_wchar c)
    {
        return (blanksSeparate && isBlank (c)) ||
               (c > 0 && c < 128 && std::strchr (separators, (int)c) != nullptr);
    };
    auto start = text.getCharPointer();
    // The end of the text is handled like a separator, so the last token is added before the loop
    // stops. With ',' and ';' as separators, " a;;b c," gives "a" and "b c" when blanks don't
    // separate.
    for (auto p = start;; ++p)
    {
        const auto atEnd = p.isEmpty();
        if (atEnd || isSeparator (*p))
        {
            if (auto token = juce::String (start, p).trim(); token.isNotEmpty())
                tokens.add (std::move (token));
            if (atEnd)
                break;
            start = p + 1;
        }
    }
    return tokens;
}

// Drops the start and end bytes, so "F0 7E 01 F7" and "7E 01" mean the same. Everything downstream
// works on the data between the two framing bytes.
juce::StringArray sysexTokens (const juce::String& text)
{
    auto tokens = splitTokens (text, ",;:-", true);
    juce::StringArray data;
    for (const auto& t : tokens)
        if (!t.equalsIgnoreCase ("f0") && !t.equalsIgnoreCase ("f7"))
            data.add (t);
    return data;
}

// A data byte written as one or two hex digits after an optional "0x"; -1 when not.
int parseDataByte (juce::String token)
{
    if (token.startsWithIgnoreCase ("0x"))
        token = token.substring (2);
    // Checked before converting because the hex conversion skips characters it doesn't know, which
    // would turn a mistyped token into some other byte. The length limit also rules out overflow.
    if (token.isEmpty() || token.length() > 2 || !token.containsOnly ("0123456789abcdefABCDEF"))
        return -1;
    const auto value = token.getHexValue32();
    // Only seven bits are allowed in a data byte: "0x7F" gives 127, while "80" would be 128 and
    // gives -1.
    return value <= maxDataByte ? value : -1;
}

enum class TemplatePart
{
    bad,
    byte,
    value7,
    msb14,
    lsb14
};

// Sets byte only when the token is no placeholder, and then to -1 if it is bad. For a placeholder,
// byte is left as it was and the caller has to fill it in. Placeholder names must match exactly,
// including case.
TemplatePart classifyTemplateToken (const juce::String& token, int& byte)
{
    if (token == "{value}" || token == "{value7}")
        return TemplatePart::value7;
    if (token == "{msb}" || token == "{value14msb}")
        return TemplatePart::msb14;
    if (token == "{lsb}" || token == "{value14lsb}")
        return TemplatePart::lsb14;
    byte = parseDataByte (token);
    return byte >= 0 ? TemplatePart::byte : TemplatePart::bad;
}

// Blanks don't separate here, so a value may contain them: "bank = low end; shift" is two clauses,
// not four.
juce::StringArray conditionClauses (const juce::String& condition)
{
    return splitTokens (condition, ";,", false);
}

bool startsWithActionPrefix (const juce::String& key)
{
    return key.startsWithIgnoreCase ("action:");
}

// The false asks for a case-sensitive comparison, so "Pad" and "pad" are both kept. The first
// occurrence decides the order.
void addUnique (juce::StringArray& list, const juce::String& value)
{
    if (!list.contains (value, false))
        list.add (value);
}

// Attribute and child access for both document forms: the framework's tree (tests, imports)
// and the flat document of the start-up load. One reader below serves both.
using FlatElement = settings::FlatXml::Element;

// The view points into the identifier's own text and copies nothing. That works because the
// identifiers passed in are constants of this file that outlive the call.
std::string_view nameOf (const juce::Identifier& id) noexcept
{
    return id.getCharPointer().getAddress();
}

juce::String str (const juce::XmlElement& e, const juce::Identifier& id, const juce::String& fallback = {})
{
    return e.getStringAttribute (id, fallback);
}
juce::String str (const FlatElement& e, const juce::Identifier& id, const juce::String& fallback = {})
{
    return e.stringAttribute (nameOf (id), fallback);
}
bool has (const juce::XmlElement& e, const juce::Identifier& id)
{
    return e.hasAttribute (id);
}
bool has (const FlatElement& e, const juce::Identifier& id)
{
    return e.hasAttribute (nameOf (id));
}
int intAttr (const juce::XmlElement& e, const juce::Identifier& id, int fallback)
{
    return controllerxml::intAttribute (e, id, fallback);
}
int intAttr (const FlatElement& e, const juce::Identifier& id, int fallback)
{
    return controllerxml::intAttribute (e, nameOf (id), fallback);
}
double doubleAttr (const juce::XmlElement& e, const juce::Identifier& id, double fallback)
{
    return controllerxml::doubleAttribute (e, id, fallback);
}
double doubleAttr (const FlatElement& e, const juce::Identifier& id, double fallback)
{
    return controllerxml::doubleAttribute (e, nameOf (id), fallback);
}
bool boolAttr (const juce::XmlElement& e, const juce::Identifier& id, bool fallback)
{
    return controllerxml::boolAttribute (e, id, fallback);
}
bool boolAttr (const FlatElement& e, const juce::Identifier& id, bool fallback)
{
    return controllerxml::boolAttribute (e, nameOf (id), fallback);
}
bool isTagged (const juce::XmlElement& e, const char* tag)
{
    return controllerxml::hasTag (e, tag);
}
bool isTagged (const FlatElement& e, const char* tag)
{
    return !e.isText() && e.hasTag (tag);
}

// Calls f for each child tagged itemTag of the first child of parent tagged listTag.
template <typename F>
void forEachListed (const juce::XmlElement& parent, const char* listTag, const char* itemTag, F&& f)
{
    // A missing list is not an error: f is simply not called. A second list with the same tag is
    // ignored.
    if (const auto* list = controllerxml::firstChild (parent, listTag))
        for (const auto* e : list->getChildIterator())
            if (controllerxml::hasTag (*e, itemTag))
                f (*e);
}
template <typename F>
void forEachListed (const FlatElement& parent, const char* listTag, const char* itemTag, F&& f)
{
    if (const auto list = parent.firstChild (std::string_view (listTag)); list.isValid())
        for (const auto e : list.children())
            if (isTagged (e, itemTag))
                f (e);
}

template <typename Element>
void readDeviceList (const Element& root, const char* tag, juce::StringArray& into)
{
    forEachListed (root, tag, "DEVICE",
                   [&] (const auto& device) { addUnique (into, str (device, attrName)); });
}

// A whole number as a file writes one: blanks around, an optional sign, digits only. "abc",
// "nan" or "1e9" would read as some other control's number.
bool isWholeNumberText (const juce::String& text)
{
    // One sign at most is removed, so "+-5" fails on the second sign and a lone "-" fails for
    // being empty. Size is not judged: "200" passes here, and the readers limit it to 127.
    auto t = text.trim();
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        t = t.substring (1);
    return t.isNotEmpty() && t.containsOnly ("0123456789");
}

// False when the element names its message with a word or a number that is not one: such a
// row would answer to a control other than the one in the file.
template <typename Element, size_t n>
bool addressIsReadable (const Element& e, const NamedValue (&typeNames)[n], bool withLsb)
{
    // A missing type is accepted and means a note. Only a type that is present but unknown makes
    // the row unreadable.
    if (has (e, attrType) && !isNameIn (typeNames, str (e, attrType)))
        return false;
    // The list holds addresses, so comparing with &attrLsb picks out that one attribute. Feedback
    // rows pass withLsb as false and skip its check.
    for (const auto* id : { &attrChannel, &attrNumber, &attrLsb })
        if ((id != &attrLsb || withLsb) && has (e, *id) && !isWholeNumberText (str (e, *id)))
            return false;
    return true;
}

// Fills every field whatever the text says, using defaults and limits. It can't report a bad
// address itself, so readProfile must also ask addressIsReadable before keeping the row.
template <typename Element>
MidiControllerProfile::Mapping readMapping (const Element& e)
{
    using P = MidiControllerProfile;
    P::Mapping m;
    m.type = P::messageTypeFromName (str (e, attrType));
    m.mode = P::valueModeFromName (str (e, attrMode));
    const auto direction = str (e, attrDirection);
    // Any word other than these two, including a missing one, means both directions. toXml relies
    // on that by writing nothing for both.
    m.direction = direction == "positive"   ? P::directionPositive
                  : direction == "negative" ? P::directionNegative
                                            : P::directionBoth;
    m.takeover = str (e, attrTakeover) == "pickup" ? P::takeoverPickup : P::takeoverNone;
    m.channel = juce::jlimit (minChannel, maxChannel, intAttr (e, attrChannel, 1));
    m.number = juce::jlimit (0, maxDataByte, intAttr (e, attrNumber, 0));
    // The -1 marks a mapping with no second controller. A value given in the file is limited to 0
    // and up, so a written "-1" becomes controller 0 and not "none".
    m.lsb = has (e, attrLsb) ? juce::jlimit (0, maxDataByte, intAttr (e, attrLsb, 0)) : -1;
    m.step = (float)doubleAttr (e, attrStep, (double)P::defaultStep);
    m.pickupTolerance = (float)doubleAttr (e, attrPickupTolerance, (double)P::defaultPickupTolerance);
    m.action = str (e, attrAction);
    m.when = str (e, attrWhen);
    m.setState = str (e, attrSetState);
    // The default equals what parseCondition expects of a clause without '='. A mapping with only
    // setState="shift" therefore stores the very value that when="shift" looks for.
    m.stateValue = str (e, attrStateValue, "1");
    m.releaseStateValue = str (e, attrReleaseStateValue);
    m.sysex = str (e, attrSysex);
    m.prefix = boolAttr (e, attrPrefix, false);
    return m;
}

template <typename Element>
MidiControllerProfile::FeedbackOutput readOutput (const Element& e)
{
    using P = MidiControllerProfile;
    P::FeedbackOutput f;
    f.type = P::feedbackTypeFromName (str (e, attrType));
    f.value = P::feedbackValueFromName (str (e, attrValue));
    f.channel = juce::jlimit (minChannel, maxChannel, intAttr (e, attrChannel, 1));
    f.number = juce::jlimit (0, maxDataByte, intAttr (e, attrNumber, 0));
    f.off = juce::jlimit (0, maxDataByte, intAttr (e, attrOff, 0));
    f.on = juce::jlimit (0, maxDataByte, intAttr (e, attrOn, maxDataByte));
    f.min = juce::jlimit (0, maxDataByte, intAttr (e, attrMin, 0));
    f.max = juce::jlimit (0, maxDataByte, intAttr (e, attrMax, maxDataByte));
    f.inverted = boolAttr (e, attrInverted, false);
    // A NaN stays NaN here (no clamp can order it); the library's sanitising drops the row.
    f.maxRateHz =
        juce::jlimit (P::minMaxRateHz, P::maxMaxRateHz, doubleAttr (e, attrMaxRateHz, P::defaultMaxRateHz));
    // Here -1 means absent, for lsb and for hidden. toXml writes them only from 0 up, so absent
    // stays absent after saving and loading.
    f.lsb = intAttr (e, attrLsb, -1);
    f.hidden = intAttr (e, attrHidden, -1);
    f.scaleMax = juce::jmax (1, intAttr (e, attrScaleMax, P::defaultScaleMax));
    f.action = str (e, attrAction);
    f.when = str (e, attrWhen);
    f.visibleWhen = str (e, attrVisibleWhen);
    f.sysex = str (e, attrSysex);
    return f;
}

template <typename Element>
std::optional<MidiControllerProfile> readProfile (const Element& root, int* unreadableRows)
{
    // Counted locally and handed over only on success, so the caller's counter keeps its old value
    // when no profile is returned.
    int unreadable = 0;
    using P = MidiControllerProfile;
    if (!isTagged (root, P::rootTag))
        return std::nullopt;
    // A document without a schema attribute is accepted, as is an older schema; only a newer one
    // is refused, since its rows might mean something this reader doesn't know. With version 2
    // here, schema 1 is read and schema 3 is not.
    if (has (root, attrSchema) && intAttr (root, attrSchema, 0) > P::schemaVersion)
        return std::nullopt;

    P p;
    p.id = str (root, attrId).trim();
    p.name = str (root, attrName);
    p.manufacturer = str (root, attrManufacturer);
    p.author = str (root, attrAuthor);
    p.source = str (root, attrSource);
    p.sourceLicense = str (root, attrSourceLicense);
    p.support = P::supportLevelFromName (str (root, attrSupport));

    readDeviceList (root, "DEVICES", p.devices);
    readDeviceList (root, "OUTPUTS", p.outputDevices);

    forEachListed (root, "MAPPINGS", "MAP",
                   [&] (const auto& e)
                   {
                       auto m = readMapping (e);
                       // A row with neither an action nor a state to set would do nothing. It is
                       // dropped before the address check, so it doesn't count as unreadable.
                       if (m.action.isEmpty() && m.setState.isEmpty())
                           return;
                       if (addressIsReadable (e, messageTypeNames, true))
                           p.mappings.push_back (std::move (m));
                       else
                           ++unreadable;
                   });
    forEachListed (root, "FEEDBACK", "OUTPUT",
                   [&] (const auto& e)
                   {
                       auto f = readOutput (e);
                       // Without an action there is no value to show, so the row is dropped
                       // uncounted, whatever its address looks like.
                       if (f.action.isEmpty())
                           return;
                       if (addressIsReadable (e, feedbackTypeNames, false))
                           p.feedback.push_back (std::move (f));
                       else
                           ++unreadable;
                   });

    // An id that can't name a file, a blank name or an empty device list refuses the whole
    // profile. Missing mappings and feedback are allowed, and unreadable rows alone don't cause a
    // refusal.
    if (!P::isSafeId (p.id) || p.name.trim().isEmpty() || p.devices.isEmpty())
        return std::nullopt;
    if (unreadableRows != nullptr)
        *unreadableRows = unreadable;
    return p;
}

// The framework formats a double through an int conversion, which is undefined for NaN and the
// infinities; those are written as the words the reader takes back.
void setNumber (juce::XmlElement& e, const juce::Identifier& name, double value)
{
    if (std::isfinite (value))
        e.setAttribute (name, value);
    else
        e.setAttribute (name, std::isnan (value) ? "nan" : (value > 0.0 ? "inf" : "-inf"));
}
} // namespace

// None of the name converters from here to feedbackValueName can fail: an unknown word or number
// gives the first table row. A caller that must notice a bad word has to check it beforehand, as
// addressIsReadable does.
int MidiControllerProfile::messageTypeFromName (const juce::String& n)
{
    return valueFromName (messageTypeNames, n);
}
juce::String MidiControllerProfile::messageTypeName (int v)
{
    return nameOfValue (messageTypeNames, v);
}
int MidiControllerProfile::valueModeFromName (const juce::String& n)
{
    return valueFromName (valueModeNames, n);
}
juce::String MidiControllerProfile::valueModeName (int v)
{
    return nameOfValue (valueModeNames, v);
}
int MidiControllerProfile::supportLevelFromName (const juce::String& n)
{
    return valueFromName (supportNames, n);
}
juce::String MidiControllerProfile::supportLevelName (int v)
{
    return nameOfValue (supportNames, v);
}
int MidiControllerProfile::feedbackTypeFromName (const juce::String& n)
{
    return valueFromName (feedbackTypeNames, n);
}
juce::String MidiControllerProfile::feedbackTypeName (int v)
{
    return nameOfValue (feedbackTypeNames, v);
}
int MidiControllerProfile::feedbackValueFromName (const juce::String& n)
{
    return valueFromName (feedbackValueNames, n);
}
juce::String MidiControllerProfile::feedbackValueName (int v)
{
    return nameOfValue (feedbackValueNames, v);
}

// The legal form drops characters that file names can't hold, so a changed result reveals them:
// "a/b" comes back as "ab" and is refused.
bool MidiControllerProfile::isSafeId (const juce::String& id)
{
    return id.isNotEmpty() && id == juce::File::createLegalFileName (id);
}

std::optional<MidiControllerProfile> MidiControllerProfile::fromXml (const juce::XmlElement& root,
                                                                     int* unreadableRows)
{
    return readProfile (root, unreadableRows);
}

std::optional<MidiControllerProfile> MidiControllerProfile::fromXml (const settings::FlatXml::Element& root,
                                                                     int* unreadableRows)
{
    return readProfile (root, unreadableRows);
}

// Leaves out many optional attributes at their default, because the reader puts the same default
// back. Changing a default constant therefore also changes the meaning of files already saved
// without that attribute.
std::unique_ptr<juce::XmlElement> MidiControllerProfile::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute (attrSchema, schemaVersion);
    root->setAttribute (attrId, id);
    root->setAttribute (attrName, name);
    root->setAttribute (attrManufacturer, manufacturer);
    root->setAttribute (attrAuthor, author);
    root->setAttribute (attrSource, source);
    root->setAttribute (attrSourceLicense, sourceLicense);
    root->setAttribute (attrSupport, supportLevelName (support));

    auto* deviceList = root->createNewChildElement ("DEVICES");
    for (const auto& d : devices)
        deviceList->createNewChildElement ("DEVICE")->setAttribute (attrName, d);

    // Unlike DEVICES and MAPPINGS, which are written even when empty, this list appears only if it
    // has entries. Reading treats a missing and an empty list alike.
    if (!outputDevices.isEmpty())
    {
        auto* outputs = root->createNewChildElement ("OUTPUTS");
        for (const auto& d : outputDevices)
            outputs->createNewChildElement ("DEVICE")->setAttribute (attrName, d);
    }

    auto* mappingList = root->createNewChildElement ("MAPPINGS");
    for (const auto& m : mappings)
    {
        auto* e = mappingList->createNewChildElement ("MAP");
        e->setAttribute (attrType, messageTypeName (m.type));
        e->setAttribute (attrChannel, m.channel);
        e->setAttribute (attrNumber, m.number);
        if (m.lsb >= 0)
            e->setAttribute (attrLsb, m.lsb);
        if (m.action.isNotEmpty())
            e->setAttribute (attrAction, m.action);
        e->setAttribute (attrMode, valueModeName (m.mode));
        // Exact comparison is enough: an untouched default is the constant itself, and the
        // reader's trip through double and back to float doesn't alter it.
        if (m.step != defaultStep)
            setNumber (*e, attrStep, (double)m.step);
        if (m.direction == directionPositive || m.direction == directionNegative)
            e->setAttribute (attrDirection, m.direction == directionPositive ? "positive" : "negative");
        // The tolerance goes along only with pickup. A value set on a mapping without pickup is
        // not saved and reads back as the default.
        if (m.takeover == takeoverPickup)
        {
            e->setAttribute (attrTakeover, "pickup");
            setNumber (*e, attrPickupTolerance, (double)m.pickupTolerance);
        }
        if (m.when.isNotEmpty())
            e->setAttribute (attrWhen, m.when);
        // The two values mean something only beside a state name, so they are skipped without one.
        // An empty release value is skipped too, as the reader yields empty for a missing
        // attribute.
        if (m.setState.isNotEmpty())
        {
            e->setAttribute (attrSetState, m.setState);
            e->setAttribute (attrStateValue, m.stateValue);
            if (m.releaseStateValue.isNotEmpty())
                e->setAttribute (attrReleaseStateValue, m.releaseStateValue);
        }
        // Pattern and prefix flag are saved for SysEx mappings only; left over on a mapping of
        // another type, they are lost on saving.
        if (m.type == messageSysEx)
        {
            e->setAttribute (attrSysex, m.sysex);
            if (m.prefix)
                e->setAttribute (attrPrefix, "1");
        }
    }

    if (!feedback.empty())
    {
        auto* outputs = root->createNewChildElement ("FEEDBACK");
        for (const auto& f : feedback)
        {
            auto* e = outputs->createNewChildElement ("OUTPUT");
            e->setAttribute (attrType, feedbackTypeName (f.type));
            e->setAttribute (attrValue, feedbackValueName (f.value));
            e->setAttribute (attrChannel, f.channel);
            e->setAttribute (attrNumber, f.number);
            e->setAttribute (attrAction, f.action);
            if (f.when.isNotEmpty())
                e->setAttribute (attrWhen, f.when);
            e->setAttribute (attrOff, f.off);
            e->setAttribute (attrOn, f.on);
            e->setAttribute (attrMin, f.min);
            e->setAttribute (attrMax, f.max);
            e->setAttribute (attrInverted, f.inverted ? "1" : "0");
            setNumber (*e, attrMaxRateHz, f.maxRateHz);
            if (f.lsb >= 0)
                e->setAttribute (attrLsb, f.lsb);
            if (f.scaleMax != defaultScaleMax)
                e->setAttribute (attrScaleMax, f.scaleMax);
            if (f.hidden >= 0)
                e->setAttribute (attrHidden, f.hidden);
            if (f.visibleWhen.isNotEmpty())
                e->setAttribute (attrVisibleWhen, f.visibleWhen);
            // Depends on the text alone and not on the type, so a template on a note or control
            // change output survives saving.
            if (f.sysex.isNotEmpty())
                e->setAttribute (attrSysex, f.sysex);
        }
    }
    return root;
}

// "F0 7E ? 06 F7" gives 126, -1, 6. Positions count from the first byte after the start byte, as
// matchesSysExPattern expects.
std::vector<int> MidiControllerProfile::parseSysExPattern (const juce::String& pattern)
{
    std::vector<int> bytes;
    for (const auto& token : sysexTokens (pattern))
    {
        if (token == "?" || token == "??")
        {
            bytes.push_back (-1);
            continue;
        }
        const auto byte = parseDataByte (token);
        // One bad token voids the whole pattern. Keeping the bytes read so far would leave a
        // shorter pattern that fits other messages.
        if (byte < 0)
            return {};
        bytes.push_back (byte);
    }
    return bytes;
}

bool MidiControllerProfile::matchesSysExPattern (const juce::MidiMessage& message, const Mapping& mapping)
{
    const auto* raw = message.getRawData();
    const auto size = message.getRawDataSize();
    // Besides picking out SysEx, this guarantees both framing bytes, so the subtraction of 2 below
    // can't go negative before the unsigned cast.
    if (size < 2 || raw[0] != 0xf0)
        return false;

    const auto pattern = parseSysExPattern (mapping.sysex);
    // An invalid or blank pattern must be refused here: with prefix set, zero bytes to compare
    // would match every SysEx message.
    if (pattern.empty())
        return false;

    const auto dataSize = (size_t)(size - 2);
    // A prefix pattern accepts longer messages, a plain one needs the exact length. For F0 7E 01
    // 06 F7 the data size is 3, so the pattern "7E 01" matches only as a prefix. This check also
    // keeps the index in the loop below within the data.
    if (mapping.prefix ? dataSize < pattern.size() : dataSize != pattern.size())
        return false;
    // The message index is one ahead because raw[0] is the start byte. Negative pattern entries
    // are wildcards and accept any byte.
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] >= 0 && pattern[i] != (int)raw[i + 1])
            return false;
    return true;
}

// Judges the text only. A valid template can still produce nothing in buildSysExData when the
// 7-bit value it is given is out of range.
bool MidiControllerProfile::isValidSysExTemplate (const juce::String& sysexTemplate)
{
    const auto tokens = sysexTokens (sysexTemplate);
    if (tokens.isEmpty())
        return false;
    for (const auto& token : tokens)
    {
        int byte = 0;
        if (classifyTemplateToken (token, byte) == TemplatePart::bad)
            return false;
    }
    return true;
}

std::vector<juce::uint8> MidiControllerProfile::buildSysExData (const juce::String& sysexTemplate, int value7,
                                                                int value14)
{
    std::vector<juce::uint8> data;
    for (const auto& token : sysexTokens (sysexTemplate))
    {
        int byte = 0;
        switch (classifyTemplateToken (token, byte))
        {
        case TemplatePart::bad:
            return {};
        // The byte was already set by classifyTemplateToken.
        case TemplatePart::byte:
            break;
        // Passed on unmasked, so the range check below can reject it. The 14-bit halves are masked
        // and always fit.
        case TemplatePart::value7:
            byte = value7;
            break;
        case TemplatePart::msb14:
            // The upper seven bits go here and the lower seven into the other half: 1000 splits
            // into 7 and 104, since 7 * 128 + 104 is 1000. Bits above the fourteenth are cut off,
            // so 16384 gives 0 and 0.
            byte = (value14 >> 7) & 0x7f;
            break;
        case TemplatePart::lsb14:
            byte = value14 & 0x7f;
            break;
        }
        // A value such as 128 cancels the whole message. Sending it would put a status byte in the
        // middle of the data, and leaving it out would shift the bytes after it.
        if (byte < 0 || byte > maxDataByte)
            return {};
        data.push_back ((juce::uint8)byte);
    }
    return data;
}

// "!shift; action:x=0" gives two clauses: key "shift", expected "1", negated; and key "action:x",
// expected "0", with the action id "x". The key keeps its prefix.
std::vector<MidiControllerProfile::ConditionClause>
MidiControllerProfile::parseCondition (const juce::String& condition)
{
    std::vector<ConditionClause> clauses;
    for (auto text : conditionClauses (condition))
    {
        ConditionClause c;
        if (text.startsWithChar ('!'))
        {
            c.negated = true;
            text = text.substring (1).trim();
        }
        // Only the first '=' divides, so "bank=a=b" expects "a=b". With "bank=" the expected value
        // is empty, which differs from "bank" alone, where it is "1".
        const auto equals = text.indexOfChar ('=');
        c.key = (equals < 0 ? text : text.substring (0, equals)).trim();
        c.expected = equals < 0 ? juce::String ("1") : text.substring (equals + 1).trim();
        c.isAction = startsWithActionPrefix (c.key);
        if (c.isAction)
            c.actionId = c.key.substring (actionPrefixLength).trim();
        clauses.push_back (std::move (c));
    }
    return clauses;
}

// All clauses must hold, and the first that fails ends the check, so currentValue may not be asked
// about the later ones. An empty condition has no clauses and holds.
bool MidiControllerProfile::conditionHolds (
    const juce::String& condition, const std::function<juce::String (const ConditionClause&)>& currentValue)
{
    for (const auto& clause : parseCondition (condition))
        if ((currentValue (clause) == clause.expected) == clause.negated)
            return false;
    return true;
}

bool MidiControllerProfile::conditionsReferenceKnownActions (const juce::String& condition,
                                                             const KnownActionPredicate& isKnown)
{
    // Without a predicate nothing can be judged unknown, so every condition passes.
    if (!isKnown || condition.isEmpty())
        return true;
    for (auto clause : conditionClauses (condition))
    {
        while (clause.startsWithChar ('!'))
            clause = clause.substring (1);
        clause = clause.trim();
        const auto key = clause.upToFirstOccurrenceOf ("=", false, false).trim();
        // Only action clauses are looked up. A layer variable is free text and passes under any
        // name.
        if (startsWithActionPrefix (key) && !isKnown (key.substring (actionPrefixLength).trim()))
            return false;
    }
    return true;
}

juce::String MidiControllerProfile::normaliseName (const juce::String& name)
{
    // Lower-casing has to come first, because the kept set has no capitals. "Pad Mixer-2" becomes
    // "padmixer2"; a name with no Latin letters or digits becomes empty.
    return name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

// Gives the best score over all the profile's names, so their order doesn't matter; 0 means no
// match.
int MidiControllerProfile::deviceMatchScore (const juce::String& deviceName,
                                             const juce::StringArray& profileDeviceNames)
{
    const auto n = normaliseName (deviceName);
    if (n.length() < minNormalisedDeviceLength)
        return 0;

    int best = 0;
    for (const auto& candidate : profileDeviceNames)
    {
        const auto s = normaliseName (candidate);
        if (s.length() < minNormalisedProfileDeviceLength)
            continue;
        int score = 0;
        if (s == n)
            score = exactMatchBonus + s.length();
        else if (n.contains (s) || s.contains (n))
            score = s.length();
        best = juce::jmax (best, score);
    }
    return best;
}

// The same name gives the same id each time, and so do names that differ only in case or
// punctuation: "My Pad" and "my-pad" both become "user-mypad".
juce::String MidiControllerProfile::makeUserProfileId (const juce::String& name)
{
    const auto normalised = normaliseName (name);
    if (normalised.isNotEmpty())
        return "user-" + normalised;
    // A name that normalises to nothing would leave every such profile with the bare id "user-",
    // so a random part keeps them apart.
    return "user-" + juce::Uuid().toString();
}
