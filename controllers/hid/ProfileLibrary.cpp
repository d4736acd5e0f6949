#include "controllers/hid/ProfileLibrary.h"

#include "controllers/hid/FactoryProfiles.h"
#include "controllers/midi/ControllerXml.h"
#include "core/UnopenableFile.h"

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

void replaceOrAppend (std::vector<Profile>& list, Profile p)
{
    for (auto& existing : list)
        if (existing.id == p.id)
        {
            existing = std::move (p);
            return;
        }
    list.push_back (std::move (p));
}

bool containsId (const std::vector<Profile>& list, const juce::String& id)
{
    return std::any_of (list.begin(), list.end(), [&] (const Profile& p) { return p.id == id; });
}

bool isSafeId (const juce::String& id)
{
    return id.isNotEmpty() && id == juce::File::createLegalFileName (id);
}

int mappingCount (const Profile& p)
{
    return (int)(p.inputs.size() + p.outputs.size());
}
} // namespace

juce::String ProfileLibrary::ImportReport::summaryText() const
{
    auto text = juce::String (profiles) + " HID-Profile, " + juce::String (mappings) + " Zuweisungen";
    if (!errors.isEmpty())
        text << ", " << errors.size() << " Fehler";
    return text;
}

ProfileLibrary::ProfileLibrary (juce::File f) : folder (std::move (f)) {}

void ProfileLibrary::setFolder (juce::File newFolder)
{
    const juce::ScopedLock sl (lock);
    folder = std::move (newFolder);
}

juce::File ProfileLibrary::getFolder() const
{
    const juce::ScopedLock sl (lock);
    return folder;
}

juce::File ProfileLibrary::fileForId (const juce::String& id) const
{
    const auto dir = getFolder();
    if (dir == juce::File())
        return {};
    return dir.getChildFile (id + Profile::fileSuffix);
}

void ProfileLibrary::loadStoredProfiles (const KnownActionPredicate& given)
{
    const KnownActionPredicate isKnown = given ? given : [] (const juce::String&) { return true; };

    auto loaded = factoryProfiles();
    loaded.erase (std::remove_if (loaded.begin(), loaded.end(),
                                  [&] (const Profile& p) { return validateProfile (p, isKnown).failed(); }),
                  loaded.end());
    const auto validFactory = loaded;
    std::set<juce::String> replaced;

    if (const auto dir = getFolder(); dir != juce::File() && dir.isDirectory())
    {
        for (const auto& file : profilefiles::filesIn (dir, suffixPattern(), false))
        {
            auto xml = controllerxml::parseFile (file);
            if (xml == nullptr)
                continue;
            auto p = Profile::fromXml (*xml);
            if (!p || validateProfile (*p, isKnown).failed())
                continue;
            if (containsId (validFactory, p->id))
                replaced.insert (p->id);
            replaceOrAppend (loaded, std::move (*p));
        }
    }

    const juce::ScopedLock sl (lock);
    profiles.swap (loaded);
    factory = validFactory;
    replacedFactoryIds.swap (replaced);
    ++revision;
}

std::vector<ControllerProfile> ProfileLibrary::getProfiles() const
{
    const juce::ScopedLock sl (lock);
    return profiles;
}

int ProfileLibrary::countProfiles() const
{
    const juce::ScopedLock sl (lock);
    return (int)profiles.size();
}

int ProfileLibrary::countMappings() const
{
    const juce::ScopedLock sl (lock);
    int n = 0;
    for (const auto& p : profiles)
        n += mappingCount (p);
    return n;
}

juce::Result ProfileLibrary::saveProfile (ControllerProfile p, const KnownActionPredicate& isKnown)
{
    p.name = p.name.trim();
    p.id = p.id.trim();
    if (p.id.isEmpty())
        p.id = makeProfileId (p.name);

    if (const auto valid = validateProfile (p, isKnown); valid.failed())
        return valid;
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
    const auto dir = getFolder();
    if (dir == juce::File() || !isSafeId (profile.id))
        return false;
    if (!dir.isDirectory() && !dir.createDirectory().wasOk())
        return false;

    const auto target = fileForId (profile.id);
    const auto text = profileFileText (profile);

    return controllerxml::replaceFileWithText (target, text);
}

void ProfileLibrary::upsertProfile (ControllerProfile profile)
{
    const juce::ScopedLock sl (lock);
    ++revision;
    if (containsId (factory, profile.id))
        replacedFactoryIds.insert (profile.id);
    replaceOrAppend (profiles, std::move (profile));
}

juce::Result ProfileLibrary::deleteProfile (const juce::String& rawId)
{
    const auto id = rawId.trim();
    if (!isSafeId (id))
        return juce::Result::fail ("Profil-ID fehlt oder ist kein sicherer Dateiname");

    if (const auto file = fileForId (id); file != juce::File() && file.existsAsFile() && !file.deleteFile())
        return juce::Result::fail (
            juce::CharPointer_UTF8 ("Profildatei konnte nicht gel\xc3\xb6scht werden"));

    const juce::ScopedLock sl (lock);
    const auto first =
        std::find_if (profiles.begin(), profiles.end(), [&] (const Profile& p) { return p.id == id; });
    const auto place = std::distance (profiles.begin(), first);
    profiles.erase (std::remove_if (first, profiles.end(), [&] (const Profile& p) { return p.id == id; }),
                    profiles.end());
    ++revision;
    // The factory profile itself goes until the next load; one that had replaced it gives the
    // factory profile its place again at once.
    if (replacedFactoryIds.erase (id) > 0)
        for (const auto& p : factory)
            if (p.id == id)
                profiles.insert (profiles.begin() + std::min (place, (std::ptrdiff_t)profiles.size()), p);
    return juce::Result::ok();
}

ProfileLibrary::ImportReport ProfileLibrary::importProfiles (const juce::File& fileOrFolder,
                                                             const KnownActionPredicate& isKnown,
                                                             const profilefiles::ImportProgress& progress)
{
    ImportReport report;
    if (fileOrFolder == juce::File() || !(fileOrFolder.isDirectory() || fileOrFolder.existsAsFile()))
    {
        report.errors.add ("Datei oder Ordner nicht gefunden: " + fileOrFolder.getFullPathName());
        return report;
    }
    const auto files = profilefiles::importFiles (fileOrFolder, suffixPattern());
    for (const auto& file : files)
    {
        if (progress)
            progress (report.files, files.size(), file.getFileName());
        ++report.files;
        const auto name = file.getFileName();
        if (kelvo::hasUnreadableName (file))
        {
            report.errors.add (kelvo::unreadableNameReason + name);
            continue;
        }

        auto problem = controllerxml::Problem::none;
        auto xml = controllerxml::parseFile (file, &problem);
        if (problem == controllerxml::Problem::documentType)
        {
            report.errors.add (name + controllerxml::documentTypeEnding);
            continue;
        }
        if (xml == nullptr)
        {
            report.errors.add (name + ": XML unlesbar");
            continue;
        }
        if (controllerxml::isNewerSchema (*xml, Profile::rootTag, Profile::schemaVersion))
        {
            report.errors.add (name + controllerxml::newerSchemaEnding);
            continue;
        }
        auto profile = Profile::fromXml (*xml);
        if (!profile)
        {
            report.errors.add (name + ": kein Kelvo-HID-Profil");
            continue;
        }
        if (const auto valid = validateProfile (*profile, isKnown); valid.failed())
        {
            report.errors.add (name + ": " + valid.getErrorMessage());
            continue;
        }

        report.mappings += mappingCount (*profile);
        if (!writeProfileFile (*profile))
        {
            report.errors.add (name + ": nicht speicherbar");
            continue;
        }
        upsertProfile (std::move (*profile));
        ++report.profiles;
    }
    return report;
}
} // namespace kelvo::hid
