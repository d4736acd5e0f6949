/*
 * Keeps the list of controller profiles and turns an incoming MIDI message into the mappings it
 * triggers. Factory profiles, stored files, imports and edited profiles are checked first and then
 * enter the list under the lock. Loading and importing drop bad rows and keep the rest, while
 * saving clamps numbers and refuses the whole profile with a message when a row makes no sense.
 * Queries score the profiles against a device name; findMappings remembers the winner as an index
 * into the list, so a change to the list has to clear that cache in the same locked section.
 */
#include "controllers/midi/MidiControllerProfileLibrary.h"

#include "controllers/midi/ControllerXml.h"
#include "controllers/midi/MidiFactoryProfiles.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace
{
using Profile = MidiControllerProfile;
using List = profilefiles::ProfileList<Profile>;

// Channels count from 1 here, while a status byte carries 0 to 15; findMappings adds the 1.
constexpr int minChannel = 1;
constexpr int maxChannel = 16;
constexpr int maxDataByte = 127;
// The lower bound lies above zero because sanitiseLoadedProfile drops a mapping whose step is zero
// or less, so a saved zero would cost the row at the next load.
constexpr float minStep = 0.000001f;
constexpr float maxStep = 32.0f;
constexpr float minPickupTolerance = 0.001f;
constexpr float maxPickupTolerance = 0.5f;
// More device names than a setup has; the simulator may type any.
constexpr size_t maxCachedDevices = 64;
// A save never gives up on a free id before this many numbered tries.
constexpr int maxIdSuffix = 10000;

bool isFinite (double value) noexcept
{
    return std::isfinite (value);
}

// An empty predicate accepts any id, so profiles can also be checked where no list of actions is
// at hand.
bool isKnownAction (const Profile::KnownActionPredicate& isKnown, const juce::String& id)
{
    return !isKnown || isKnown (id);
}

// Uses the same suffix that fileForId and writeProfileFile append, so the folder scan finds what a
// save wrote.
juce::String fileSuffixPattern()
{
    return juce::String ("*") + Profile::fileSuffix;
}

int messageClassForSource (int type)
{
    // Pitch and SysEx messages carry no number of their own: one class.
    return type == Profile::messageNote ? 0 : type == Profile::messageCc ? 1 : 2;
}

using MappingKey = std::tuple<int, int, int, int, juce::String, juce::String, juce::String>;
using FeedbackKey = std::tuple<int, int, int, int, juce::String, juce::String>;

// The profile as its file reads back: fields the file does not carry (a tolerance without pickup,
// a negative hidden value) take their defaults, so what is installed is what the next start loads.
MidiControllerProfile asStored (MidiControllerProfile profile)
{
    // If the reread refuses the profile, the argument comes back unchanged, so the round trip
    // cannot lose it.
    if (auto reread = MidiControllerProfile::fromXml (*profile.toXml()))
        return std::move (*reread);
    return profile;
}

// Keeps the first row of a key and erases later ones; the survivors stay in their order.
template <typename T, typename KeyFn>
void removeDuplicates (std::vector<T>& rows, KeyFn key)
{
    // The set is captured by reference below, because remove_if may copy its predicate and the
    // copies must share one memory of seen keys. decltype does not evaluate front(), and the key
    // function has to return by value, since a set cannot hold references.
    std::set<decltype (key (rows.front()))> seen;
    rows.erase (std::remove_if (rows.begin(), rows.end(),
                                [&] (const T& row) { return !seen.insert (key (row)).second; }),
                rows.end());
}
// Goes by the id alone, so a stored profile that took over a factory id counts as factory too.
bool isFactoryId (const juce::String& id)
{
    return id == factoryprofiles::cdj3000Id || id == factoryprofiles::cdj3000XId ||
           id == factoryprofiles::xdjAzId;
}
} // namespace

// ---------------------------------------------------------------------------------------------

juce::String MidiControllerProfileLibrary::ImportReport::summaryText() const
{
    // The last two parts appear only when their count is above zero: 2 profiles with 40 mappings
    // and 3 rows left out give "2 Profile, 40 Zuweisungen, 3 nicht konvertierbar".
    auto text = juce::String (profiles) + " Profile, " + juce::String (mappings) + " Zuweisungen";
    if (notConvertible > 0)
        text << ", " << notConvertible << " nicht konvertierbar";
    if (!errors.isEmpty())
        text << ", " << errors.size() << " Fehler";
    return text;
}

void MidiControllerProfileLibrary::ImportReport::add (const ImportReport& other)
{
    files += other.files;
    profiles += other.profiles;
    mappings += other.mappings;
    notConvertible += other.notConvertible;
    errors.addArray (other.errors);
    replaced.insert (replaced.end(), other.replaced.begin(), other.replaced.end());
}

// The name must be built exactly as in writeProfileFile, or deleting and the id check would look
// at a different file than the one saved. Callers compare the result with an empty juce::File
// before they touch the disk.
juce::File MidiControllerProfileLibrary::fileForId (const juce::String& id) const
{
    return inFolder (juce::File::createLegalFileName (id) + Profile::fileSuffix);
}

// Erases bad rows first, then duplicates, and judges the profile by what is left. Numbers are not
// clamped here as they are in saveProfile: a row is either kept as it is or dropped.
bool MidiControllerProfileLibrary::sanitiseLoadedProfile (MidiControllerProfile& p,
                                                          const KnownActionPredicate& isKnown)
{
    auto badMapping = [&] (const Profile::Mapping& m)
    {
        // A mapping may carry an action, a layer state or both; with neither it would have nothing
        // to do.
        if (m.action.isEmpty() && m.setState.trim().isEmpty())
            return true;
        if (m.action.isNotEmpty() && !isKnownAction (isKnown, m.action))
            return true;
        // NaN compares false with everything, so the test against zero alone would let it through.
        if (!isFinite (m.step) || m.step <= 0.0f || !isFinite (m.pickupTolerance))
            return true;
        // A missing LSB is negative and so never equals a valid number. An equal pair would make
        // one controller deliver both halves of a 14-bit value.
        if (m.lsb == m.number)
            return true;
        if (m.type == Profile::messageSysEx && Profile::parseSysExPattern (m.sysex).empty())
            return true;
        return !Profile::conditionsReferenceKnownActions (m.when, isKnown);
    };
    auto badOutput = [&] (const Profile::FeedbackOutput& f)
    {
        if (f.action.isEmpty() || !isKnownAction (isKnown, f.action))
            return true;
        if (f.visibleWhen.isNotEmpty() && !isKnownAction (isKnown, f.visibleWhen))
            return true;
        // The rate is only checked for being finite here; its range is enforced in saveProfile.
        if (f.min > f.max || f.lsb == f.number || !isFinite (f.maxRateHz))
            return true;
        if (f.type == Profile::feedbackSysEx && !Profile::isValidSysExTemplate (f.sysex))
            return true;
        return !Profile::conditionsReferenceKnownActions (f.when, isKnown);
    };

    auto& maps = p.mappings;
    maps.erase (std::remove_if (maps.begin(), maps.end(), badMapping), maps.end());
    auto& outputs = p.feedback;
    outputs.erase (std::remove_if (outputs.begin(), outputs.end(), badOutput), outputs.end());

    // One control may drive several actions, or one action under different conditions, because
    // both are part of the key. Two rows for CC 7 on channel 1 with different actions both stay,
    // while a repeat that differs only in its step is dropped.
    if (!maps.empty())
        removeDuplicates (
            maps, [] (const Profile::Mapping& m)
            { return MappingKey{ m.type, m.channel, m.number, m.lsb, m.when, m.action, m.setState }; });
    // The output values and visibleWhen are not in this key, so of two outputs that differ only
    // there the first one stays.
    if (!outputs.empty())
        removeDuplicates (outputs, [] (const Profile::FeedbackOutput& f)
                          { return FeedbackKey{ f.type, f.channel, f.number, f.lsb, f.when, f.action }; });

    // Feedback is optional, but a profile without a single mapping left is refused, as is one
    // without id, name or device.
    return p.id.trim().isNotEmpty() && p.name.trim().isNotEmpty() && !p.devices.isEmpty() && !maps.empty();
}

std::optional<MidiControllerProfile>
MidiControllerProfileLibrary::readProfileFile (const juce::File& file, const KnownActionPredicate& isKnown)
{
    std::string scratch;
    return readProfileFile (file, isKnown, scratch);
}

std::optional<MidiControllerProfile>
MidiControllerProfileLibrary::readProfileFile (const juce::File& file, const KnownActionPredicate& isKnown,
                                               std::string& scratch)
{
    const auto doc = controllerxml::parseFileFlat (file, scratch);
    if (!doc)
        return std::nullopt;
    auto profile = Profile::fromXml (doc->root());
    if (!profile || !sanitiseLoadedProfile (*profile, isKnown))
        return std::nullopt;
    return profile;
}

// Builds the new lists in local variables and swaps them in at the end, so a query sees either the
// old set or the new one and waits no longer than the swap takes. Factory profiles pass the same
// check as files, so one with no usable mapping is left out.
void MidiControllerProfileLibrary::loadStoredProfiles (const KnownActionPredicate& isKnown)
{
    std::vector<Profile> factory;
    for (auto p :
         { makeFactoryCdj3000Profile (false), makeFactoryCdj3000Profile (true), makeFactoryXdjAzProfile() })
        if (sanitiseLoadedProfile (p, isKnown))
            factory.push_back (std::move (p));

    // A copy, because the untouched factory set is handed to the list as well; deleting a
    // replacement needs it to bring the original back.
    auto loaded = factory;
    std::set<juce::String> replaced;
    std::string scratch;
    for (const auto& file : profilefiles::filesIn (getFolder(), fileSuffixPattern(), false))
        if (auto p = readProfileFile (file, isKnown, scratch))
            List::install (loaded, replaced, factory, std::move (*p));

    const juce::ScopedLock sl (lock);
    list.swapIn (std::move (loaded), std::move (factory), std::move (replaced));
    // The cached indexes point into the old list and would pick the wrong profile, or none at all,
    // in the new one.
    inputProfileByDevice.clear();
}

int MidiControllerProfileLibrary::countMappings() const
{
    const juce::ScopedLock sl (lock);
    size_t n = 0;
    for (const auto& p : list.profiles)
        n += p.mappings.size();
    return (int)n;
}

int MidiControllerProfileLibrary::countFeedbackOutputs() const
{
    const juce::ScopedLock sl (lock);
    size_t n = 0;
    for (const auto& p : list.profiles)
        n += p.feedback.size();
    return (int)n;
}

// An id held by a profile of the same name does not count as taken, so saving a profile again
// without an id overwrites it instead of making a numbered copy. The caller passes the name
// already trimmed.
bool MidiControllerProfileLibrary::isIdTaken (const juce::String& id, const juce::String& name) const
{
    {
        // The inner block releases the lock before the disk is asked, so the MIDI thread never
        // waits for a file.
        const juce::ScopedLock sl (lock);
        for (const auto& p : list.profiles)
            if (p.id == id)
                return p.name.trim() != name;
    }
    // A file that did not load is still somebody's profile: never write over it.
    const auto file = fileForId (id);
    // An empty file means there is no folder, so nothing on disk can clash.
    return file != juce::File() && file.exists();
}

// Normalises the profile step by step and stops at the first problem, with the reason in out.
// Nothing is written or installed until the last check has passed, and since the profile is taken
// by value the caller's object keeps its original values.
void MidiControllerProfileLibrary::saveProfile (juce::Result& out, MidiControllerProfile p,
                                                const KnownActionPredicate& isKnown)
{
    // Returns void, so a check can report and leave in one statement.
    auto fail = [&out] (const juce::String& text) { out = juce::Result::fail (text); };

    p.name = p.name.trim();
    p.id = p.id.trim();
    if (p.name.isEmpty())
        return fail ("Profilname fehlt");

    if (p.id.isEmpty())
    {
        // Two names can reduce to one id ("My Pad", "MyPad!"): number the later one instead of
        // letting it replace the other profile.
        const auto base = Profile::makeUserProfileId (p.name);
        p.id = base;
        // If other names hold both the base id and base-2, the loop ends with base-3. The highest
        // number it tries is maxIdSuffix.
        for (int suffix = 2; isIdTaken (p.id, p.name) && suffix <= maxIdSuffix; ++suffix)
            p.id = base + "-" + juce::String (suffix);
        if (isIdTaken (p.id, p.name))
            p.id = Profile::makeUserProfileId ({});
    }
    else if (!Profile::isSafeId (p.id))
        return fail ("Profil-ID muss ein sicherer Dateiname sein");

    // Blank names are dropped and repeats keep the first entry. The comparison is case sensitive,
    // so "Pad" and "pad" both stay.
    juce::StringArray devices;
    for (const auto& d : p.devices)
        if (const auto trimmed = d.trim(); trimmed.isNotEmpty() && !devices.contains (trimmed, false))
            devices.add (trimmed);
    p.devices = devices;
    if (p.devices.isEmpty())
        return fail (juce::CharPointer_UTF8 ("Mindestens ein MIDI-Ger\xc3\xa4tename fehlt"));

    if (p.mappings.empty())
        return fail (juce::CharPointer_UTF8 ("Das Profil enth\xc3\xa4lt keine Zuweisungen"));

    // Keys are built after clamping and trimming, so rows that become equal through it clash as
    // well: channels 16 and 17 both end up as 16.
    std::set<MappingKey> sources;
    for (auto& m : p.mappings)
    {
        m.channel = juce::jlimit (minChannel, maxChannel, m.channel);
        m.number = juce::jlimit (0, maxDataByte, m.number);
        // Any negative value becomes -1, which stands for no LSB; 200 becomes 127.
        m.lsb = m.lsb < 0 ? -1 : juce::jmin (maxDataByte, m.lsb);
        // A value that no clamp can order falls back to the default.
        m.step = juce::jlimit (minStep, maxStep, std::isnan (m.step) ? Profile::defaultStep : m.step);
        m.pickupTolerance = juce::jlimit (minPickupTolerance, maxPickupTolerance,
                                          std::isnan (m.pickupTolerance) ? Profile::defaultPickupTolerance
                                                                         : m.pickupTolerance);
        // Trimming has to come before the checks below, so that an action made of blanks counts as
        // empty.
        m.action = m.action.trim();
        m.setState = m.setState.trim();

        if (m.type == Profile::messageSysEx && Profile::parseSysExPattern (m.sysex).empty())
            return fail ("SysEx-Zuweisung enthaelt kein gueltiges Muster");
        // Has to follow the clamping, which can make the two equal: number 127 with LSB 130 ends
        // as 127 twice.
        if (m.lsb == m.number)
            return fail (
                juce::CharPointer_UTF8 ("14-Bit-MSB und LSB m\xc3\xbcssen verschiedene Controller sein"));
        if (!Profile::conditionsReferenceKnownActions (m.when, isKnown))
            return fail ("MIDI-Bedingung referenziert eine unbekannte Kelvo-Aktion");
        if (m.action.isNotEmpty() && !isKnownAction (isKnown, m.action))
            return fail ("Unbekannte Kelvo-Aktion: " + m.action);
        if (m.action.isEmpty() && m.setState.isEmpty())
            return fail (juce::CharPointer_UTF8 ("Zuweisung enth\xc3\xa4lt weder Aktion noch Layer-Zustand"));
        // insert reports false for a key already present. Action and state belong to the key, so
        // the same control may appear again with another action.
        if (!sources
                 .insert ({ messageClassForSource (m.type), m.channel, m.number, m.lsb, m.when, m.action,
                            m.setState })
                 .second)
            return fail ("Doppelte MIDI-Quelle in Kanal " + juce::String (m.channel) + ", Nummer " +
                         juce::String (m.number));
    }

    // A profile without feedback is accepted, so an empty list simply skips this loop.
    for (auto& f : p.feedback)
    {
        f.channel = juce::jlimit (minChannel, maxChannel, f.channel);
        f.number = juce::jlimit (0, maxDataByte, f.number);
        f.action = f.action.trim();
        f.when = f.when.trim();
        f.visibleWhen = f.visibleWhen.trim();

        if (f.action.isEmpty() || !isKnownAction (isKnown, f.action))
            return fail ("Unbekannte Feedback-Aktion: " + f.action);
        if (f.visibleWhen.isNotEmpty() && !isKnownAction (isKnown, f.visibleWhen))
            return fail ("Unbekannte Feedback-Sichtbarkeitsaktion: " + f.visibleWhen);

        // Clamped before the order is tested, so a minimum of 200 with a maximum of 130 becomes
        // 127 and 127 and passes.
        f.off = juce::jlimit (0, maxDataByte, f.off);
        f.on = juce::jlimit (0, maxDataByte, f.on);
        f.min = juce::jlimit (0, maxDataByte, f.min);
        f.max = juce::jlimit (0, maxDataByte, f.max);
        f.maxRateHz = juce::jlimit (Profile::minMaxRateHz, Profile::maxMaxRateHz,
                                    std::isnan (f.maxRateHz) ? Profile::defaultMaxRateHz : f.maxRateHz);
        f.lsb = f.lsb < 0 ? -1 : juce::jmin (maxDataByte, f.lsb);
        f.scaleMax = juce::jlimit (1, Profile::maxScaleMax, f.scaleMax);

        if (f.min > f.max)
            return fail (juce::CharPointer_UTF8 ("Feedback-Minimum liegt \xc3\xbc"
                                                 "ber dem Maximum"));
        if (f.lsb == f.number)
            return fail (
                juce::CharPointer_UTF8 ("Feedback-MSB und LSB m\xc3\xbcssen verschiedene Controller sein"));
        if (!Profile::conditionsReferenceKnownActions (f.when, isKnown))
            return fail ("Feedback-Bedingung referenziert eine unbekannte Kelvo-Aktion");
        if (f.type == Profile::feedbackSysEx && !Profile::isValidSysExTemplate (f.sysex))
            return fail ("SysEx-Feedback enthaelt kein gueltiges Template");
    }

    p = asStored (std::move (p));
    // The write comes before the list changes: when the disk refuses, the profile in force stays
    // as it was.
    if (!writeProfileFile (p))
        return fail ("Profildatei konnte nicht gespeichert werden");

    upsertProfile (std::move (p));
    out = juce::Result::ok();
}

juce::String MidiControllerProfileLibrary::profileFileText (const MidiControllerProfile& profile)
{
    // The default text format of JUCE ends lines with CR LF; removing the CRs leaves plain line
    // feeds.
    return profile.toXml()->toString (juce::XmlElement::TextFormat()).removeCharacters ("\r");
}

bool MidiControllerProfileLibrary::writeProfileFile (const MidiControllerProfile& profile) const
{
    // Without a folder the profile lives in memory until the next load.
    const auto dir = getFolder();
    // Having no folder counts as success, so that saveProfile goes on to install the profile.
    return dir == juce::File() || profilefiles::writeIntoFolder (
                                      dir, juce::File::createLegalFileName (profile.id) + Profile::fileSuffix,
                                      profileFileText (profile));
}

// Removes the file before the list entry. If the file cannot be deleted the profile stays listed,
// because it would return at the next load anyway. The id becomes part of a path, hence the
// isSafeId check in front.
juce::Result MidiControllerProfileLibrary::deleteProfile (const juce::String& rawId)
{
    const auto id = rawId.trim();
    if (!Profile::isSafeId (id))
        return juce::Result::fail ("Profil-ID fehlt");

    // A missing file is no error: a profile may live in memory only.
    if (const auto file = fileForId (id); file != juce::File() && file.existsAsFile())
        if (!file.deleteFile())
            return juce::Result::fail (
                juce::CharPointer_UTF8 ("Profildatei konnte nicht gel\xc3\xb6scht werden"));

    const juce::ScopedLock sl (lock);
    list.remove (id);
    inputProfileByDevice.clear();
    return juce::Result::ok();
}

std::optional<MidiControllerProfileLibrary::Replacement>
MidiControllerProfileLibrary::upsertProfile (MidiControllerProfile profile)
{
    const juce::ScopedLock sl (lock);
    // Needed even when a profile is replaced in place, because its new device names can change
    // which profile wins.
    inputProfileByDevice.clear();
    const auto old = list.upsert (std::move (profile));
    if (!old.has_value())
        return std::nullopt;
    return Replacement{ old->name, (int)old->mappings.size(), isFactoryId (old->id) };
}

// The file walker gets the file count and the error list of the report to fill, while the lambda
// turns one parsed file into an installed profile. A return inside the lambda ends the work on
// that one file.
MidiControllerProfileLibrary::ImportReport
MidiControllerProfileLibrary::importProfiles (const juce::File& fileOrFolder,
                                              const KnownActionPredicate& isKnown,
                                              const profilefiles::ImportProgress& progress)
{
    ImportReport report;
    profilefiles::forEachImportFile (
        profilefiles::importFiles (fileOrFolder, fileSuffixPattern()), progress, report.files, report.errors,
        juce::CharPointer_UTF8 (": ung\xc3\xbcltiges XML"), Profile::rootTag, Profile::schemaVersion,
        [&] (const juce::File& file, const juce::XmlElement& xml)
        {
            int unreadable = 0;
            auto profile = Profile::fromXml (xml, &unreadable);
            if (!profile)
            {
                report.errors.add (file.getFileName() + ": kein Kelvo-Controllerprofil");
                return;
            }

            // Outside input gets the same sanitising as a load: what is installed now is what the
            // next start loads, and every row left out or dropped counts as not convertible.
            const auto rowsBefore = profile->mappings.size() + profile->feedback.size();
            const auto usable = sanitiseLoadedProfile (*profile, isKnown);
            // Example: 10 mappings and 4 outputs were read and 1 row was unreadable. If the check
            // drops 2 mappings and 1 output, this adds 1 + (14 - 8 - 3) = 4.
            report.notConvertible +=
                unreadable + (int)(rowsBefore - profile->mappings.size() - profile->feedback.size());
            // The rows it lost are already counted, but such a file adds neither a profile nor an
            // error line.
            if (!usable)
                return;

            // Counted before the move below takes the rows away.
            report.mappings += (int)profile->mappings.size();
            ++report.profiles;
            auto stored = asStored (std::move (*profile));
            // Unlike in saveProfile, a failed write does not stop the install: the profile works
            // until the next load, and the report gets an error line.
            const auto written = writeProfileFile (stored);
            if (auto replaced = upsertProfile (std::move (stored)))
                report.replaced.push_back (std::move (*replaced));
            if (!written)
                report.errors.add (file.getFileName() + ": Profil konnte nicht gespeichert werden");
        });
    return report;
}

// A score of zero means no match. Scores of 3, 0, 3, 2 give index 2: the first 3 is taken, the
// second replaces it because of >=, and the 2 is too low.
int MidiControllerProfileLibrary::bestProfileIndex (const juce::String& deviceName, bool needsFeedback) const
{
    int best = -1;
    int bestScore = 0;
    for (int i = 0; i < (int)list.profiles.size(); ++i)
    {
        const auto& p = list.profiles[(size_t)i];
        if (needsFeedback && p.feedback.empty())
            continue;
        // A profile that names no output devices is matched for feedback by its input names.
        const auto& names = needsFeedback && !p.outputDevices.isEmpty() ? p.outputDevices : p.devices;
        const auto score = Profile::deviceMatchScore (deviceName, names);
        if (score > 0 && score >= bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

juce::String MidiControllerProfileLibrary::findProfileNameForDevice (const juce::String& deviceName) const
{
    const juce::ScopedLock sl (lock);
    const auto i = bestProfileIndex (deviceName, false);
    return i < 0 ? juce::String() : list.profiles[(size_t)i].name;
}

juce::String MidiControllerProfileLibrary::findProfileIdForDevice (const juce::String& deviceName) const
{
    const juce::ScopedLock sl (lock);
    const auto i = bestProfileIndex (deviceName, false);
    return i < 0 ? juce::String() : list.profiles[(size_t)i].id;
}

std::optional<MidiControllerProfile>
MidiControllerProfileLibrary::findFeedbackProfile (const juce::String& outputDeviceName) const
{
    const juce::ScopedLock sl (lock);
    const auto i = bestProfileIndex (outputDeviceName, true);
    if (i < 0)
        return std::nullopt;
    // Returns a copy, because a reference into the list could dangle once the lock is released.
    return list.profiles[(size_t)i];
}

// Reads type, channel and number from the raw bytes, finds the profile for the device and collects
// every mapping that fits. Conditions in "when" are not evaluated here; they travel to the caller
// inside the mapping.
std::vector<MidiControllerProfileLibrary::Match>
MidiControllerProfileLibrary::findMappings (const juce::String& deviceName,
                                            const juce::MidiMessage& message) const
{
    const auto* raw = message.getRawData();
    const auto size = message.getRawDataSize();
    if (size < 1)
        return {};

    const auto status = (int)raw[0];
    int type = -1;
    // Note-off (0x80 to 0x8f) and note-on (0x90 to 0x9f) share one type, so a mapping also sees
    // the release of its key.
    if (status >= 0x80 && status <= 0x9f)
        type = Profile::messageNote;
    else if (status >= 0xb0 && status <= 0xbf)
        type = Profile::messageCc;
    else if (status >= 0xe0 && status <= 0xef)
        type = Profile::messagePitch;
    else if (status == 0xf0)
        type = Profile::messageSysEx;
    // Other messages, such as aftertouch or program change, match no mapping and leave before the
    // lock is taken.
    if (type < 0)
        return {};

    // Status 0x93 gives channel 4. SysEx has no channel, so a SysEx mapping matches only when it
    // is stored with channel 1.
    const int channel = type == Profile::messageSysEx ? 1 : (status & 0x0f) + 1;
    const int number =
        (type == Profile::messageNote || type == Profile::messageCc) && size > 1 ? (int)raw[1] : 0;

    std::vector<Match> hits;
    const juce::ScopedLock sl (lock);
    // Scoring every profile per message costs more than the rest of the dispatch; the choice per
    // device name holds until the list changes.
    auto cached = inputProfileByDevice.find (deviceName);
    if (cached == inputProfileByDevice.end())
    {
        // Dropping the whole cache bounds its size without tracking ages; a device that is still
        // in use is scored once more and stored again.
        if (inputProfileByDevice.size() >= maxCachedDevices)
            inputProfileByDevice.clear();
        // A result of -1 is stored too, so a device without a profile does not cost a full scoring
        // on each message.
        cached = inputProfileByDevice.emplace (deviceName, bestProfileIndex (deviceName, false)).first;
    }
    const auto best = cached->second;
    if (best < 0)
        return hits;

    const auto& p = list.profiles[(size_t)best];
    for (size_t i = 0; i < p.mappings.size(); ++i)
    {
        const auto& m = p.mappings[i];
        if (m.type != type || m.channel != channel)
            continue;
        // A 14-bit controller hits on both of its halves: with number 1 and LSB 33, CC 1 and CC 33
        // each return this mapping. Pitch needs only the channel, and notes ignore the LSB.
        bool hit = false;
        if (type == Profile::messageSysEx)
            hit = Profile::matchesSysExPattern (message, m);
        else if (type == Profile::messagePitch)
            hit = true;
        else
            hit = number == m.number || (type == Profile::messageCc && m.lsb >= 0 && number == m.lsb);
        // The hit holds copies, because the profile may be replaced as soon as the lock is gone;
        // the index is valid for the list as it stands now.
        if (hit)
            hits.push_back ({ p.id, p.name, i, m.action, m.mode, m });
    }
    return hits;
}
