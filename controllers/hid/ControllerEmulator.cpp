/*
 * Checks controller profiles without the hardware: for each input row it builds the HID report or
 * MIDI messages of a press, sends them through the app's own decoding and sees whether the row's
 * action fires. Both test methods first bring about the row's conditions, then send the stimulus;
 * actionExecuted gathers the registry's events from the test thread, and hasObserved searches
 * them. Results collect in a CertificationReport, which turns into JSON or text. A run changes the
 * registry's dry-run flag, its state overrides and the decoder's layer states, so each row starts
 * from a reset and the end of the run restores or clears them.
 */
#include "controllers/hid/ControllerEmulator.h"

#include "controllers/midi/ControllerXml.h"

namespace kelvo::hardware
{
namespace
{
using InputMapping = hid::ControllerProfile::InputMapping;
using InputMode = hid::ControllerProfile::InputMode;
using Mapping = MidiControllerProfile::Mapping;

constexpr int jsonSchema = 1;
constexpr int jsonDecimalPlaces = 15;
constexpr int midiNoteOnVelocity = 127;
constexpr int pitchLow = 0;
// Upper seven bits of the pitch wheel value: 96 << 7 is 12288 for a press, and 64 << 7 is 8192,
// the wheel's centre, for the release.
constexpr int pitchPress = 96;
constexpr int pitchRelease = 64;
// One step above 64, the value that stands for no movement in the binary offset form.
constexpr int binaryOffsetStep = 65;
constexpr int twosComplementStep = 1;
constexpr int centeredPress = 96;
constexpr int centeredRelease = 64;
constexpr int ccPress = 127;
// Upper half of a 14-bit controller; with a lower half of 0 the value is 64 * 128 = 8192, about
// the middle of 0 to 16383.
constexpr int fourteenBitPress = 64;
// Stands in for a placeholder in a SysEx pattern, since a real message needs some byte there; any
// value below 0x80 is a legal data byte.
constexpr std::uint8_t sysExWildcard = 0x01;
const juce::String actionPrefix ("action:");
// A row whose action the current deck view leaves out cannot be reached from the controller: it
// is skipped, not failed.
const juce::String unavailableText (juce::CharPointer_UTF8 ("In der 2-Deck-Ansicht nicht verf\xc3\xbcgbar"));
const juce::String userMappingText ("Eigene Zuweisung ersetzt diese Zeile: ");
const juce::String
    otherProfileText (juce::CharPointer_UTF8 ("Ein Ger\xc3\xa4t dieses Namens erh\xc3\xa4lt das Profil %1"));
const juce::String lostDeviceText (juce::CharPointer_UTF8 ("Ein anderes Profil bedient dieses Ger\xc3\xa4t"));
const juce::String
    closingNote ("\nHinweis: Dies zertifiziert Kelvos Protokollpfad und Profil, nicht USB-Firmware, "
                 "Treiber oder Hardwareelektrik.\n");

// Terms with this prefix ask for the state of an app action; all others name a layer set by a
// control of the profile.
bool isActionTerm (const juce::String& name)
{
    return name.startsWithIgnoreCase (actionPrefix);
}

// Sets and clears which thread's events a test records.
struct RecordingScope
{
    RecordingScope (std::atomic<bool>& r, std::atomic<std::thread::id>& t) : recording (r)
    {
        // The thread id is stored before the flag is raised, so an event that sees recording on is
        // compared with the right thread. The destructor lowers the flag on every way out of a
        // test.
        t.store (std::this_thread::get_id());
        recording.store (true);
    }
    ~RecordingScope() { recording.store (false); }
    std::atomic<bool>& recording;
};
} // namespace

// The numbers follow the order of CheckStatus and must agree with the counting in addCheck;
// anything other than 0 or 1 reads as skipped.
juce::String checkStatusName (int status)
{
    switch (status)
    {
    case 0:
        return "PASS";
    case 1:
        return "FAIL";
    default:
        return "SKIP";
    }
}

// Checks have to be added through here, as the three counters feed the summary, the coverage and
// the JSON.
void CertificationReport::addCheck (CertificationCheck check)
{
    const int status = static_cast<int> (check.status);
    if (status == 0)
        ++passed;
    else if (status == 1)
        ++failed;
    else
        ++skipped;
    checks.push_back (std::move (check));
}

// Share of the checks that could be carried out, whatever their result: 6 passed, 2 failed and 2
// skipped give 80 percent. An empty report gives 0 instead of dividing by zero.
double CertificationReport::coveragePercent() const noexcept
{
    const int total = passed + failed + skipped;
    return total == 0 ? 0.0 : static_cast<double> (passed + failed) * 100.0 / static_cast<double> (total);
}

juce::var CertificationReport::toJson() const
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("schema", jsonSchema);
    root->setProperty ("profileId", profileId);
    root->setProperty ("profileName", profileName);
    root->setProperty ("transport", hid ? "hid" : "midi");
    root->setProperty ("timestampMs", static_cast<juce::int64> (timestampMs));
    root->setProperty ("passed", passed);
    root->setProperty ("failed", failed);
    root->setProperty ("skipped", skipped);
    root->setProperty ("coveragePercent", coveragePercent());
    root->setProperty ("success", success());
    juce::Array<juce::var> list;
    for (const auto& c : checks)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("status", checkStatusName (static_cast<int> (c.status)).toLowerCase());
        item->setProperty ("category", c.category);
        item->setProperty ("control", c.control);
        item->setProperty ("action", c.action);
        item->setProperty ("detail", c.detail);
        list.add (juce::var (item));
    }
    root->setProperty ("checks", list);
    return juce::var (root);
}

bool CertificationReport::writeJsonFile (const juce::File& file) const
{
    // A carriage return within a text is already escaped by the JSON writer, so removing the raw
    // character does not alter any value.
    const auto text = juce::JSON::toString (toJson(), true, jsonDecimalPlaces).removeCharacters ("\r");
    return controllerxml::replaceFileWithText (file, text);
}

juce::String CertificationReport::summaryLine() const
{
    return juce::String (success() ? "BESTANDEN" : "NICHT BESTANDEN") + " · " + juce::String (passed) +
           " bestanden · " + juce::String (failed) + " fehlgeschlagen · " + juce::String (skipped) +
           " uebersprungen · " + juce::String (coveragePercent(), 1) + "% pruefbar";
}

// The closing note belongs to this text only; the JSON form does not carry it.
juce::String CertificationReport::fullText() const
{
    juce::String text = profileName + " [" + (hid ? "HID" : "MIDI") + "]\n" + summaryLine() + "\n\n";
    for (const auto& c : checks)
    {
        text << "[" << checkStatusName (static_cast<int> (c.status)) << "] " << c.category << " · "
             << c.control;
        if (c.action.isNotEmpty())
            text << " -> " << c.action;
        if (c.detail.isNotEmpty())
            text << " · " << c.detail;
        text << "\n";
    }
    return text + closingNote;
}

// Splits a condition at ';' and ',' into terms that must all hold. For example "shift, !alt;
// mode=2" gives shift with value "1", a negated alt with value "1", and mode with value "2". Empty
// pieces are dropped, so an empty condition yields no terms.
std::vector<ConditionTerm> parseConditionTerms (const juce::String& when)
{
    std::vector<ConditionTerm> terms;
    juce::StringArray pieces;
    pieces.addTokens (when, ";,", "");
    for (auto piece : pieces)
    {
        piece = piece.trim();
        if (piece.isEmpty())
            continue;
        ConditionTerm term;
        term.negated = piece.startsWithChar ('!');
        if (term.negated)
            piece = piece.substring (1).trim();
        // Only the first '=' divides name and value; later ones stay in the value.
        const int eq = piece.indexOfChar ('=');
        if (eq >= 0)
        {
            term.name = piece.substring (0, eq).trim();
            term.value = piece.substring (eq + 1).trim();
        }
        else
        {
            term.name = piece;
            term.value = "1";
        }
        terms.push_back (term);
    }
    return terms;
}

// A length declared for the report id wins. Otherwise the report reaches to the end of its
// furthest field: offset 5 with width 2 needs 7 bytes. All negative ids are treated as the same
// report without an id.
int emulatedReportLength (const hid::ControllerProfile& profile, int reportId)
{
    for (const auto& r : profile.inputReports)
        if (r.id == reportId)
            return r.length;
    // A numbered report has at least the id byte. The sum is kept in 64 bits so that an extreme
    // offset cannot overflow, and the result is capped at the int range.
    std::int64_t longest = reportId >= 0 ? 1 : 0;
    for (const auto& m : profile.inputs)
        if (m.report == reportId || (reportId < 0 && m.report < 0))
            longest = std::max (longest, static_cast<std::int64_t> (m.offset) + m.width);
    return static_cast<int> (std::min<std::int64_t> (longest, std::numeric_limits<int>::max()));
}

// Picks the raw field value that stands for an operated control, before it is shifted into the
// field's mask.
int activeRawValue (const InputMapping& m)
{
    switch (m.mode)
    {
    case InputMode::button:
        if (m.active >= 0)
            return m.active;
        // Without an explicit active value, a button takes the first value above its minimum but
        // never more than its maximum.
        return m.min + 1 < m.max ? m.min + 1 : m.max;
    case InputMode::absolute:
    case InputMode::inverted:
        // Three quarters of the range, clearly away from the resting minimum: 0 to 255 gives 191.
        // The 64-bit arithmetic keeps wide ranges from overflowing.
        return static_cast<int> (m.min + (static_cast<std::int64_t> (m.max) - m.min) * 3 / 4);
    case InputMode::relativeBinaryOffset:
        // One step above the middle: for 0 to 255 it is 256 / 2 + 1 = 129.
        return static_cast<int> ((static_cast<std::int64_t> (m.max) - m.min + 1) / 2 + 1);
    case InputMode::relativeTwosComplement:
    case InputMode::relativeSignedBit:
    case InputMode::wrappingCounter:
    default:
        // A single step up from the 0 that the idle report holds.
        return 1;
    }
}

// Replaces only the masked bits of a field, so controls sharing a byte keep their values. A field
// that does not fit the report, or is wider than the 32-bit working value, leaves the report
// untouched.
void writeFieldValue (std::vector<std::uint8_t>& report, const InputMapping& m, std::uint32_t value)
{
    if (m.offset < 0 || m.width < 1 || m.width > 4 ||
        static_cast<size_t> (m.offset + m.width) > report.size())
        return;
    const bool big = m.endian == hid::ControllerProfile::Endian::big;
    std::uint32_t field = 0;
    // Gathers the bytes from the most significant to the least, which is the last byte first for
    // little endian.
    for (int i = 0; i < m.width; ++i)
    {
        const int byteIndex = big ? i : m.width - 1 - i;
        field = (field << 8) | report[static_cast<size_t> (m.offset + byteIndex)];
    }
    // Shifting by 32 or more, or by a negative count, is undefined in C++, so such a shift writes
    // 0.
    const std::uint32_t shifted = (m.shift >= 0 && m.shift < 32) ? (value << m.shift) : 0u;
    // With mask 0x30, shift 4 and value 2, an old byte of 0x81 becomes 0x81 | 0x20 = 0xA1.
    field = (field & ~m.mask) | (shifted & m.mask);
    // Writes back in the opposite order, least significant byte first, as the value is shifted
    // down.
    for (int i = 0; i < m.width; ++i)
    {
        const int byteIndex = big ? m.width - 1 - i : i;
        report[static_cast<size_t> (m.offset + byteIndex)] = static_cast<std::uint8_t> (field & 0xFFu);
        field >>= 8;
    }
}

// Brings about the layers of a condition by writing their controls into the idle report. Only
// controls of the same report id qualify, because the test sends just that one report. On false
// the report may already be partly changed; the caller discards it and skips the row.
bool applyHidConditions (const hid::ControllerProfile& profile, const juce::String& when, int reportId,
                         std::vector<std::uint8_t>& report, juce::String& error)
{
    for (const auto& term : parseConditionTerms (when))
    {
        if (isActionTerm (term.name))
        {
            error = "Laufzeitbedingung benoetigt einen konkreten App-Zustand: " + term.name;
            return false;
        }
        const InputMapping* found = nullptr;
        // A plain term looks for the control whose pressed state gives the wanted value, a negated
        // one for the control whose released state gives it.
        for (const auto& m : profile.inputs)
            if (m.setState == term.name && m.report == reportId &&
                (term.negated ? m.releaseStateValue : m.stateValue) == term.value)
            {
                found = &m;
                break;
            }
        if (found != nullptr)
        {
            writeFieldValue (
                report, *found,
                static_cast<std::uint32_t> (term.negated ? found->min : activeRawValue (*found)));
            continue;
        }
        // A negated layer that no control of this report sets needs no bits, so the term is taken
        // as met.
        if (term.negated)
            continue;
        error = "Layer " + term.name + "=" + term.value + " liegt nicht im selben HID-Report";
        return false;
    }
    return true;
}

std::vector<std::uint8_t> sysExStimulusBytes (const juce::String& pattern)
{
    juce::StringArray pieces;
    pieces.addTokens (pattern, " ,;:-\t", "");
    std::vector<std::uint8_t> bytes;
    for (auto piece : pieces)
    {
        piece = piece.trim();
        if (piece.isEmpty() || piece.equalsIgnoreCase ("f0") || piece.equalsIgnoreCase ("f7"))
            continue;
        if (piece == "?" || piece == "??" || piece == "*")
        {
            bytes.push_back (sysExWildcard);
            continue;
        }
        if (piece.startsWithIgnoreCase ("0x"))
            piece = piece.substring (2);
        // One unreadable piece voids the whole pattern; testMidiProfile reports the empty result
        // as a failure instead of sending a shortened message.
        if (piece.isEmpty() || piece.length() > 2 || !piece.containsOnly ("0123456789abcdefABCDEF"))
            return {};
        bytes.push_back (static_cast<std::uint8_t> (piece.getHexValue32()));
    }
    return bytes;
}

int relativeStimulusValue (int mode) noexcept
{
    if (mode == MidiControllerProfile::modeRelativeBinaryOffset)
        return binaryOffsetStep;
    // Both forms write a movement of plus one as 1; they differ only in how negative steps are
    // encoded.
    if (mode == MidiControllerProfile::modeRelativeTwosComplement ||
        mode == MidiControllerProfile::modeRelativeSignedBit)
        return twosComplementStep;
    return centeredPress;
}

bool isRelativeValueMode (int mode) noexcept
{
    // Relies on the relative modes being numbered in one run; a mode numbered between these two
    // would count as relative too.
    return mode >= MidiControllerProfile::modeRelativeBinaryOffset &&
           mode <= MidiControllerProfile::modeRelativeSignedBit;
}

// Builds what the device would send for a press or a release of the row. Channel and number are
// forced into MIDI's ranges, 1 to 16 and 0 to 127. The result is empty only for a SysEx pattern
// without usable bytes.
std::vector<juce::MidiMessage> midiStimulusMessages (const Mapping& m, bool press)
{
    const int channel = juce::jlimit (1, 16, m.channel);
    const int number = m.number & 0x7F;
    std::vector<juce::MidiMessage> out;
    switch (m.type)
    {
    case MidiControllerProfile::messageNote:
        out.push_back (
            press ? juce::MidiMessage::noteOn (channel, number, static_cast<juce::uint8> (midiNoteOnVelocity))
                  : juce::MidiMessage::noteOff (channel, number, static_cast<juce::uint8> (0)));
        break;
    case MidiControllerProfile::messagePitch:
        out.push_back (
            juce::MidiMessage::pitchWheel (channel, pitchLow | ((press ? pitchPress : pitchRelease) << 7)));
        break;
    case MidiControllerProfile::messageSysEx:
    {
        const auto bytes = sysExStimulusBytes (m.sysex);
        if (!bytes.empty())
            out.push_back (
                juce::MidiMessage::createSysExMessage (bytes.data(), static_cast<int> (bytes.size())));
        break;
    }
    default:
        // A negative lsb marks a controller of 7 bits, sent as one message; otherwise a second
        // controller carries the lower half.
        if (m.lsb < 0)
        {
            int value = press ? ccPress : 0;
            // For relative modes press is not consulted: the release sends the same step again,
            // since an encoder has no released value.
            if (isRelativeValueMode (m.mode))
                value = relativeStimulusValue (m.mode);
            else if (m.mode == MidiControllerProfile::modeCenteredVelocity)
                value = press ? centeredPress : centeredRelease;
            out.push_back (juce::MidiMessage::controllerEvent (channel, number, value));
        }
        else
        {
            // Upper half first, then the lower one, so the pair forms 8192 for a press and 0 for
            // the release.
            out.push_back (
                juce::MidiMessage::controllerEvent (channel, number, press ? fourteenBitPress : 0));
            out.push_back (juce::MidiMessage::controllerEvent (channel, m.lsb & 0x7F, 0));
        }
        break;
    }
    return out;
}

namespace
{
// The action of the user mapping that takes the row's press from the device, if one does.
std::optional<juce::String> userMappingOf (const MidiMapper& mapper, const juce::String& deviceName,
                                           const Mapping& m)
{
    // Asks with the press messages only and returns the first user mapping that claims one of
    // them.
    for (const auto& message : midiStimulusMessages (m, true))
        if (auto action = mapper.userMappingFor (message, deviceName))
            return action;
    return std::nullopt;
}
} // namespace

void sendMidiStimulus (MidiMapper& mapper, const juce::String& deviceName, const Mapping& m, bool press)
{
    for (const auto& message : midiStimulusMessages (m, press))
        mapper.processMidiMessage (message, deviceName);
}

// Puts the mapper into the state a condition asks for. Unlike the HID variant it can meet action
// terms, through state overrides in the registry, and it sets layers by sending the messages of
// the controls that own them. Overrides and layers stay in force until the caller clears them.
bool applyMidiConditions (MidiMapper& mapper, const MidiControllerProfile& profile,
                          const juce::String& deviceName, const juce::String& when, juce::String& error)
{
    auto& registry = mapper.getRegistry();
    for (const auto& term : parseConditionTerms (when))
    {
        if (isActionTerm (term.name))
        {
            const auto id = term.name.substring (actionPrefix.length()).trim();
            if (registry.findAction (id) == nullptr)
            {
                error = "Unbekannte Laufzeitaktion: " + id;
                return false;
            }
            // Any value but "0" means on, and negation flips it: "action:x" sets true, "!action:x"
            // false, and "!action:x=0" true again.
            registry.setStateOverride (id, (term.value != "0") != term.negated);
            continue;
        }
        const Mapping* found = nullptr;
        for (const auto& m : profile.mappings)
            if (m.setState == term.name && (term.negated ? m.releaseStateValue : m.stateValue) == term.value)
            {
                found = &m;
                break;
            }
        if (found != nullptr)
        {
            // A negated term sends the control's release, which is what sets its
            // releaseStateValue.
            sendMidiStimulus (mapper, deviceName, *found, !term.negated);
            continue;
        }
        if (term.negated)
            continue;
        error = "Kein Eingabeelement setzt Layer " + term.name + "=" + term.value;
        return false;
    }
    return true;
}

juce::String describeHidInput (const InputMapping& m)
{
    return "Report " + juce::String (m.report) + " · Byte " + juce::String (m.offset) + " · Maske 0x" +
           juce::String::toHexString (static_cast<juce::int64> (m.mask)).toUpperCase();
}

juce::String describeMidiMapping (const Mapping& m)
{
    const char* type = m.type == MidiControllerProfile::messageNote    ? "Note"
                       : m.type == MidiControllerProfile::messageCc    ? "CC"
                       : m.type == MidiControllerProfile::messagePitch ? "Pitch"
                                                                       : "SysEx";
    return juce::String (type) + " CH " + juce::String (m.channel) + " #" + juce::String (m.number);
}

// The emulator listens to the registry for its whole life, so mapper and registry must outlive it.
// The HID manager may be null; HID tests then report a failure at once.
ControllerEmulator::ControllerEmulator (MidiMapper& m, hid::ControllerManager* h)
    : mapper (m), hid (h), registry (m.getRegistry())
{
    registry.addExecutionListener (this);
}

// Unregisters before emptying the list, so that no later event is added to it. Dry run is switched
// off here whatever it was before.
ControllerEmulator::~ControllerEmulator()
{
    registry.clearStateOverrides();
    registry.setDryRun (false);
    registry.removeExecutionListener (this);
    const juce::ScopedLock sl (lock);
    observed.clear();
}

void ControllerEmulator::actionExecuted (const MidiActionRegistry::ExecutionEvent& event)
{
    // Actions set off elsewhere during a test, such as by a real controller on another thread,
    // must not make a row pass.
    if (!recording.load() || testThread.load() != std::this_thread::get_id())
        return;
    const juce::ScopedLock sl (lock);
    observed.push_back (event);
}

bool ControllerEmulator::hasObserved (const juce::String& actionId) const
{
    const juce::ScopedLock sl (lock);
    return std::any_of (observed.begin(), observed.end(),
                        [&] (const auto& e) { return e.actionId == actionId; });
}

void ControllerEmulator::clearObserved()
{
    const juce::ScopedLock sl (lock);
    observed.clear();
}

// Tests each input row by injecting an idle report, a pressed one and, for buttons, the idle one
// again, then checks that the feedback reports can be built. Every row yields one check, and the
// outputs add one more.
CertificationReport ControllerEmulator::testHidProfile (const hid::ControllerProfile& profile, bool dryRun)
{
    CertificationReport report;
    report.profileId = profile.id;
    report.profileName = profile.name;
    report.hid = true;
    report.timestampMs = juce::Time::currentTimeMillis();
    // Returns before any registry state is touched, so nothing needs restoring on this path.
    if (hid == nullptr)
    {
        report.addCheck ({ CheckStatus::fail, "System", profile.name, {}, "HID-Manager ist nicht aktiv" });
        return report;
    }

    const bool previousDryRun = registry.isDryRun();
    registry.setDryRun (dryRun);
    RecordingScope scope (recording, testThread);

    for (const auto& m : profile.inputs)
    {
        // Layers, button states and events of the previous row would otherwise decide the result
        // of this one.
        hid->resetInjectedState (profile.id);
        registry.clearStateOverrides();
        clearObserved();
        const auto control = describeHidInput (m);
        if (!registry.isAvailable (m.action))
        {
            report.addCheck ({ CheckStatus::skip, "Eingabe", control, m.action, unavailableText });
            continue;
        }
        const int n = emulatedReportLength (profile, m.report);
        // A declared report length can be too short for the field; writeFieldValue would then
        // silently write nothing, so the row fails here with a clear reason.
        if (n < 1 || static_cast<std::int64_t> (n) < static_cast<std::int64_t> (m.offset) + m.width ||
            m.offset < 0)
        {
            report.addCheck (
                { CheckStatus::fail, "Eingabe", control, m.action, "Keine gueltige Reportlaenge" });
            continue;
        }
        std::vector<std::uint8_t> idle (static_cast<size_t> (n), 0);
        // Byte 0 carries the report id of a numbered report, and the field offsets count from it.
        if (m.report >= 0)
            idle[0] = static_cast<std::uint8_t> (m.report & 0xFF);
        juce::String error;
        // A condition that cannot be produced says nothing about the row itself, hence a skip and
        // not a failure.
        if (!applyHidConditions (profile, m.when, m.report, idle, error))
        {
            report.addCheck ({ CheckStatus::skip, "Eingabe", control, m.action, error });
            continue;
        }
        // Copied from the idle report so that the layers held by the condition stay held during
        // the press.
        auto pressed = idle;
        writeFieldValue (pressed, m, static_cast<std::uint32_t> (activeRawValue (m)));
        const juce::MemoryBlock idleBlock (idle.data(), idle.size());
        const juce::MemoryBlock pressedBlock (pressed.data(), pressed.size());

        juce::String failure;
        // The idle report comes first to give the decoder a starting state to compare with. Events
        // it causes, for instance from the condition's own controls, are then thrown away.
        auto result = hid->injectReport (profile.id, idleBlock);
        clearObserved();
        if (result.failed())
            failure = result.getErrorMessage();
        else
        {
            result = hid->injectReport (profile.id, pressedBlock);
            if (result.failed())
                failure = result.getErrorMessage();
            else if (m.mode == InputMode::button)
            {
                // Observed events are looked up only after the release, so a button's action
                // counts whether it fires on press or on release.
                result = hid->injectReport (profile.id, idleBlock);
                if (result.failed())
                    failure = result.getErrorMessage();
            }
        }
        // A row without an action only sets a layer; it passes as soon as its reports are
        // accepted.
        const bool seen = m.action.isEmpty() || hasObserved (m.action);
        const bool pass = failure.isEmpty() && seen;
        juce::String detail = failure;
        if (detail.isEmpty())
            detail = !seen                ? "Produktivdecoder hat die erwartete Aktion nicht ausgeloest"
                     : m.action.isEmpty() ? "Layerzustand dekodiert"
                                          : "Aktion beobachtet";
        report.addCheck (
            { pass ? CheckStatus::pass : CheckStatus::fail, "Eingabe", control, m.action, detail });
    }

    std::vector<hid::ControllerManager::OutputReport> outputs;
    const auto built = hid->buildOutputReports (profile.id, outputs);
    // Having no reports is a failure only when the profile defines outputs.
    const bool feedbackFailed = built.failed() || (!profile.outputs.empty() && outputs.empty());
    report.addCheck ({ feedbackFailed ? CheckStatus::fail : CheckStatus::pass,
                       "Ausgabe",
                       juce::String (profile.outputs.size()) + " Feedbackfelder",
                       {},
                       built.failed() ? built.getErrorMessage()
                                      : juce::String (outputs.size()) + " HID-Reports kodiert" });

    // The row loop has no early return, so every run that changed the registry arrives here and
    // gives back the previous dry-run flag.
    registry.clearStateOverrides();
    registry.setDryRun (previousDryRun);
    hid->resetInjectedState (profile.id);
    return report;
}

// Finds a device name that leads to this profile, then sends each row's press and release through
// the mapper and looks for the action. Rows that a real device could not reach are skipped, so
// failures are left for rows that were sent or could not be encoded.
CertificationReport ControllerEmulator::testMidiProfile (const MidiControllerProfile& profile, bool dryRun)
{
    CertificationReport report;
    report.profileId = profile.id;
    report.profileName = profile.name;
    report.hid = false;
    report.timestampMs = juce::Time::currentTimeMillis();

    // A pending learn would capture the emulated messages and store them as a user mapping.
    mapper.cancelLearn();
    const bool previousDryRun = registry.isDryRun();
    registry.setDryRun (dryRun);
    RecordingScope scope (recording, testThread);
    // The messages reach the profile that the library gives the device name, so the test sends
    // them under the first of the profile's names that gets this profile. When another profile
    // takes every name (two imported profiles claiming one device), no row can be reached from a
    // real device: the report names the profile that device gets and skips the rows.
    const auto& library = mapper.getProfileLibrary();
    // A profile without device names is tested under its own name, so names[0] exists in either
    // case.
    const auto names = profile.devices.isEmpty() ? juce::StringArray (profile.name) : profile.devices;
    auto device = names[0];
    const auto firstWinner = library.findProfileIdForDevice (device);
    // A name that no profile claims counts as served as well.
    bool served = firstWinner.isEmpty() || firstWinner == profile.id;
    for (const auto& name : names)
        if (!served && library.findProfileIdForDevice (name) == profile.id)
        {
            device = name;
            served = true;
        }
    if (!served)
    {
        // The id stands in for the name if the winning profile is not in the library's list.
        juce::String winnerName = firstWinner;
        for (const auto& p : library.getProfiles())
            if (p.id == firstWinner)
                winnerName = p.name;
        report.addCheck (
            { CheckStatus::skip, "System", device, {}, otherProfileText.replace ("%1", winnerName) });
    }

    for (const auto& m : profile.mappings)
    {
        // Drops the layer states left by the row before, as the overrides and events are dropped
        // below.
        mapper.clearProfileMappings();
        registry.clearStateOverrides();
        clearObserved();
        const auto control = describeMidiMapping (m);
        if (!served)
        {
            report.addCheck ({ CheckStatus::skip, "Eingabe", control, m.action, lostDeviceText });
            continue;
        }
        if (!registry.isAvailable (m.action))
        {
            report.addCheck ({ CheckStatus::skip, "Eingabe", control, m.action, unavailableText });
            continue;
        }
        // A learned or stored mapping of the user takes this control before the profile does:
        // the row cannot be reached from the device, which is no fault of the profile.
        if (const auto replacing = userMappingOf (mapper, device, m))
        {
            report.addCheck (
                { CheckStatus::skip, "Eingabe", control, m.action, userMappingText + *replacing });
            continue;
        }
        juce::String error;
        if (!applyMidiConditions (mapper, profile, device, m.when, error))
        {
            report.addCheck ({ CheckStatus::skip, "Eingabe", control, m.action, error });
            continue;
        }
        // The messages that set the layers may fire actions of their own, which must not count for
        // this row.
        clearObserved();
        // Such a row would send nothing at all, so it gets its own message instead of the one
        // about a missing action.
        if (m.type == MidiControllerProfile::messageSysEx && sysExStimulusBytes (m.sysex).empty())
        {
            report.addCheck ({ CheckStatus::fail, "Eingabe", control, m.action,
                               "SysEx-Muster kann nicht emuliert werden" });
            continue;
        }
        sendMidiStimulus (mapper, device, m, true);
        sendMidiStimulus (mapper, device, m, false);
        // Looked up after both messages, so an action on release counts too; a row without an
        // action always passes at this point.
        const bool seen = m.action.isEmpty() || hasObserved (m.action);
        report.addCheck ({ seen ? CheckStatus::pass : CheckStatus::fail, "Eingabe", control, m.action,
                           !seen                ? "Produktivdecoder hat die erwartete Aktion nicht ausgeloest"
                           : m.action.isEmpty() ? "Layerzustand dekodiert"
                                                : "Aktion beobachtet" });
    }

    // Feedback is encoded even when another profile takes the device name, since this needs no
    // input from the device.
    const auto messages = mapper.buildFeedbackMessages (profile, device);
    const auto control = juce::String (profile.feedback.size()) + " Feedbackfelder";
    if (profile.feedback.empty())
        report.addCheck ({ CheckStatus::pass, "Ausgabe", control, {}, "Profil besitzt kein MIDI-Feedback" });
    else
        report.addCheck ({ messages.empty() ? CheckStatus::fail : CheckStatus::pass,
                           "Ausgabe",
                           control,
                           {},
                           juce::String (messages.size()) + " MIDI-Nachrichten kodiert" });

    // Leaves no override or profile layer behind for real controllers, and returns dry run to the
    // value it had before the test.
    registry.clearStateOverrides();
    registry.setDryRun (previousDryRun);
    mapper.clearProfileMappings();
    return report;
}
} // namespace kelvo::hardware
