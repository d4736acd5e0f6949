#pragma once

// The MIDI controller profiles in force: the factory profiles and the user's stored profiles
// (one "<id>.kelvomidi.xml" per profile in the folder "controller-profiles" beside the settings
// file). Loads them, saves and deletes stored ones, imports profile files, and answers the
// mapper's queries.
//
// Threads: load, save, delete and import run on the message thread; the queries also run on the
// MIDI input thread. One lock guards the list; files are read, parsed and written outside it,
// and no other lock is taken while it is held.

#include "controllers/midi/MidiControllerProfile.h"
#include "controllers/midi/ProfileFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class MidiControllerProfileLibrary : public profilefiles::ProfileStore<MidiControllerProfile>
{
public:
    using KnownActionPredicate = MidiControllerProfile::KnownActionPredicate;

    static constexpr const char* folderName = "controller-profiles";

    // An installed profile that an imported one took the place of (same id).
    struct Replacement
    {
        juce::String name;
        int mappings = 0;
        bool factory = false;
    };

    struct ImportReport
    {
        int files = 0;
        int profiles = 0;
        int mappings = 0;
        int notConvertible = 0;
        juce::StringArray errors;
        std::vector<Replacement> replaced;

        juce::String summaryText() const;
        // Sums the counts and appends the error lines of another import.
        void add (const ImportReport& other);
    };

    struct Match
    {
        juce::String profileId;
        juce::String profileName;
        size_t mappingIndex = 0;
        juce::String action;
        int mode = MidiControllerProfile::modeAutomatic;
        MidiControllerProfile::Mapping mapping;
    };

    void loadStoredProfiles (const KnownActionPredicate& isKnown);

    int countMappings() const;
    int countFeedbackOutputs() const;

    void saveProfile (juce::Result& out, MidiControllerProfile profile, const KnownActionPredicate& isKnown);
    // Deleting a profile that took a factory profile's place brings the factory profile back there.
    juce::Result deleteProfile (const juce::String& id);
    // Replaces the profile with the same id, or appends; tells what it replaced.
    std::optional<Replacement> upsertProfile (MidiControllerProfile profile);
    bool writeProfileFile (const MidiControllerProfile& profile) const;

    // The imports report their progress file by file when given a callback; any thread.
    ImportReport importProfiles (const juce::File& fileOrFolder, const KnownActionPredicate& isKnown,
                                 const profilefiles::ImportProgress& progress = {});
    // Mapping files of the other DJ program ("*.midi.xml"): a file, or every such file below a folder.
    ImportReport importMixxxMappings (const juce::File& fileOrFolder, const KnownActionPredicate& known,
                                      const profilefiles::ImportProgress& progress = {});
    ImportReport importMixxxFile (const juce::File& file, const KnownActionPredicate& known);

    juce::String findProfileNameForDevice (const juce::String& deviceName) const;
    // The id of the profile a device of this name gets; empty when none matches.
    juce::String findProfileIdForDevice (const juce::String& deviceName) const;
    std::optional<MidiControllerProfile> findFeedbackProfile (const juce::String& outputDeviceName) const;
    std::vector<Match> findMappings (const juce::String& deviceName, const juce::MidiMessage& message) const;

    // Drops every row that must not reach the mapper; false when the profile is no longer usable.
    static bool sanitiseLoadedProfile (MidiControllerProfile& profile, const KnownActionPredicate& isKnown);

    // The profile as it would be read from a stored file: parsed by the safe reader, read and
    // sanitised. Empty when any step refuses it.
    static std::optional<MidiControllerProfile> readProfileFile (const juce::File& file,
                                                                 const KnownActionPredicate& isKnown);
    // The same with a read buffer kept over a run of files.
    static std::optional<MidiControllerProfile>
    readProfileFile (const juce::File& file, const KnownActionPredicate& isKnown, std::string& scratch);

    // The text of a stored profile file: UTF-8 declaration, 60-column wrap, line feeds only.
    static juce::String profileFileText (const MidiControllerProfile& profile);
    juce::File fileForId (const juce::String& id) const;

private:
    // Index of the best-scoring profile (later wins ties), -1 when none scores. Lock held.
    int bestProfileIndex (const juce::String& deviceName, bool needsFeedback) const;
    bool isIdTaken (const juce::String& id, const juce::String& name) const;

    // Best input profile per device name as findMappings chose it; emptied whenever profiles change.
    mutable std::map<juce::String, int> inputProfileByDevice;
};
