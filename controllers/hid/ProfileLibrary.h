#pragma once

// The HID profiles in force: the built-in factory profile and the user's stored profiles (one
// "<id>.kelvohid.xml" per profile in the folder the manager gives). Loads, validates, saves,
// deletes and imports them. Also the one validation every profile passes before it is used or
// stored, and the id made for a profile saved without one.
//
// Threads: any. One lock guards the list and the folder; it is held only for copies, swaps,
// replacements and removals, never while files are read, parsed, validated or written, and no
// other lock is taken under it. The known-action predicate runs on the caller's thread.

#include "controllers/hid/ControllerProfile.h"
#include "controllers/midi/ProfileFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace kelvo::hid
{
class ProfileLibrary : public profilefiles::ProfileStore<ControllerProfile>
{
public:
    // Answers whether an action id exists; may be empty (then every id counts as known).
    using KnownActionPredicate = std::function<bool (const juce::String&)>;

    static constexpr const char* folderName = "hid-controller-profiles";

    struct ImportReport
    {
        int files = 0;
        int profiles = 0;
        int mappings = 0;
        juce::StringArray errors;

        juce::String summaryText() const;
    };

    explicit ProfileLibrary (juce::File folder = {});

    void loadStoredProfiles (const KnownActionPredicate& isKnown);

    // The sum of every profile's input and output mappings.
    int countMappings() const;

    juce::Result saveProfile (ControllerProfile profile, const KnownActionPredicate& isKnown);
    // Deleting a profile that took the factory profile's place brings the factory profile back there.
    juce::Result deleteProfile (const juce::String& id);
    // Reports its progress file by file when given a callback.
    ImportReport importProfiles (const juce::File& fileOrFolder, const KnownActionPredicate& isKnown,
                                 const profilefiles::ImportProgress& progress = {});

    void upsertProfile (ControllerProfile profile);
    bool writeProfileFile (const ControllerProfile& profile) const;

    // The stored file of an id, and the text written into it (the framework's default XML
    // format: declaration, two-space indent, 60-column attribute wrap, CR LF).
    juce::File fileForId (const juce::String& id) const;
    static juce::String profileFileText (const ControllerProfile& profile);

private:
    JUCE_DECLARE_NON_COPYABLE (ProfileLibrary)
};

// The first rule the profile breaks, as its untranslated German text; ok when none.
juce::Result validateProfile (const ControllerProfile& profile,
                              const ProfileLibrary::KnownActionPredicate& isKnown);
// False when an "action:" term of a ";"-separated condition names an unknown action.
bool conditionsReferenceKnownActions (const juce::String& when,
                                      const ProfileLibrary::KnownActionPredicate& isKnown);
// "hid-", the name's kept characters (a-z, 0-9, "-"; at most 48) and "-" with the name's hash.
juce::String makeProfileId (const juce::String& name);
} // namespace kelvo::hid
