/*
 * Keeps the list of HID profiles in step with their files. Loading starts from the built-in
 * profiles, merges the stored files over them and swaps the finished list in under the lock.
 * Saving and importing take one path: validate, write the file, then put the profile into the
 * list, so a profile whose write failed never enters it. Deletion likewise removes the file before
 * the list entry.
 */
#include "controllers/hid/ProfileLibrary.h"

#include "controllers/hid/FactoryProfiles.h"
#include "controllers/midi/ControllerXml.h"

#include <algorithm>

namespace kelvo::hid
{
namespace
{
using Profile = ControllerProfile;

juce::String suffixPattern()
{
    return juce::String ("*") + Profile::fileSuffix;
}

using List = profilefiles::ProfileList<Profile>;

bool isSafeId (const juce::String& id)
{
    // createLegalFileName drops characters a file name may not hold, so an id passes only if it
    // comes back unchanged: "a/b" would become "ab" and is refused.
    return id.isNotEmpty() && id == juce::File::createLegalFileName (id);
}

int mappingCount (const Profile& p)
{
    return (int)(p.inputs.size() + p.outputs.size());
}
} // namespace

juce::String ProfileLibrary::ImportReport::summaryText() const
{
    // Two profiles with 31 mappings and one error give "2 HID-Profile, 31 Zuweisungen, 1 Fehler";
    // the last part is left out when there are no errors.
    auto text = juce::String (profiles) + " HID-Profile, " + juce::String (mappings) + " Zuweisungen";
    if (!errors.isEmpty())
        text << ", " << errors.size() << " Fehler";
    return text;
}

ProfileLibrary::ProfileLibrary (juce::File f)
{
    setFolder (std::move (f));
}

juce::File ProfileLibrary::fileForId (const juce::String& id) const
{
    return inFolder (id + Profile::fileSuffix);
}

void ProfileLibrary::loadStoredProfiles (const KnownActionPredicate& given)
{
    const KnownActionPredicate isKnown = given ? given : [] (const juce::String&) { return true; };

    auto loaded = factoryProfiles();
    // Built-in profiles get no exemption: one that names an unknown action is dropped before any
    // stored file is merged.
    loaded.erase (std::remove_if (loaded.begin(), loaded.end(),
                                  [&] (const Profile& p) { return validateProfile (p, isKnown).failed(); }),
                  loaded.end());
    // This copy must be taken before the loop below changes the loaded list, because the list also
    // needs the built-in profiles as they were.
    const auto validFactory = loaded;
    std::set<juce::String> replaced;

    for (const auto& file : profilefiles::filesIn (getFolder(), suffixPattern(), false))
    {
        auto xml = controllerxml::parseFile (file);
        // A file that cannot be parsed, or whose profile is invalid, is skipped without a message;
        // only an import reports such errors.
        if (xml == nullptr)
            continue;
        if (auto p = Profile::fromXml (*xml); p && validateProfile (*p, isKnown).wasOk())
            List::install (loaded, replaced, validFactory, std::move (*p));
    }

    // Parsing and validation are finished by now, so the lock covers only the swap.
    const juce::ScopedLock sl (lock);
    list.swapIn (std::move (loaded), validFactory, std::move (replaced));
}

int ProfileLibrary::countMappings() const
{
    const juce::ScopedLock sl (lock);
    int n = 0;
    for (const auto& p : list.profiles)
        n += mappingCount (p);
    return n;
}

juce::Result ProfileLibrary::saveProfile (ControllerProfile p, const KnownActionPredicate& isKnown)
{
    p.name = p.name.trim();
    p.id = p.id.trim();
    // The id derives from the name alone, so saving the same name without an id again leads to the
    // same file. It must be set before validation, which refuses an empty id.
    if (p.id.isEmpty())
        p.id = makeProfileId (p.name);

    if (const auto valid = validateProfile (p, isKnown); valid.failed())
        return valid;
    // The file comes first: if writing fails, the list in memory stays as it was.
    if (!writeProfileFile (p))
        return juce::Result::fail ("Profil konnte nicht gespeichert werden");
    upsertProfile (std::move (p));
    return juce::Result::ok();
}

juce::String ProfileLibrary::profileFileText (const ControllerProfile& profile)
{
    return profile.toXml()->toString (juce::XmlElement::TextFormat());
}

bool ProfileLibrary::writeProfileFile (const ControllerProfile& profile) const
{
    // No folder means nothing can be stored: say so instead of pretending.
    return isSafeId (profile.id) &&
           profilefiles::writeIntoFolder (getFolder(), profile.id + Profile::fileSuffix,
                                          profileFileText (profile));
}

// Does not validate or store anything; callers must have done both, as saveProfile and
// importProfiles do.
void ProfileLibrary::upsertProfile (ControllerProfile profile)
{
    const juce::ScopedLock sl (lock);
    list.upsert (std::move (profile));
}

juce::Result ProfileLibrary::deleteProfile (const juce::String& rawId)
{
    const auto id = rawId.trim();
    // Checked before the id becomes part of a path: "../x" is refused here and never reaches the
    // file system.
    if (!isSafeId (id))
        return juce::Result::fail ("Profil-ID fehlt oder ist kein sicherer Dateiname");

    // A missing file is no error, so the list entry is still removed. If an existing file cannot
    // be deleted, the list is left unchanged.
    if (const auto file = fileForId (id); file != juce::File() && file.existsAsFile() && !file.deleteFile())
        return juce::Result::fail (
            juce::CharPointer_UTF8 ("Profildatei konnte nicht gel\xc3\xb6scht werden"));

    const juce::ScopedLock sl (lock);
    list.remove (id);
    return juce::Result::ok();
}

ProfileLibrary::ImportReport ProfileLibrary::importProfiles (const juce::File& fileOrFolder,
                                                             const KnownActionPredicate& isKnown,
                                                             const profilefiles::ImportProgress& progress)
{
    ImportReport report;
    if (profilefiles::reportMissing (fileOrFolder, report.errors))
        return report;
    profilefiles::forEachImportFile (
        profilefiles::importFiles (fileOrFolder, suffixPattern()), progress, report.files, report.errors,
        ": XML unlesbar", Profile::rootTag, Profile::schemaVersion,
        [&] (const juce::File& file, const juce::XmlElement& xml)
        {
            // Each early return below records one error and ends this file only; profiles already
            // imported stay in place.
            const auto name = file.getFileName();
            auto profile = Profile::fromXml (xml);
            if (!profile)
                return report.errors.add (name + ": kein Kelvo-HID-Profil");
            if (const auto valid = validateProfile (*profile, isKnown); valid.failed())
                return report.errors.add (name + ": " + valid.getErrorMessage());

            report.mappings += mappingCount (*profile);
            if (!writeProfileFile (*profile))
                return report.errors.add (name + ": nicht speicherbar");
            upsertProfile (std::move (*profile));
            ++report.profiles;
        });
    return report;
}
} // namespace kelvo::hid
