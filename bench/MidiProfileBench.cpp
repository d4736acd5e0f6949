// Cost of the MIDI profile library's work: loading at start (message thread; the factory profiles
// plus 100 stored profiles of the XDJ-AZ's size, target under 0.5 s), saving one such profile, and
// the per-message lookup that runs on the MIDI input thread.
//
// The known-action predicate is a set of the factory profiles' ids, standing in for the registry's
// map lookup.

#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "controllers/midi/MidiFactoryProfiles.h"

#include <benchmark/benchmark.h>

#include <set>

namespace
{
constexpr int storedProfiles = 100;

struct Fixture
{
    Fixture()
    {
        for (const auto& p : { makeFactoryCdj3000Profile (false), makeFactoryCdj3000Profile (true),
                               makeFactoryXdjAzProfile() })
        {
            for (const auto& m : p.mappings)
                known.insert (m.action);
            for (const auto& f : p.feedback)
                known.insert (f.action);
        }

        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("kelvo-profile-bench", "");
        folder.createDirectory();
        auto az = makeFactoryXdjAzProfile();
        for (int i = 0; i < storedProfiles; ++i)
        {
            az.id = "stored-" + juce::String (i);
            az.name = "Stored " + juce::String (i);
            az.devices.clear();
            az.devices.add ("Controller " + juce::String (i));
            folder.getChildFile (az.id + MidiControllerProfile::fileSuffix)
                .replaceWithText (MidiControllerProfileLibrary::profileFileText (az));
        }
    }
    ~Fixture() { folder.deleteRecursively(); }

    MidiControllerProfile::KnownActionPredicate predicate() const
    {
        return [this] (const juce::String& id) { return known.count (id) > 0; };
    }

    std::set<juce::String> known;
    juce::File folder;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LoadFactoryAndStoredProfiles (benchmark::State& state)
{
    auto& f = fixture();
    MidiControllerProfileLibrary library;
    library.setFolder (state.range (0) > 0 ? f.folder : juce::File());
    for (auto _ : state)
        library.loadStoredProfiles (f.predicate());
    state.counters["profiles"] = library.countProfiles();
    state.counters["mappings"] = library.countMappings();
}
BENCHMARK (BM_LoadFactoryAndStoredProfiles)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_SaveXdjAzSizeProfile (benchmark::State& state)
{
    auto& f = fixture();
    const auto target = f.folder.getChildFile ("save");
    MidiControllerProfileLibrary library;
    library.setFolder (target);
    auto profile = makeFactoryXdjAzProfile();
    profile.id = "saved";
    for (auto _ : state)
    {
        auto result = juce::Result::ok();
        library.saveProfile (result, profile, f.predicate());
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
    }
    target.deleteRecursively();
}
BENCHMARK (BM_SaveXdjAzSizeProfile)->Unit (benchmark::kMillisecond);

// One incoming pad note with all 103 profiles loaded.
void BM_FindMappingsForOneMessage (benchmark::State& state)
{
    auto& f = fixture();
    MidiControllerProfileLibrary library;
    library.setFolder (f.folder);
    library.loadStoredProfiles (f.predicate());
    const auto message = juce::MidiMessage::noteOn (6, 2, (juce::uint8)127);
    size_t hits = 0;
    for (auto _ : state)
        hits += library.findMappings ("XDJ-AZ", message).size();
    benchmark::DoNotOptimize (hits);
}
BENCHMARK (BM_FindMappingsForOneMessage)->Unit (benchmark::kMicrosecond);
} // namespace
