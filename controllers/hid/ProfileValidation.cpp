// The rules every HID profile passes before it is used or stored, the known-action test of
// conditions, and the id made for a profile saved without one.

#include "controllers/hid/ProfileLibrary.h"

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace kelvo::hid
{
namespace
{
using Profile = ControllerProfile;

constexpr int maxReportId = 255;
constexpr int minInputReportLength = 1;
constexpr int maxReportLength = 4096;
constexpr int maxInputOffset = 4095;
// Byte 0 of an output report is its id, so the shortest useful report has one more byte.
constexpr int minOutputReportLength = 2;
constexpr int colourWidth = 3;
constexpr double maxRateHzLimit = 120.0;
constexpr int idNameChars = 48;
constexpr const char* idPrefix = "hid-";
constexpr const char* actionPrefix = "action:";
// Must equal the length of actionPrefix, since the condition test cuts the action id off at this
// position.
constexpr int actionPrefixLength = 7;

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

bool isKnownAction (const ProfileLibrary::KnownActionPredicate& isKnown, const juce::String& id)
{
    return !isKnown || isKnown (id);
}

bool isFieldWidth (int width) noexcept
{
    return width == 1 || width == 2 || width == 4;
}

// The 64-bit parameters let ints and block sizes be compared without narrowing.
bool inRange (juce::int64 value, juce::int64 low, juce::int64 high) noexcept
{
    return value >= low && value <= high;
}

bool isBadRate (double hz) noexcept
{
    // The finite test is needed because NaN makes both comparisons false and would otherwise pass.
    // A rate of exactly 120 is allowed, 0 is not.
    return !std::isfinite (hz) || hz <= 0.0 || hz > maxRateHzLimit;
}

// A report of -1 is accepted and names no particular report. A negative active value skips its
// range test; otherwise it must lie within min and max, so with 0 to 127 an active value of 127
// passes and 128 fails. The range needs at least two values, and step must be finite and above
// zero.
bool isBadInputRange (const Profile::InputMapping& m)
{
    return !inRange (m.report, -1, maxReportId) || !inRange (m.offset, 0, maxInputOffset) ||
           !isValidMask (m.mask, m.shift, m.width) || m.max <= m.min ||
           (m.active >= 0 && !inRange (m.active, m.min, m.max)) || !std::isfinite (m.step) ||
           m.step <= 0.0f || m.wrapMax < 1;
}

// Colour fields must be exactly three bytes wide and skip the mask and off tests; other fields
// need a width of 1, 2 or 4. The on value is tested only for boolean outputs. Offset 0 is refused
// because that byte holds the report id. The whole field must fit: in a report of 81 bytes a
// colour at offset 78 ends exactly at 81 and passes, while offset 79 fails.
bool isBadOutputField (const Profile::OutputMapping& m)
{
    const bool colour = m.value == Profile::OutputValue::colour;
    const int width = colour ? colourWidth : m.width;
    if (m.type == Profile::ReportType::input || !inRange (m.report, 0, maxReportId) ||
        !inRange (m.length, minOutputReportLength, maxReportLength) || m.offset < 1)
        return true;
    if (colour ? m.width != colourWidth : !isFieldWidth (m.width))
        return true;
    if (!colour && !isValidMask (m.mask, m.shift, m.width))
        return true;
    if (m.max <= m.min)
        return true;
    if (!colour && !inRange (m.off, m.min, m.max))
        return true;
    if (m.value == Profile::OutputValue::boolean && !inRange (m.on, m.min, m.max))
        return true;
    if (isBadRate (m.maxRateHz))
        return true;
    // 64-bit: an offset near the int limit must not wrap back inside the report.
    return (juce::int64)m.offset + width > m.length;
}

// The size counts the id byte. The minimum of two bytes also makes it valid for validateProfile to
// read byte 0 later.
bool isBadTemplate (const Profile::ReportTemplate& r)
{
    return r.type == Profile::ReportType::input ||
           !inRange ((juce::int64)r.bytes.getSize(), minOutputReportLength, maxReportLength);
}

using InputKey = std::tuple<int, int, int, std::uint32_t, int, juce::String, juce::String, juce::String>;
using OutputKey = std::tuple<int, int, int, int, std::uint32_t, int, juce::String, juce::String>;
using ReportKey = std::pair<int, int>; // report type, report id
} // namespace

// Stops at the first broken rule, and the order matters: declared report lengths are gathered
// before the input fields are held against them, and template sizes are checked before their first
// byte is read. Nothing in the profile is changed, so callers trim names and ids themselves.
juce::Result validateProfile (const ControllerProfile& p, const ProfileLibrary::KnownActionPredicate& isKnown)
{
    auto fail = [] (const juce::String& text) { return juce::Result::fail (text); };

    if (p.id.isEmpty() || p.name.trim().isEmpty() || p.id != juce::File::createLegalFileName (p.id))
        return fail ("ID und Name sind erforderlich; die ID muss ein sicherer Dateiname sein");
    if (p.devices.empty())
        return fail ("Mindestens eine VID/PID-Kennung ist erforderlich");
    if (p.inputs.empty() && p.outputs.empty())
        return fail (utf8 ("Das HID-Profil enth\xc3\xa4lt keine Ein- oder Ausgabezuweisung"));

    for (const auto& d : p.devices)
    {
        if (d.vid == 0 || d.pid == 0)
            return fail ("VID/PID darf nicht 0 sein");
        if (d.interfaceNumber < -1)
            return fail ("HID-Interface darf nur -1 oder positiv sein");
    }

    // Maps report id to declared length. emplace refuses an id that is already there, which is how
    // a duplicate definition is found.
    std::map<int, int> declaredLength;
    for (const auto& r : p.inputReports)
        if (!inRange (r.id, 0, maxReportId) || !inRange (r.length, minInputReportLength, maxReportLength) ||
            !declaredLength.emplace (r.id, r.length).second)
            return fail (utf8 ("Ung\xc3\xbcltige oder doppelte HID-Eingabereportdefinition"));

    std::set<InputKey> inputKeys;
    for (const auto& m : p.inputs)
    {
        if (!isFieldWidth (m.width))
            return fail ("HID-Eingabebreite muss 1, 2 oder 4 sein");
        if (isBadInputRange (m))
            return fail (utf8 ("Ung\xc3\xbcltiger HID-Eingabebereich"));
        // Only fields of a declared report can be checked against a length; those with report -1
        // or an undeclared report pass. With a declared length of 22, a field of width 2 fits at
        // offset 20 but not at 21.
        if (m.report >= 0)
            if (const auto it = declaredLength.find (m.report);
                it != declaredLength.end() && (juce::int64)m.offset + m.width > it->second)
                return fail (utf8 ("HID-Eingabefeld liegt au\xc3\x9f"
                                   "erhalb der deklarierten Reportl\xc3\xa4nge"));
        if (m.action.isNotEmpty() && !isKnownAction (isKnown, m.action))
            return fail ("Unbekannte Aktion: " + m.action);
        // An input may lack an action if it sets a state variable instead, but it must do at least
        // one of the two.
        if (m.action.isEmpty() && m.setState.isEmpty())
            return fail (utf8 ("HID-Eingabe ben\xc3\xb6tigt Aktion oder Zustandsvariable"));
        if (!conditionsReferenceKnownActions (m.when, isKnown))
            return fail ("HID-Bedingung referenziert eine unbekannte Aktion");
        // The same field may be mapped several times if the condition, action or state variable
        // differs. Mappings that differ only in values outside the key, such as min, max or step,
        // count as duplicates. Conditions are compared as written, so an extra space makes them
        // different.
        if (!inputKeys.insert ({ m.report, m.offset, m.width, m.mask, m.shift, m.when, m.action, m.setState })
                 .second)
            return fail ("Doppelte HID-Eingabezuweisung");
    }

    std::set<OutputKey> outputKeys;
    for (const auto& m : p.outputs)
    {
        if (isBadOutputField (m))
            return fail (utf8 ("Ung\xc3\xbcltiges HID-Ausgabefeld oder Feld liegt au\xc3\x9f"
                               "erhalb des Reports"));
        // Unlike an input, an output needs an action, since it has no state variable to fall back
        // on.
        if (m.action.isEmpty() || !isKnownAction (isKnown, m.action))
            return fail ("Unbekannte Feedback-Aktion: " + m.action);
        if (!conditionsReferenceKnownActions (m.when, isKnown))
            return fail ("HID-Feedbackbedingung referenziert eine unbekannte Aktion");
        if (!outputKeys
                 .insert ({ (int)m.type, m.report, m.offset, m.width, m.mask, m.shift, m.when, m.action })
                 .second)
            return fail ("Doppelte HID-Ausgabezuweisung");
    }

    // The first mapping of a report type and id fixes the length, and every later one for the same
    // pair must agree.
    std::map<ReportKey, int> outputLength;
    for (const auto& m : p.outputs)
        if (const auto [it, added] = outputLength.emplace (ReportKey{ (int)m.type, m.report }, m.length);
            !added && it->second != m.length)
            return fail (utf8 ("Widerspr\xc3\xbc"
                               "chliche L\xc3\xa4ngen f\xc3\xbcr denselben HID-Ausgabereport"));

    // Initialise and shutdown reports get only this check, so the same report may occur in them
    // more than once. Output templates are tested further below.
    for (const auto* list : { &p.outputReports, &p.initialiseReports, &p.shutdownReports })
        for (const auto& r : *list)
            if (isBadTemplate (r))
                return fail (utf8 ("Ung\xc3\xbcltiger HID-Ausgabe-, Initialisierungs- oder Shutdown-Report"));

    std::set<ReportKey> templateKeys;
    for (const auto& r : p.outputReports)
    {
        // The cast through uint8 keeps ids above 127 positive. Where char is signed, byte 0x81
        // would otherwise become -127 and never match the mappings' report 129.
        const ReportKey key{ (int)r.type, (int)(juce::uint8)r.bytes[0] };
        if (!templateKeys.insert (key).second)
            return fail ("Doppelte HID-Ausgabeschablone");
        // A template must be as long as the mappings of the same report say; one that no mapping
        // uses is accepted.
        if (const auto it = outputLength.find (key);
            it != outputLength.end() && (juce::int64)it->second != (juce::int64)r.bytes.getSize())
            return fail (utf8 ("HID-Ausgabeschablone und MAP verwenden unterschiedliche L\xc3\xa4ngen"));
    }
    return juce::Result::ok();
}

bool conditionsReferenceKnownActions (const juce::String& when,
                                      const ProfileLibrary::KnownActionPredicate& isKnown)
{
    if (!isKnown)
        return true;
    // For "!action:play=1; shift" the first term loses its "!" and everything from "=" on, leaving
    // "action:play", so "play" is looked up. "shift" lacks the prefix and is ignored. The prefix
    // matches in either case, but the id keeps its own. An empty condition has no terms and
    // passes.
    for (const auto& piece : juce::StringArray::fromTokens (when, ";", ""))
    {
        auto term = piece.trim();
        while (term.startsWithChar ('!'))
            term = term.substring (1);
        auto name = term.trim().upToFirstOccurrenceOf ("=", false, false).trim();
        if (name.startsWithIgnoreCase (actionPrefix) && !isKnown (name.substring (actionPrefixLength).trim()))
            return false;
    }
    return true;
}

juce::String makeProfileId (const juce::String& name)
{
    static constexpr const char* keptChars = "abcdefghijklmnopqrstuvwxyz0123456789-";
    // "Deck A/B" is reduced to "deckab": characters outside the set vanish rather than being
    // replaced. The cut to 48 comes afterwards, so it counts kept characters only.
    const auto kept = name.toLowerCase().retainCharacters (keptChars).substring (0, idNameChars);
    // Hashes the full, unreduced name, so "Deck AB" and "Deck A/B" share the readable part but are
    // told apart by the hash. The result holds only letters, digits and "-", which the file name
    // rule of validateProfile accepts.
    const auto hash = (juce::uint64)name.hashCode64();
    return idPrefix + kept + "-" + juce::String::toHexString ((juce::int64)hash);
}
} // namespace kelvo::hid
